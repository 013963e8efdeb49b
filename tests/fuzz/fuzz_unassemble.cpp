// Fuzz target: the disassembler over an arbitrary buffer, with every
// processor level and both default sizes. Every call must consume 1 to 15
// bytes, stay within its limit, and keep its texts within 32 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "unassembler/unassembler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  if (SIZE == 0 || SIZE > 65535) return 0;
  for (uint8_t cpu = Unassembler::C086; cpu <= Unassembler::C386; ++cpu) {
    for (bool d : {false, true}) {
      Unassembler::INITUNASSEMBLER();
      Unassembler::SEGDBIT = d;
      Unassembler::OBJARG p;
      p.OBJ = 0;
      p.LIM = static_cast<uint16_t>(SIZE);
      while (p.LIM > 0) {
        uint16_t before = p.OBJ;
        uint16_t lim = p.LIM;
        p.TCPU = cpu;
        Unassembler::UNASSEMBLE(DATA, static_cast<uint32_t>(SIZE), p);
        uint16_t used = static_cast<uint16_t>(p.OBJ - before);
        if (used < 1 || used > 15 || used > lim || p.LIM != lim - used || p.LOCN != before) std::abort();
        for (const Unassembler::OPRSTR* t : {&p.CODE, &p.MNEM, &p.OPR1, &p.OPR2, &p.OPR3})
          if (t->LEN > 32) std::abort();
      }
    }
  }
  return 0;
}
