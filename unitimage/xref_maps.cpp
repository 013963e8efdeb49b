#include "unitimage/xref_maps.h"

#include "unitimage/layout.h"

namespace UnitImage {

CMAPREFREC* PMAPC = nullptr;
int16_t NMAPC = 0;
uint32_t CMAPSIZ = 0;
PMAPREFREC* PMAPP = nullptr;
int16_t NMAPP = 0;
uint32_t PMAPSIZ = 0;

namespace {

constexpr uint16_t RSIZ = RELOENTRYSIZE;

std::vector<CMAPREFREC> CMREFS;
std::vector<PMAPREFREC> PMREFS;

// The scan of the hash tables visits each table and each entry once: a
// chain that leads to an entry already scanned, or a local table already
// scanned, ends there. So the scan is linear in the size of the image. The
// nesting (a subprogram's local table is scanned before its chain goes on)
// is kept on an explicit stack, not on the call stack.
std::vector<uint8_t> SCANNEDENTRY;
std::vector<uint8_t> SCANNEDTABLE;
UNITHEADPTR XU = nullptr;
LL OWNID = 0;

struct SCANFRAME {
  LL TABLE;
  uint32_t NEXTSLOT;  // next slot to start a chain from
  uint32_t LASTSLOT;  // BAS div 2
  LL CHAIN;           // next entry of the chain being walked; 0 = take the next slot
};
std::vector<SCANFRAME> SCANSTACK;

void OPENTABLE(LL HLL) {
  if (SCANNEDTABLE[HLL]) return;
  SCANNEDTABLE[HLL] = 1;
  SCANSTACK.push_back(SCANFRAME{HLL, 0, GETWORD(XU, HLL) / 2u, 0});
}

// A subprogram: its PROC map slot gets the entry (inline subprograms have
// none, and their local tables are not scanned); its local table is scanned.
void SCANPROC(LL DLL) {
  LL stub = FORMLL(ADDRSTUB(XU, DLL));
  uint8_t tcod = GETBYTE(XU, stub);
  if (tcod & 0x02) return;
  const UNITFORMAT& f = FORMATOF(XU);
  uint16_t slot = static_cast<uint16_t>(GETWORD(XU, stub + f.PROCBCODAT) / f.PROCRECSIZE);
  if (slot < PMREFS.size()) PMREFS[slot].PMDIRN = DLL;
  LL shsh = GETWORD(XU, stub + f.PROCBCODAT + 4u);
  if (shsh != 0) OPENTABLE(shsh);
}

// A named type: an object type of this unit has its methods in its table.
void SCANTYPE(LL DLL) {
  LG qtg = GETLG(XU, FORMLL(ADDRSTUB(XU, DLL)));
  if (qtg.UNTID != OWNID) return;
  LL t = qtg.UNTLL;
  if (GETBYTE(XU, t) != 3) return;
  LL objthash = GETWORD(XU, t + FORMATOF(XU).TYPEFIXEDSIZE);
  if (objthash != 0) OPENTABLE(objthash);
}

// One step of the chain walked by frame TOP: the entry it stands on, then on
// to that entry's HLINK. A subprogram or object type may open a nested table,
// which is scanned before the chain goes on.
void SCANCHAIN(std::size_t TOP) {
  LL dll = SCANSTACK[TOP].CHAIN;
  if (SCANNEDENTRY[dll]) {
    SCANSTACK[TOP].CHAIN = 0;
    return;
  }
  SCANNEDENTRY[dll] = 1;
  SCANSTACK[TOP].CHAIN = GETWORD(XU, dll);  // HLINK
  char kind = KINDAT(XU, dll);
  if (kind == 'S') {
    SCANPROC(dll);
  } else if (kind == 'Q') {
    SCANTYPE(dll);
  }
}

void SCANHASH(LL HLL) {
  SCANSTACK.clear();  // left over when a Pointer Violation stopped an earlier scan
  OPENTABLE(HLL);
  while (!SCANSTACK.empty()) {
    std::size_t top = SCANSTACK.size() - 1;
    if (SCANSTACK[top].CHAIN == 0) {
      SCANFRAME& f = SCANSTACK[top];
      LL head = 0;
      while (f.NEXTSLOT <= f.LASTSLOT && head == 0) {
        head = GETWORD(XU, f.TABLE + HASHSLOTOFFSET + 2 * f.NEXTSLOT);
        ++f.NEXTSLOT;
      }
      if (head == 0) {
        SCANSTACK.pop_back();
        continue;
      }
      f.CHAIN = head;
    }
    SCANCHAIN(top);
  }
}

// Selection sort by entry point, exactly as the listing's order of equal
// entry points depends on it (at most 16383 records: quadratic is bounded).
void SORTPMAP(int16_t PMCNT) {
  for (int32_t i = 0; i < PMCNT; ++i) {
    int32_t k = i;
    for (int32_t j = i + 1; j < PMCNT; ++j)
      if (PMREFS[j].PMENTP < PMREFS[k].PMENTP) k = j;
    if (k != i) std::swap(PMREFS[i], PMREFS[k]);
  }
}

// Each segment takes the source file of the last trace record, in table
// order, that belongs to one of its procedures.
void NOTEINCS(int16_t PMCNT) {
  std::vector<int32_t> first(65536, -1);
  for (int32_t i = PMCNT - 1; i >= 0; --i) first[PMREFS[i].PMDIRN] = i;
  for (PTR t = ADDRTRACETAB(XU); t != NIL; t = ADDRNXTTRACE(XU, t)) {
    TRACEREC tr = GETTRACEREC(XU, static_cast<LL>(t));
    int32_t p = first[tr.TRNAME];
    if (p < 0) continue;
    uint16_t c = PMREFS[p].PMNDXC;
    if (c < CMREFS.size()) CMREFS[c].CMNDXF = tr.TRFILL;
  }
}

void SIZEPROCS(int16_t PMCNT, const UNITHEADER& H) {
  LL limit = static_cast<LL>(CODESTART(H) + H.ULCOD);
  for (int32_t i = 0; i + 1 < PMCNT; ++i) {
    PMAPREFREC& r = PMREFS[i];
    if (r.PMENTP == NOREF) continue;
    if (PMREFS[i + 1].PMNDXC == r.PMNDXC) {
      r.PMSIZP = static_cast<uint16_t>(PMREFS[i + 1].PMENTP - r.PMENTP);
    } else if (r.PMNDXC < CMREFS.size()) {
      const CMAPREFREC& c = CMREFS[r.PMNDXC];
      r.PMSIZP = static_cast<uint16_t>(c.CMSEGL + c.CMSEGS - r.PMENTP);
    }
  }
  if (PMCNT > 0 && PMREFS[PMCNT - 1].PMENTP != NOREF)
    PMREFS[PMCNT - 1].PMSIZP = static_cast<uint16_t>(limit - PMREFS[PMCNT - 1].PMENTP);
}

// The object files of the source-file list follow all other entries, and
// their code fills the last CSeg slots in the same order.
void ATTRIBUTEOBJECTFILES(int16_t CN) {
  int32_t sf = 0;
  int32_t sn = 0;
  for (PTR e = ADDRSRCTABOFF(XU, 0); e != NIL; e = ADDRNXTSRC(XU, e)) {
    ++sf;
    if (GETBYTE(XU, static_cast<uint32_t>(e)) != SRCOBJECTFILE) ++sn;
  }
  int32_t so = sf - sn;
  if (so <= 0) return;
  PTR first = ADDRSRCTABOFF(XU, 0);
  int32_t index = 0;
  for (PTR e = first; e != NIL; e = ADDRNXTSRC(XU, e), ++index) {
    if (index < sn) continue;
    int32_t slot = CN - so + (index - sn);
    if (slot >= 0 && slot < CN) CMREFS[slot].CMNDXF = static_cast<uint16_t>(e - first);
  }
}

}  // namespace

void CLOSEMAPREFTAB() {
  CMREFS.clear();
  CMREFS.shrink_to_fit();
  PMREFS.clear();
  PMREFS.shrink_to_fit();
  PMAPC = nullptr;
  PMAPP = nullptr;
  NMAPC = 0;
  NMAPP = 0;
  CMAPSIZ = 0;
  PMAPSIZ = 0;
}

void XREFMAPS(UNITHEADPTR U) {
  if (PMAPC != nullptr || PMAPP != nullptr) CLOSEMAPREFTAB();
  XU = U;
  UNITHEADER H = GETHEADER(U);
  OWNID = FORMLL(ADDRSTUB(U, H.UDIRE));

  int16_t cn = COUNTCMAPSLOTS(U);
  if (cn > 0) {
    LL c = H.UHCSG;
    int16_t rx = 0;
    LL cb = CODESTART(H);
    CMREFS.resize(static_cast<std::size_t>(cn));
    CMAPSIZ = static_cast<uint32_t>(cn) * 12;
    for (int16_t cx = 0; cx < cn; ++cx) {
      CSEGMAPREC m = GETCSEGMAPREC(U, static_cast<LL>(c + CSEGMAPRECSIZE * cx));
      CMAPREFREC& r = CMREFS[cx];
      r.CMNDXC = cx;
      r.CMNDXF = 0;
      r.CMSEGL = cb;
      r.CMSEGS = m.CSEGCNT;
      r.CMNDXR = rx;
      rx = static_cast<int16_t>(rx + m.CSEGREL / RSIZ);
      r.CMCNTR = static_cast<int16_t>(rx - 1);
      cb = static_cast<LL>(cb + m.CSEGCNT);
    }
    ATTRIBUTEOBJECTFILES(cn);
    PMAPC = CMREFS.data();
  }

  int16_t pn = COUNTPMAPSLOTS(U);
  if (pn > 0) {
    PMREFS.resize(static_cast<std::size_t>(pn));
    PMAPSIZ = static_cast<uint32_t>(pn) * 10;
    for (int16_t px = 0; px < pn; ++px) {
      PROCMAPREC m = GETPROCMAPREC(U, static_cast<LL>(H.UHPRC + FORMATOF(U).PROCRECSIZE * px));
      PMAPREFREC& r = PMREFS[px];
      r.PMNDXP = static_cast<uint16_t>(px);
      r.PMDIRN = NOREF;
      r.PMENTP = m.CSEGJMP;
      r.PMSIZP = 0;
      if (m.CSEGOFS == NOREF) {
        r.PMNDXC = NOREF;
      } else {
        r.PMNDXC = static_cast<uint16_t>(m.CSEGOFS / CSEGMAPRECSIZE);
        if (m.CSEGJMP != NOREF && r.PMNDXC < CMREFS.size())
          r.PMENTP = static_cast<uint16_t>(CMREFS[r.PMNDXC].CMSEGL + m.CSEGJMP);
      }
    }
    SCANNEDENTRY.assign(65536, 0);
    SCANNEDTABLE.assign(65536, 0);
    SCANHASH(H.UHASH2);
    SCANSTACK.clear();
    SCANSTACK.shrink_to_fit();
    SCANNEDENTRY.clear();
    SCANNEDENTRY.shrink_to_fit();
    SCANNEDTABLE.clear();
    SCANNEDTABLE.shrink_to_fit();
    SORTPMAP(pn);
    NOTEINCS(pn);
    SIZEPROCS(pn, H);
    PMAPP = PMREFS.data();
  }
  NMAPP = pn > 0 ? pn : 0;
  NMAPC = cn > 0 ? cn : 0;
}

}  // namespace UnitImage
