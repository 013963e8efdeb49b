#include "views/listing/annotation.h"

#include <algorithm>
#include <map>

#include "model/reloc_target.h"
#include "platform/fatal.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Annotation {

namespace {

using UnitImage::GETBYTE;
using UnitImage::GETWORD;
using UnitImage::HEXW;
using UnitImage::LL;
using UnitImage::UNITHEADPTR;

// The donor unit whose record starts at OFFSET from URULT, as far as the
// walk of the list got; "???" for none.
std::string DONORNAME(const Model::UNITMODEL& M, uint16_t OFFSET) {
  const UnitImage::RECORDSTARTS& d = M.IMAGE.FACTS.DONORS;
  uint32_t want = static_cast<uint32_t>(UnitImage::HEADERWORD(&M.IMAGE, UnitImage::HF_URULT)) + OFFSET;
  if (!std::binary_search(d.AT.begin(), d.AT.end(), want)) return "???";
  uint32_t at = want + UnitImage::FORMATOF(&M.IMAGE).DONORNAMEAT;
  if (!UnitImage::INIMAGE(&M.IMAGE, at, 1)) return "???";
  uint32_t len = std::min<uint32_t>(M.IMAGE.BYT[at], 8);
  if (!UnitImage::INIMAGE(&M.IMAGE, at + 1, len)) return "???";
  return std::string(reinterpret_cast<const char*>(M.IMAGE.BYT + at + 1), len);
}

// The text of the target of relocation entry R that the names of the unit
// leave unnamed: one of flag bits of no known meaning (the map is not
// told), or one of no record of the unit list.
std::string UNNAMEDTARGET(const Model::UNITMODEL& M, const Model::RELOCATION& R) {
  std::string unit = DONORNAME(M, R.DONOR);
  if (!R.KNOWN) return unit + " ???? " + HEXW(R.E.RLOWD1) + "+" + HEXW(R.E.RLOWD2);
  return Model::NAMERELOCTARGET(nullptr, unit, static_cast<uint8_t>(R.E.RLOFLG >> 6), R.E.RLOWD1, R.E.RLOWD2).TEXT;
}

// The entry points of the unit's routines, and the code of each source
// line from the trace records of the segments.
void NOTECODE(NOTES& N, const Model::UNITMODEL& M) {
  const Model::STRUCTURE& S = M.STRUCTURES;
  // The routine of each PROC map slot (ROUTINEOFSLOT for all at once).
  std::vector<const Model::ENTRY*> routines(M.PROCMAP.size());
  uint16_t slotsize = M.PROCSLOTSIZE;
  for (const auto& [at, r] : M.ENTRIES) {
    if (r.KIND != Model::EK_ROUTINE || r.FLAGS.INLINE || slotsize == 0 || r.PROCMAP % slotsize != 0) continue;
    std::size_t slot = r.PROCMAP / slotsize;
    if (slot < routines.size() && routines[slot] == nullptr) routines[slot] = &r;
  }
  for (std::size_t i = 0; i < M.PROCMAP.size(); ++i) {
    const Model::PROCSLOT& s = M.PROCMAP[i];
    uint32_t seg = s.CSEG / UnitImage::CSEGMAPRECSIZE;
    if (s.CSEG == 0xFFFF || s.ENTRY == 0xFFFF || seg >= N.SEGMENTS.size()) continue;
    const Model::ENTRY* e = routines[i];
    if (e == nullptr) continue;
    std::string name = M.NAME + "." + Model::QUALIFIEDNAME(M, *e);
    N.ENTRYPOINTS.push_back(ENTRYPOINT{N.SEGMENTS[seg].FROM + s.ENTRY, N.SEGMENTS[seg].TO, name});
  }
  std::sort(N.ENTRYPOINTS.begin(), N.ENTRYPOINTS.end(),
            [](const ENTRYPOINT& a, const ENTRYPOINT& b) { return a.AT < b.AT; });
  for (std::size_t i = 0; i + 1 < N.ENTRYPOINTS.size(); ++i) {
    ENTRYPOINT& p = N.ENTRYPOINTS[i];
    p.END = std::min(p.END, std::max(p.AT, N.ENTRYPOINTS[i + 1].AT));
  }
  const uint32_t udbts = UnitImage::HEADERWORD(&M.IMAGE, UnitImage::HF_UDBTS);
  const uint32_t undnc = UnitImage::HEADERWORD(&M.IMAGE, UnitImage::HF_UNDNC);
  for (std::size_t i = 0; i < N.SEGMENTS.size() && i < M.SEGMENTS.size(); ++i) {
    uint16_t trc = M.SEGMENTS[i].TRACE;
    if (trc == 0xFFFF) continue;
    const Model::TRACEPLACE* t = Model::TRACEAT(S, udbts + trc);
    if (t == nullptr || UnitImage::TREXECAT(&M.IMAGE, static_cast<UnitImage::PTR>(t->AT)) + t->EXECSIZE > undnc) continue;
    uint32_t pos = N.SEGMENTS[i].FROM + t->REC.TRPFX;
    for (const Model::CODELINE& l : t->LINES) {
      N.LINES.push_back(LINESPAN{pos, pos + l.COUNT, l.LINE});
      pos += l.COUNT;
    }
  }
  std::sort(N.LINES.begin(), N.LINES.end(), [](const LINESPAN& a, const LINESPAN& b) { return a.FROM < b.FROM; });
}

// Where Self lies on the stack of method E ([BP+n]): the offset of its
// SELF parameter when the unit holds the method's locals, else that of a
// far method, right after the return address (Self is pushed last, after
// a constructor's VMT word or a destructor's flag too); 0 when not known.
uint16_t SELFPLACE(const Model::UNITMODEL& M, const Model::ENTRY& E) {
  auto scope = M.INDEX.VARIABLESOF.find(E.AT);
  if (scope != M.INDEX.VARIABLESOF.end())
    for (uint32_t at : scope->second) {
      const Model::ENTRY* v = Model::FINDENTRY(M, at);
      if (v == nullptr || v->NAME.size() != 4) continue;
      std::string name = v->NAME;
      for (char& c : name) c = static_cast<char>(c & ~0x20);
      if (name == "SELF" && (v->VAR == Model::VK_VALUEPARAM || v->VAR == Model::VK_VARPARAM)) return v->OFFSET;
    }
  // A far routine (flag 01h).
  if (!E.FLAGS.FAR) return 0;
  return 6;
}

// The length of a ModR/M memory operand [BASE+disp] at B (mod 00 without a
// displacement, 01 with one byte, 10 with two) of register field REG and
// r/m field RM, with its displacement in DISP; 0 when B is no such operand.
// BP without a displacement has no mod 00 form.
uint32_t MODRMDISP(const uint8_t* B, uint32_t LEFT, uint8_t REG, uint8_t RM, uint16_t& DISP) {
  if (LEFT < 1 || ((B[0] >> 3) & 7) != REG || (B[0] & 7) != RM) return 0;
  switch (B[0] >> 6) {
    case 0:
      if (RM == 6) return 0;
      DISP = 0;
      return 1;
    case 1:
      if (LEFT < 2) return 0;
      DISP = static_cast<uint16_t>(static_cast<int8_t>(B[1]));
      return 2;
    case 2:
      if (LEFT < 3) return 0;
      DISP = static_cast<uint16_t>(B[1] | (B[2] << 8));
      return 3;
    default: return 0;
  }
}

// The slot of the VMT that a virtual call on Self at B calls: the bytes of
//   LES DI,[BP+SELF]; PUSH ES; PUSH DI; MOV DI,ES:[DI+VMTFIELD];
//   (a far call, the VMT check of {$R+}); CALL FAR [DI+slot]
// (within LEFT bytes). Returns the length of the bytes before the call
// (0 when they are no such call) and the slot in SLOT.
uint32_t VIRTUALCALLAT(const uint8_t* B, uint32_t LEFT, uint16_t SELF, uint16_t VMTFIELD, uint16_t& SLOT) {
  uint16_t disp = 0;
  uint32_t at = 0, n;
  // LES DI,[BP+SELF]
  if (LEFT < 1 || B[0] != 0xC4 || (n = MODRMDISP(B + 1, LEFT - 1, 7, 6, disp)) == 0 || disp != SELF) return 0;
  at = 1 + n;
  // PUSH ES; PUSH DI
  if (LEFT - at < 2 || B[at] != 0x06 || B[at + 1] != 0x57) return 0;
  at += 2;
  // ES: MOV DI,[DI+VMTFIELD]
  if (LEFT - at < 2 || B[at] != 0x26 || B[at + 1] != 0x8B ||
      (n = MODRMDISP(B + at + 2, LEFT - at - 2, 7, 5, disp)) == 0 || disp != VMTFIELD)
    return 0;
  at += 2 + n;
  // The VMT check: CALL ptr16:16.
  if (LEFT - at >= 5 && B[at] == 0x9A) at += 5;
  // CALL FAR [DI+slot]
  if (LEFT - at < 1 || B[at] != 0xFF || MODRMDISP(B + at + 1, LEFT - at - 1, 3, 5, SLOT) == 0) return 0;
  return at;
}

// The virtual calls on Self in the unit's methods, named by the targets
// of the relocation entries of the object's VMT (those of its own and
// inherited methods), else by the object's own method of that slot.
void NOTEVIRTUALCALLS(NOTES& N, const Model::UNITMODEL& M) {
  for (const auto& [at, e] : M.ENTRIES) {
    if (e.KIND != Model::EK_ROUTINE || !e.FLAGS.METHOD || e.FLAGS.INLINE) continue;
    const Model::TYPEDESC* object = Model::FINDTYPE(M, e.SCOPE);
    const Model::PROCSLOT* slot = Model::SLOTOF(M, e);
    if (object == nullptr || object->VMTFIELD == 0xFFFF || slot == nullptr || slot->CSEG == 0xFFFF) continue;
    const uint16_t self = SELFPLACE(M, e);
    const std::size_t seg = slot->CSEG / UnitImage::CSEGMAPRECSIZE;
    if (self == 0 || seg >= N.SEGMENTS.size()) continue;
    const uint32_t from = N.SEGMENTS[seg].FROM + slot->ENTRY;
    auto ep = std::lower_bound(N.ENTRYPOINTS.begin(), N.ENTRYPOINTS.end(), from,
                               [](const ENTRYPOINT& E, uint32_t A) { return E.AT < A; });
    if (ep == N.ENTRYPOINTS.end() || ep->AT != from || ep->END > M.IMAGE.SIZ) continue;
    // The object's VMT in the typed-constant data.
    const std::size_t block = object->VMTMAP / 8u;
    const Model::DATABLOCK* vmt =
        object->VMTMAP != 0xFFFF && object->VMTMAP % 8u == 0 && block < M.CONSTBLOCKS.size() ? &M.CONSTBLOCKS[block]
                                                                                             : nullptr;
    for (uint32_t p = from; p < ep->END; ++p) {
      uint16_t vslot = 0;
      const uint32_t lead = VIRTUALCALLAT(M.IMAGE.BYT + p, ep->END - p, self, object->VMTFIELD, vslot);
      if (lead == 0) continue;
      std::string name;
      if (vmt != nullptr && vslot + 4u <= vmt->SIZE) {
        auto hit = std::lower_bound(N.PATCHES.begin(), N.PATCHES.end(), vmt->AT + vslot,
                                    [](const PATCH& P, uint32_t A) { return P.AT < A; });
        if (hit != N.PATCHES.end() && hit->AT == vmt->AT + vslot) name = N.NAMES[hit->NAME];
      }
      if (name.empty())
        for (const Model::ENTRY* m : Model::MEMBERSOF(M, *object))
          if (m->KIND == Model::EK_ROUTINE && m->VMTOFFSET == vslot && vslot != 0)
            name = M.NAME + "." + Model::QUALIFIEDNAME(M, *m);
      if (!name.empty()) N.VIRTUALS.push_back(VIRTUALCALL{p + lead, name + " (virtual)"});
      p += lead;
    }
  }
  std::sort(N.VIRTUALS.begin(), N.VIRTUALS.end(),
            [](const VIRTUALCALL& a, const VIRTUALCALL& b) { return a.AT < b.AT; });
}

// A near call, jump, conditional jump or loop of a 16-bit form (no prefix,
// a displacement of one or two bytes) whose target the decoder read.
bool NEARBRANCH(const Unassembler::DECODED& D) {
  const bool branch = D.FLOW == Unassembler::FLOW_CALL || D.FLOW == Unassembler::FLOW_JUMP ||
                      D.FLOW == Unassembler::FLOW_CONDJUMP;
  const Unassembler::OPERAND& target = D.OPND[0];
  return branch && D.HASNEARTARGET && D.NPREFIX == 0 && target.KIND == Unassembler::OK_NEAR && target.WIDTH <= 2;
}

}  // namespace

NOTES BUILDNOTES(const Model::UNITMODEL& M, Model::RESOLVER& R, const std::string& HOMEDIR,
                 const std::string& HOMELIBRARY) {
  NOTES n;
  const Model::STRUCTURE& S = M.STRUCTURES;
  for (const Model::CMAPREFREC& c : S.XREF.PMAPC) n.SEGMENTS.push_back(SEGMENT{c.CMSEGL, c.CMSEGL + c.CMSEGS});
  NOTECODE(n, M);
  Model::RELOCNAMES names = Model::NAMERELOCATIONS(M, R, HOMEDIR, HOMELIBRARY);
  n.NAMES = std::move(names.NAMES);
  n.PATCHES.reserve(S.RELOCATIONS.size());
  for (std::size_t i = 0; i < S.RELOCATIONS.size(); ++i) {
    const Model::RELOCATION& r = S.RELOCATIONS[i];
    int32_t t = names.OF[i];
    uint32_t name = static_cast<uint32_t>(t);
    if (t < 0) {
      name = static_cast<uint32_t>(n.NAMES.size());
      n.NAMES.push_back(UNNAMEDTARGET(M, r));
    }
    n.PATCHES.push_back(PATCH{r.SITE(), r.AT, name});
  }
  std::stable_sort(n.PATCHES.begin(), n.PATCHES.end(), [](const PATCH& x, const PATCH& y) { return x.AT < y.AT; });
  n.BYENTRY.resize(n.PATCHES.size());
  for (std::size_t i = 0; i < n.PATCHES.size(); ++i) n.BYENTRY[i] = static_cast<uint32_t>(i);
  std::sort(n.BYENTRY.begin(), n.BYENTRY.end(),
            [&](uint32_t x, uint32_t y) { return n.PATCHES[x].ENTRY < n.PATCHES[y].ENTRY; });
  NOTEVIRTUALCALLS(n, M);
  return n;
}

void ADDTARGETSIN(const NOTES& N, uint32_t FROM, uint32_t TO, NOTECURSOR& C, std::string& OUT) {
  const std::vector<PATCH>& p = N.PATCHES;
  std::size_t i = C.PATCH < p.size() ? C.PATCH : p.size();
  // A few steps forward from the last place when FROM lies after it, else
  // searched (from there on when it does).
  auto before = [](const PATCH& P, uint32_t A) { return P.AT < A; };
  if (i > 0 && p[i - 1].AT >= FROM) {
    i = static_cast<std::size_t>(std::lower_bound(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(i), FROM, before) -
                                 p.begin());
  } else {
    for (int steps = 0; i < p.size() && p[i].AT < FROM; ++i)
      if (++steps == 8) {
        i = static_cast<std::size_t>(
            std::lower_bound(p.begin() + static_cast<std::ptrdiff_t>(i), p.end(), FROM, before) - p.begin());
        break;
      }
  }
  C.PATCH = i;
  bool first = true;
  for (; i < p.size() && p[i].AT < TO; ++i) {
    if (!first) OUT += ", ";
    OUT += N.NAMES[p[i].NAME];
    first = false;
  }
}

std::string TARGETSIN(const NOTES& N, uint32_t FROM, uint32_t TO) {
  NOTECURSOR c;
  std::string text;
  ADDTARGETSIN(N, FROM, TO, c, text);
  return text;
}

void ADDNOTEOFCODE(const NOTES& N, uint32_t FROM, uint32_t TO, const Unassembler::DECODED& D, uint32_t WINDOW,
                   NOTECURSOR& C, std::string& OUT) {
  const std::size_t before = OUT.size();
  ADDTARGETSIN(N, FROM, TO, C, OUT);
  if (OUT.size() != before) return;
  if (D.FLOW == Unassembler::FLOW_CALL && !N.VIRTUALS.empty()) {
    auto v = std::lower_bound(N.VIRTUALS.begin(), N.VIRTUALS.end(), FROM,
                              [](const VIRTUALCALL& V, uint32_t A) { return V.AT < A; });
    if (v != N.VIRTUALS.end() && v->AT == FROM) {
      OUT += v->NAME;
      return;
    }
  }
  if (!NEARBRANCH(D)) return;
  // The segment that holds the instruction; a near jump's offset wraps
  // within it.
  auto seg = std::upper_bound(N.SEGMENTS.begin(), N.SEGMENTS.end(), FROM,
                              [](uint32_t A, const SEGMENT& S) { return A < S.FROM; });
  if (seg == N.SEGMENTS.begin() || FROM >= (seg - 1)->TO) return;
  const SEGMENT& in = *(seg - 1);
  // The decoder's target is an offset in the window; in the segment it is
  // the same distance from the segment's start, modulo 64 KiB.
  uint32_t target = in.FROM + ((WINDOW + D.NEARTARGET - in.FROM) & 0xFFFFu);
  if (target >= in.TO) return;
  auto hit = std::lower_bound(N.ENTRYPOINTS.begin(), N.ENTRYPOINTS.end(), target,
                              [](const ENTRYPOINT& E, uint32_t A) { return E.AT < A; });
  if (hit != N.ENTRYPOINTS.end() && hit->AT == target) {
    OUT += hit->NAME;
    return;
  }
  // A jump inside the routine that holds the instruction: the target's line.
  auto own = std::upper_bound(N.ENTRYPOINTS.begin(), N.ENTRYPOINTS.end(), FROM,
                              [](uint32_t A, const ENTRYPOINT& E) { return A < E.AT; });
  if (own == N.ENTRYPOINTS.begin()) return;
  --own;
  if (FROM >= own->END || target < own->AT || target >= own->END) return;
  auto line = std::upper_bound(N.LINES.begin(), N.LINES.end(), target,
                               [](uint32_t A, const LINESPAN& L) { return A < L.FROM; });
  if (line != N.LINES.begin() && target < (line - 1)->TO) {
    OUT += "line ";
    OUT += std::to_string((line - 1)->LINE);
  }
}

std::string NOTEOFCODE(const NOTES& N, uint32_t FROM, uint32_t TO, const Unassembler::DECODED& D, uint32_t WINDOW) {
  NOTECURSOR c;
  std::string text;
  ADDNOTEOFCODE(N, FROM, TO, D, WINDOW, c, text);
  return text;
}

std::string_view WITHNOTE(std::string_view OPERANDS, std::string_view NOTE, std::string& LINE) {
  LINE.assign(OPERANDS);
  if (!NOTE.empty()) {
    LINE += LINE.empty() ? "; " : " ; ";
    LINE += NOTE;
  }
  if (LINE.size() > 255) LINE.resize(255);
  return LINE;
}

std::string_view NOTEOFENTRY(const NOTES& N, uint32_t AT, NOTECURSOR& C) {
  const std::vector<uint32_t>& b = N.BYENTRY;
  std::size_t i = C.ENTRY < b.size() ? C.ENTRY : 0;
  // The entry looked up last, or the next one; else searched.
  if (i < b.size() && N.PATCHES[b[i]].ENTRY != AT) ++i;
  if (i >= b.size() || N.PATCHES[b[i]].ENTRY != AT)
    i = static_cast<std::size_t>(std::lower_bound(b.begin(), b.end(), AT,
                                                  [&](uint32_t P, uint32_t A) { return N.PATCHES[P].ENTRY < A; }) -
                                 b.begin());
  if (i >= b.size() || N.PATCHES[b[i]].ENTRY != AT) return {};
  C.ENTRY = i;
  return N.NAMES[N.PATCHES[b[i]].NAME];
}

std::string_view NOTEOFENTRY(const NOTES& N, uint32_t AT) {
  NOTECURSOR c;
  return NOTEOFENTRY(N, AT, c);
}

}  // namespace Annotation
