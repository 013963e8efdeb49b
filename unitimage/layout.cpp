/*
 * Computes where the tables, lists and entries of a unit image lie, and follows the links between
 * them. Positions travel as PTR, with NIL for something absent, while a read outside the image
 * throws. NOTEIMAGEFACTS walks the donor, source and unit lists once at loading; later lookups get
 * those results through FACTSOF, which repeats the walks for an image that has none. Table bounds
 * come from header words, a table usually ending where the next one starts.
 */
#include "unitimage/layout.h"

#include <algorithm>
#include <vector>

#include "platform/fatal.h"

namespace UnitImage {

// NIL passes through unchanged; adding to it would give a plausible position, as -1 + 10 gives 9.
PTR PTRADJUST(PTR ARG, uint16_t ADJ) {
  if (ARG == NIL) return NIL;
  return static_cast<LL>(ARG + ADJ);
}

// Turns an absent position into a stop, since the cast alone would make NIL look like an ordinary
// offset.
LL FORMLL(PTR P) {
  if (P == NIL) POINTERSTOP();
  return static_cast<LL>(P);
}

// Offset and position are the same number here, and nothing is checked until the position is read.
PTR ADDRDICT(UNITHEADPTR, LL AT) { return AT; }
PTR ADDRHASH(UNITHEADPTR, LL AT) { return AT; }

char KINDAT(UNITHEADPTR U, uint32_t AT) {
  const UNITFORMAT& f = FORMATOF(U);
  uint8_t d = GETBYTE(U, AT + 2u);
  // With PRIVATEBIT the top bit is no part of the kind: 0xD9 is looked up as 0x59. Without it,
  // 0xD9 is out of the table's range and yields '\0'.
  if (f.PRIVATEBIT) d &= 0x7F;
  return d < 128 ? f.KINDOF[d] : '\0';
}

PTR ADDRSTUB(UNITHEADPTR U, PTR ARG) {
  LL at = FORMLL(ARG);
  // The stub follows a part of variable length, whose size is the byte at offset 3 of the entry.
  return static_cast<LL>(at + PREFIXSIZE + GETBYTE(U, at + 3u));
}

PTR ADDRPROCTYPE(UNITHEADPTR U, PTR S) { return PTRADJUST(S, FORMATOF(U).PROCSTUBSIZE); }

namespace {

// An LG whose UNTID equals this offset refers to the unit itself.
LL OWNIDENTITY(UNITHEADPTR U) {
  LL udire = HEADERWORD(U, HF_UDIRE);
  return FORMLL(ADDRSTUB(U, ADDRDICT(U, udire)));
}

// The walks of NOTEIMAGEFACTS. Each ends where its list ends, or where a
// read would leave the image (CUT).
RECORDSTARTS WALKDONORS(UNITHEADPTR U) {
  RECORDSTARTS r;
  try {
    uint32_t urult = HEADERWORD(U, HF_URULT);
    uint16_t name = FORMATOF(U).DONORNAMEAT;
    uint32_t usrcf = HEADERWORD(U, HF_USRCF);
    for (uint32_t at = urult; at < usrcf;) {
      r.AT.push_back(at);
      // The step covers the bytes before the name, the length byte and the name: with DONORNAMEAT
      // 2 and length 5 it is 8. It is at least 1, so the walk ends and the starts ascend.
      at += 1u + name + GETBYTE(U, at + name);
    }
  } catch (const Platform::POINTERVIOLATION&) {
    r.CUT = true;
  }
  return r;
}

RECORDSTARTS WALKSOURCES(UNITHEADPTR U) {
  RECORDSTARTS r;
  try {
    for (PTR e = ADDRSRCTABOFF(U, 0); e != NIL; e = ADDRNXTSRC(U, e)) r.AT.push_back(static_cast<uint32_t>(e));
  } catch (const Platform::POINTERVIOLATION&) {
    r.CUT = true;
  }
  return r;
}

// From the unit's own entry along UA (the next unit in the list); an entry
// met a second time ends the walk.
void WALKUNITS(UNITHEADPTR U, IMAGEFACTS& F) {
  F.UNITS.clear();
  F.UNITSCUT = false;
  try {
    // One flag per 16-bit offset; without them a UA chain that loops back would never end.
    std::vector<bool> seen(65536, false);
    LL d = HEADERWORD(U, HF_UDIRE);
    LL r = FORMLL(ADDRSTUB(U, d));
    seen[d] = 1;
    while (r != 0) {
      F.UNITS.push_back(UNITLISTPLACE{r, d});
      d = GETWORD(U, static_cast<uint32_t>(r) + 4);  // UA
      if (seen[d]) break;
      seen[d] = 1;
      // Only linked entries are tested for kind 'Y'; the unit's own entry is taken as it is.
      if (KINDAT(U, d) != 'Y') break;
      r = FORMLL(ADDRSTUB(U, d));
    }
  } catch (const Platform::POINTERVIOLATION&) {
    F.UNITSCUT = true;
  }
  // By identity, each at its first place in the list.
  std::stable_sort(F.UNITS.begin(), F.UNITS.end(),
                   [](const UNITLISTPLACE& a, const UNITLISTPLACE& b) { return a.ID < b.ID; });
  // The stable sort keeps walk order among equal IDs, so the one unique retains is the first met.
  // ADDRLGUNIT's binary search depends on this order.
  F.UNITS.erase(std::unique(F.UNITS.begin(), F.UNITS.end(),
                            [](const UNITLISTPLACE& a, const UNITLISTPLACE& b) { return a.ID == b.ID; }),
                F.UNITS.end());
}

// The facts of U: those loading worked out, or (for a view) worked out now
// into SPARE.
const IMAGEFACTS& FACTSOF(UNITHEADPTR U, IMAGEFACTS& SPARE) {
  // The result may refer to SPARE, so the caller must keep SPARE alive while using it. A view
  // without facts walks all three lists on each call.
  if (U != nullptr && U->FACTS.KNOWN) return U->FACTS;
  SPARE = IMAGEFACTS{};
  SPARE.DONORS = WALKDONORS(U);
  SPARE.SOURCES = WALKSOURCES(U);
  WALKUNITS(U, SPARE);
  return SPARE;
}

// Whether AT starts a record of the list; a cut walk answers nothing.
bool ISRECORDSTART(const RECORDSTARTS& R, uint32_t AT) {
  // Stops even if AT was recorded before the cut, unlike ADDRLGUNIT, which accepts a match from a
  // cut list.
  if (R.CUT) POINTERSTOP();
  return std::binary_search(R.AT.begin(), R.AT.end(), AT);
}

}  // namespace

void NOTEIMAGEFACTS(UNITIMAGE& U) {
  U.FACTS = IMAGEFACTS{};
  U.FACTS.DONORS = WALKDONORS(&U);
  U.FACTS.SOURCES = WALKSOURCES(&U);
  WALKUNITS(&U, U.FACTS);
  // Set last, so an exception that escapes the walks does not leave half-built facts marked as
  // known.
  U.FACTS.KNOWN = true;
}

// Resolves only types of this unit; a type of another unit gives NIL. UNTLL is returned without a
// range check.
PTR ADDRTYPE(UNITHEADPTR U, LG TYPELG) {
  if (TYPELG.UNTID == OWNIDENTITY(U)) return TYPELG.UNTLL;
  return NIL;
}

PTR ADDRLGUNIT(UNITHEADPTR U, LG TYPELG) {
  IMAGEFACTS spare;
  const IMAGEFACTS& f = FACTSOF(U, spare);
  auto it = std::lower_bound(f.UNITS.begin(), f.UNITS.end(), TYPELG.UNTID,
                             [](const UNITLISTPLACE& p, LL id) { return p.ID < id; });
  if (it != f.UNITS.end() && it->ID == TYPELG.UNTID) return it->ENTRY;
  // The missing unit might have followed the cut, so NIL would be an unproven answer.
  if (f.UNITSCUT) POINTERSTOP();
  return NIL;
}

bool ISDONORRECORD(UNITHEADPTR U, uint32_t AT) {
  IMAGEFACTS spare;
  return ISRECORDSTART(FACTSOF(U, spare).DONORS, AT);
}

// The map runs from UHPRC to UHCSG: 32 bytes with 8-byte records make 4 slots, and a remainder
// shorter than a record is dropped.
int16_t COUNTPMAPSLOTS(UNITHEADPTR U) {
  uint16_t diff = static_cast<uint16_t>(HEADERWORD(U, HF_UHCSG) - HEADERWORD(U, HF_UHPRC));
  return static_cast<int16_t>(diff / FORMATOF(U).PROCRECSIZE);
}

// An empty map gives NIL, as its start would be the start of the next table.
PTR ADDRPMAPTAB(UNITHEADPTR U) { return COUNTPMAPSLOTS(U) > 0 ? PTR(HEADERWORD(U, HF_UHPRC)) : NIL; }

int16_t COUNTCMAPSLOTS(UNITHEADPTR U) {
  uint16_t diff = static_cast<uint16_t>(HEADERWORD(U, HF_UHDST) - HEADERWORD(U, HF_UHCSG));
  return static_cast<int16_t>(diff / CSEGMAPRECSIZE);
}

PTR ADDRCMAPTAB(UNITHEADPTR U) { return COUNTCMAPSLOTS(U) > 0 ? PTR(HEADERWORD(U, HF_UHCSG)) : NIL; }

int16_t COUNTDMAPSLOTS(UNITHEADPTR U) {
  uint16_t diff = static_cast<uint16_t>(HEADERWORD(U, HF_UHDSV) - HEADERWORD(U, HF_UHDST));
  return static_cast<int16_t>(diff / DSEGMAPRECSIZE);
}

PTR ADDRDMAPTAB(UNITHEADPTR U) { return COUNTDMAPSLOTS(U) > 0 ? PTR(HEADERWORD(U, HF_UHDST)) : NIL; }

// Offsets are added without wrapping at 64 KiB, so that an offset from the
// unit never leads back to a position before the list.
PTR ADDRSRCTABOFF(UNITHEADPTR U, uint16_t OFFSET) {
  UNITHEADER H = GETHEADER(U);
  // USRCF 0xFFF0 plus OFFSET 0x20 gives 0x10010, which is past any 16-bit ULINE and so NIL;
  // wrapped, it would be 0x0010.
  uint32_t at = static_cast<uint32_t>(H.USRCF) + OFFSET;
  return at < H.ULINE ? PTR(at) : NIL;
}

PTR ADDRNXTSRC(UNITHEADPTR U, PTR ARG) {
  if (ARG == NIL) return NIL;
  UNITHEADER H = GETHEADER(U);
  uint32_t usrcf = H.USRCF;
  uint32_t ends = H.ULINE;
  if (static_cast<uint32_t>(ARG) < usrcf || static_cast<uint32_t>(ARG) >= ends) return NIL;
  // An entry has 8 fixed bytes, then its name: from 200 with name length 9 the next entry is at
  // 217.
  uint32_t next = static_cast<uint32_t>(ARG) + 8 + GETBYTE(U, static_cast<uint32_t>(ARG) + SRCNAMEOFFSET);
  return next < ends ? PTR(next) : NIL;
}

PTR SRCENTRYAT(UNITHEADPTR U, uint16_t OFFSET) {
  PTR want = ADDRSRCTABOFF(U, OFFSET);
  if (want == NIL) return NIL;
  IMAGEFACTS spare;
  // An offset inside the list but in the middle of an entry gives NIL, so name bytes are not taken
  // for an entry.
  return ISRECORDSTART(FACTSOF(U, spare).SOURCES, static_cast<uint32_t>(want)) ? want : NIL;
}

std::string SRCNAMEAT(UNITHEADPTR U, uint16_t OFFSET) { return std::string(SRCNAMEVIEW(U, OFFSET)); }

std::string_view SRCNAMEVIEW(UNITHEADPTR U, uint16_t OFFSET) {
  PTR e = SRCENTRYAT(U, OFFSET);
  if (e == NIL) return "???";
  // The whole name, as far as it lies inside the list and the image.
  uint32_t at = static_cast<uint32_t>(e) + SRCNAMEOFFSET;
  uint32_t end = std::min<uint32_t>(GETHEADER(U).ULINE, U->SIZ);
  // With at 107 and end 115 there is room for 7 characters, so a length of 10 is cut to 7. The
  // comparison keeps the unsigned subtraction from going below zero.
  uint32_t room = end > at + 1 ? end - at - 1 : 0;
  uint32_t len = GETBYTE(U, at);
  return GETSTRINGVIEW(U, static_cast<LL>(at), static_cast<uint8_t>(std::min(len, room)));
}

PTR ADDRTRACETAB(UNITHEADPTR U) {
  LL udbts = HEADERWORD(U, HF_UDBTS);
  // Equal offsets mean that the trace table is empty.
  return udbts == HEADERWORD(U, HF_UNDNC) ? NIL : PTR(udbts);
}

uint32_t TREXECAT(UNITHEADPTR U, PTR T) { return static_cast<uint32_t>(T) + FORMATOF(U).TRACEHEADSIZE; }

// Tells whether B opens a two-byte count: with LONGCOUNTS any value from TRESCAPE up does,
// otherwise TRESCAPE alone.
bool TRLONGCOUNT(UNITHEADPTR U, uint8_t B) { return FORMATOF(U).LONGCOUNTS ? B >= TRESCAPE : B == TRESCAPE; }

// Returns the bytes taken by the line counts, not their number. Each two-byte count raises k by
// one and skips its second byte: 3 counts with the second one long give 4.
uint32_t GETTREXECSIZE(UNITHEADPTR U, PTR T) {
  if (T == NIL) return 0;
  uint32_t base = TREXECAT(U, T);
  uint32_t k = GETWORD(U, base - 2);  // TRLNOS
  for (uint32_t i = 1; i <= k; ++i) {
    if (TRLONGCOUNT(U, GETBYTE(U, base + i - 1))) {
      ++k;
      ++i;
    }
  }
  return k;
}

PTR ADDRNXTTRACE(UNITHEADPTR U, PTR T) {
  if (T == NIL) return NIL;
  // Records are chained by size alone, so a wrong GETTREXECSIZE would misplace each record after
  // this one.
  uint32_t next = TREXECAT(U, T) + GETTREXECSIZE(U, T);
  return next < HEADERWORD(U, HF_UNDNC) ? PTR(next) : NIL;
}

PTR ADDRFIXUPS(UNITHEADPTR U) {
  UNITHEADER H = GETHEADER(U);
  if (H.ULPTCH == 0) return NIL;
  // The fix-ups follow the code and constants, each length rounded by ROUNDUP16. The sum may pass
  // 65535, hence PTR and not LL, and it is not compared with SIZ here.
  return static_cast<PTR>(CODESTART(H) + ROUNDUP16(H.ULCOD) + ROUNDUP16(H.ULTCON));
}

}  // namespace UnitImage
