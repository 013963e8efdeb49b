/*
 * Reads a unit image into one STRUCTURE in stages that fail separately. READSTRUCTURE surveys the
 * dictionary and gives each structure found an extent, builds the cross-reference tables, walks
 * the trace records and lists the relocation entries. The dictionary plan needs a complete survey,
 * and the relocation walk needs the segment map, so each is skipped when its source was cut.
 * Pointer violations are caught stage by stage and become flags or fault notes. The lookups at the
 * end search the finished arrays.
 */
#include "model/unit_structure.h"

#include <algorithm>

#include "platform/fatal.h"
#include "unitimage/dict_format.h"
#include "unitimage/layout.h"

namespace Model {

using namespace UnitImage;

std::vector<CODELINE> TRACECODELINES(UNITHEADPTR U, PTR T) {
  std::vector<CODELINE> lines;
  uint32_t n = GETTREXECSIZE(U, T);
  uint32_t base = TREXECAT(U, T);
  uint16_t line = GETTRACEREC(U, static_cast<LL>(T)).TRBEG;
  bool fifteen = FORMATOF(U).LONGCOUNTS;
  // k counts bytes from 1, not lines, since a long count takes a lead byte and a second byte. With
  // LONGCOUNTS the lead supplies the high bits: lead 0x81 followed by 0x05 gives 0x100 + 5 = 261.
  // Without it the lead is only stepped over.
  for (uint32_t k = 1; k <= n; ++k) {
    uint16_t high = 0;
    uint8_t lead = GETBYTE(U, base + k - 1);
    if (TRLONGCOUNT(U, lead)) {
      if (fifteen) high = static_cast<uint16_t>((lead & 0x7F) << 8);
      ++k;
    }
    // The record ended on a lead byte, so there is no count left to read.
    if (k > n) break;
    uint16_t count = static_cast<uint16_t>(high + GETBYTE(U, base + k - 1));
    // A line with count 0 is not stored but still advances the line number. When a single byte is
    // both first and last, 'B' wins over 'E'.
    if (count > 0) lines.push_back(CODELINE{line, count, k == 1 ? 'B' : k == n ? 'E' : '\0'});
    ++line;
  }
  return lines;
}

uint16_t RELODONOR(UNITHEADPTR U, const RELOLISTENTRY& E) {
  if (!FORMATOF(U).RELOUNITHIGH) return E.RLODNR;
  // For example, RLODNR 0x34 with RLOFLG 0x12 gives 0x234; the upper four flag bits take no part.
  return static_cast<uint16_t>(E.RLODNR | ((E.RLOFLG & 0x0F) << 8));
}

bool RELOFLAGSKNOWN(UNITHEADPTR U, const RELOLISTENTRY& E) {
  // Where the low four flag bits extend the donor offset, every value of them is accepted;
  // elsewhere they must be zero.
  return FORMATOF(U).RELOUNITHIGH || (E.RLOFLG & 0x0F) == 0;
}

std::string_view DONORNAMEAT(UNITHEADPTR U, uint16_t OFFSET) {
  uint32_t want = static_cast<uint32_t>(HEADERWORD(U, HF_URULT)) + OFFSET;
  // Checked before the name is read, so an offset into the middle of a record yields the
  // placeholder and not stray bytes.
  if (!ISDONORRECORD(U, want)) return "???";
  return GETSTRINGVIEW(U, static_cast<LL>(want + FORMATOF(U).DONORNAMEAT), 8);
}

namespace {

// True when a type descriptor of a known type code starts at AT and fits
// before UPTO.
bool DESCRIPTORFITS(UNITHEADPTR U, uint32_t AT, LL UPTO) {
  if (AT >= UPTO) return false;
  // The size of a procedure type is read from the gap itself, so it must be
  // in the gap too.
  bool sizeknown = GETBYTE(U, AT) != TY_PROCEDURE || AT + TOFS(U, 10) <= UPTO;
  return sizeknown && AT + TYPEDESCSIZE(U, static_cast<LL>(AT)) <= UPTO;
}

}  // namespace

std::vector<LL> GAPDESCRIPTORS(UNITHEADPTR U, uint32_t FROM, LL UPTO) {
  std::vector<LL> found;
  bool several = FORMATOF(U).ID != FMT_TPU6;
  // The type code test applies only from the second descriptor on; the first has just to fit. TPU6
  // stops after one.
  for (uint32_t at = FROM; DESCRIPTORFITS(U, at, UPTO) && (found.empty() || (several && GETBYTE(U, at) <= TY_ENUMERATION));
       at += TYPEDESCSIZE(U, static_cast<LL>(at)))
    found.push_back(static_cast<LL>(at));
  return found;
}

namespace {

// The survey's structures in file order, with their extents; a type
// descriptor that no link reaches is taken from a gap after the first hash
// table when it fits there, as the dictionary section does.
void PLANDICTIONARY(UNITHEADPTR U, STRUCTURE& S) {
  const UNITFORMAT& F = FORMATOF(U);
  UNITHEADER H = GETHEADER(U);
  uint32_t cursor = std::max<uint32_t>(F.HEADERSIZE, H.UGHSH);
  uint32_t uhprc = H.UHPRC;
  bool donehash = false;
  const std::vector<SURVEYREC>& queue = S.SURVEY;
  for (std::size_t k = 0; k < queue.size(); ++k) {
    const SURVEYREC& s = queue[k];
    uint32_t at = s.LOCLL;
    // The start of the next surveyed structure, or the PROC map after the last one; it bounds the
    // entries of kind 'P'.
    uint32_t last = k + 1 < queue.size() ? queue[k + 1].LOCLL : uhprc;
    // The try covers a single survey record, so an unreadable structure leaves a note and the walk
    // goes on with the next one.
    try {
      // Gaps before the first hash table are left alone. Each descriptor taken moves the cursor,
      // so the items stay in file order.
      if (donehash && cursor < at) {
        for (LL t : GAPDESCRIPTORS(U, cursor, static_cast<LL>(at))) {
          if (t != cursor) break;
          uint32_t size = TYPEDESCSIZE(U, t);
          S.DICTIONARY.push_back(DICTITEM{'T', cursor, size, 0, false, false});
          cursor += size;
        }
      }
      uint32_t size = 0;
      switch (s.LOCTYP) {
        case 'D': {
          LL stub = STUBOF(U, static_cast<LL>(at));
          char kind = KINDAT(U, static_cast<LL>(at));
          // Starts at the stub, so a kind not listed below is given no stub bytes.
          uint32_t end = stub;
          switch (kind) {
            case 'O': case 'T': case 'U': case 'V': end += 2; break;
            // Reaches to the next structure but covers at least 4 stub bytes: with the stub at
            // 200, a next structure at 230 gives 230, and one at 202 gives 204.
            case 'P': end = std::max<uint32_t>(stub + 4u, last); break;
            case 'Q': case 'X': end += 4; break;
            case 'R': end += F.VARSTUBSIZE; break;
            case 'S': end += F.PROCSTUBSIZE; break;
            case 'W': end += 1; break;
            case 'Y': end += F.UNITSTUBSIZE; break;
            default: break;
          }
          size = end - at;
          break;
        }
        case 'T': size = TYPEDESCSIZE(U, static_cast<LL>(at)); break;
        case 'H':
          // The first word is the byte offset of the last slot: a value of 6 means 4 slots, hence
          // 2 + 8 = 10 bytes.
          size = 2u + 2u * (GETWORD(U, at) / 2u + 1u);
          donehash = true;
          break;
        // The length of inline code is not stored with the code; it comes from BCOD in the stub of
        // the owning entry.
        case 'I': size = GETPROCSTUB(U, STUBOF(U, s.LOCOWN)).BCOD; break;
        case 'Z': size = 2; break;
        default: break;
      }
      // An overlapping structure is still listed, with size 0, and leaves the cursor where it is,
      // so its bytes are not counted twice.
      bool overlapped = at < cursor;
      if (!overlapped && at + size > U->SIZ) POINTERSTOP();
      S.DICTIONARY.push_back(DICTITEM{s.LOCTYP, at, overlapped ? 0 : size, s.LOCOWN, true, overlapped});
      if (!overlapped) cursor = at + size;
    } catch (const Platform::POINTERVIOLATION&) {
      S.DICTIONARYFAULTS.push_back("dictionary structure at " + std::to_string(at) + " could not be read");
    }
  }
}

// The relocation entries: those of the code segments, then, from the next
// multiple of 16, those of the typed-constant blocks, whose patches count
// from the first paragraph after the code. The walk ends before an entry
// that does not lie whole in the file.
void READRELOCATIONS(UNITHEADPTR U, STRUCTURE& S) {
  const UNITHEADER H = GETHEADER(U);
  bool later = FORMATOF(U).ID != FMT_TPU6;
  // A zero ULPTCH alone settles it only for TPU6; the later formats must have UNKNX zero as well.
  if (H.ULPTCH == 0 && !(later && H.UNKNX != 0)) return;
  const XREFTABLES& X = S.XREF;
  uint32_t at = CODESTART(H) + ROUNDUP16(H.ULCOD) + ROUNDUP16(H.ULTCON);
  // The lambda reads at by reference, so the loops must advance it after each call.
  auto add = [&](bool CODE, uint32_t SLOT, uint32_t BASE) {
    RELOCATION r;
    r.AT = at;
    r.CODE = CODE;
    r.SLOT = SLOT;
    r.BASE = BASE;
    r.E = GETRELOLISTENTRY(U, at);
    r.DONOR = RELODONOR(U, r.E);
    r.KNOWN = RELOFLAGSKNOWN(U, r.E);
    S.RELOCATIONS.push_back(r);
  };
  if (H.UHCSG < H.UHDST) {
    for (int32_t i = 0; i < X.NMAPC; ++i) {
      const CMAPREFREC& r = X.PMAPC[static_cast<std::size_t>(i)];
      // Both bounds are inclusive. XREFMAPS gives a segment without entries a CMCNTR one below its
      // CMNDXR, so the loop body is skipped.
      for (int32_t k = r.CMNDXR; k <= r.CMCNTR; ++k, at += RELOENTRYSIZE) {
        if (at + RELOENTRYSIZE > U->SIZ) return;
        add(true, static_cast<uint32_t>(i), r.CMSEGL);
      }
    }
  }
  if (H.UHDST < H.UHDSV) {
    // Noted before rounding, so it marks where the code entries really end and not where the next
    // part begins.
    S.RELOCATIONENDS.push_back(at);
    at = ROUNDUP16(at);
    uint32_t block = CODESTART(H);
    if (X.NMAPC > 0) {
      const CMAPREFREC& last = X.PMAPC[static_cast<std::size_t>(X.NMAPC - 1)];
      // CMSEGL + CMSEGS is the first byte after the last segment; an end at 0x523 puts the first
      // block at 0x530.
      block = ROUNDUP16(last.CMSEGL + last.CMSEGS);
    }
    uint32_t slot = 0;
    for (uint32_t m = H.UHDST; m + DSEGMAPRECSIZE <= H.UHDSV; m += DSEGMAPRECSIZE, ++slot) {
      DSEGMAPREC e = GETDSEGMAPREC(U, static_cast<LL>(m));
      for (uint16_t k = 0; k < e.DSEGREL / RELOENTRYSIZE; ++k, at += RELOENTRYSIZE) {
        if (at + RELOENTRYSIZE > U->SIZ) return;
        add(false, slot, block);
      }
      // Blocks follow each other without rounding. This also runs for a block with no entries, or
      // the later bases would be too low.
      block += e.DSEGCNT;
    }
  }
  S.RELOCATIONENDS.push_back(at);
}

// Notes each CSeg map record whose relocation entries do not lie whole in
// the code segments' relocation list and the file.
void CHECKSEGMENTRELOCATIONS(UNITHEADPTR U, STRUCTURE& S) {
  const UNITHEADER H = GETHEADER(U);
  const uint64_t start = CODESTART(H) + ROUNDUP16(H.ULCOD) + ROUNDUP16(H.ULTCON);
  const uint64_t listend = start + H.ULPTCH;
  const uint64_t end = std::min<uint64_t>(listend, U->SIZ);
  for (const CMAPREFREC& r : S.XREF.PMAPC) {
    if (r.CMCNTR < r.CMNDXR) continue;
    // CMCNTR is the index of the last entry, hence the + 1: with CMCNTR 6 the range ends seven
    // entries after start. The sum is made in 64 bits so that a large index cannot wrap below the
    // limit.
    uint64_t past = start + uint64_t{RELOENTRYSIZE} * static_cast<uint64_t>(r.CMCNTR + 1);
    if (past <= end) continue;
    S.SEGMENTFAULTS.push_back("relocation entries of CSeg map record at " +
                              std::to_string(H.UHCSG + uint32_t{CSEGMAPRECSIZE} * static_cast<uint32_t>(r.CMNDXC)) +
                              (past > listend ? " run past the end of the relocation list" : " run past the end of the file"));
  }
}

}  // namespace

void READSTRUCTURE(const UNITIMAGE& U, STRUCTURE& S, SCRATCH* SCR) {
  S = STRUCTURE{};
  S.READ = true;
  {
    SURVEYSTATE survey;
    survey.SPARES = SCR != nullptr ? &SCR->SURVEY : nullptr;
    try {
      SURVEYDICTIONARY(survey, &U);
      // Copied only once the survey has finished, so a cut survey leaves the queue empty and not
      // half filled.
      S.SURVEY = survey.SURVEYQUE;
    } catch (const Platform::POINTERVIOLATION&) {
      S.SURVEYCUT = true;
    }
    // Reached on both paths, since the catch above swallows the violation.
    RELEASESURVEY(survey);
  }
  if (!S.SURVEYCUT) PLANDICTIONARY(&U, S);
  try {
    S.XREF = XREFMAPS(&U, SCR != nullptr ? &SCR->XREF : nullptr);
    CHECKSEGMENTRELOCATIONS(&U, S);
  } catch (const Platform::POINTERVIOLATION&) {
    // A violation in the segment check also lands here, so the tables are dropped even if they had
    // been built.
    S.XREF = XREFTABLES{};
    S.XREFCUT = true;
  }
  try {
    for (PTR t = ADDRTRACETAB(&U); t != NIL; t = ADDRNXTTRACE(&U, t)) {
      TRACEPLACE p;
      p.AT = static_cast<uint32_t>(t);
      p.EXECSIZE = GETTREXECSIZE(&U, t);
      p.REC = GETTRACEREC(&U, static_cast<LL>(t));
      p.LINES = TRACECODELINES(&U, t);
      // Added only when fully read; a violation keeps the earlier records and drops the one in
      // progress.
      S.TRACE.push_back(std::move(p));
    }
  } catch (const Platform::POINTERVIOLATION&) {
    S.TRACECUT = true;
  }
  if (S.XREFCUT) {
    // Without the segment map the entries cannot be assigned, so the list is marked cut and does
    // not pass for a unit without relocations.
    S.RELOCATIONSCUT = true;
  } else {
    try {
      READRELOCATIONS(&U, S);
    } catch (const Platform::POINTERVIOLATION&) {
      S.RELOCATIONSCUT = true;
    }
  }
}

bool ISSURVEYEDENTRY(const STRUCTURE& S, LL KEY) {
  // The binary search relies on SURVEY ascending by LOCLL. Only the first record at KEY is
  // examined, and an empty queue gives false.
  auto it = std::lower_bound(S.SURVEY.begin(), S.SURVEY.end(), KEY,
                             [](const SURVEYREC& R, LL K) { return R.LOCLL < K; });
  return it != S.SURVEY.end() && it->LOCLL == KEY && it->LOCTYP == 'D';
}

const TRACEPLACE* TRACEAT(const STRUCTURE& S, uint32_t AT) {
  // Needs TRACE ascending by AT. The pointer returned refers into S.TRACE, so reading S again
  // invalidates it.
  auto it = std::lower_bound(S.TRACE.begin(), S.TRACE.end(), AT,
                             [](const TRACEPLACE& P, uint32_t W) { return P.AT < W; });
  return it != S.TRACE.end() && it->AT == AT ? &*it : nullptr;
}

}  // namespace Model
