// Large arrays of zeroes that cost nothing until they are used.
//
// A ZEROEDARRAY made with MAKEZEROED takes its memory zeroed from calloc
// and writes nothing into it: a fresh block from the system is zero
// already, so a 64 Ki-entry array of marks indexed by a unit's offsets
// costs only the pages that the unit's size covers (PREWRITE). With several
// jobs at once, clearing every job's arrays whole cost more in page faults
// than the work on small units. A large block given back is kept for the
// next array of its size (cleared then), not returned to the system: a
// job's arrays given back when its thread ends would otherwise each cost a
// change of the program's memory map that stops every other job.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace Platform {

// BYTES of zeroes: a kept block of that size when there is one, else new
// from calloc. Null when there is no memory.
void* TAKEZEROBLOCK(std::size_t BYTES);
// Gives back a block TAKEZEROBLOCK gave, of BYTES bytes.
void GIVEZEROBLOCK(void* P, std::size_t BYTES);

template <typename T>
struct ZEROALLOCATOR {
  static_assert(std::is_trivial_v<T>, "the elements are left as the allocation gives them");
  using value_type = T;
  ZEROALLOCATOR() = default;
  template <typename U>
  ZEROALLOCATOR(const ZEROALLOCATOR<U>&) noexcept {}
  T* allocate(std::size_t N) {
    if (N > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* p = TAKEZEROBLOCK(N * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* P, std::size_t N) noexcept { GIVEZEROBLOCK(P, N * sizeof(T)); }
  // An element made without a value keeps the zero it was allocated with.
  template <typename U>
  void construct(U* P) noexcept {
    ::new (static_cast<void*>(P)) U;
  }
  template <typename U, typename... A>
  void construct(U* P, A&&... ARGS) {
    ::new (static_cast<void*>(P)) U(std::forward<A>(ARGS)...);
  }
  template <typename U>
  bool operator==(const ZEROALLOCATOR<U>&) const noexcept {
    return true;
  }
};

template <typename T>
using ZEROEDARRAY = std::vector<T, ZEROALLOCATOR<T>>;

// Writes the zeroes of V's entries from WRITTEN up to UPTO (at most its
// size) and moves WRITTEN there. The entries stay zero; what changes is that
// their pages are the array's own before the first read of them. Read
// first, a page of zeroes is the system's shared one, and the write after
// it costs a second fault that every other thread of the program is
// stopped for.
template <typename T>
void PREWRITE(ZEROEDARRAY<T>& V, std::size_t& WRITTEN, std::size_t UPTO) {
  if (UPTO > V.size()) UPTO = V.size();
  if (WRITTEN > V.size()) WRITTEN = 0;
  if (UPTO <= WRITTEN) return;
  std::memset(static_cast<void*>(V.data() + WRITTEN), 0, (UPTO - WRITTEN) * sizeof(T));
  WRITTEN = UPTO;
}

// A new array of N zeroes (never the memory of an earlier one).
template <typename T>
ZEROEDARRAY<T> MAKEZEROED(std::size_t N) {
  ZEROEDARRAY<T> v;
  v.resize(N);
  return v;
}

}  // namespace Platform
