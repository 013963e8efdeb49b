// Fuzz target: the disassembler over an arbitrary buffer of up to 393 216
// bytes (the largest unit file), at one of the processor levels with one of
// the default sizes, chosen by the buffer's size (so that a mutation that
// keeps the size keeps the choice, and a crash reproduces from its file
// alone; over sizes every level is run with both sizes). As the listing
// walks a code segment of a large file, the buffer is decoded in windows of
// at most 65 535 bytes, the decoder's state carried from one to the next.
// Every call must consume 1 to 15 bytes, stay within its limit, and keep
// its texts within 32 characters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "unassembler/unassembler.h"

namespace {

constexpr std::size_t MAXBUFFER = 393216;
constexpr std::size_t MAXWINDOW = 65535;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  if (SIZE == 0 || SIZE > MAXBUFFER) return 0;
  constexpr std::size_t LEVELS = Unassembler::C386 - Unassembler::C086 + 1;
  const auto cpu = static_cast<uint8_t>(Unassembler::C086 + SIZE % LEVELS);
  const bool d = SIZE / LEVELS % 2 != 0;
  Unassembler::UNASMSTATE state;
  state.SEGDBIT = d;
  for (std::size_t base = 0; base < SIZE; base += MAXWINDOW) {
    const std::size_t window = std::min(SIZE - base, MAXWINDOW);
    Unassembler::OBJARG p;
    p.OBJ = 0;
    p.LIM = static_cast<uint16_t>(window);
    while (p.LIM > 0) {
      uint16_t before = p.OBJ;
      uint16_t lim = p.LIM;
      p.TCPU = cpu;
      Unassembler::UNASSEMBLE(DATA + base, static_cast<uint32_t>(window), p, state);
      uint16_t used = static_cast<uint16_t>(p.OBJ - before);
      if (used < 1 || used > 15 || used > lim || p.LIM != lim - used || p.LOCN != before) std::abort();
      for (const Unassembler::OPRSTR* t : {&p.CODE, &p.MNEM, &p.OPR1, &p.OPR2, &p.OPR3})
        if (t->LEN > 32) std::abort();
    }
  }
  return 0;
}
