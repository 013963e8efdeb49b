#include "model/reloc_target.h"

#include "model/system_names.h"

#include <map>
#include <vector>

#include "platform/fatal.h"

namespace Model {

namespace {

const char* const MAPNAMES[4] = {"PROC", "CSeg", "DATA", "CONS"};

std::string HEX(uint16_t V) {
  static const char DIGITS[] = "0123456789ABCDEF";
  return std::string{DIGITS[V >> 12], DIGITS[(V >> 8) & 15], DIGITS[(V >> 4) & 15], DIGITS[V & 15]};
}

// "+n" or "-n" in decimal; empty for 0.
std::string PLUSTEXT(int32_t N) {
  if (N == 0) return std::string();
  std::string text = std::to_string(N);
  if (N > 0) text.insert(text.begin(), '+');
  return text;
}

// The variable of kind VAR in DSeg map record RECORD (a global's or typed
// constant's ROB) that starts last at or before DISP; when DISP lies in
// front of them all (an array base below its block), the first of them.
// nullptr when the record holds none.
const ENTRY* HOLDER(const UNITMODEL& M, VARKIND VAR, uint16_t RECORD, int32_t DISP) {
  const ENTRY* best = nullptr;
  const ENTRY* first = nullptr;
  for (uint32_t at : HOLDERSOF(M, VAR, RECORD)) {
    const ENTRY& e = *FINDENTRY(M, at);
    if (first == nullptr || e.OFFSET < first->OFFSET) first = &e;
    if (e.OFFSET > DISP) continue;
    if (best == nullptr || e.OFFSET > best->OFFSET) best = &e;
  }
  return best != nullptr ? best : first;
}

// The PROC map slot whose code in CSeg slot SEGMENT (offset in the map)
// starts last at or before DISP (INSIDE), and the one that starts first
// after it (AFTER, whose data may stand in front of its code).
void CODESLOTS(const UNITMODEL& M, uint16_t SEGMENT, uint16_t DISP, const PROCSLOT*& INSIDE, const PROCSLOT*& AFTER) {
  INSIDE = AFTER = nullptr;
  for (const PROCSLOT& s : M.PROCMAP) {
    if (s.CSEG != SEGMENT || s.ENTRY == 0xFFFF) continue;
    if (s.ENTRY <= DISP) {
      if (INSIDE == nullptr || s.ENTRY > INSIDE->ENTRY) INSIDE = &s;
    } else if (AFTER == nullptr || s.ENTRY < AFTER->ENTRY) {
      AFTER = &s;
    }
  }
}

// The name of the routine in PROC map slot S ("initialization" for slot
// 0 without an entry); empty when the unit names none.
std::string SLOTNAME(const UNITMODEL& M, const PROCSLOT& S) {
  uint16_t at = static_cast<uint16_t>((&S - M.PROCMAP.data()) * M.PROCSLOTSIZE);
  const ENTRY* e = ROUTINEOFSLOT(M, at);
  if (e != nullptr) return QUALIFIEDNAME(M, *e);
  return at == 0 ? "initialization" : SYSTEMHELPERNAME(M, at);
}

// The name of the object type whose descriptor is at AT, empty when unknown.
std::string OBJECTNAME(const UNITMODEL& M, uint32_t AT) {
  const TYPEDESC* t = FINDTYPE(M, AT);
  const ENTRY* n = t != nullptr && t->NAMEENTRY != 0 ? FINDENTRY(M, t->NAMEENTRY) : nullptr;
  return n != nullptr ? n->NAME : std::string();
}

// The object file whose code CSeg slot CSEG (offset in the map) holds, as
// " (NAME)"; empty for a segment of Pascal code. The object files follow
// the source files in the list, and their code fills the last segments in
// the same order.
std::string OBJECTFILEOF(const UNITMODEL& M, uint16_t CSEG) {
  std::vector<const SOURCEFILE*> objects;
  for (const SOURCEFILE& s : M.SOURCES)
    if (s.OBJECTFILE) objects.push_back(&s);
  std::size_t segments = M.SEGMENTS.size(), slot = CSEG / 8u;
  if (CSEG % 8u != 0 || slot >= segments || slot + objects.size() < segments) return std::string();
  return " (" + objects[slot + objects.size() - segments]->NAME + ")";
}

}  // namespace

RELOCTARGET NAMERELOCTARGET(const UNITMODEL* TARGET, const std::string& UNITNAME, uint8_t MAP, uint16_t RECORD,
                            uint16_t DISP) {
  RELOCTARGET t;
  std::string unresolved = UNITNAME + " " + MAPNAMES[MAP & 3] + " " + HEX(RECORD) + "+" + HEX(DISP);
  t.TEXT = unresolved;
  if (TARGET == nullptr) return t;
  // Offsets into data blocks are signed: an array's base may lie below it.
  int32_t signeddisp = static_cast<int16_t>(DISP);
  int32_t plus = 0;
  switch (MAP & 3) {
    case RM_PROC: {
      uint16_t size = TARGET->PROCSLOTSIZE;
      std::size_t slot = size == 0 || RECORD % size != 0 ? TARGET->PROCMAP.size() : RECORD / size;
      const ENTRY* e = ROUTINEOFSLOT(*TARGET, RECORD);
      if (e != nullptr) {
        t.NAME = QUALIFIEDNAME(*TARGET, *e);
      } else if (RECORD == 0 && !TARGET->PROCMAP.empty()) {
        t.NAME = "initialization";
      } else if (std::string helper = SYSTEMHELPERNAME(*TARGET, RECORD); !helper.empty()) {
        t.NAME = helper;
      } else if (slot < TARGET->PROCMAP.size() && TARGET->PROCMAP[slot].CSEG != 0xFFFF &&
                 TARGET->PROCMAP[slot].ENTRY != 0xFFFF) {
        // A routine its unit does not name: where its code lies.
        const PROCSLOT& s = TARGET->PROCMAP[slot];
        t.TEXT = unresolved + " at CSeg " + HEX(s.CSEG) + "+" + HEX(s.ENTRY) + OBJECTFILEOF(*TARGET, s.CSEG);
        return t;
      }
      plus = signeddisp;
      break;
    }
    case RM_CSEG: {
      // Always the segment and offset, then the routine that holds them.
      const PROCSLOT* inside = nullptr;
      const PROCSLOT* after = nullptr;
      CODESLOTS(*TARGET, RECORD, DISP, inside, after);
      std::string name = inside != nullptr ? SLOTNAME(*TARGET, *inside) : std::string();
      std::string next = inside == nullptr && after != nullptr ? SLOTNAME(*TARGET, *after) : std::string();
      if (!name.empty()) {
        t.FOUND = true;
        t.NAME = name;
        t.PLUS = static_cast<uint16_t>(DISP - inside->ENTRY);
        t.TEXT = unresolved + " in " + UNITNAME + "." + name + PLUSTEXT(t.PLUS);
      } else if (!next.empty()) {
        t.TEXT = unresolved + " before " + UNITNAME + "." + next;
      } else {
        t.TEXT += OBJECTFILEOF(*TARGET, RECORD);
      }
      return t;
    }
    case RM_DATA: {
      const ENTRY* e = HOLDER(*TARGET, VK_GLOBAL, RECORD, signeddisp);
      if (e != nullptr) {
        t.NAME = e->NAME;
        plus = signeddisp - e->OFFSET;
      }
      break;
    }
    case RM_CONST: {
      uint32_t block = RECORD / 8u;
      if (RECORD % 8u == 0 && block < TARGET->CONSTBLOCKS.size() && TARGET->CONSTBLOCKS[block].VMTOF != 0) {
        std::string object = OBJECTNAME(*TARGET, TARGET->CONSTBLOCKS[block].VMTOF);
        if (!object.empty()) {
          t.FOUND = true;
          t.NAME = object + " VMT";
          t.PLUS = DISP;
          t.TEXT = "VMT of " + UNITNAME + "." + object + PLUSTEXT(signeddisp);
          return t;
        }
      }
      const ENTRY* e = HOLDER(*TARGET, VK_TYPEDCONST, RECORD, signeddisp);
      if (e != nullptr) {
        t.NAME = e->NAME;
        plus = signeddisp - e->OFFSET;
      }
      break;
    }
  }
  if (!t.NAME.empty()) {
    t.FOUND = true;
    t.PLUS = static_cast<uint16_t>(plus);
    t.TEXT = UNITNAME + "." + t.NAME + PLUSTEXT(plus);
  }
  return t;
}

RELOCNAMES NAMERELOCATIONS(const UNITMODEL& M, RESOLVER& R, const std::string& HOMEDIR,
                           const std::string& HOMELIBRARY) {
  RELOCNAMES n;
  const std::vector<RELOCATION>& entries = M.STRUCTURES.RELOCATIONS;
  n.OF.assign(entries.size(), -1);
  // Each unit named once: the models found are held for the whole naming.
  std::map<std::string, std::shared_ptr<const UNITMODEL>> units;
  // Many entries name the same target: each is looked up once (by donor,
  // map and both words; the name's place in NAMES, -1 for none).
  std::map<uint64_t, int32_t> named;
  try {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const RELOCATION& r = entries[i];
      if (!r.KNOWN) continue;
      uint8_t map = static_cast<uint8_t>(r.E.RLOFLG >> 6);
      uint64_t key = static_cast<uint64_t>(r.DONOR) << 40 | static_cast<uint64_t>(map) << 32 |
                     static_cast<uint32_t>(r.E.RLOWD1) << 16 | r.E.RLOWD2;
      auto it = named.find(key);
      if (it == named.end()) {
        std::string unit(DONORNAMEAT(&M.IMAGE, r.DONOR));
        std::string text;
        if (unit != "???") {
          const UNITMODEL* target = &M;
          if (unit != M.NAME) {
            auto u = units.find(unit);
            if (u == units.end()) u = units.emplace(unit, RESOLVELISTED(R, M, unit, HOMEDIR, HOMELIBRARY).UNIT).first;
            target = u->second.get();
          }
          text = NAMERELOCTARGET(target, unit, map, r.E.RLOWD1, r.E.RLOWD2).TEXT;
        }
        int32_t place = -1;
        if (!text.empty()) {
          place = static_cast<int32_t>(n.NAMES.size());
          n.NAMES.push_back(std::move(text));
        }
        it = named.emplace(key, place).first;
      }
      n.OF[i] = it->second;
    }
  } catch (const Platform::POINTERVIOLATION&) {
    n.CUT = true;
  }
  return n;
}

}  // namespace Model
