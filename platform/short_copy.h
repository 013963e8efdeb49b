// Copies of short texts in moves of a fixed size.
//
// Most texts the program copies are a few dozen characters or fewer. A copy
// whose size the compiler knows only to be small is expanded as a string
// instruction, and one of unknown size is a library call; both cost more
// here than a couple of register moves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Platform {

// Copies the first W and the last W of N bytes (W <= N <= 2 W) from P to
// OUT, both read before either is written.
template <std::size_t W>
[[gnu::always_inline]] inline void COPYENDS(char* OUT, const char* P, std::size_t N) {
  char first[W], last[W];
  std::memcpy(first, P, W);
  std::memcpy(last, P + N - W, W);
  std::memcpy(OUT, first, W);
  std::memcpy(OUT + N - W, last, W);
}

// Copies N bytes from P to OUT (places that do not overlap): sixteen at a
// time, the last sixteen overlapping those before; fewer than sixteen in
// two moves that overlap. Only OUT[0 .. N-1] is written and only
// P[0 .. N-1] read.
[[gnu::always_inline]] inline void COPYSHORT(char* OUT, const char* P, std::size_t N) {
  if (N >= 16) {
    std::size_t i = 0;
    for (; i + 32 < N; i += 16) COPYENDS<16>(OUT + i, P + i, 16);
    COPYENDS<16>(OUT + i, P + i, N - i);
  } else if (N >= 8) {
    COPYENDS<8>(OUT, P, N);
  } else if (N >= 4) {
    COPYENDS<4>(OUT, P, N);
  } else if (N > 0) {
    OUT[0] = P[0];
    OUT[N / 2] = P[N / 2];
    OUT[N - 1] = P[N - 1];
  }
}

}  // namespace Platform
