#include "model/reloc_target.h"

#include <cstdio>

namespace Model {

namespace {

const char* const MAPNAMES[4] = {"PROC", "CSeg", "DATA", "CONS"};

std::string HEX(uint16_t V) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", static_cast<unsigned>(V));
  return b;
}

// The entry of kind KIND (and variable kind VAR) with the highest offset at
// or below DISP among those that OWNER-match; nullptr when none.
const ENTRY* HOLDER(const UNITMODEL& M, VARKIND VAR, bool MATCHOWNER, uint16_t OWNER, uint16_t DISP) {
  const ENTRY* best = nullptr;
  for (const auto& [at, e] : M.ENTRIES) {
    if (e.KIND != EK_VARIABLE || e.VAR != VAR) continue;
    if (MATCHOWNER && e.OWNER != OWNER) continue;
    if (e.OFFSET > DISP) continue;
    if (best == nullptr || e.OFFSET > best->OFFSET) best = &e;
  }
  return best;
}

// The routine whose code in CSeg slot SEGMENT (offset in the map) starts
// last at or before DISP.
const ENTRY* CODEHOLDER(const UNITMODEL& M, uint16_t SEGMENT, uint16_t DISP, uint16_t& START) {
  const ENTRY* best = nullptr;
  for (const auto& [at, e] : M.ENTRIES) {
    if (e.KIND != EK_ROUTINE || e.FLAGS.INLINE) continue;
    const PROCSLOT* p = SLOTOF(M, e);
    if (p == nullptr || p->CSEG != SEGMENT || p->ENTRY == 0xFFFF || p->ENTRY > DISP) continue;
    if (best != nullptr && p->ENTRY <= START) continue;
    best = &e;
    START = p->ENTRY;
  }
  return best;
}

}  // namespace

RELOCTARGET NAMERELOCTARGET(const UNITMODEL* TARGET, const std::string& UNITNAME, uint8_t MAP, uint16_t RECORD,
                            uint16_t DISP) {
  RELOCTARGET t;
  const ENTRY* e = nullptr;
  uint16_t start = 0;
  if (TARGET != nullptr) {
    switch (MAP & 3) {
      case RM_PROC:
        e = ROUTINEOFSLOT(*TARGET, RECORD);
        start = 0;
        if (e == nullptr && RECORD == 0 && !TARGET->PROCMAP.empty()) {
          t.FOUND = true;
          t.NAME = "initialization";
        }
        break;
      case RM_CSEG: e = CODEHOLDER(*TARGET, RECORD, DISP, start); break;
      case RM_DATA: {
        e = HOLDER(*TARGET, VK_GLOBAL, false, 0, DISP);
        if (e != nullptr) start = e->OFFSET;
        break;
      }
      case RM_CONST: {
        e = HOLDER(*TARGET, VK_TYPEDCONST, true, RECORD, DISP);
        if (e != nullptr) start = e->OFFSET;
        break;
      }
    }
  }
  if (e != nullptr) {
    t.FOUND = true;
    t.NAME = QUALIFIEDNAME(*TARGET, *e);
    t.PLUS = static_cast<uint16_t>((MAP & 3) == RM_PROC ? DISP : DISP - start);
  }
  if (t.FOUND) {
    t.TEXT = UNITNAME + "." + t.NAME;
    if (t.PLUS != 0) t.TEXT += "+" + std::to_string(t.PLUS);
  } else {
    t.TEXT = UNITNAME + " " + MAPNAMES[MAP & 3] + " " + HEX(RECORD) + "+" + HEX(DISP);
  }
  return t;
}

}  // namespace Model
