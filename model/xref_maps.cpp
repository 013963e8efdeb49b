#include "model/xref_maps.h"

#include <algorithm>
#include <utility>

#include "platform/zeroed_array.h"
#include "unitimage/layout.h"

namespace Model {

using namespace UnitImage;

namespace {

constexpr uint16_t RSIZ = RELOENTRYSIZE;

struct SCANFRAME {
  LL TABLE;
  uint32_t NEXTSLOT;  // next slot to start a chain from
  uint32_t LASTSLOT;  // BAS div 2
  LL CHAIN;           // next entry of the chain being walked; 0 = take the next slot
};

// The working values of one building of the tables. The scan of the hash
// tables visits each table and each entry once: a chain that leads to an
// entry already scanned, or a local table already scanned, ends there. So
// the scan is linear in the size of the image. The nesting (a subprogram's
// local table is scanned before its chain goes on) is kept on an explicit
// stack, not on the call stack.
struct XREFBUILD {
  UNITHEADPTR U;
  LL OWNID;
  XREFTABLES& X;
  // The entries and tables scanned carry the building's STAMP.
  uint32_t* SCANNEDENTRY;
  uint32_t* SCANNEDTABLE;
  uint32_t STAMP;
  std::vector<SCANFRAME> SCANSTACK;
};

void OPENTABLE(XREFBUILD& B, LL HLL) {
  if (B.SCANNEDTABLE[HLL] == B.STAMP) return;
  B.SCANNEDTABLE[HLL] = B.STAMP;
  B.SCANSTACK.push_back(SCANFRAME{HLL, 0, GETWORD(B.U, HLL) / 2u, 0});
}

// A subprogram: its PROC map slot gets the entry (inline subprograms have
// none, and their local tables are not scanned); its local table is scanned.
void SCANPROC(XREFBUILD& B, LL DLL) {
  LL stub = FORMLL(ADDRSTUB(B.U, DLL));
  const UNITFORMAT& f = FORMATOF(B.U);
  uint8_t tcod = GETBYTE(B.U, stub + STUBAT(f, SF_TCOD));
  if (tcod & 0x02) return;
  uint16_t slot = static_cast<uint16_t>(GETWORD(B.U, stub + STUBAT(f, SF_BCOD)) / f.PROCRECSIZE);
  if (slot < B.X.PMAPP.size()) B.X.PMAPP[slot].PMDIRN = DLL;
  LL shsh = GETWORD(B.U, stub + STUBAT(f, SF_SHSH));
  if (shsh != 0) OPENTABLE(B, shsh);
}

// A named type: an object type of this unit has its methods in its table.
void SCANTYPE(XREFBUILD& B, LL DLL) {
  LG qtg = GETLG(B.U, FORMLL(ADDRSTUB(B.U, DLL)));
  if (qtg.UNTID != B.OWNID) return;
  LL t = qtg.UNTLL;
  if (GETBYTE(B.U, t) != 3) return;
  LL objthash = GETWORD(B.U, t + FORMATOF(B.U).TYPEFIXEDSIZE);
  if (objthash != 0) OPENTABLE(B, objthash);
}

// One step of the chain walked by frame TOP: the entry it stands on, then on
// to that entry's HLINK. A subprogram or object type may open a nested table,
// which is scanned before the chain goes on.
void SCANCHAIN(XREFBUILD& B, std::size_t TOP) {
  LL dll = B.SCANSTACK[TOP].CHAIN;
  if (B.SCANNEDENTRY[dll] == B.STAMP) {
    B.SCANSTACK[TOP].CHAIN = 0;
    return;
  }
  B.SCANNEDENTRY[dll] = B.STAMP;
  B.SCANSTACK[TOP].CHAIN = GETWORD(B.U, dll);  // HLINK
  char kind = KINDAT(B.U, dll);
  if (kind == 'S') {
    SCANPROC(B, dll);
  } else if (kind == 'Q') {
    SCANTYPE(B, dll);
  }
}

void SCANHASH(XREFBUILD& B, LL HLL) {
  OPENTABLE(B, HLL);
  while (!B.SCANSTACK.empty()) {
    std::size_t top = B.SCANSTACK.size() - 1;
    if (B.SCANSTACK[top].CHAIN == 0) {
      SCANFRAME& f = B.SCANSTACK[top];
      LL head = 0;
      while (f.NEXTSLOT <= f.LASTSLOT && head == 0) {
        head = GETWORD(B.U, f.TABLE + HASHSLOTOFFSET + 2 * f.NEXTSLOT);
        ++f.NEXTSLOT;
      }
      if (head == 0) {
        B.SCANSTACK.pop_back();
        continue;
      }
      f.CHAIN = head;
    }
    SCANCHAIN(B, top);
  }
}

// Selection sort by entry point, exactly as the listing's order of equal
// entry points depends on it (at most 16383 records: quadratic is bounded).
void SORTPMAP(XREFBUILD& B, int16_t PMCNT) {
  for (int32_t i = 0; i < PMCNT; ++i) {
    int32_t k = i;
    for (int32_t j = i + 1; j < PMCNT; ++j)
      if (B.X.PMAPP[j].PMENTP < B.X.PMAPP[k].PMENTP) k = j;
    if (k != i) std::swap(B.X.PMAPP[i], B.X.PMAPP[k]);
  }
}

// Each segment takes the source file of the last trace record, in table
// order, that belongs to one of its procedures.
void NOTEINCS(XREFBUILD& B, int16_t PMCNT) {
  // Each dictionary entry with the first procedure that has it, by entry.
  std::vector<std::pair<uint16_t, int32_t>> first;
  first.reserve(static_cast<std::size_t>(std::max<int16_t>(PMCNT, 0)));
  for (int32_t i = 0; i < PMCNT; ++i) first.emplace_back(B.X.PMAPP[i].PMDIRN, i);
  std::sort(first.begin(), first.end());
  for (PTR t = ADDRTRACETAB(B.U); t != NIL; t = ADDRNXTTRACE(B.U, t)) {
    TRACEREC tr = GETTRACEREC(B.U, static_cast<LL>(t));
    auto at = std::lower_bound(first.begin(), first.end(), std::pair<uint16_t, int32_t>(tr.TRNAME, 0));
    if (at == first.end() || at->first != tr.TRNAME) continue;
    int32_t p = at->second;
    uint16_t c = B.X.PMAPP[p].PMNDXC;
    if (c < B.X.PMAPC.size()) B.X.PMAPC[c].CMNDXF = tr.TRFILL;
  }
}

void SIZEPROCS(XREFBUILD& B, int16_t PMCNT, const UNITHEADER& H) {
  uint32_t limit = CODESTART(H) + H.ULCOD;
  for (int32_t i = 0; i + 1 < PMCNT; ++i) {
    PMAPREFREC& r = B.X.PMAPP[i];
    if (r.PMENTP == NOENTRY) continue;
    if (B.X.PMAPP[i + 1].PMNDXC == r.PMNDXC) {
      r.PMSIZP = static_cast<uint16_t>(B.X.PMAPP[i + 1].PMENTP - r.PMENTP);
    } else if (r.PMNDXC < B.X.PMAPC.size()) {
      const CMAPREFREC& c = B.X.PMAPC[r.PMNDXC];
      r.PMSIZP = static_cast<uint16_t>(c.CMSEGL + c.CMSEGS - r.PMENTP);
    }
  }
  if (PMCNT > 0 && B.X.PMAPP[PMCNT - 1].PMENTP != NOENTRY)
    B.X.PMAPP[PMCNT - 1].PMSIZP = static_cast<uint16_t>(limit - B.X.PMAPP[PMCNT - 1].PMENTP);
}

// The object files of the source-file list follow all other entries, and
// their code fills the last CSeg slots in the same order.
void ATTRIBUTEOBJECTFILES(XREFBUILD& B, int16_t CN) {
  int32_t sf = 0;
  int32_t sn = 0;
  for (PTR e = ADDRSRCTABOFF(B.U, 0); e != NIL; e = ADDRNXTSRC(B.U, e)) {
    ++sf;
    if (GETBYTE(B.U, static_cast<uint32_t>(e)) != SRCOBJECTFILE) ++sn;
  }
  int32_t so = sf - sn;
  if (so <= 0) return;
  PTR first = ADDRSRCTABOFF(B.U, 0);
  // TPU6 lists the object files last. The later formats may list an
  // include or assembler source after them (the line information of an
  // object assembled by TASM), so there the object files are taken by their
  // flag, in list order.
  bool byflag = FORMATOF(B.U).ID != FMT_TPU6;
  int32_t index = 0;
  int32_t nth = 0;
  for (PTR e = first; e != NIL; e = ADDRNXTSRC(B.U, e), ++index) {
    if (byflag ? GETBYTE(B.U, static_cast<uint32_t>(e)) != SRCOBJECTFILE : index < sn) continue;
    int32_t slot = CN - so + (byflag ? nth++ : index - sn);
    if (slot >= 0 && slot < CN) B.X.PMAPC[slot].CMNDXF = static_cast<uint16_t>(e - first);
  }
}

}  // namespace

XREFTABLES XREFMAPS(UNITHEADPTR U, SCANMARKS* SPARE) {
  SCANMARKS own;
  SCANMARKS& MARKS = SPARE != nullptr ? *SPARE : own;
  XREFTABLES X;
  UNITHEADER H = GETHEADER(U);
  XREFBUILD B{U, FORMLL(ADDRSTUB(U, H.UDIRE)), X, nullptr, nullptr, 0, {}};

  int16_t cn = COUNTCMAPSLOTS(U);
  if (cn > 0) {
    LL c = H.UHCSG;
    int32_t rx = 0;  // at most 32 767 slots of 8 191 entries each
    uint32_t cb = CODESTART(H);
    B.X.PMAPC.resize(static_cast<std::size_t>(cn));
    for (int16_t cx = 0; cx < cn; ++cx) {
      CSEGMAPREC m = GETCSEGMAPREC(U, static_cast<LL>(c + CSEGMAPRECSIZE * cx));
      CMAPREFREC& r = B.X.PMAPC[cx];
      r.CMNDXC = cx;
      r.CMNDXF = 0;
      r.CMSEGL = cb;
      r.CMSEGS = m.CSEGCNT;
      r.CMNDXR = rx;
      rx += m.CSEGREL / RSIZ;
      r.CMCNTR = rx - 1;
      cb += m.CSEGCNT;
    }
    ATTRIBUTEOBJECTFILES(B, cn);
  }

  int16_t pn = COUNTPMAPSLOTS(U);
  if (pn > 0) {
    B.X.PMAPP.resize(static_cast<std::size_t>(pn));
    for (int16_t px = 0; px < pn; ++px) {
      PROCMAPREC m = GETPROCMAPREC(U, static_cast<LL>(H.UHPRC + FORMATOF(U).PROCRECSIZE * px));
      PMAPREFREC& r = B.X.PMAPP[px];
      r.PMNDXP = static_cast<uint16_t>(px);
      r.PMDIRN = NOREF;
      r.PMENTP = m.CSEGJMP == NOREF ? NOENTRY : m.CSEGJMP;
      r.PMSIZP = 0;
      if (m.PMFLG & PMFLG_DLLIMPORT) {
        // An imported routine has no code here.
        r.PMNDXC = NOREF;
        r.PMENTP = NOENTRY;
      } else if (m.CSEGOFS == NOREF) {
        r.PMNDXC = NOREF;
      } else {
        r.PMNDXC = static_cast<uint16_t>(m.CSEGOFS / CSEGMAPRECSIZE);
        if (m.CSEGJMP != NOREF && r.PMNDXC < B.X.PMAPC.size())
          r.PMENTP = B.X.PMAPC[r.PMNDXC].CMSEGL + m.CSEGJMP;
      }
    }
    if (MARKS.ENTRY.size() != 65536 || ++MARKS.STAMP == 0) {
      MARKS.ENTRY = Platform::MAKEZEROED<uint32_t>(65536);
      MARKS.TABLE = Platform::MAKEZEROED<uint32_t>(65536);
      MARKS.STAMP = 1;
      MARKS.WRITTEN = 0;
    }
    std::size_t written = MARKS.WRITTEN;
    Platform::PREWRITE(MARKS.ENTRY, written, U->SIZ);
    Platform::PREWRITE(MARKS.TABLE, MARKS.WRITTEN, U->SIZ);
    B.SCANNEDENTRY = MARKS.ENTRY.data();
    B.SCANNEDTABLE = MARKS.TABLE.data();
    B.STAMP = MARKS.STAMP;
    SCANHASH(B, H.UHASH2);
    SORTPMAP(B, pn);
    NOTEINCS(B, pn);
    SIZEPROCS(B, pn, H);
  }
  X.NMAPP = pn > 0 ? pn : 0;
  X.NMAPC = cn > 0 ? cn : 0;
  return X;
}

}  // namespace Model
