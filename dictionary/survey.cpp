#include "dictionary/survey.h"

#include <algorithm>

#include "framing/print_helpers.h"

namespace Documenter {

using UnitImage::ADDRTYPE;
using UnitImage::GETBYTE;
using UnitImage::GETLG;
using UnitImage::GETWORD;
using UnitImage::NIL;
using UnitImage::PTR;

std::vector<SURVEYREC> SURVEYQUE;
std::vector<SURVEYREC> SURVEYSTK;
uint16_t SURVEYQUETOP = 0;
uint16_t SURVEYSTKTOP = 0;
uint16_t SURVEYSIZE = 0;
uint16_t SURVEYLIMIT = 0;
SURVEYREC SURVEYWORK{0, 0, 0};

// Bounds. Every location is queued at most once and expanded at most once
// (a location at or beyond the end of the dictionary area is remembered as
// expanded), so the work is bounded by the locations of a 64 KiB image times
// the slots or parameters one structure can list. A location pushed while an
// older copy of it is still waiting on the stack replaces that copy: the
// older one would be dropped unread when popped. So the stack never holds
// more than one live record per location, and dead records are compacted
// away, which keeps its size to a small multiple of 65536 records.
namespace {

constexpr uint32_t LOCATIONS = 65536;
constexpr char DEADREC = 0;

UNITHEADPTR SU = nullptr;
LL UHPRCNOW = 0;
// Queue index + 1 of each queued location (0 = not queued).
std::vector<uint32_t> QUEUEPOS;
// Stack index + 1 of the live record of each location (0 = none).
std::vector<uint32_t> STACKPOS;
std::vector<uint8_t> EXPANDED;
uint32_t DEADCOUNT = 0;

void COMPACTSTACK() {
  std::size_t out = 0;
  for (std::size_t i = 0; i < SURVEYSTK.size(); ++i) {
    if (SURVEYSTK[i].LOCTYP == DEADREC) continue;
    SURVEYSTK[out] = SURVEYSTK[i];
    STACKPOS[SURVEYSTK[out].LOCLL] = static_cast<uint32_t>(out + 1);
    ++out;
  }
  SURVEYSTK.resize(out);
  DEADCOUNT = 0;
}

}  // namespace

uint16_t SEARCHSURVEYQUE(LL LOCN) {
  if (SURVEYQUE.empty()) return 1;
  int32_t lo = 1;
  int32_t hi = static_cast<int32_t>(SURVEYQUE.size());
  int32_t mid;
  do {
    mid = (lo + hi) / 2;
    if (SURVEYQUE[mid - 1].LOCLL < LOCN) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  } while (SURVEYQUE[mid - 1].LOCLL != LOCN && lo <= hi);
  return static_cast<uint16_t>(SURVEYQUE[mid - 1].LOCLL < LOCN ? mid + 1 : mid);
}

bool ISINSURVEYQUE(LL KEY) {
  if (!QUEUEPOS.empty()) return QUEUEPOS[KEY] != 0;
  uint16_t k = SEARCHSURVEYQUE(KEY);
  return k <= SURVEYQUE.size() && SURVEYQUE[k - 1].LOCLL == KEY;
}

bool ISSURVEYEDENTRY(LL KEY) {
  if (!ISINSURVEYQUE(KEY)) return false;
  uint32_t at = QUEUEPOS.empty() ? SEARCHSURVEYQUE(KEY) : QUEUEPOS[KEY];
  return SURVEYQUE[at - 1].LOCTYP == 'D';
}

// The queue is kept as a list in arrival order plus a position index while
// the survey runs (nothing reads its order before the end), and sorted by
// LOCLL once, when the stack is empty.
void ADDTOSURVEYQUE(UNITHEADPTR U, const SURVEYREC& ARG) {
  if (ARG.LOCLL >= UnitImage::HEADERWORD(U, UnitImage::HF_UHPRC)) return;
  if (QUEUEPOS.empty()) QUEUEPOS.assign(LOCATIONS, 0);
  uint32_t at = QUEUEPOS[ARG.LOCLL];
  if (at == 0) {
    SURVEYQUE.push_back(ARG);
    QUEUEPOS[ARG.LOCLL] = static_cast<uint32_t>(SURVEYQUE.size());
    SURVEYQUETOP = static_cast<uint16_t>(SURVEYQUE.size());
    return;
  }
  if (SURVEYQUE[at - 1].LOCOWN == 0) SURVEYQUE[at - 1].LOCOWN = ARG.LOCOWN;
}

void ADDTOSURVEYSTK(UNITHEADPTR, LL ARGLOC, LL ARGOWN, char ARGTYP) {
  // A location that is already queued, or already expanded, would be
  // dropped unread when popped.
  if (!QUEUEPOS.empty() && QUEUEPOS[ARGLOC] != 0) return;
  if (!EXPANDED.empty() && EXPANDED[ARGLOC]) return;
  uint32_t old = STACKPOS[ARGLOC];
  if (old != 0) {
    SURVEYSTK[old - 1].LOCTYP = DEADREC;
    ++DEADCOUNT;
  }
  SURVEYSTK.push_back(SURVEYREC{ARGLOC, ARGOWN, ARGTYP});
  STACKPOS[ARGLOC] = static_cast<uint32_t>(SURVEYSTK.size());
  if (DEADCOUNT > LOCATIONS && DEADCOUNT * 2 > SURVEYSTK.size()) COMPACTSTACK();
  SURVEYSTKTOP = static_cast<uint16_t>(std::min<std::size_t>(SURVEYSTK.size(), 0xFFFF));
}

void POPFROMSURVEYSTK(SURVEYREC& ARG) {
  ARG = SURVEYSTK.back();
  SURVEYSTK.pop_back();
  if (ARG.LOCTYP == DEADREC) {
    --DEADCOUNT;
  } else {
    STACKPOS[ARG.LOCLL] = 0;
  }
  SURVEYSTKTOP = static_cast<uint16_t>(std::min<std::size_t>(SURVEYSTK.size(), 0xFFFF));
}

void RELEASESURVEY() {
  SURVEYQUE.clear();
  SURVEYQUE.shrink_to_fit();
  SURVEYSTK.clear();
  SURVEYSTK.shrink_to_fit();
  QUEUEPOS.clear();
  QUEUEPOS.shrink_to_fit();
  STACKPOS.clear();
  STACKPOS.shrink_to_fit();
  EXPANDED.clear();
  EXPANDED.shrink_to_fit();
  DEADCOUNT = 0;
  SURVEYQUETOP = 0;
  SURVEYSTKTOP = 0;
  SURVEYSIZE = 0;
  SURVEYLIMIT = 0;
}

namespace {

void PUSH(LL LOC, LL OWN, char TYP) { ADDTOSURVEYSTK(SU, LOC, OWN, TYP); }

// Pushes a type record for an LG when it resolves inside this unit.
void PUSHTYPE(LG L, LL OWN) {
  if (ADDRTYPE(SU, L) != NIL) PUSH(L.UNTLL, OWN, 'T');
}

// A signed parameter count: 0 and 8000h or more give no parameters.
uint16_t PARAMCOUNT(uint16_t PNPRM) { return static_cast<int16_t>(PNPRM) > 0 ? PNPRM : 0; }

void SURVEYDICTSTUB(LL E) {
  LL stub = STUBOF(SU, E);
  switch (UnitImage::KINDAT(SU, E)) {
    case 'P':
    case 'X':
      PUSHTYPE(GETLG(SU, stub), 0);
      break;
    case 'Q':
      PUSHTYPE(GETLG(SU, stub), E);
      break;
    case 'R':
      PUSHTYPE(GETVARSTUB(SU, stub).RLG, 0);
      break;
    case 'S': {
      PROCSTUB s = GETPROCSTUB(SU, stub);
      if (s.SHSH != 0) PUSH(s.SHSH, E, 'H');
      LL ptype = UnitImage::FORMLL(UnitImage::ADDRPROCTYPE(SU, stub));
      PUSH(ptype, E, 'T');
      PUSHTYPE(GETLG(SU, ptype + TOFS(SU, T_PFRES)), 0);
      uint16_t pnprm = GETWORD(SU, ptype + TOFS(SU, T_PNPRM));
      uint16_t n = PARAMCOUNT(pnprm);
      for (uint16_t i = 1; i <= n; ++i) PUSHTYPE(GETFORMALPARM(SU, ptype, i).TDG, 0);
      if (s.TCOD & TCOD_INLINE)
        PUSH(static_cast<LL>(ptype + TOFS(SU, T_PFPAR) + FORMALPARMSIZE * pnprm), E, 'I');
      break;
    }
    case 'Y': {
      UNITSTUB y = GETUNITSTUB(SU, stub);
      if (y.UA != 0) PUSH(y.UA, 0, 'D');
      if (y.UZ != 0) PUSH(y.UZ, 0, 'D');
      break;
    }
    default:
      break;
  }
}

void SURVEYDICTHDR(LL E) {
  DICTHEADRECD head = GETDICTHEAD(SU, E);
  SURVEYDICTSTUB(E);
  if (head.HLINK != 0) PUSH(head.HLINK, 0, 'D');
}

void SURVEYHASHTAB(LL H, LL OWN) {
  uint16_t n = static_cast<uint16_t>(GETWORD(SU, H) / 2);
  for (uint32_t i = 0; i <= n; ++i) {
    LL slot = GETWORD(SU, H + UnitImage::HASHSLOTOFFSET + 2 * i);
    if (slot != 0) PUSH(slot, OWN, 'D');
  }
}

void SURVEYTYPE(LL T, LL O) {
  TYPERECD t = GETTYPERECD(SU, T);
  switch (t.TYP) {
    case TY_ARRAY:
      PUSHTYPE(GETLG(SU, T + TOFS(SU, T_BASETYPE)), 0);
      PUSHTYPE(GETLG(SU, T + TOFS(SU, T_BOUNDESC)), 0);
      break;
    case TY_RECORD: {
      LL h = GETWORD(SU, T + TOFS(SU, T_RECDHASH));
      if (h != 0) PUSH(h, O, 'H');
      break;
    }
    case TY_OBJECT: {
      LL h = GETWORD(SU, T + TOFS(SU, T_OBJTHASH));
      if (h != 0) PUSH(h, OBJECTNAMELL(SU, T), 'H');
      if (UnitImage::FORMATOF(SU).ID != UnitImage::FMT_TPU6) PUSHTYPE(GETLG(SU, T + TOFS(SU, T_OBJTOWNR)), 0);
      break;
    }
    case TY_FILE:
    case TY_TEXT:
      PUSHTYPE(GETLG(SU, T + TOFS(SU, T_FILETYPE)), 0);
      break;
    case TY_PROCEDURE: {
      PUSHTYPE(GETLG(SU, T + TOFS(SU, T_PFRES)), O);
      uint16_t n = PARAMCOUNT(GETWORD(SU, T + TOFS(SU, T_PNPRM)));
      for (uint16_t i = 1; i <= n; ++i) PUSHTYPE(GETFORMALPARM(SU, T, i).TDG, O);
      break;
    }
    case TY_SET:
      PUSHTYPE(GETLG(SU, T + TOFS(SU, T_SETBASE)), 0);
      break;
    case TY_POINTER:
      PUSHTYPE(GETLG(SU, T + TOFS(SU, T_PTRBASE)), 0);
      break;
    case TY_STRING:
      PUSHTYPE(GETLG(SU, T + TOFS(SU, T_STRBASE)), 0);
      PUSHTYPE(GETLG(SU, T + TOFS(SU, T_STRBOUND)), 0);
      break;
    case TY_INTEGER:
    case TY_BOOLEAN:
    case TY_CHAR:
      PUSHTYPE(GETLG(SU, T + TOFS(SU, T_CMPAT)), 0);
      break;
    case TY_ENUMERATION: {
      LG cmpat = GETLG(SU, T + TOFS(SU, T_CMPAT));
      PUSHTYPE(cmpat, 0);
      const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(SU);
      // The set of the enumeration follows it; in the later formats only
      // when this is the enumeration's own descriptor, not a subrange of it.
      LL set = static_cast<LL>(T + TOFS(SU, 16));
      if (f.ID == UnitImage::FMT_TPU6) {
        PUSH(set, 0, 'T');
      } else if (ADDRTYPE(SU, cmpat) == PTR(T)) {
        PUSH(set, 0, 'T');
        if (f.ENUMGAPSIZE != 0) PUSH(static_cast<LL>(set + TOFS(SU, 8)), T, 'Z');
      }
      break;
    }
    default:
      break;
  }
}

// Owner posting of the wrap-up: the lowest non-zero named-type LL wins.
void SURVEYWRAPPOST(LL L, LL X) {
  uint32_t at = QUEUEPOS[L];
  if (at == 0) return;
  SURVEYREC& r = SURVEYQUE[at - 1];
  if (r.LOCOWN == 0 || r.LOCOWN > X) r.LOCOWN = X;
}

std::vector<uint32_t> POSTMARK;
uint32_t POSTGEN = 0;

// The descriptor of the named type X, and the fields and methods on its
// list. The list walk ends at an entry it has already posted.
void SURVEYWRAPTYPE(LL X) {
  LG qtg = GETLG(SU, STUBOF(SU, X));
  if (ADDRTYPE(SU, qtg) == NIL) return;
  LL t = qtg.UNTLL;
  SURVEYWRAPPOST(t, X);
  uint8_t typ = GETBYTE(SU, t);
  if (typ != TY_RECORD && typ != TY_OBJECT) return;
  LL f = GETWORD(SU, t + TOFS(SU, T_RECDDICT));
  if (f == X) return;
  if (++POSTGEN == 0) {
    std::fill(POSTMARK.begin(), POSTMARK.end(), 0);
    POSTGEN = 1;
  }
  while (f != 0 && POSTMARK[f] != POSTGEN) {
    POSTMARK[f] = POSTGEN;
    SURVEYWRAPPOST(f, X);
    f = NEXTMEMBER(SU, f);
  }
}

void SURVEYWRAPUP() {
  POSTMARK.assign(LOCATIONS, 0);
  POSTGEN = 0;
  for (std::size_t i = 0; i < SURVEYQUE.size(); ++i) {
    if (SURVEYQUE[i].LOCTYP != 'D') continue;
    LL x = SURVEYQUE[i].LOCLL;
    if (UnitImage::KINDAT(SU, x) != 'Q') continue;
    SURVEYWRAPTYPE(x);
  }
  POSTMARK.clear();
  POSTMARK.shrink_to_fit();
}

void SORTQUEUE() {
  std::sort(SURVEYQUE.begin(), SURVEYQUE.end(),
            [](const SURVEYREC& a, const SURVEYREC& b) { return a.LOCLL < b.LOCLL; });
  for (std::size_t i = 0; i < SURVEYQUE.size(); ++i) QUEUEPOS[SURVEYQUE[i].LOCLL] = static_cast<uint32_t>(i + 1);
}

}  // namespace

void SURVEYDICTIONARY(UNITHEADPTR U) {
  NOTEBEGIN("Surveying Dictionary");
  RELEASESURVEY();
  SU = U;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  UHPRCNOW = H.UHPRC;
  uint16_t d = static_cast<uint16_t>(H.UHPRC - H.UGHSH);
  SURVEYSIZE = static_cast<uint16_t>((d + 4) - ((d + 4) % 5));
  SURVEYLIMIT = static_cast<uint16_t>(SURVEYSIZE / 5);
  SURVEYQUE.reserve(SURVEYLIMIT);
  SURVEYSTK.reserve(SURVEYLIMIT);
  QUEUEPOS.assign(LOCATIONS, 0);
  STACKPOS.assign(LOCATIONS, 0);
  EXPANDED.assign(LOCATIONS, 0);

  PUSH(H.UGHSH, H.UDIRE, 'H');
  PUSH(H.UDIRE, 0, 'D');
  if (H.UHASH2 != H.UGHSH) PUSH(H.UHASH2, H.UHASH2, 'H');
  // In the later formats a VMT's block names its object type, also one that
  // no table reaches (an implementation type without debug information).
  if (UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6) {
    int16_t n = UnitImage::COUNTDMAPSLOTS(U);
    for (int16_t i = 0; i < n; ++i) {
      LL own = UnitImage::GETDSEGMAPREC(U, static_cast<LL>(H.UHDST + 8 * i)).DSEGOWN;
      if (own != 0 && own < H.UHPRC) PUSH(own, 0, 'T');
    }
  }

  while (!SURVEYSTK.empty()) {
    POPFROMSURVEYSTK(SURVEYWORK);
    if (SURVEYWORK.LOCTYP == DEADREC) continue;
    LL loc = SURVEYWORK.LOCLL;
    if (QUEUEPOS[loc] != 0 || EXPANDED[loc]) continue;
    if (loc >= UHPRCNOW) {
      EXPANDED[loc] = 1;
    } else {
      ADDTOSURVEYQUE(U, SURVEYWORK);
    }
    switch (SURVEYWORK.LOCTYP) {
      case 'D': SURVEYDICTHDR(loc); break;
      case 'H': SURVEYHASHTAB(loc, SURVEYWORK.LOCOWN); break;
      case 'T': SURVEYTYPE(loc, SURVEYWORK.LOCOWN); break;
      default: break;
    }
  }
  SORTQUEUE();
  SURVEYWRAPUP();
  STACKPOS.clear();
  STACKPOS.shrink_to_fit();
  EXPANDED.clear();
  EXPANDED.shrink_to_fit();
  SURVEYSTKTOP = 0;
  NOTEEND();
}

}  // namespace Documenter
