#include "unitimage/layout.h"

#include <algorithm>
#include <vector>

namespace UnitImage {

PTR PTRADJUST(PTR ARG, uint16_t ADJ) {
  if (ARG == NIL) return NIL;
  return static_cast<LL>(ARG + ADJ);
}

LL FORMLL(PTR P) {
  if (P == NIL) POINTERSTOP();
  return static_cast<LL>(P);
}

PTR ADDRDICT(UNITHEADPTR, LL AT) { return AT; }
PTR ADDRHASH(UNITHEADPTR, LL AT) { return AT; }

PTR ADDRSTUB(UNITHEADPTR U, PTR ARG) {
  LL at = FORMLL(ARG);
  return static_cast<LL>(at + PREFIXSIZE + GETBYTE(U, at + 3u));
}

PTR ADDRPROCTYPE(PTR S) { return PTRADJUST(S, PROCSTUBSIZE); }

namespace {

LL OWNIDENTITY(UNITHEADPTR U) {
  LL udire = GETWORD(U, H_UDIRE);
  return FORMLL(ADDRSTUB(U, ADDRDICT(U, udire)));
}

// Marks for the unit-list walk: an entry is visited in the current walk when
// its mark equals WALKGEN.
std::vector<uint32_t> WALKMARK;
uint32_t WALKGEN = 0;

// What the unit-list walk found for each UNTID (NIL + 1 = not yet known),
// and the starts of the source-file entries, for the image of generation
// CACHEGEN.
uint32_t CACHEGEN = 0;
std::vector<PTR> LGUNITCACHE;
std::vector<PTR> SRCENTRIES;
bool SRCENTRIESKNOWN = false;
constexpr PTR UNKNOWN = NIL - 1;

void CHECKCACHES() {
  if (CACHEGEN == IMAGEGENERATION && !LGUNITCACHE.empty()) return;
  CACHEGEN = IMAGEGENERATION;
  LGUNITCACHE.assign(65536, UNKNOWN);
  SRCENTRIES.clear();
  SRCENTRIESKNOWN = false;
}

PTR WALKUNITLIST(UNITHEADPTR U, LG TYPELG);

}  // namespace

PTR ADDRTYPE(UNITHEADPTR U, LG TYPELG) {
  if (TYPELG.UNTID == OWNIDENTITY(U)) return TYPELG.UNTLL;
  return NIL;
}

PTR ADDRLGUNIT(UNITHEADPTR U, LG TYPELG) {
  CHECKCACHES();
  PTR& known = LGUNITCACHE[TYPELG.UNTID];
  if (known == UNKNOWN) known = WALKUNITLIST(U, TYPELG);
  return known;
}

namespace {

PTR WALKUNITLIST(UNITHEADPTR U, LG TYPELG) {
  if (WALKMARK.empty()) WALKMARK.assign(65536, 0);
  if (++WALKGEN == 0) {
    WALKMARK.assign(65536, 0);
    WALKGEN = 1;
  }
  LL d = GETWORD(U, H_UDIRE);
  LL r = FORMLL(ADDRSTUB(U, d));
  WALKMARK[d] = WALKGEN;
  while (r != 0 && r != TYPELG.UNTID) {
    d = GETWORD(U, static_cast<uint32_t>(r) + 4);  // UA: next unit in the list
    if (WALKMARK[d] == WALKGEN) return NIL;         // the list came back to itself
    WALKMARK[d] = WALKGEN;
    if (GETBYTE(U, d + 2u) != 'Y') {
      r = 0;
    } else {
      r = FORMLL(ADDRSTUB(U, d));
    }
  }
  return r != 0 ? PTR(d) : NIL;
}

}  // namespace

int16_t COUNTPMAPSLOTS(UNITHEADPTR U) {
  uint16_t diff = static_cast<uint16_t>(GETWORD(U, H_UHCSG) - GETWORD(U, H_UHPRC));
  return static_cast<int16_t>(diff / PROCMAPRECSIZE);
}

PTR ADDRPMAPTAB(UNITHEADPTR U) { return COUNTPMAPSLOTS(U) > 0 ? PTR(GETWORD(U, H_UHPRC)) : NIL; }

int16_t COUNTCMAPSLOTS(UNITHEADPTR U) {
  uint16_t diff = static_cast<uint16_t>(GETWORD(U, H_UHDST) - GETWORD(U, H_UHCSG));
  return static_cast<int16_t>(diff / CSEGMAPRECSIZE);
}

PTR ADDRCMAPTAB(UNITHEADPTR U) { return COUNTCMAPSLOTS(U) > 0 ? PTR(GETWORD(U, H_UHCSG)) : NIL; }

int16_t COUNTDMAPSLOTS(UNITHEADPTR U) {
  uint16_t diff = static_cast<uint16_t>(GETWORD(U, H_UHDSV) - GETWORD(U, H_UHDST));
  return static_cast<int16_t>(diff / DSEGMAPRECSIZE);
}

PTR ADDRDMAPTAB(UNITHEADPTR U) { return COUNTDMAPSLOTS(U) > 0 ? PTR(GETWORD(U, H_UHDST)) : NIL; }

// Offsets are added without wrapping at 64 KiB, so that an offset from the
// unit never leads back to a position before the list.
PTR ADDRSRCTABOFF(UNITHEADPTR U, uint16_t OFFSET) {
  uint32_t at = static_cast<uint32_t>(GETWORD(U, H_USRCF)) + OFFSET;
  return at < GETWORD(U, H_UDBTS) ? PTR(at) : NIL;
}

PTR ADDRNXTSRC(UNITHEADPTR U, PTR ARG) {
  if (ARG == NIL) return NIL;
  uint32_t usrcf = GETWORD(U, H_USRCF);
  uint32_t udbts = GETWORD(U, H_UDBTS);
  if (static_cast<uint32_t>(ARG) < usrcf || static_cast<uint32_t>(ARG) >= udbts) return NIL;
  uint32_t next = static_cast<uint32_t>(ARG) + 8 + GETBYTE(U, static_cast<uint32_t>(ARG) + SRCNAMEOFFSET);
  return next < udbts ? PTR(next) : NIL;
}

PTR SRCENTRYAT(UNITHEADPTR U, uint16_t OFFSET) {
  PTR want = ADDRSRCTABOFF(U, OFFSET);
  if (want == NIL) return NIL;
  CHECKCACHES();
  if (!SRCENTRIESKNOWN) {
    for (PTR e = ADDRSRCTABOFF(U, 0); e != NIL; e = ADDRNXTSRC(U, e)) SRCENTRIES.push_back(e);
    SRCENTRIESKNOWN = true;
  }
  return std::binary_search(SRCENTRIES.begin(), SRCENTRIES.end(), want) ? want : NIL;
}

std::string SRCNAMEAT(UNITHEADPTR U, uint16_t OFFSET) {
  PTR e = SRCENTRYAT(U, OFFSET);
  if (e == NIL) return "???";
  // The whole name, as far as it lies inside the list and the image.
  uint32_t at = static_cast<uint32_t>(e) + SRCNAMEOFFSET;
  uint32_t end = std::min<uint32_t>(GETWORD(U, H_UDBTS), U->SIZ);
  uint32_t room = end > at + 1 ? end - at - 1 : 0;
  uint32_t len = GETBYTE(U, at);
  return GETSTRING(U, static_cast<LL>(at), static_cast<uint8_t>(std::min(len, room)));
}

PTR ADDRTRACETAB(UNITHEADPTR U) {
  LL udbts = GETWORD(U, H_UDBTS);
  return udbts == GETWORD(U, H_UNDNC) ? NIL : PTR(udbts);
}

uint32_t GETTREXECSIZE(UNITHEADPTR U, PTR T) {
  if (T == NIL) return 0;
  uint32_t base = static_cast<uint32_t>(T) + TREXECOFFSET;
  uint32_t k = GETWORD(U, static_cast<uint32_t>(T) + 8);  // TRLNOS
  for (uint32_t i = 1; i <= k; ++i) {
    if (GETBYTE(U, base + i - 1) == TRESCAPE) {
      ++k;
      ++i;
    }
  }
  return k;
}

PTR ADDRNXTTRACE(UNITHEADPTR U, PTR T) {
  if (T == NIL) return NIL;
  uint32_t next = static_cast<uint32_t>(T) + TREXECOFFSET + GETTREXECSIZE(U, T);
  return next < GETWORD(U, H_UNDNC) ? PTR(next) : NIL;
}

PTR ADDRFIXUPS(UNITHEADPTR U) {
  UNITHEADER H = GETHEADER(U);
  if (H.ULPTCH == 0) return NIL;
  return static_cast<LL>(CODESTART(H) + ROUNDUP16(H.ULCOD) + ROUNDUP16(H.ULTCON));
}

}  // namespace UnitImage
