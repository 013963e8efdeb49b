/*
 * Gathers from a unit's model and structures the facts needed to find the unit in a program: its
 * code and constant blocks, their relocations, variable sizes, PROC slots and interface names.
 * PLACEFACTSOF first refuses units that were not read whole, then builds the blocks, hands each
 * relocation to its block, and last lets FINISHBLOCK work out which bytes are fixed. That order
 * matters, as the fixed runs depend on the complete relocation lists. On failure it returns early
 * with FAULT set and the rest only partly filled.
 */
#include "model/placement_unit.h"

#include <algorithm>
#include <map>

#include "unitimage/layout.h"

namespace Model {

namespace {

using UnitImage::UNITHEADPTR;

// Indexed by the patch kind, which RELOCOF masks to two bits, so the index stays within 0 to 3.
constexpr uint32_t PATCHBYTES[4] = {2, 2, 2, 4};

// The name of the unit whose donor record starts at OFFSET from URULT.
std::string DONORNAME(UNITHEADPTR U, uint16_t OFFSET) {
  uint32_t at = static_cast<uint32_t>(UnitImage::HEADERWORD(U, UnitImage::HF_URULT)) + OFFSET;
  // An offset that leads to no donor record gives "?" in place of a name, and the relocation is
  // kept.
  if (!UnitImage::ISDONORRECORD(U, at)) return "?";
  return UPPERNAME(UnitImage::GETSTRINGVIEW(U, static_cast<UnitImage::LL>(at + UnitImage::FORMATOF(U).DONORNAMEAT), 63));
}

// The runs of the block's bytes that no relocation patches (MASK: 1 where
// one does).
std::vector<std::pair<uint32_t, uint32_t>> RUNSOF(const std::vector<uint8_t>& MASK) {
  // Runs are half-open pairs: the mask 0 0 1 1 0 gives (0, 2) and (4, 5). A wholly patched or
  // empty block gives none.
  std::vector<std::pair<uint32_t, uint32_t>> out;
  uint32_t n = static_cast<uint32_t>(MASK.size());
  for (uint32_t i = 0; i < n;) {
    while (i < n && MASK[i] != 0) ++i;
    uint32_t s = i;
    while (i < n && MASK[i] == 0) ++i;
    if (i > s) out.emplace_back(s, i);
  }
  return out;
}

// Call it once per block, after the last relocation is added: it appends to SEGWORDS without
// clearing it. UNFIXED lists further two-byte words whose values must not be compared.
void FINISHBLOCK(PLACEBLOCK& B, const std::vector<uint16_t>& UNFIXED = {}) {
  std::vector<uint8_t> mask(B.SIZE, 0);
  for (const PLACERELOC& r : B.RELOCS) {
    // Clipped to the block, so a 4-byte patch at 98 in a block of 100 marks only 98 and 99.
    for (uint32_t i = r.SITE; i < std::min<uint32_t>(r.SITE + PATCHBYTES[r.KIND], B.SIZE); ++i) mask[i] = 1;
    if (r.SEGAT >= 0) B.SEGWORDS.push_back(static_cast<uint32_t>(r.SEGAT));
  }
  for (uint16_t at : UNFIXED)
    for (uint32_t i = at; i < std::min<uint32_t>(at + 2u, B.SIZE); ++i) mask[i] = 1;
  std::sort(B.SEGWORDS.begin(), B.SEGWORDS.end());
  B.FIXED = RUNSOF(mask);
}

PLACERELOC RELOCOF(UNITHEADPTR U, const RELOCATION& R, uint16_t PROCSLOTSIZE) {
  PLACERELOC p;
  p.SITE = R.E.RLOOFS;
  // The flag byte holds the kind in bits 4 and 5 and the map in bits 6 and 7: 0x70 gives kind 3
  // and map 1.
  p.KIND = static_cast<PATCHKIND>((R.E.RLOFLG >> 4) & 3);
  p.MAP = static_cast<TARGETMAP>(R.E.RLOFLG >> 6);
  p.UNIT = DONORNAME(U, R.DONOR);
  // The PROC map's records are 4 bytes in a TPU6 unit, the other maps' 8.
  p.INDEX = static_cast<uint16_t>(R.E.RLOWD1 / (p.MAP == TM_PROC && PROCSLOTSIZE != 0 ? PROCSLOTSIZE : 8u));
  // Read as signed, so a stored 0xFFFE means 2 bytes before the target.
  p.DISP = static_cast<int16_t>(R.E.RLOWD2);
  // A far pointer has its segment word after the offset word: SITE 10 gives 12. The value -1 means
  // no segment word is patched.
  p.SEGAT = p.KIND == PK_SEGMENT ? p.SITE : p.KIND == PK_FAR ? p.SITE + 2 : -1;
  return p;
}

}  // namespace

std::string UPPERNAME(std::string_view NAME) {
  std::string s(NAME);
  // Folds only ASCII letters, whatever the locale, so that keys made from names in different units
  // compare equal.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

PLACEUNIT PLACEFACTSOF(std::shared_ptr<const UNITMODEL> MP, const STRUCTURE& S, std::string WHERE) {
  PLACEUNIT u;
  const UNITMODEL& M = *MP;
  // The blocks' DATA pointers point into this model's image, so the shared pointer must live as
  // long as they are used.
  u.MODEL = MP;
  u.WHERE = std::move(WHERE);
  u.NAME = M.NAME;
  u.KEY = UPPERNAME(M.NAME);
  u.SIG = M.SIG;
  const UnitImage::UNITIMAGE& img = M.IMAGE;
  UNITHEADPTR U = &img;
  if (!img.HEADERKNOWN || M.NAME.empty()) {
    u.FAULT = "its header or own entry could not be read";
    return u;
  }
  if (!M.FAULTS.empty()) {
    u.FAULT = M.FAULTS.front();
    return u;
  }
  if (S.XREFCUT || S.RELOCATIONSCUT || !S.SEGMENTFAULTS.empty()) {
    u.FAULT = "its code segments or relocation entries could not be read whole";
    return u;
  }
  const UnitImage::UNITHEADER& H = img.HEADER;
  u.FLAGS = H.UOVRLY;
  for (std::size_t i = 0; i < M.UNITLIST.size(); ++i) {
    const ENTRY* e = FINDENTRY(M, M.UNITLIST[i]);
    if (e == nullptr) continue;
    u.SIGS.emplace_back(UPPERNAME(e->NAME), e->SIG);
    // The first unit of the list gives a check value but is not counted as a used unit.
    if (i > 0) u.USES.emplace_back(UPPERNAME(e->NAME), e->INTERFACEUSES == 1);
  }
  // Code blocks, by CSeg map slot.
  std::map<int32_t, const CMAPREFREC*> bySlot;
  // When several records name the same slot, the first is kept, since emplace does not overwrite.
  for (const CMAPREFREC& c : S.XREF.PMAPC) bySlot.emplace(c.CMNDXC, &c);
  u.CODE.resize(M.SEGMENTS.size());
  for (std::size_t k = 0; k < M.SEGMENTS.size(); ++k) {
    PLACEBLOCK& b = u.CODE[k];
    b.INDEX = static_cast<uint32_t>(k);
    auto it = bySlot.find(static_cast<int32_t>(k));
    // The range is tested before DATA is set, so later reads of SIZE bytes stay inside the image.
    if (it == bySlot.end() || !UnitImage::INIMAGE(U, it->second->CMSEGL, it->second->CMSEGS)) {
      u.FAULT = "the code of a segment lies outside the file";
      return u;
    }
    b.SIZE = it->second->CMSEGS;
    b.DATA = img.BYT + it->second->CMSEGL;
    uint16_t trc = M.SEGMENTS[k].TRACE;
    const TRACEPLACE* t = trc == 0xFFFF ? nullptr : TRACEAT(S, uint32_t{H.UDBTS} + trc);
    if (t != nullptr) {
      b.HASTRACE = true;
      b.SOURCE = UnitImage::SRCNAMEAT(U, t->REC.TRFILL);
      // Code offsets are summed from the trace's prefix. Prefix 3 with counts 5, 0 and 4 puts
      // lines at 3 and 8; the line without code bytes is left out.
      uint32_t o = t->REC.TRPFX;
      for (const CODELINE& l : t->LINES) {
        if (l.COUNT != 0) b.LINES.push_back(PLACELINE{l.LINE, o});
        o += l.COUNT;
      }
    }
  }
  u.CONSTS.resize(M.CONSTBLOCKS.size());
  for (std::size_t k = 0; k < M.CONSTBLOCKS.size(); ++k) {
    PLACEBLOCK& b = u.CONSTS[k];
    b.INDEX = static_cast<uint32_t>(k);
    b.SIZE = M.CONSTBLOCKS[k].SIZE;
    if (!UnitImage::INIMAGE(U, M.CONSTBLOCKS[k].AT, b.SIZE)) {
      u.FAULT = "a typed-constant block lies outside the file";
      return u;
    }
    b.DATA = img.BYT + M.CONSTBLOCKS[k].AT;
  }
  for (const RELOCATION& r : S.RELOCATIONS) {
    if (!r.KNOWN) continue;
    if (r.CODE) {
      // For code, SLOT numbers a record of PMAPC, which must be translated to a code block; for
      // constants it is the block's index itself.
      if (r.SLOT >= S.XREF.PMAPC.size()) continue;
      int32_t k = S.XREF.PMAPC[r.SLOT].CMNDXC;
      if (k >= 0 && static_cast<std::size_t>(k) < u.CODE.size()) u.CODE[static_cast<std::size_t>(k)].RELOCS.push_back(RELOCOF(U, r, M.PROCSLOTSIZE));
    } else if (r.SLOT < u.CONSTS.size()) {
      u.CONSTS[r.SLOT].RELOCS.push_back(RELOCOF(U, r, M.PROCSLOTSIZE));
    }
  }
  u.VARS.assign(M.VARBLOCKS.begin(), M.VARBLOCKS.end());
  for (const PROCSLOT& p : M.PROCMAP) {
    // CSEG is a byte offset into 8-byte records, so 16 means block 2. Unusable slots still get a
    // -1 entry, which keeps PROCS indexed by slot number.
    if (p.CSEG == 0xFFFF || p.CSEG % 8 != 0 || p.CSEG / 8u >= u.CODE.size())
      u.PROCS.emplace_back(-1, 0);
    else
      u.PROCS.emplace_back(p.CSEG / 8, p.ENTRY);
  }
  // The interface's names.
  for (uint32_t at : M.INTERFACE) {
    const ENTRY* e = FINDENTRY(M, at);
    if (e == nullptr) continue;
    PLACENAME n;
    n.NAME = e->NAME;
    n.STUB = e->STUB;
    if (e->KIND == EK_ROUTINE) {
      // The zero test of PROCSLOTSIZE has to come before the remainder, and it also guards the
      // division below.
      if (e->FLAGS.INLINE || e->FLAGS.METHOD || M.PROCSLOTSIZE == 0 || e->PROCMAP % M.PROCSLOTSIZE != 0) continue;
      n.KIND = PN_ROUTINE;
      n.SLOT = e->PROCMAP / M.PROCSLOTSIZE;
    } else if (e->KIND == EK_VARIABLE && (e->VAR == VK_GLOBAL || e->VAR == VK_TYPEDCONST)) {
      n.KIND = e->VAR == VK_GLOBAL ? PN_VARIABLE : PN_TYPEDCONST;
      // OWNER is a byte offset into a map of 8-byte records: 24 gives block 3.
      n.BLOCK = e->OWNER / 8u;
      n.OFFSET = e->OFFSET;
    } else if (e->KIND == EK_VARIABLE && e->VAR == VK_ABSOLUTEVAR) {
      n.KIND = PN_ABSOLUTE;
      n.ABSSTUB = e->OFFSET;
      if (e->OWNER == M.SELF) {
        n.ABSUNIT = u.KEY;
      } else {
        const ENTRY* t = UNITOFID(M, e->OWNER);
        // An absolute variable whose target unit cannot be found is left out of the names.
        if (t == nullptr) continue;
        n.ABSUNIT = UPPERNAME(t->NAME);
      }
    } else {
      continue;
    }
    u.NAMES.push_back(n);
  }
  // In a program with overlays the linker writes two of System's typed
  // constants: OvrCodeList (the last overlay stub's paragraph) and
  // OvrHeapSize (the largest overlay's paragraphs); their bytes are not
  // the unit's.
  std::vector<std::vector<uint16_t>> linkerwritten(u.CONSTS.size());
  if (u.KEY == "SYSTEM")
    for (const PLACENAME& n : u.NAMES)
      if (n.KIND == PN_TYPEDCONST && n.BLOCK < u.CONSTS.size() &&
          (UPPERNAME(n.NAME) == "OVRCODELIST" || UPPERNAME(n.NAME) == "OVRHEAPSIZE"))
        linkerwritten[n.BLOCK].push_back(n.OFFSET);
  // Linker-written words are masked like relocations, so they fall outside the constants' FIXED
  // runs; code blocks have none.
  for (PLACEBLOCK& b : u.CODE) FINISHBLOCK(b);
  for (std::size_t k = 0; k < u.CONSTS.size(); ++k) FINISHBLOCK(u.CONSTS[k], linkerwritten[k]);
  return u;
}

}  // namespace Model
