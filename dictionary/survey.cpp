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

namespace {

thread_local SURVEYSTATE SPARESURVEY;

}  // namespace

thread_local SURVEYSTATE* SURVEY = &SPARESURVEY;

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

// The arrays of LOCATIONS entries a survey hands back when it is done with
// them, all zero again (or, for the marks, all below their generation), for
// the next survey on the same thread: clearing 64 K entries of each for
// every unit took longer than the survey of most.
struct SPAREARRAYS {
  Platform::ZEROEDARRAY<uint32_t> QUEUEPOS, STACKPOS, POSTMARK;
  Platform::ZEROEDARRAY<uint8_t> EXPANDED;
  uint32_t POSTGEN = 0;
  // How far each array's zeroes have been written (PREWRITE).
  std::size_t QUEUEWRITTEN = 0, STACKWRITTEN = 0, POSTWRITTEN = 0, EXPANDWRITTEN = 0;
};
thread_local SPAREARRAYS SPARES;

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
void GIVEBACKEXPANDED() {
  if (SURVEY->EXPANDED.size() == LOCATIONS)
    for (LL at : SURVEY->EXPANDEDAT) SURVEY->EXPANDED[at] = 0;
  SURVEY->EXPANDEDAT.clear();
  GIVEBACK(SURVEY->EXPANDED, SPARES.EXPANDED);
}


void COMPACTSTACK() {
  std::size_t out = 0;
  for (std::size_t i = 0; i < SURVEY->SURVEYSTK.size(); ++i) {
    if (SURVEY->SURVEYSTK[i].LOCTYP == DEADREC) continue;
    SURVEY->SURVEYSTK[out] = SURVEY->SURVEYSTK[i];
    SURVEY->STACKPOS[SURVEY->SURVEYSTK[out].LOCLL] = static_cast<uint32_t>(out + 1);
    ++out;
  }
  SURVEY->SURVEYSTK.resize(out);
  SURVEY->DEADCOUNT = 0;
}

}  // namespace

uint16_t SEARCHSURVEYQUE(LL LOCN) {
  if (SURVEY->SURVEYQUE.empty()) return 1;
  int32_t lo = 1;
  int32_t hi = static_cast<int32_t>(SURVEY->SURVEYQUE.size());
  int32_t mid;
  do {
    mid = (lo + hi) / 2;
    if (SURVEY->SURVEYQUE[mid - 1].LOCLL < LOCN) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  } while (SURVEY->SURVEYQUE[mid - 1].LOCLL != LOCN && lo <= hi);
  return static_cast<uint16_t>(SURVEY->SURVEYQUE[mid - 1].LOCLL < LOCN ? mid + 1 : mid);
}

bool ISINSURVEYQUE(LL KEY) {
  if (!SURVEY->QUEUEPOS.empty()) return SURVEY->QUEUEPOS[KEY] != 0;
  uint16_t k = SEARCHSURVEYQUE(KEY);
  return k <= SURVEY->SURVEYQUE.size() && SURVEY->SURVEYQUE[k - 1].LOCLL == KEY;
}

bool ISSURVEYEDENTRY(LL KEY) {
  if (!ISINSURVEYQUE(KEY)) return false;
  uint32_t at = SURVEY->QUEUEPOS.empty() ? SEARCHSURVEYQUE(KEY) : SURVEY->QUEUEPOS[KEY];
  return SURVEY->SURVEYQUE[at - 1].LOCTYP == 'D';
}

// The queue is kept as a list in arrival order plus a position index while
// the survey runs (nothing reads its order before the end), and sorted by
// LOCLL once, when the stack is empty.
void ADDTOSURVEYQUE(UNITHEADPTR U, const SURVEYREC& ARG) {
  if (ARG.LOCLL >= UnitImage::HEADERWORD(U, UnitImage::HF_UHPRC)) return;
  if (SURVEY->QUEUEPOS.empty()) SURVEY->QUEUEPOS = Platform::MAKEZEROED<uint32_t>(LOCATIONS);
  uint32_t at = SURVEY->QUEUEPOS[ARG.LOCLL];
  if (at == 0) {
    SURVEY->SURVEYQUE.push_back(ARG);
    SURVEY->QUEUEPOS[ARG.LOCLL] = static_cast<uint32_t>(SURVEY->SURVEYQUE.size());
    SURVEY->SURVEYQUETOP = static_cast<uint16_t>(SURVEY->SURVEYQUE.size());
    return;
  }
  if (SURVEY->SURVEYQUE[at - 1].LOCOWN == 0) SURVEY->SURVEYQUE[at - 1].LOCOWN = ARG.LOCOWN;
}

void ADDTOSURVEYSTK(UNITHEADPTR, LL ARGLOC, LL ARGOWN, char ARGTYP) {
  // A location that is already queued, or already expanded, would be
  // dropped unread when popped.
  if (!SURVEY->QUEUEPOS.empty() && SURVEY->QUEUEPOS[ARGLOC] != 0) return;
  if (!SURVEY->EXPANDED.empty() && SURVEY->EXPANDED[ARGLOC]) return;
  uint32_t old = SURVEY->STACKPOS[ARGLOC];
  if (old != 0) {
    SURVEY->SURVEYSTK[old - 1].LOCTYP = DEADREC;
    ++SURVEY->DEADCOUNT;
  }
  SURVEY->SURVEYSTK.push_back(SURVEYREC{ARGLOC, ARGOWN, ARGTYP});
  SURVEY->STACKPOS[ARGLOC] = static_cast<uint32_t>(SURVEY->SURVEYSTK.size());
  if (SURVEY->DEADCOUNT > LOCATIONS && SURVEY->DEADCOUNT * 2 > SURVEY->SURVEYSTK.size()) COMPACTSTACK();
  SURVEY->SURVEYSTKTOP = static_cast<uint16_t>(std::min<std::size_t>(SURVEY->SURVEYSTK.size(), 0xFFFF));
}

void POPFROMSURVEYSTK(SURVEYREC& ARG) {
  ARG = SURVEY->SURVEYSTK.back();
  SURVEY->SURVEYSTK.pop_back();
  if (ARG.LOCTYP == DEADREC) {
    --SURVEY->DEADCOUNT;
  } else {
    SURVEY->STACKPOS[ARG.LOCLL] = 0;
  }
  SURVEY->SURVEYSTKTOP = static_cast<uint16_t>(std::min<std::size_t>(SURVEY->SURVEYSTK.size(), 0xFFFF));
}

void RELEASESURVEY() {
  // The queue's positions are set only for the locations queued.
  if (SURVEY->QUEUEPOS.size() == LOCATIONS) {
    for (const SURVEYREC& r : SURVEY->SURVEYQUE) SURVEY->QUEUEPOS[r.LOCLL] = 0;
    GIVEBACK(SURVEY->QUEUEPOS, SPARES.QUEUEPOS);
  }
  // A survey stopped before its end (a Pointer Violation) still holds the
  // rest: the stack's positions are set only for the locations on the
  // stack, the marks are below their generation.
  if (SURVEY->STACKPOS.size() == LOCATIONS) {
    for (const SURVEYREC& r : SURVEY->SURVEYSTK) SURVEY->STACKPOS[r.LOCLL] = 0;
    GIVEBACK(SURVEY->STACKPOS, SPARES.STACKPOS);
  }
  GIVEBACKEXPANDED();
  if (SURVEY->POSTMARK.size() == LOCATIONS) {
    SPARES.POSTGEN = SURVEY->POSTGEN;
    GIVEBACK(SURVEY->POSTMARK, SPARES.POSTMARK);
  }
  *SURVEY = SURVEYSTATE{};
}

namespace {

void PUSH(UNITHEADPTR U, LL LOC, LL OWN, char TYP) { ADDTOSURVEYSTK(U, LOC, OWN, TYP); }

// Pushes a type record for an LG when it resolves inside this unit.
void PUSHTYPE(UNITHEADPTR U, LG L, LL OWN) {
  if (ADDRTYPE(U, L) != NIL) PUSH(U, L.UNTLL, OWN, 'T');
}

// A signed parameter count: 0 and 8000h or more give no parameters.
uint16_t PARAMCOUNT(uint16_t PNPRM) { return static_cast<int16_t>(PNPRM) > 0 ? PNPRM : 0; }

void SURVEYDICTSTUB(UNITHEADPTR U, LL E) {
  LL stub = STUBOF(U, E);
  switch (UnitImage::KINDAT(U, E)) {
    case 'P':
    case 'X':
      PUSHTYPE(U, GETLG(U, stub), 0);
      break;
    case 'Q':
      PUSHTYPE(U, GETLG(U, stub), E);
      break;
    case 'R':
      PUSHTYPE(U, GETVARSTUB(U, stub).RLG, 0);
      break;
    case 'S': {
      PROCSTUB s = GETPROCSTUB(U, stub);
      if (s.SHSH != 0) PUSH(U, s.SHSH, E, 'H');
      LL ptype = UnitImage::FORMLL(UnitImage::ADDRPROCTYPE(U, stub));
      PUSH(U, ptype, E, 'T');
      PUSHTYPE(U, GETLG(U, ptype + TOFS(U, T_PFRES)), 0);
      uint16_t pnprm = GETWORD(U, ptype + TOFS(U, T_PNPRM));
      uint16_t n = PARAMCOUNT(pnprm);
      for (uint16_t i = 1; i <= n; ++i) PUSHTYPE(U, GETFORMALPARM(U, ptype, i).TDG, 0);
      if (s.TCOD & TCOD_INLINE)
        PUSH(U, static_cast<LL>(ptype + TOFS(U, T_PFPAR) + FORMALPARMSIZE * pnprm), E, 'I');
      break;
    }
    case 'Y': {
      UNITSTUB y = GETUNITSTUB(U, stub);
      if (y.UA != 0) PUSH(U, y.UA, 0, 'D');
      if (y.UZ != 0) PUSH(U, y.UZ, 0, 'D');
      break;
    }
    default:
      break;
  }
}

void SURVEYDICTHDR(UNITHEADPTR U, LL E) {
  DICTHEADRECD head = GETDICTHEAD(U, E);
  SURVEYDICTSTUB(U, E);
  if (head.HLINK != 0) PUSH(U, head.HLINK, 0, 'D');
}

void SURVEYHASHTAB(UNITHEADPTR U, LL H, LL OWN) {
  uint16_t n = static_cast<uint16_t>(GETWORD(U, H) / 2);
  for (uint32_t i = 0; i <= n; ++i) {
    LL slot = GETWORD(U, H + UnitImage::HASHSLOTOFFSET + 2 * i);
    if (slot != 0) PUSH(U, slot, OWN, 'D');
  }
}

void SURVEYTYPE(UNITHEADPTR U, LL T, LL O) {
  TYPERECD t = GETTYPERECD(U, T);
  switch (t.TYP) {
    case TY_ARRAY:
      PUSHTYPE(U, GETLG(U, T + TOFS(U, T_BASETYPE)), 0);
      PUSHTYPE(U, GETLG(U, T + TOFS(U, T_BOUNDESC)), 0);
      break;
    case TY_RECORD: {
      LL h = GETWORD(U, T + TOFS(U, T_RECDHASH));
      if (h != 0) PUSH(U, h, O, 'H');
      break;
    }
    case TY_OBJECT: {
      LL h = GETWORD(U, T + TOFS(U, T_OBJTHASH));
      if (h != 0) PUSH(U, h, OBJECTNAMELL(U, T), 'H');
      if (UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6) PUSHTYPE(U, GETLG(U, T + TOFS(U, T_OBJTOWNR)), 0);
      break;
    }
    case TY_FILE:
    case TY_TEXT:
      PUSHTYPE(U, GETLG(U, T + TOFS(U, T_FILETYPE)), 0);
      break;
    case TY_PROCEDURE: {
      PUSHTYPE(U, GETLG(U, T + TOFS(U, T_PFRES)), O);
      uint16_t n = PARAMCOUNT(GETWORD(U, T + TOFS(U, T_PNPRM)));
      for (uint16_t i = 1; i <= n; ++i) PUSHTYPE(U, GETFORMALPARM(U, T, i).TDG, O);
      break;
    }
    case TY_SET:
      PUSHTYPE(U, GETLG(U, T + TOFS(U, T_SETBASE)), 0);
      break;
    case TY_POINTER:
      PUSHTYPE(U, GETLG(U, T + TOFS(U, T_PTRBASE)), 0);
      break;
    case TY_STRING:
      PUSHTYPE(U, GETLG(U, T + TOFS(U, T_STRBASE)), 0);
      PUSHTYPE(U, GETLG(U, T + TOFS(U, T_STRBOUND)), 0);
      break;
    case TY_INTEGER:
    case TY_BOOLEAN:
    case TY_CHAR:
      PUSHTYPE(U, GETLG(U, T + TOFS(U, T_CMPAT)), 0);
      break;
    case TY_ENUMERATION: {
      LG cmpat = GETLG(U, T + TOFS(U, T_CMPAT));
      PUSHTYPE(U, cmpat, 0);
      const UnitImage::UNITFORMAT& f = UnitImage::FORMATOF(U);
      // The set of the enumeration follows it; in the later formats only
      // when this is the enumeration's own descriptor, not a subrange of it.
      LL set = static_cast<LL>(T + TOFS(U, 16));
      if (f.ID == UnitImage::FMT_TPU6) {
        PUSH(U, set, 0, 'T');
      } else if (ADDRTYPE(U, cmpat) == PTR(T)) {
        PUSH(U, set, 0, 'T');
        if (f.ENUMGAPSIZE != 0) PUSH(U, static_cast<LL>(set + TOFS(U, 8)), T, 'Z');
      }
      break;
    }
    default:
      break;
  }
}

// Owner posting of the wrap-up: the lowest non-zero named-type LL wins.
void SURVEYWRAPPOST(LL L, LL X) {
  uint32_t at = SURVEY->QUEUEPOS[L];
  if (at == 0) return;
  SURVEYREC& r = SURVEY->SURVEYQUE[at - 1];
  if (r.LOCOWN == 0 || r.LOCOWN > X) r.LOCOWN = X;
}


// The descriptor of the named type X, and the fields and methods on its
// list. The list walk ends at an entry it has already posted.
void SURVEYWRAPTYPE(UNITHEADPTR U, LL X) {
  LG qtg = GETLG(U, STUBOF(U, X));
  if (ADDRTYPE(U, qtg) == NIL) return;
  LL t = qtg.UNTLL;
  SURVEYWRAPPOST(t, X);
  uint8_t typ = GETBYTE(U, t);
  if (typ != TY_RECORD && typ != TY_OBJECT) return;
  LL f = GETWORD(U, t + TOFS(U, T_RECDDICT));
  if (f == X) return;
  if (++SURVEY->POSTGEN == 0) {
    std::fill(SURVEY->POSTMARK.begin(), SURVEY->POSTMARK.end(), 0);
    SURVEY->POSTGEN = 1;
  }
  while (f != 0 && SURVEY->POSTMARK[f] != SURVEY->POSTGEN) {
    SURVEY->POSTMARK[f] = SURVEY->POSTGEN;
    SURVEYWRAPPOST(f, X);
    f = NEXTMEMBER(U, f);
  }
}

void SURVEYWRAPUP(UNITHEADPTR U) {
  // The marks of earlier surveys are at most the generation they left (a
  // new array has none).
  TAKEZEROED(SURVEY->POSTMARK, SPARES.POSTMARK, SPARES.POSTWRITTEN, U);
  SURVEY->POSTGEN = SPARES.POSTGEN;
  for (std::size_t i = 0; i < SURVEY->SURVEYQUE.size(); ++i) {
    if (SURVEY->SURVEYQUE[i].LOCTYP != 'D') continue;
    LL x = SURVEY->SURVEYQUE[i].LOCLL;
    if (UnitImage::KINDAT(U, x) != 'Q') continue;
    SURVEYWRAPTYPE(U, x);
  }
  SPARES.POSTGEN = SURVEY->POSTGEN;
  GIVEBACK(SURVEY->POSTMARK, SPARES.POSTMARK);
}

void SORTQUEUE() {
  std::sort(SURVEY->SURVEYQUE.begin(), SURVEY->SURVEYQUE.end(),
            [](const SURVEYREC& a, const SURVEYREC& b) { return a.LOCLL < b.LOCLL; });
  for (std::size_t i = 0; i < SURVEY->SURVEYQUE.size(); ++i) SURVEY->QUEUEPOS[SURVEY->SURVEYQUE[i].LOCLL] = static_cast<uint32_t>(i + 1);
}

}  // namespace

void SURVEYDICTIONARY(UNITHEADPTR U) {
  NOTEBEGIN("Surveying Dictionary");
  RELEASESURVEY();
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  uint16_t d = static_cast<uint16_t>(H.UHPRC - H.UGHSH);
  SURVEY->SURVEYSIZE = static_cast<uint16_t>((d + 4) - ((d + 4) % 5));
  SURVEY->SURVEYLIMIT = static_cast<uint16_t>(SURVEY->SURVEYSIZE / 5);
  SURVEY->SURVEYQUE.reserve(SURVEY->SURVEYLIMIT);
  SURVEY->SURVEYSTK.reserve(SURVEY->SURVEYLIMIT);
  TAKEZEROED(SURVEY->QUEUEPOS, SPARES.QUEUEPOS, SPARES.QUEUEWRITTEN, U);
  TAKEZEROED(SURVEY->STACKPOS, SPARES.STACKPOS, SPARES.STACKWRITTEN, U);
  TAKEZEROED(SURVEY->EXPANDED, SPARES.EXPANDED, SPARES.EXPANDWRITTEN, U);

  PUSH(U, H.UGHSH, H.UDIRE, 'H');
  PUSH(U, H.UDIRE, 0, 'D');
  if (H.UHASH2 != H.UGHSH) PUSH(U, H.UHASH2, H.UHASH2, 'H');
  // In the later formats a VMT's block names its object type, also one that
  // no table reaches (an implementation type without debug information).
  if (UnitImage::FORMATOF(U).ID != UnitImage::FMT_TPU6) {
    int16_t n = UnitImage::COUNTDMAPSLOTS(U);
    for (int16_t i = 0; i < n; ++i) {
      LL own = UnitImage::GETDSEGMAPREC(U, static_cast<LL>(H.UHDST + 8 * i)).DSEGOWN;
      if (own != 0 && own < H.UHPRC) PUSH(U, own, 0, 'T');
    }
  }

  while (!SURVEY->SURVEYSTK.empty()) {
    POPFROMSURVEYSTK(SURVEY->SURVEYWORK);
    if (SURVEY->SURVEYWORK.LOCTYP == DEADREC) continue;
    LL loc = SURVEY->SURVEYWORK.LOCLL;
    if (SURVEY->QUEUEPOS[loc] != 0 || SURVEY->EXPANDED[loc]) continue;
    if (loc >= H.UHPRC) {
      SURVEY->EXPANDED[loc] = 1;
      SURVEY->EXPANDEDAT.push_back(loc);
    } else {
      ADDTOSURVEYQUE(U, SURVEY->SURVEYWORK);
    }
    switch (SURVEY->SURVEYWORK.LOCTYP) {
      case 'D': SURVEYDICTHDR(U, loc); break;
      case 'H': SURVEYHASHTAB(U, loc, SURVEY->SURVEYWORK.LOCOWN); break;
      case 'T': SURVEYTYPE(U, loc, SURVEY->SURVEYWORK.LOCOWN); break;
      default: break;
    }
  }
  SORTQUEUE();
  SURVEYWRAPUP(U);
  // The stack is empty: no location has a live record on it. The marks of
  // the locations expanded are cleared where they were set.
  GIVEBACK(SURVEY->STACKPOS, SPARES.STACKPOS);
  GIVEBACKEXPANDED();
  SURVEY->SURVEYSTKTOP = 0;
  NOTEEND();
}

}  // namespace Documenter
