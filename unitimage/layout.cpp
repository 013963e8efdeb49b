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

char KINDAT(UNITHEADPTR U, uint32_t AT) {
  const UNITFORMAT& f = FORMATOF(U);
  uint8_t d = GETBYTE(U, AT + 2u);
  if (f.PRIVATEBIT) d &= 0x7F;
  return d < 128 ? f.KINDOF[d] : '\0';
}

PTR ADDRSTUB(UNITHEADPTR U, PTR ARG) {
  LL at = FORMLL(ARG);
  return static_cast<LL>(at + PREFIXSIZE + GETBYTE(U, at + 3u));
}

PTR ADDRPROCTYPE(UNITHEADPTR U, PTR S) { return PTRADJUST(S, FORMATOF(U).PROCSTUBSIZE); }

namespace {

LL OWNIDENTITY(UNITHEADPTR U) {
  LL udire = HEADERWORD(U, HF_UDIRE);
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
  LL d = HEADERWORD(U, HF_UDIRE);
  LL r = FORMLL(ADDRSTUB(U, d));
  WALKMARK[d] = WALKGEN;
  while (r != 0 && r != TYPELG.UNTID) {
    d = GETWORD(U, static_cast<uint32_t>(r) + 4);  // UA: next unit in the list
    if (WALKMARK[d] == WALKGEN) return NIL;         // the list came back to itself
    WALKMARK[d] = WALKGEN;
    if (KINDAT(U, d) != 'Y') {
      r = 0;
    } else {
      r = FORMLL(ADDRSTUB(U, d));
    }
  }
  return r != 0 ? PTR(d) : NIL;
}

}  // namespace

int16_t COUNTPMAPSLOTS(UNITHEADPTR U) {
  uint16_t diff = static_cast<uint16_t>(HEADERWORD(U, HF_UHCSG) - HEADERWORD(U, HF_UHPRC));
  return static_cast<int16_t>(diff / FORMATOF(U).PROCRECSIZE);
}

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
  uint32_t at = static_cast<uint32_t>(H.USRCF) + OFFSET;
  return at < H.ULINE ? PTR(at) : NIL;
}

PTR ADDRNXTSRC(UNITHEADPTR U, PTR ARG) {
  if (ARG == NIL) return NIL;
  UNITHEADER H = GETHEADER(U);
  uint32_t usrcf = H.USRCF;
  uint32_t ends = H.ULINE;
  if (static_cast<uint32_t>(ARG) < usrcf || static_cast<uint32_t>(ARG) >= ends) return NIL;
  uint32_t next = static_cast<uint32_t>(ARG) + 8 + GETBYTE(U, static_cast<uint32_t>(ARG) + SRCNAMEOFFSET);
  return next < ends ? PTR(next) : NIL;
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
  uint32_t end = std::min<uint32_t>(GETHEADER(U).ULINE, U->SIZ);
  uint32_t room = end > at + 1 ? end - at - 1 : 0;
  uint32_t len = GETBYTE(U, at);
  return GETSTRING(U, static_cast<LL>(at), static_cast<uint8_t>(std::min(len, room)));
}

PTR ADDRTRACETAB(UNITHEADPTR U) {
  LL udbts = HEADERWORD(U, HF_UDBTS);
  return udbts == HEADERWORD(U, HF_UNDNC) ? NIL : PTR(udbts);
}

uint32_t TREXECAT(UNITHEADPTR U, PTR T) { return static_cast<uint32_t>(T) + FORMATOF(U).TRACEHEADSIZE; }

bool TRLONGCOUNT(UNITHEADPTR U, uint8_t B) { return FORMATOF(U).LONGCOUNTS ? B >= TRESCAPE : B == TRESCAPE; }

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
  uint32_t next = TREXECAT(U, T) + GETTREXECSIZE(U, T);
  return next < HEADERWORD(U, HF_UNDNC) ? PTR(next) : NIL;
}

PTR ADDRFIXUPS(UNITHEADPTR U) {
  UNITHEADER H = GETHEADER(U);
  if (H.ULPTCH == 0) return NIL;
  return static_cast<LL>(CODESTART(H) + ROUNDUP16(H.ULCOD) + ROUNDUP16(H.ULTCON));
}

}  // namespace UnitImage
