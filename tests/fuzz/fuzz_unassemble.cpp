// Fuzz target: the disassembler over an arbitrary buffer, at one of the
// processor levels with one of the default sizes, chosen by the buffer's
// size (so that a mutation that keeps the size keeps the choice, and a
// crash reproduces from its file alone; over sizes every level is run with
// both sizes). Every call must consume 1 to 15 bytes, stay within its
// limit, and keep its texts within 32 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "unassembler/unassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  if (SIZE == 0 || SIZE > 65535) return 0;
  constexpr std::size_t LEVELS = Unassembler::C386 - Unassembler::C086 + 1;
  const auto cpu = static_cast<uint8_t>(Unassembler::C086 + SIZE % LEVELS);
  const bool d = SIZE / LEVELS % 2 != 0;
  Unassembler::UNASMSTATE state;
  state.SEGDBIT = d;
  Unassembler::OBJARG p;
  p.OBJ = 0;
  p.LIM = static_cast<uint16_t>(SIZE);
  while (p.LIM > 0) {
    uint16_t before = p.OBJ;
    uint16_t lim = p.LIM;
    p.TCPU = cpu;
    Unassembler::UNASSEMBLE(DATA, static_cast<uint32_t>(SIZE), p, state);
    uint16_t used = static_cast<uint16_t>(p.OBJ - before);
    if (used < 1 || used > 15 || used > lim || p.LIM != lim - used || p.LOCN != before) std::abort();
    for (const Unassembler::OPRSTR* t : {&p.CODE, &p.MNEM, &p.OPR1, &p.OPR2, &p.OPR3})
      if (t->LEN > 32) std::abort();
  }
  return 0;
}
