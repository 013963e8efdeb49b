#include "platform/zeroed_array.h"

#include <mutex>

namespace Platform {

namespace {

// Blocks from this size on are kept when given back, up to KEEPMAX blocks
// and KEEPBYTES bytes in all; smaller ones, and any beyond that, are freed.
constexpr std::size_t KEEPFROM = 64 * 1024;
constexpr std::size_t KEEPMAX = 256;
constexpr std::size_t KEEPBYTES = 64u * 1024 * 1024;

struct KEPTBLOCK {
  void* P;
  std::size_t BYTES;
};

// Never destroyed: threads may give their blocks back while the program
// ends.
struct KEPTBLOCKS {
  std::mutex LOCK;
  KEPTBLOCK BLOCK[KEEPMAX];
  std::size_t COUNT = 0;
  std::size_t BYTES = 0;
};

KEPTBLOCKS& KEPT() {
  static KEPTBLOCKS* kept = new KEPTBLOCKS;
  return *kept;
}

}  // namespace

void* TAKEZEROBLOCK(std::size_t BYTES) {
  if (BYTES >= KEEPFROM) {
    KEPTBLOCKS& k = KEPT();
    void* p = nullptr;
    {
      std::lock_guard<std::mutex> l(k.LOCK);
      for (std::size_t i = k.COUNT; i > 0; --i) {
        if (k.BLOCK[i - 1].BYTES != BYTES) continue;
        p = k.BLOCK[i - 1].P;
        k.BLOCK[i - 1] = k.BLOCK[--k.COUNT];
        k.BYTES -= BYTES;
        break;
      }
    }
    if (p != nullptr) return std::memset(p, 0, BYTES);
  }
  return std::calloc(BYTES > 0 ? BYTES : 1, 1);
}

void GIVEZEROBLOCK(void* P, std::size_t BYTES) {
  if (P == nullptr) return;
  if (BYTES >= KEEPFROM) {
    KEPTBLOCKS& k = KEPT();
    std::lock_guard<std::mutex> l(k.LOCK);
    if (k.COUNT < KEEPMAX && k.BYTES + BYTES <= KEEPBYTES) {
      k.BLOCK[k.COUNT++] = KEPTBLOCK{P, BYTES};
      k.BYTES += BYTES;
      return;
    }
  }
  std::free(P);
}

}  // namespace Platform
