#include "model/survey.h"

#include <algorithm>


namespace Model {

using namespace UnitImage;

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

// V becomes an array of LOCATIONS zeroes: the spare one when there is one;
// its zeroes are written as far as the unit U reaches (WRITTEN says how
// far they are).
template <typename T>
void TAKEZEROED(Platform::ZEROEDARRAY<T>& V, Platform::ZEROEDARRAY<T>& SPARE, std::size_t& WRITTEN,
                UNITHEADPTR U) {
  if (SPARE.size() == LOCATIONS) {
    V.swap(SPARE);
    SPARE.clear();
  } else {
    V = Platform::MAKEZEROED<T>(LOCATIONS);
    WRITTEN = 0;
  }
  Platform::PREWRITE(V, WRITTEN, U->SIZ);
}

// V, all zero, is kept as the spare; emptied either way.
template <typename T>
void GIVEBACK(Platform::ZEROEDARRAY<T>& V, Platform::ZEROEDARRAY<T>& SPARE) {
  if (V.size() == LOCATIONS) V.swap(SPARE);
  V.clear();
  V.shrink_to_fit();
}

// The expansion marks, cleared where they were set, are given back.
void GIVEBACKEXPANDED(SURVEYSTATE& S, SURVEYSPARES& SP) {
  if (S.EXPANDED.size() == LOCATIONS)
    for (LL at : S.EXPANDEDAT) S.EXPANDED[at] = 0;
  S.EXPANDEDAT.clear();
  GIVEBACK(S.EXPANDED, SP.EXPANDED);
}


void COMPACTSTACK(SURVEYSTATE& S) {
  std::size_t out = 0;
  for (std::size_t i = 0; i < S.SURVEYSTK.size(); ++i) {
    if (S.SURVEYSTK[i].LOCTYP == DEADREC) continue;
    S.SURVEYSTK[out] = S.SURVEYSTK[i];
    S.STACKPOS[S.SURVEYSTK[out].LOCLL] = static_cast<uint32_t>(out + 1);
    ++out;
  }
  S.SURVEYSTK.resize(out);
  S.DEADCOUNT = 0;
}

}  // namespace

uint16_t SEARCHSURVEYQUE(const SURVEYSTATE& S, LL LOCN) {
  if (S.SURVEYQUE.empty()) return 1;
  int32_t lo = 1;
  int32_t hi = static_cast<int32_t>(S.SURVEYQUE.size());
  int32_t mid;
  do {
    mid = (lo + hi) / 2;
    if (S.SURVEYQUE[mid - 1].LOCLL < LOCN) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  } while (S.SURVEYQUE[mid - 1].LOCLL != LOCN && lo <= hi);
  return static_cast<uint16_t>(S.SURVEYQUE[mid - 1].LOCLL < LOCN ? mid + 1 : mid);
}

bool ISINSURVEYQUE(const SURVEYSTATE& S, LL KEY) {
  if (!S.QUEUEPOS.empty()) return S.QUEUEPOS[KEY] != 0;
  uint16_t k = SEARCHSURVEYQUE(S, KEY);
  return k <= S.SURVEYQUE.size() && S.SURVEYQUE[k - 1].LOCLL == KEY;
}

bool ISSURVEYEDENTRY(const SURVEYSTATE& S, LL KEY) {
  if (!ISINSURVEYQUE(S, KEY)) return false;
  uint32_t at = S.QUEUEPOS.empty() ? SEARCHSURVEYQUE(S, KEY) : S.QUEUEPOS[KEY];
  return S.SURVEYQUE[at - 1].LOCTYP == 'D';
}

// The queue is kept as a list in arrival order plus a position index while
// the survey runs (nothing reads its order before the end), and sorted by
// LOCLL once, when the stack is empty.
void ADDTOSURVEYQUE(SURVEYSTATE& S, UNITHEADPTR U, const SURVEYREC& ARG) {
  if (ARG.LOCLL >= UnitImage::HEADERWORD(U, UnitImage::HF_UHPRC)) return;
  if (S.QUEUEPOS.empty()) S.QUEUEPOS = Platform::MAKEZEROED<uint32_t>(LOCATIONS);
  uint32_t at = S.QUEUEPOS[ARG.LOCLL];
  if (at == 0) {
    S.SURVEYQUE.push_back(ARG);
    S.QUEUEPOS[ARG.LOCLL] = static_cast<uint32_t>(S.SURVEYQUE.size());
    S.SURVEYQUETOP = static_cast<uint16_t>(S.SURVEYQUE.size());
    return;
  }
  if (S.SURVEYQUE[at - 1].LOCOWN == 0) S.SURVEYQUE[at - 1].LOCOWN = ARG.LOCOWN;
}

void ADDTOSURVEYSTK(SURVEYSTATE& S, LL ARGLOC, LL ARGOWN, char ARGTYP) {
  // A location that is already queued, or already expanded, would be
  // dropped unread when popped.
  if (!S.QUEUEPOS.empty() && S.QUEUEPOS[ARGLOC] != 0) return;
  if (!S.EXPANDED.empty() && S.EXPANDED[ARGLOC]) return;
  uint32_t old = S.STACKPOS[ARGLOC];
  if (old != 0) {
    S.SURVEYSTK[old - 1].LOCTYP = DEADREC;
    ++S.DEADCOUNT;
  }
  S.SURVEYSTK.push_back(SURVEYREC{ARGLOC, ARGOWN, ARGTYP});
  S.STACKPOS[ARGLOC] = static_cast<uint32_t>(S.SURVEYSTK.size());
  if (S.DEADCOUNT > LOCATIONS && S.DEADCOUNT * 2 > S.SURVEYSTK.size()) COMPACTSTACK(S);
  S.SURVEYSTKTOP = static_cast<uint16_t>(std::min<std::size_t>(S.SURVEYSTK.size(), 0xFFFF));
}

void POPFROMSURVEYSTK(SURVEYSTATE& S, SURVEYREC& ARG) {
  ARG = S.SURVEYSTK.back();
  S.SURVEYSTK.pop_back();
  if (ARG.LOCTYP == DEADREC) {
    --S.DEADCOUNT;
  } else {
    S.STACKPOS[ARG.LOCLL] = 0;
  }
  S.SURVEYSTKTOP = static_cast<uint16_t>(std::min<std::size_t>(S.SURVEYSTK.size(), 0xFFFF));
}

void RELEASESURVEY(SURVEYSTATE& S) {
  SURVEYSPARES& SP = SPARESOF(S);
  // The queue's positions are set only for the locations queued.
  if (S.QUEUEPOS.size() == LOCATIONS) {
    for (const SURVEYREC& r : S.SURVEYQUE) S.QUEUEPOS[r.LOCLL] = 0;
    GIVEBACK(S.QUEUEPOS, SP.QUEUEPOS);
  }
  // A survey stopped before its end (a Pointer Violation) still holds the
  // rest: the stack's positions are set only for the locations on the
  // stack, the marks are below their generation.
  if (S.STACKPOS.size() == LOCATIONS) {
    for (const SURVEYREC& r : S.SURVEYSTK) S.STACKPOS[r.LOCLL] = 0;
    GIVEBACK(S.STACKPOS, SP.STACKPOS);
  }
  GIVEBACKEXPANDED(S, SP);
  if (S.POSTMARK.size() == LOCATIONS) {
    SP.POSTGEN = S.POSTGEN;
    GIVEBACK(S.POSTMARK, SP.POSTMARK);
  }
  SURVEYSPARES* spares = S.SPARES;
  SURVEYSPARES own = std::move(S.OWNSPARES);
  S = SURVEYSTATE{};
  S.SPARES = spares;
  S.OWNSPARES = std::move(own);
}

namespace {

void PUSH(SURVEYSTATE& S, LL LOC, LL OWN, char TYP) { ADDTOSURVEYSTK(S, LOC, OWN, TYP); }

// Pushes a type record for an LG when it resolves inside this unit.
void PUSHTYPE(SURVEYSTATE& S, UNITHEADPTR U, LG L, LL OWN) {
  if (ADDRTYPE(U, L) != NIL) PUSH(S, L.UNTLL, OWN, 'T');
}

// A signed parameter count: 0 and 8000h or more give no parameters.
uint16_t PARAMCOUNT(uint16_t PNPRM) { return static_cast<int16_t>(PNPRM) > 0 ? PNPRM : 0; }

void SURVEYDICTSTUB(SURVEYSTATE& S, UNITHEADPTR U, LL E) {
  LL stub = STUBOF(U, E);
  switch (UnitImage::KINDAT(U, E)) {
    case 'P':
    case 'X':
      PUSHTYPE(S, U, GETLG(U, stub), 0);
      break;
    case 'Q':
      PUSHTYPE(S, U, GETLG(U, stub), E);
      break;
    case 'R':
      PUSHTYPE(S, U, GETVARSTUB(U, stub).RLG, 0);
      break;
    case 'S': {
      PROCSTUB s = GETPROCSTUB(U, stub);
      if (s.SHSH != 0) PUSH(S, s.SHSH, E, 'H');
      LL ptype = UnitImage::FORMLL(UnitImage::ADDRPROCTYPE(U, stub));
      PUSH(S, ptype, E, 'T');
      PUSHTYPE(S, U, GETLG(U, ptype + TOFS(U, T_PFRES)), 0);
      uint16_t pnprm = GETWORD(U, ptype + TOFS(U, T_PNPRM));
      uint16_t n = PARAMCOUNT(pnprm);
      for (uint16_t i = 1; i <= n; ++i) PUSHTYPE(S, U, GETFORMALPARM(U, ptype, i).TDG, 0);
      if (s.TCOD & TCOD_INLINE)
        PUSH(S, static_cast<LL>(ptype + TOFS(U, T_PFPAR) + FORMALPARMSIZE * pnprm), E, 'I');
      break;
    }
    case 'Y': {
      UNITSTUB y = GETUNITSTUB(U, stub);
      if (y.UA != 0) PUSH(S, y.UA, 0, 'D');
      if (y.UZ != 0) PUSH(S, y.UZ, 0, 'D');
      break;
    }
    default:
      break;
  }
}

void SURVEYDICTHDR(SURVEYSTATE& S, UNITHEADPTR U, LL E) {
  DICTHEADRECD head = GETDICTHEAD(U, E);
  SURVEYDICTSTUB(S, U, E);
  if (head.HLINK != 0) PUSH(S, head.HLINK, 0, 'D');
}

void SURVEYHASHTAB(SURVEYSTATE& S, UNITHEADPTR U, LL H, LL OWN) {
  uint16_t n = static_cast<uint16_t>(GETWORD(U, H) / 2);
  for (uint32_t i = 0; i <= n; ++i) {
    LL slot = GETWORD(U, H + UnitImage::HASHSLOTOFFSET + 2 * i);
    if (slot != 0) PUSH(S, slot, OWN, 'D');
  }
}

void SURVEYTYPE(SURVEYSTATE& S, UNITHEADPTR U, LL T, LL O) {
  TYPERECD t = GETTYPERECD(U, T);
  switch (t.TYP) {
    case TY_ARRAY:
      PUSHTYPE(S, U, GETLG(U, T + TOFS(U, T_BASETYPE)), 0);
      PUSHTYPE(S, U, GETLG(U, T + TOFS(U, T_BOUNDESC)), 0);
      break;
    case TY_RECORD: {
      LL h = GETWORD(U, T + TOFS(U, T_RECDHASH));
      if (h != 0) PUSH(S, h, O, 'H');
      break;
    }
    case TY_OBJECT: {
      LL h = GETWORD(U, T + TOFS(U, T_OBJTHASH));
      if (h != 0) PUSH(S, h, OBJECTNAMELL(U, T), 'H');
      if (UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6) PUSHTYPE(S, U, GETLG(U, T + TOFS(U, T_OBJTOWNR)), 0);
      break;
    }
    case TY_FILE:
    case TY_TEXT:
      PUSHTYPE(S, U, GETLG(U, T + TOFS(U, T_FILETYPE)), 0);
      break;
    case TY_PROCEDURE: {
      PUSHTYPE(S, U, GETLG(U, T + TOFS(U, T_PFRES)), O);
      uint16_t n = PARAMCOUNT(GETWORD(U, T + TOFS(U, T_PNPRM)));
      for (uint16_t i = 1; i <= n; ++i) PUSHTYPE(S, U, GETFORMALPARM(U, T, i).TDG, O);
      break;
    }
    case TY_SET:
      PUSHTYPE(S, U, GETLG(U, T + TOFS(U, T_SETBASE)), 0);
      break;
    case TY_POINTER:
      PUSHTYPE(S, U, GETLG(U, T + TOFS(U, T_PTRBASE)), 0);
      break;
    case TY_STRING:
      PUSHTYPE(S, U, GETLG(U, T + TOFS(U, T_STRBASE)), 0);
      PUSHTYPE(S, U, GETLG(U, T + TOFS(U, T_STRBOUND)), 0);
      break;
    case TY_INTEGER:
    case TY_BOOLEAN:
    case TY_CHAR:
      PUSHTYPE(S, U, GETLG(U, T + TOFS(U, T_CMPAT)), 0);
      break;
    case TY_ENUMERATION: {
      LG cmpat = GETLG(U, T + TOFS(U, T_CMPAT));
      PUSHTYPE(S, U, cmpat, 0);
      const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(U);
      // The set of the enumeration follows it; in the later formats only
      // when this is the enumeration's own descriptor, not a subrange of it.
      LL set = static_cast<LL>(T + TOFS(U, 16));
      if (f.ID == UnitImage::FMT_TPU6) {
        PUSH(S, set, 0, 'T');
      } else if (ADDRTYPE(U, cmpat) == PTR(T)) {
        PUSH(S, set, 0, 'T');
        if (f.ENUMGAPSIZE != 0) PUSH(S, static_cast<LL>(set + TOFS(U, 8)), T, 'Z');
      }
      break;
    }
    default:
      break;
  }
}

// Owner posting of the wrap-up: the lowest non-zero named-type LL wins.
void SURVEYWRAPPOST(SURVEYSTATE& S, LL L, LL X) {
  uint32_t at = S.QUEUEPOS[L];
  if (at == 0) return;
  SURVEYREC& r = S.SURVEYQUE[at - 1];
  if (r.LOCOWN == 0 || r.LOCOWN > X) r.LOCOWN = X;
}


// The descriptor of the named type X, and the fields and methods on its
// list. The list walk ends at an entry it has already posted.
void SURVEYWRAPTYPE(SURVEYSTATE& S, UNITHEADPTR U, LL X) {
  LG qtg = GETLG(U, STUBOF(U, X));
  if (ADDRTYPE(U, qtg) == NIL) return;
  LL t = qtg.UNTLL;
  SURVEYWRAPPOST(S, t, X);
  uint8_t typ = GETBYTE(U, t);
  if (typ != TY_RECORD && typ != TY_OBJECT) return;
  LL f = GETWORD(U, t + TOFS(U, T_RECDDICT));
  if (f == X) return;
  if (++S.POSTGEN == 0) {
    std::fill(S.POSTMARK.begin(), S.POSTMARK.end(), 0);
    S.POSTGEN = 1;
  }
  while (f != 0 && S.POSTMARK[f] != S.POSTGEN) {
    S.POSTMARK[f] = S.POSTGEN;
    SURVEYWRAPPOST(S, f, X);
    f = NEXTMEMBER(U, f);
  }
}

void SURVEYWRAPUP(SURVEYSTATE& S, UNITHEADPTR U) {
  SURVEYSPARES& SP = SPARESOF(S);
  // The marks of earlier surveys are at most the generation they left (a
  // new array has none).
  TAKEZEROED(S.POSTMARK, SP.POSTMARK, SP.POSTWRITTEN, U);
  S.POSTGEN = SP.POSTGEN;
  for (std::size_t i = 0; i < S.SURVEYQUE.size(); ++i) {
    if (S.SURVEYQUE[i].LOCTYP != 'D') continue;
    LL x = S.SURVEYQUE[i].LOCLL;
    if (UnitImage::KINDAT(U, x) != 'Q') continue;
    SURVEYWRAPTYPE(S, U, x);
  }
  SP.POSTGEN = S.POSTGEN;
  GIVEBACK(S.POSTMARK, SP.POSTMARK);
}

void SORTQUEUE(SURVEYSTATE& S) {
  std::sort(S.SURVEYQUE.begin(), S.SURVEYQUE.end(),
            [](const SURVEYREC& a, const SURVEYREC& b) { return a.LOCLL < b.LOCLL; });
  for (std::size_t i = 0; i < S.SURVEYQUE.size(); ++i) S.QUEUEPOS[S.SURVEYQUE[i].LOCLL] = static_cast<uint32_t>(i + 1);
}

}  // namespace

void SURVEYDICTIONARY(SURVEYSTATE& S, UNITHEADPTR U) {
  RELEASESURVEY(S);
  SURVEYSPARES& SP = SPARESOF(S);
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  uint16_t d = static_cast<uint16_t>(H.UHPRC - H.UGHSH);
  S.SURVEYSIZE = static_cast<uint16_t>((d + 4) - ((d + 4) % 5));
  S.SURVEYLIMIT = static_cast<uint16_t>(S.SURVEYSIZE / 5);
  S.SURVEYQUE.reserve(S.SURVEYLIMIT);
  S.SURVEYSTK.reserve(S.SURVEYLIMIT);
  TAKEZEROED(S.QUEUEPOS, SP.QUEUEPOS, SP.QUEUEWRITTEN, U);
  TAKEZEROED(S.STACKPOS, SP.STACKPOS, SP.STACKWRITTEN, U);
  TAKEZEROED(S.EXPANDED, SP.EXPANDED, SP.EXPANDWRITTEN, U);

  PUSH(S, H.UGHSH, H.UDIRE, 'H');
  PUSH(S, H.UDIRE, 0, 'D');
  if (H.UHASH2 != H.UGHSH) PUSH(S, H.UHASH2, H.UHASH2, 'H');
  // In the later formats a VMT's block names its object type, also one that
  // no table reaches (an implementation type without debug information).
  if (UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6) {
    int16_t n = UnitImage::COUNTDMAPSLOTS(U);
    for (int16_t i = 0; i < n; ++i) {
      LL own = UnitImage::GETDSEGMAPREC(U, static_cast<LL>(H.UHDST + 8 * i)).DSEGOWN;
      if (own != 0 && own < H.UHPRC) PUSH(S, own, 0, 'T');
    }
  }

  while (!S.SURVEYSTK.empty()) {
    POPFROMSURVEYSTK(S, S.SURVEYWORK);
    if (S.SURVEYWORK.LOCTYP == DEADREC) continue;
    LL loc = S.SURVEYWORK.LOCLL;
    if (S.QUEUEPOS[loc] != 0 || S.EXPANDED[loc]) continue;
    if (loc >= H.UHPRC) {
      S.EXPANDED[loc] = 1;
      S.EXPANDEDAT.push_back(loc);
    } else {
      ADDTOSURVEYQUE(S, U, S.SURVEYWORK);
    }
    switch (S.SURVEYWORK.LOCTYP) {
      case 'D': SURVEYDICTHDR(S, U, loc); break;
      case 'H': SURVEYHASHTAB(S, U, loc, S.SURVEYWORK.LOCOWN); break;
      case 'T': SURVEYTYPE(S, U, loc, S.SURVEYWORK.LOCOWN); break;
      default: break;
    }
  }
  SORTQUEUE(S);
  SURVEYWRAPUP(S, U);
  // The stack is empty: no location has a live record on it. The marks of
  // the locations expanded are cleared where they were set.
  GIVEBACK(S.STACKPOS, SP.STACKPOS);
  GIVEBACKEXPANDED(S, SP);
  S.SURVEYSTKTOP = 0;
}

}  // namespace Model
