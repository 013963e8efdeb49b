#include "model/unit_model.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <memory>
#include <unordered_set>

#include "platform/fatal.h"
#include "platform/zeroed_array.h"
#include "unitimage/image_access.h"
#include "unitimage/layout.h"
#include "unitimage/unit_format.h"

namespace Model {

namespace {

using UnitImage::GETBYTE;
using UnitImage::GETWORD;
using UnitImage::UNITIMAGE;

// The entry kinds by the reference format's letters.
ENTRYKIND KINDOFLETTER(char L) {
  switch (L) {
    case 'O': return EK_LABEL;
    case 'P': return EK_CONSTANT;
    case 'Q': return EK_TYPE;
    case 'R': return EK_VARIABLE;
    case 'S': return EK_ROUTINE;
    case 'T': return EK_BUILTINPROC;
    case 'U': return EK_BUILTINFUNC;
    case 'V': return EK_BUILTINNEW;
    case 'W': return EK_PORTARRAY;
    case 'X': return EK_MEMARRAY;
    case 'Y': return EK_UNIT;
    default: return EK_UNKNOWN;
  }
}


// The items of stored inline code: raw bytes, or tagged items (00h a byte,
// 01h a word, 02h/03h the address of a variable/typed constant: offset,
// map record, unit).
std::vector<INLINEITEM> INLINEITEMSOF(const UnitImage::UNITFORMAT& F, const std::vector<uint8_t>& CODE) {
  std::vector<INLINEITEM> items;
  items.reserve(F.INLINEITEMS ? CODE.size() / 2 + 1 : CODE.size());
  auto word = [&](std::size_t at) {
    return static_cast<uint16_t>(at + 1 < CODE.size() ? CODE[at] | (CODE[at + 1] << 8) : 0);
  };
  for (std::size_t i = 0; i < CODE.size();) {
    INLINEITEM it;
    if (!F.INLINEITEMS) {
      it.VALUE = CODE[i++];
    } else if (CODE[i] == 0 && i + 1 < CODE.size()) {
      it.VALUE = CODE[i + 1];
      i += 2;
    } else if (CODE[i] == 1 && i + 2 < CODE.size()) {
      it.KIND = IK_WORD;
      it.VALUE = word(i + 1);
      i += 3;
    } else if ((CODE[i] == 2 || CODE[i] == 3) && i + 6 < CODE.size()) {
      it.KIND = CODE[i] == 2 ? IK_VARADDRESS : IK_CONSTADDRESS;
      it.VALUE = word(i + 1);
      it.MAPREC = word(i + 3);
      it.UNIT = word(i + 5);
      i += 7;
    } else {
      it.KIND = IK_UNKNOWN;
      it.VALUE = CODE[i++];
    }
    items.push_back(it);
  }
  return items;
}

LINK GETLINK(const UNITIMAGE* U, uint32_t AT) { return LINK{GETWORD(U, AT), GETWORD(U, AT + 2)}; }

// Marks per offset of the image: what the reader has found there.
enum : uint8_t {
  MK_ENTRY = 1,      // an entry, read or being read
  MK_TYPE = 2,       // a type descriptor, read or being read
  MK_TABLE = 4,      // a hash table, walked or being walked
  MK_CHAINREAD = 8,  // an entry that a walk has gone through to the end of its chain
  MK_START = 16      // a structure starts here (for the lengths of constants)
};

// One walk along a list of links (WALKMARKS): begun when made, its marks
// put back when it ends, also when an exception leaves it.
struct WALK {
  WALKMARKS& WALKS;
  uint32_t ID;
  std::size_t SAVED;
  explicit WALK(WALKMARKS& MARKS) : WALKS(MARKS) {
    if (WALKS.MARK.empty()) WALKS.MARK = Platform::MAKEZEROED<uint32_t>(0x10000);
    if (++WALKS.LAST == 0) ++WALKS.LAST;
    ID = WALKS.LAST;
    SAVED = WALKS.SAVED.size();
  }
  ~WALK() {
    while (WALKS.SAVED.size() > SAVED) {
      WALKS.MARK[WALKS.SAVED.back().first] = WALKS.SAVED.back().second;
      WALKS.SAVED.pop_back();
    }
  }
  WALK(const WALK&) = delete;
  WALK& operator=(const WALK&) = delete;
};

// Marks AT as a place of walk W: false when W has been there before (or
// AT is no word, so no place a link leads to).
bool VISIT(WALK& W, uint32_t AT) {
  if (AT > 0xFFFF) return false;
  uint32_t& mark = W.WALKS.MARK[AT];
  if (mark == W.ID) return false;
  W.WALKS.SAVED.emplace_back(static_cast<uint16_t>(AT), mark);
  mark = W.ID;
  return true;
}

// The reader's state for one unit.
struct READER {
  const UNITIMAGE* U;

  const UnitImage::UNITFORMAT& L;  // the layout
  UNITMODEL& M;
  UnitImage::UNITHEADER H;
  // MK_ marks, one per offset of the image and at least one per word. (An
  // entry's link to the next in its chain is known before the entry's own
  // links are followed, so MK_CHAINREAD is set on entries of a chain that
  // a walk from inside the reading of one of them went on past.)
  Platform::ZEROEDARRAY<uint8_t> MARKS;
  // MK_ENTRY and MK_TYPE stand for every entry and descriptor of M; when
  // false (a reader for a model built before), M's maps are asked.
  bool MODELMARKED = true;
  std::vector<uint32_t> CONSTPENDING;
  std::vector<uint32_t> FOUND;  // the entries the open walks of hash tables found, innermost last
  WALKMARKS& WALKS;
  // Where the slots of the hash tables walked through lie, by the parity of
  // their offsets: from the first slot's offset to past the last's, runs
  // that meet joined. Each slot there that is not empty leads to an entry
  // of a chain walked to its end (MK_CHAINREAD).
  std::map<uint32_t, uint32_t> WALKEDSLOTS[2];
  std::size_t WALKEDTABLES = 0;  // how many were noted there
};

Platform::ZEROEDARRAY<uint8_t> MAKEMARKS(uint32_t SIZE) {
  return Platform::MAKEZEROED<uint8_t>(std::max<uint32_t>(SIZE + 1u, 0x10000));
}

bool MARKED(const READER& R, uint32_t AT, uint8_t MK) { return AT < R.MARKS.size() && (R.MARKS[AT] & MK) != 0; }

void MARK(READER& R, uint32_t AT, uint8_t MK) {
  if (AT < R.MARKS.size()) R.MARKS[AT] |= MK;
}

// Whether the entry (MK_ENTRY) or descriptor (MK_TYPE) at AT is in the model.
bool KNOWN(const READER& R, uint32_t AT, uint8_t MK) {
  if (R.MODELMARKED && AT < R.MARKS.size()) return (R.MARKS[AT] & MK) != 0;
  return MK == MK_ENTRY ? R.M.ENTRIES.count(AT) != 0 : R.M.TYPES.count(AT) != 0;
}

// Notes that WHAT at AT could not be read (the first 100 such notes; AT
// as four hexadecimal digits), the note made in one piece.
void FAULT(READER& R, std::string_view WHAT, uint32_t AT) {
  if (R.M.FAULTS.size() >= 100) return;
  static const char* D = "0123456789ABCDEF";
  constexpr std::string_view TAIL = " could not be read";
  std::string& note = R.M.FAULTS.emplace_back();
  note.reserve(WHAT.size() + 8 + TAIL.size());
  note.append(WHAT).append(" at ");
  for (int shift = 12; shift >= 0; shift -= 4) note.push_back(D[(AT >> shift) & 15]);
  note.append(TAIL);
}

void READTYPE(READER& R, const LINK& L);
void READTABLE(READER& R, uint32_t AT);
void READENTRY(READER& R, uint32_t AT);

void READTYPEAT(READER& R, uint32_t AT) {
  if (AT == 0 || KNOWN(R, AT, MK_TYPE)) return;
  MARK(R, AT, MK_TYPE);
  // Entered before its links are followed; filled in place.
  TYPEDESC& t = R.M.TYPES[AT];
  t.AT = AT;
  // Most links of a damaged unit lead past its end: no need to stop a read there.
  if (!UnitImage::INIMAGE(R.U, AT, 1)) return FAULT(R, "type descriptor", AT);
  try {
    const UNITIMAGE* U = R.U;
    t.CODE = GETBYTE(U, AT);
    t.MODIFIER = GETBYTE(U, AT + 1);
    t.SIZE = GETWORD(U, AT + 2);
    uint32_t v = AT + R.L.TYPEFIXEDSIZE;
    t.KIND = t.CODE <= TK_ENUMERATION ? static_cast<TYPEKIND>(t.CODE) : TK_UNKNOWN;
    switch (t.KIND) {
      case TK_ARRAY:
      case TK_STRING:
        t.BASE = GETLINK(U, v);
        t.INDEX = GETLINK(U, v + 4);
        break;
      case TK_RECORD:
        t.FIELDTABLE = GETWORD(U, v);
        t.FIRSTMEMBER = GETWORD(U, v + 2);
        break;
      case TK_OBJECT:
        t.FIELDTABLE = GETWORD(U, v);
        t.FIRSTMEMBER = GETWORD(U, v + 2);
        t.ANCESTOR = GETLINK(U, v + 4);
        t.VMTSIZE = GETWORD(U, v + 8);
        t.VMTMAP = GETWORD(U, v + 10);
        t.VMTFIELD = GETWORD(U, v + 12);
        t.NAMEENTRY = R.L.TYPETNAMEAT != UnitImage::NOFIELD ? GETWORD(U, AT + R.L.TYPETNAMEAT) : GETWORD(U, v + 14);
        break;
      case TK_FILE:
      case TK_TEXT:
      case TK_SET:
      case TK_POINTER:
        t.BASE = GETLINK(U, v);
        break;
      case TK_PROCEDURE: {
        t.RESULT = GETLINK(U, v);
        uint16_t n = GETWORD(U, v + 4);
        if (n >= 0x8000) n = 0;
        // Room for the parameters the image can hold.
        uint32_t fit = v + 6 < U->SIZ ? (U->SIZ - v - 6) / 5u + 1u : 0;
        t.PARAMS.reserve(std::min<uint32_t>(n, fit));
        for (uint16_t i = 0; i < n; ++i) {
          uint32_t p = v + 6 + 5u * i;
          PARAMETER par;
          par.TYPE = GETLINK(U, p);
          par.MODE = GETBYTE(U, p + 4);
          VARKIND k = UnitImage::VARKINDOF(R.L.PARAMMODES, R.L.PARAMMODECOUNT, par.MODE);
          auto open = UnitImage::VARCODE::OPENVAR;
          for (uint16_t c = 0; c < R.L.PARAMMODECOUNT; ++c)
            if (R.L.PARAMMODES[c].CODE == par.MODE) open = R.L.PARAMMODES[c].OPEN;
          par.KNOWNMODE = k == VK_VALUEPARAM || k == VK_VARPARAM || k == VK_CONSTPARAM || k == VK_OPENPARAM;
          par.BYADDRESS = k == VK_VARPARAM || (k == VK_OPENPARAM && open == UnitImage::VARCODE::OPENVAR);
          par.CONSTANT = k == VK_CONSTPARAM || (k == VK_OPENPARAM && open == UnitImage::VARCODE::OPENCONST);
          par.OPENARRAY = k == VK_OPENPARAM;
          t.PARAMS.push_back(par);
        }
        break;
      }
      case TK_FLOAT:
        switch (t.MODIFIER) {
          case 0: t.FLOAT = FK_SINGLE; break;
          case 2: t.FLOAT = FK_EXTENDED; break;
          case 4: t.FLOAT = FK_DOUBLE; break;
          case 6: t.FLOAT = FK_COMP; break;
          default: t.FLOAT = FK_UNKNOWN; break;
        }
        break;
      case TK_INTEGER:
      case TK_BOOLEAN:
      case TK_CHAR:
      case TK_ENUMERATION:
        t.LOW = static_cast<int32_t>(GETWORD(U, v) | (static_cast<uint32_t>(GETWORD(U, v + 2)) << 16));
        t.HIGH = static_cast<int32_t>(GETWORD(U, v + 4) | (static_cast<uint32_t>(GETWORD(U, v + 6)) << 16));
        t.BASE = GETLINK(U, v + 8);
        t.SIGNED = t.LOW < 0;
        break;
      default: break;
    }
  } catch (const Platform::POINTERVIOLATION&) {
    FAULT(R, "type descriptor", AT);
    return;
  }
  MARK(R, AT, MK_START);
  READTYPE(R, t.BASE);
  READTYPE(R, t.INDEX);
  READTYPE(R, t.ANCESTOR);
  READTYPE(R, t.RESULT);
  for (const PARAMETER& p : t.PARAMS) READTYPE(R, p.TYPE);
  // The descriptor after an enumeration's belongs to it.
  if (t.KIND == TK_ENUMERATION) READTYPEAT(R, AT + R.L.TYPEFIXEDSIZE + 12);
  // A record's or object's members (named or not, at any depth), as far as the list goes.
  if (t.KIND == TK_RECORD || t.KIND == TK_OBJECT) {
    if (t.FIELDTABLE != 0) READTABLE(R, t.FIELDTABLE);
    WALK walk(R.WALKS);
    for (uint32_t m = t.FIRSTMEMBER; m != 0 && VISIT(walk, m);) {
      READENTRY(R, m);
      const ENTRY* me = FINDENTRY(R.M, m);
      if (me == nullptr || (me->KIND != EK_VARIABLE && me->KIND != EK_ROUTINE)) break;
      m = me->NEXTMEMBER;
    }
  }
}

void READTYPE(READER& R, const LINK& L) {
  if (!ISNIL(L) && L.UNIT == R.M.SELF) READTYPEAT(R, L.AT);
}

void READENTRY(READER& R, uint32_t AT) {
  if (AT == 0 || KNOWN(R, AT, MK_ENTRY)) return;
  MARK(R, AT, MK_ENTRY);
  // Entered before its links are followed; filled in place.
  ENTRY& e = R.M.ENTRIES[AT];
  e.AT = AT;
  const UNITIMAGE* U = R.U;
  if (!UnitImage::INIMAGE(U, AT, 2)) return FAULT(R, "dictionary entry", AT);
  try {
    e.NEXTINCHAIN = GETWORD(U, AT);
    e.FORM = GETBYTE(U, AT + 2);
    uint8_t len = GETBYTE(U, AT + 3);
    e.NAME = UnitImage::GETSTRINGVIEW(U, static_cast<UnitImage::LL>(AT + 3));
    if (e.NAME.size() != len) UnitImage::POINTERSTOP();
    e.STUB = AT + 4 + len;
    e.KIND = KINDOFLETTER(R.L.KINDOF[e.FORM & 0x7F]);
    e.PRIVATE = R.L.PRIVATEBIT && (e.FORM & 0x80) != 0;
    uint32_t s = e.STUB;
    switch (e.KIND) {
      case EK_CONSTANT:
        e.TYPE = GETLINK(U, s);
        R.CONSTPENDING.push_back(AT);
        break;
      case EK_TYPE:
      case EK_MEMARRAY: e.TYPE = GETLINK(U, s); break;
      case EK_VARIABLE: {
        e.VARCODE = GETBYTE(U, s + STUBAT(R.L, UnitImage::SF_RH));
        e.OFFSET = GETWORD(U, s + STUBAT(R.L, UnitImage::SF_ROFS));
        e.OWNER = GETWORD(U, s + STUBAT(R.L, UnitImage::SF_ROB));
        e.TYPE = GETLINK(U, s + STUBAT(R.L, UnitImage::SF_RLG));
        e.VAR = UnitImage::VARKINDOF(R.L.VARCODES, R.L.VARCODECOUNT, e.VARCODE);
        if (e.VAR == VK_VALUEPARAM && e.OFFSET >= 0x8000) e.VAR = VK_LOCAL;
        const uint16_t rnxt = STUBAT(R.L, UnitImage::SF_RNXT);
        if (e.VAR == VK_FIELD) e.NEXTMEMBER = rnxt == UnitImage::NOFIELD ? e.OWNER : GETWORD(U, s + rnxt);
        break;
      }
      case EK_ROUTINE: {
        e.FLAGBYTE = GETBYTE(U, s + STUBAT(R.L, UnitImage::SF_TCOD));
        uint8_t f = e.FLAGBYTE;
        e.FLAGS.FAR = (f & 0x01) != 0;
        e.FLAGS.INLINE = (f & 0x02) != 0;
        e.FLAGS.INTERRUPT = (f & 0x04) != 0;
        e.FLAGS.EXTERNAL = (f & 0x08) != 0;
        e.FLAGS.METHOD = (f & 0x10) != 0;
        e.FLAGS.CONSTRUCTOR = e.FLAGS.METHOD && (f & 0x60) == 0x20;
        e.FLAGS.DESTRUCTOR = e.FLAGS.METHOD && (f & 0x60) == 0x40;
        uint16_t bcod = GETWORD(U, s + STUBAT(R.L, UnitImage::SF_BCOD));
        e.SCOPE = GETWORD(U, s + STUBAT(R.L, UnitImage::SF_SCOP));
        e.LOCALS = GETWORD(U, s + STUBAT(R.L, UnitImage::SF_SHSH));
        e.VMTOFFSET = GETWORD(U, s + STUBAT(R.L, UnitImage::SF_SVMO));
        if (e.VMTOFFSET == 0xFFFF) e.VMTOFFSET = 0;
        e.PROCTYPE = s + R.L.PROCSTUBSIZE;
        if (const uint16_t smth = STUBAT(R.L, UnitImage::SF_SMTH); smth != UnitImage::NOFIELD)
          e.NEXTMEMBER = GETWORD(U, s + smth);
        else if (R.L.PMETHODNEXTAT != UnitImage::NOFIELD && e.FLAGS.METHOD)
          e.NEXTMEMBER = GETWORD(U, e.PROCTYPE + R.L.PMETHODNEXTAT);
        if (!e.FLAGS.INLINE) e.PROCMAP = bcod;
        READTYPEAT(R, e.PROCTYPE);
        const TYPEDESC* pt = FINDTYPE(R.M, e.PROCTYPE);
        if (e.FLAGS.INLINE && pt != nullptr) {
          uint32_t code = e.PROCTYPE + R.L.TYPEFIXEDSIZE + 6 + 5u * static_cast<uint32_t>(pt->PARAMS.size());
          // The bytes the image holds; a code that runs past its end stops the entry there.
          uint32_t held = code < U->SIZ ? std::min<uint32_t>(bcod, U->SIZ - code) : 0;
          e.INLINECODE.assign(U->BYT + (held > 0 ? code : 0), U->BYT + (held > 0 ? code + held : 0));
          if (held < bcod) UnitImage::POINTERSTOP();
          e.INLINEITEMS = INLINEITEMSOF(R.L, e.INLINECODE);
          MARK(R, code, MK_START);
        }
        break;
      }
      case EK_UNIT:
        e.SIG = GETWORD(U, s + STUBAT(R.L, UnitImage::SF_SIG));
        e.NEXTUNIT = GETWORD(U, s + STUBAT(R.L, UnitImage::SF_UA));
        e.PRIORUNIT = GETWORD(U, s + STUBAT(R.L, UnitImage::SF_UZ));
        break;
      case EK_PORTARRAY: e.PORTWIDTH = GETBYTE(U, s + STUBAT(R.L, UnitImage::SF_M)); break;
      default: break;
    }
  } catch (const Platform::POINTERVIOLATION&) {
    FAULT(R, "dictionary entry", AT);
    e.KIND = EK_UNKNOWN;
    return;
  }
  MARK(R, AT, MK_START);
  READTYPE(R, e.TYPE);
  if (e.KIND == EK_ROUTINE && e.LOCALS != 0) READTABLE(R, e.LOCALS);
}

// The slots from number FROM to HELD of a table whose slot 0 is at FIRST
// that lie where tables walked through before had theirs (WALKEDSLOTS):
// runs of slot numbers, from and past the last, in order and apart.
std::vector<std::pair<uint32_t, uint32_t>> WALKEDSLOTSIN(const READER& R, uint32_t FIRST, uint32_t FROM, uint32_t HELD) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  const std::map<uint32_t, uint32_t>& walked = R.WALKEDSLOTS[FIRST & 1];
  const uint32_t start = FIRST + 2 * FROM, last = FIRST + 2 * HELD;
  auto it = walked.upper_bound(start);
  if (it != walked.begin() && std::prev(it)->second > start) --it;
  for (; it != walked.end() && it->first < last; ++it) {
    uint32_t from = it->first > start ? (it->first - FIRST) / 2 : FROM;
    uint32_t upto = std::min<uint32_t>(HELD, (it->second - FIRST) / 2);
    if (from < upto) runs.emplace_back(from, upto);
  }
  return runs;
}

// Notes the HELD slots from FIRST on as walked through.
void ADDWALKEDSLOTS(READER& R, uint32_t FIRST, uint32_t HELD) {
  if (HELD == 0) return;
  std::map<uint32_t, uint32_t>& walked = R.WALKEDSLOTS[FIRST & 1];
  uint32_t from = FIRST, upto = FIRST + 2 * HELD;
  auto it = walked.upper_bound(from);
  if (it != walked.begin() && std::prev(it)->second >= from) {
    --it;
    from = it->first;
    upto = std::max(upto, it->second);
    it = walked.erase(it);
  }
  while (it != walked.end() && it->first <= upto) {
    upto = std::max(upto, it->second);
    it = walked.erase(it);
  }
  walked.emplace(from, upto);
  ++R.WALKEDTABLES;
}

// Walks a hash table and every chain from it; returns the entries found.
// Unless LISTED the entries are only read (and none returned): a chain is
// left where it meets an entry whose chain some walk has gone through
// before, since all that follows has been read. The entries are read in the
// same order either way, and the tables of a damaged dictionary that share
// long chains do not walk them again each.
std::vector<uint32_t> CHAINSOF(READER& R, uint32_t AT, bool LISTED = true) {
  std::size_t base = R.FOUND.size();
  if (!UnitImage::INIMAGE(R.U, AT, 2)) {
    FAULT(R, "hash table", AT);
    return {};
  }
  {
    WALK walk(R.WALKS);
    try {
      uint16_t bas = GETWORD(R.U, AT);
      // The slots that lie in the image are read straight from it; a table
      // that runs past its end stops after the last of them.
      uint32_t slots = bas / 2u + 1u;
      uint32_t held = std::min<uint32_t>(slots, (R.U->SIZ - AT - 2) / 2u);
      const uint8_t* words = R.U->BYT + AT + 2;
      // A walk that lists nothing passes over the slots of tables walked
      // through before (also of those walked from inside its chains):
      // nothing is left to read from any of them.
      std::vector<std::pair<uint32_t, uint32_t>> skip;
      std::size_t next = 0, seen = R.WALKEDTABLES + 1;
      for (uint32_t i = 0; i < held; ++i) {
        if (!LISTED && seen != R.WALKEDTABLES) {
          skip = WALKEDSLOTSIN(R, AT + 2, i, held);
          next = 0;
          seen = R.WALKEDTABLES;
        }
        while (next < skip.size() && skip[next].second <= i) ++next;
        if (next < skip.size() && skip[next].first <= i) {
          i = skip[next].second - 1;
          continue;
        }
        uint32_t slot = words[2 * i] | static_cast<uint32_t>(words[2 * i + 1]) << 8;
        std::size_t from = R.FOUND.size();
        while (slot != 0 && (LISTED || !MARKED(R, slot, MK_CHAINREAD)) && VISIT(walk, slot)) {
          R.FOUND.push_back(slot);
          READENTRY(R, slot);
          const ENTRY* e = FINDENTRY(R.M, slot);
          slot = e == nullptr ? 0 : e->NEXTINCHAIN;
        }
        // The chain ended, came back to an entry of its own or met one of a
        // chain walked to its end.
        for (std::size_t k = from; k < R.FOUND.size(); ++k) MARK(R, R.FOUND[k], MK_CHAINREAD);
      }
      ADDWALKEDSLOTS(R, AT + 2, held);
      if (held < slots) UnitImage::POINTERSTOP();
    } catch (const Platform::POINTERVIOLATION&) {
      FAULT(R, "hash table", AT);
    }
  }
  std::vector<uint32_t> found;
  if (LISTED) {
    found.assign(R.FOUND.begin() + static_cast<std::ptrdiff_t>(base), R.FOUND.end());
    std::sort(found.begin(), found.end());
  }
  R.FOUND.resize(base);
  return found;
}

void READTABLE(READER& R, uint32_t AT) {
  if (MARKED(R, AT, MK_TABLE)) return;
  MARK(R, AT, MK_TABLE | MK_START);
  (void)CHAINSOF(R, AT, false);
}

// A constant's value runs up to the next structure of the dictionary area.
void READCONSTANTVALUES(READER& R) {
  uint32_t end = std::min<uint32_t>(R.H.UHPRC, R.U->SIZ);
  for (uint32_t at : R.CONSTPENDING) {
    ENTRY& e = R.M.ENTRIES[at];
    uint32_t from = e.STUB + 4;
    uint32_t upto = from;
    while (upto < end && upto - from < 256 + 32 && !MARKED(R, upto, MK_START)) ++upto;
    if (upto > from) e.VALUE.assign(R.U->BYT + from, R.U->BYT + upto);
  }
}

void READLISTS(READER& R) {
  const UNITIMAGE* U = R.U;
  const UnitImage::UNITHEADER& H = R.H;
  // Source and object files.
  try {
    for (uint32_t at = H.USRCF; at < H.ULINE;) {
      SOURCEFILE s;
      uint8_t flag = GETBYTE(U, at);
      s.OBJECTFILE = flag == UnitImage::SRCOBJECTFILE;
      s.TIME = GETWORD(U, at + 3);
      s.DATE = GETWORD(U, at + 5);
      s.NAME = UnitImage::GETSTRING(U, static_cast<UnitImage::LL>(at + UnitImage::SRCNAMEOFFSET));
      R.M.SOURCES.push_back(s);
      at += UnitImage::SRCNAMEOFFSET + 1u + GETBYTE(U, at + UnitImage::SRCNAMEOFFSET);
    }
  } catch (const Platform::POINTERVIOLATION&) {
    FAULT(R, "source-file list", H.USRCF);
  }
  // The PROC map.
  try {
    uint16_t size = UnitImage::FORMATOF(U).PROCRECSIZE;
    R.M.PROCSLOTSIZE = size;
    for (uint32_t at = H.UHPRC; size > 0 && at + size <= H.UHCSG; at += size) {
      UnitImage::PROCMAPREC p = UnitImage::GETPROCMAPREC(U, static_cast<UnitImage::LL>(at));
      R.M.PROCMAP.push_back(PROCSLOT{p.CSEGOFS, p.CSEGJMP});
    }
  } catch (const Platform::POINTERVIOLATION&) {
    FAULT(R, "PROC map", H.UHPRC);
  }
  // The CSeg map and the global-variable DSeg map.
  try {
    for (uint32_t m = H.UHCSG; m + UnitImage::CSEGMAPRECSIZE <= H.UHDST; m += UnitImage::CSEGMAPRECSIZE) {
      UnitImage::CSEGMAPREC c = UnitImage::GETCSEGMAPREC(U, static_cast<UnitImage::LL>(m));
      R.M.SEGMENTS.push_back(SEGMENTSLOT{c.CSEGCNT, c.CSEGREL, c.CSEGTRC});
    }
    for (uint32_t m = H.UHDSV; m + UnitImage::DSEGMAPRECSIZE <= H.UHDLL; m += UnitImage::DSEGMAPRECSIZE)
      R.M.VARBLOCKS.push_back(UnitImage::GETDSEGMAPREC(U, static_cast<UnitImage::LL>(m)).DSEGCNT);
  } catch (const Platform::POINTERVIOLATION&) {
    FAULT(R, "CSeg or DSeg map", H.UHCSG);
  }
  // Typed-constant blocks and their data.
  try {
    uint32_t conststart = UnitImage::CODESTART(H) + UnitImage::ROUNDUP16(H.ULCOD);
    R.M.CONSTDATAAT = conststart;
    uint32_t at = conststart;
    for (uint32_t m = H.UHDST; m + 8 <= H.UHDSV; m += 8) {
      DATABLOCK b;
      b.AT = at;
      b.SIZE = GETWORD(U, m + 2);
      b.VMTOF = GETWORD(U, m + 6);
      R.M.CONSTBLOCKS.push_back(b);
      at += b.SIZE;
    }
    if (UnitImage::INIMAGE(U, conststart, H.ULTCON))
      R.M.CONSTDATA.assign(U->BYT + conststart, U->BYT + conststart + H.ULTCON);
    else
      FAULT(R, "typed-constant data", conststart);
  } catch (const Platform::POINTERVIOLATION&) {
    FAULT(R, "DSeg map", H.UHDST);
  }
}

}  // namespace

UNITMODEL BUILDMODEL(const uint8_t* BYTES, uint32_t COUNT, uint8_t PARTS, SCRATCH* SCR) {
  UNITIMAGE view{BYTES, COUNT};
  view.FMT = COUNT >= 4 ? UnitImage::FORMATOFSIGNATURE(BYTES) : nullptr;
  if (view.FMT == nullptr && COUNT >= 4 && !std::equal(BYTES, BYTES + 4, "TPU6")) {
    UNITMODEL m;
    m.FILESIZE = COUNT;
    m.SIGNATURE.assign(reinterpret_cast<const char*>(BYTES), 4);
    m.FAULTS.push_back("not a unit of a format this program reads");
    return m;
  }
  return BUILDMODEL(view, PARTS, SCR);
}

namespace {

// The model's own image: IMAGE with its store, or (a view of bytes held
// elsewhere) a copy of its bytes in a store of its own; its header and
// facts worked out when IMAGE did not.
UNITIMAGE OWNIMAGE(const UNITIMAGE& IMAGE) {
  UNITIMAGE img = IMAGE;
  if (!img.STORE) {
    auto store = std::make_shared<const std::vector<uint8_t>>(IMAGE.BYT, IMAGE.BYT + IMAGE.SIZ);
    img.STORE = store;
    img.BYT = store->data();
  }
  if (!img.HEADERKNOWN) {
    try {
      img.HEADER = UnitImage::READHEADER(&img);
      img.HEADERKNOWN = true;
    } catch (const Platform::POINTERVIOLATION&) {
    }
  }
  if (!img.FACTS.KNOWN) UnitImage::NOTEIMAGEFACTS(img);
  return img;
}

// The routines declared in the interface: those its table lists, and the
// methods (not private) of the object types it lists.
void MARKINTERFACEROUTINES(UNITMODEL& m) {
  std::vector<uint32_t> routines;
  for (uint32_t at : m.INTERFACE) {
    const ENTRY* e = FINDENTRY(m, at);
    if (e == nullptr) continue;
    if (e->KIND == EK_ROUTINE) routines.push_back(at);
    if (e->KIND != EK_TYPE || e->TYPE.UNIT != m.SELF) continue;
    const TYPEDESC* t = FINDTYPE(m, e->TYPE.AT);
    if (t == nullptr || t->KIND != TK_OBJECT) continue;
    for (const ENTRY* member : MEMBERSOF(m, *t))
      if (member->KIND == EK_ROUTINE && !member->PRIVATE) routines.push_back(member->AT);
  }
  for (uint32_t at : routines) m.ENTRIES[at].FLAGS.INTERFACE = true;
}

void READMEANINGS(UNITMODEL& m, const UnitImage::UNITFORMAT& LAYOUT, WALKMARKS& WALKS) {
  const UNITIMAGE* img = &m.IMAGE;
  READER r{img, LAYOUT, m, UnitImage::UNITHEADER{}, MAKEMARKS(img->SIZ), true, {}, {}, WALKS, {}, 0};
  try {
    r.H = UnitImage::GETHEADER(img);
    m.OWNENTRY = r.H.UDIRE;
    m.SELF = r.H.UDIRE + 4u + GETBYTE(img, r.H.UDIRE + 3u);
  } catch (const Platform::POINTERVIOLATION&) {
    m.FAULTS.push_back("the unit header could not be read");
    return;
  }
  READENTRY(r, m.OWNENTRY);
  const ENTRY* own = FINDENTRY(m, m.OWNENTRY);
  if (own != nullptr) {
    m.NAME = own->NAME;
    m.SIG = own->SIG;
  }
  // The unit list, as far as it goes.
  {
    WALK walk(r.WALKS);
    for (uint32_t u = m.OWNENTRY; u != 0 && VISIT(walk, u);) {
      READENTRY(r, u);
      const ENTRY* e = FINDENTRY(m, u);
      if (e == nullptr || e->KIND != EK_UNIT) break;
      m.UNITLIST.push_back(u);
      u = e->NEXTUNIT;
    }
  }
  // The interface: every entry of the interface table, in file order.
  MARK(r, r.H.UGHSH, MK_TABLE | MK_START);
  std::vector<uint32_t> iface = CHAINSOF(r, r.H.UGHSH);
  if (r.H.UHASH2 != r.H.UGHSH) READTABLE(r, r.H.UHASH2);
  for (uint32_t at : iface) {
    if (at == m.OWNENTRY) continue;
    m.INTERFACE.push_back(at);
  }
  // Units named in the interface table are those of the interface's uses.
  for (uint32_t u : m.UNITLIST) m.ENTRIES[u].INTERFACEUSES = std::binary_search(iface.begin(), iface.end(), u) ? 1 : 0;
  READCONSTANTVALUES(r);
  READLISTS(r);
  INDEXMODEL(m);
  MARKINTERFACEROUTINES(m);
}

}  // namespace

void INDEXMODEL(UNITMODEL& m) {
  m.INDEX = ENTRYINDEX{};
  ENTRYINDEX& x = m.INDEX;
  for (const auto& [at, e] : m.ENTRIES) {
    if (e.KIND == EK_ROUTINE && !e.FLAGS.INLINE) x.ROUTINEBYSLOT.try_emplace(e.PROCMAP, at);
    if (e.KIND == EK_VARIABLE) {
      x.HOLDERS[{static_cast<uint8_t>(e.VAR), e.OWNER}].push_back(at);
      x.VARIABLESOF[e.OWNER].push_back(at);
      x.VARIABLEBYSTUB.try_emplace(e.STUB, at);
    }
    if (e.KIND == EK_CONSTANT && e.TYPE.UNIT == m.SELF) x.CONSTANTSOF[e.TYPE.AT].push_back(at);
  }
  for (uint32_t at : m.INTERFACE) {
    const ENTRY* e = FINDENTRY(m, at);
    if (e != nullptr && e->KIND == EK_TYPE && e->TYPE.UNIT == m.SELF) x.TYPENAMES.try_emplace(e->TYPE.AT, at);
  }
}

namespace {


}  // namespace

UNITMODEL BUILDMODEL(const UnitImage::UNITIMAGE& IMAGE, uint8_t PARTS, SCRATCH* SCR) {
  UNITMODEL m;
  m.FILESIZE = IMAGE.SIZ;
  if (IMAGE.SIZ >= 4) m.SIGNATURE.assign(reinterpret_cast<const char*>(IMAGE.BYT), 4);
  const UnitImage::UNITFORMAT& layout = UnitImage::FORMATOF(&IMAGE);
  m.VERSION = layout.COMPILER;
  m.IMAGE = OWNIMAGE(IMAGE);
  m.IMAGE.FMT = &layout;
  SCRATCH own;
  SCRATCH& scratch = SCR != nullptr ? *SCR : own;
  if (PARTS & MP_STRUCTURES) READSTRUCTURE(m.IMAGE, m.STRUCTURES, &scratch);
  if (PARTS & MP_MEANINGS) READMEANINGS(m, layout, scratch.WALKS);
  return m;
}

UNITIDENTITY IDENTITYOF(const uint8_t* BYTES, uint32_t COUNT) {
  UNITIDENTITY id;
  if (COUNT >= 4) id.SIGNATURE.assign(reinterpret_cast<const char*>(BYTES), 4);
  UNITIMAGE img{BYTES, COUNT};
  img.FMT = COUNT >= 4 ? UnitImage::FORMATOFSIGNATURE(BYTES) : nullptr;
  if (img.FMT == nullptr && COUNT >= 4 && !std::equal(BYTES, BYTES + 4, "TPU6")) return id;
  const UnitImage::UNITFORMAT& layout = UnitImage::FORMATOF(&img);
  try {
    // As the model's reading of the unit's own entry: its name, then, for
    // a unit entry, the check value in its stub.
    uint32_t at = UnitImage::READHEADER(&img).UDIRE;
    if (at == 0 || !UnitImage::INIMAGE(&img, at, 2)) return id;
    uint8_t form = GETBYTE(&img, at + 2);
    uint8_t len = GETBYTE(&img, at + 3);
    id.NAME = UnitImage::GETSTRINGVIEW(&img, static_cast<UnitImage::LL>(at + 3));
    if (KINDOFLETTER(layout.KINDOF[form & 0x7F]) == EK_UNIT)
      id.SIG = GETWORD(&img, at + 4 + len + STUBAT(layout, UnitImage::SF_SIG));
  } catch (const Platform::POINTERVIOLATION&) {
  }
  return id;
}

const ENTRY* ROUTINEOFSLOT(const UNITMODEL& M, uint16_t PROCMAP) {
  auto it = M.INDEX.ROUTINEBYSLOT.find(PROCMAP);
  return it == M.INDEX.ROUTINEBYSLOT.end() ? nullptr : FINDENTRY(M, it->second);
}

const std::vector<uint32_t>& HOLDERSOF(const UNITMODEL& M, VARKIND VAR, uint16_t RECORD) {
  static const std::vector<uint32_t> NONE;
  auto it = M.INDEX.HOLDERS.find({static_cast<uint8_t>(VAR), RECORD});
  return it == M.INDEX.HOLDERS.end() ? NONE : it->second;
}

const PROCSLOT* SLOTOF(const UNITMODEL& M, const ENTRY& E) {
  if (E.KIND != EK_ROUTINE || E.FLAGS.INLINE) return nullptr;
  if (M.PROCSLOTSIZE == 0 || E.PROCMAP % M.PROCSLOTSIZE != 0) return nullptr;
  std::size_t i = E.PROCMAP / M.PROCSLOTSIZE;
  return i < M.PROCMAP.size() ? &M.PROCMAP[i] : nullptr;
}

std::string QUALIFIEDNAME(const UNITMODEL& M, const ENTRY& E) {
  if (E.KIND == EK_ROUTINE && E.FLAGS.METHOD) {
    const TYPEDESC* t = FINDTYPE(M, E.SCOPE);
    const ENTRY* n = t != nullptr ? FINDENTRY(M, t->NAMEENTRY) : nullptr;
    if (n != nullptr) return n->NAME + "." + E.NAME;
  }
  return E.NAME;
}

const ENTRY* FINDENTRY(const UNITMODEL& M, uint32_t AT) {
  auto i = M.ENTRIES.find(AT);
  return i == M.ENTRIES.end() ? nullptr : &i->second;
}

const TYPEDESC* FINDTYPE(const UNITMODEL& M, uint32_t AT) {
  auto i = M.TYPES.find(AT);
  return i == M.TYPES.end() ? nullptr : &i->second;
}

const TYPEDESC* TYPEAT(const UNITMODEL& M, uint32_t AT, LATETYPES& LATE) {
  if (const TYPEDESC* t = FINDTYPE(M, AT)) return t->KIND == TK_UNKNOWN && t->CODE == 0 && t->SIZE == 0 ? nullptr : t;
  if (M.IMAGE.SIZ < 4 || AT == 0 || AT >= M.IMAGE.SIZ) return nullptr;
  const UnitImage::UNITFORMAT& layout = UnitImage::FORMATOF(&M.IMAGE);
  // Read into the model's part of LATE, made like M where links lead.
  UNITMODEL& late = LATE.MODELS[&M];
  if (const TYPEDESC* t = FINDTYPE(late, AT)) return t->KIND == TK_UNKNOWN && t->CODE == 0 && t->SIZE == 0 ? nullptr : t;
  late.SELF = M.SELF;
  late.IMAGE = M.IMAGE;
  READER r{&late.IMAGE, layout, late, UnitImage::GETHEADER(&late.IMAGE), MAKEMARKS(late.IMAGE.SIZ), false, {}, {},
           LATE.WALKS, {}, 0};
  READTYPEAT(r, AT);
  const TYPEDESC* t = FINDTYPE(late, AT);
  return t != nullptr && !(t->KIND == TK_UNKNOWN && t->CODE == 0 && t->SIZE == 0) ? t : nullptr;
}

const TYPEDESC* LINKEDTYPE(const UNITMODEL& M, const LINK& L) {
  if (ISNIL(L) || L.UNIT != M.SELF) return nullptr;
  return FINDTYPE(M, L.AT);
}

const ENTRY* UNITOFID(const UNITMODEL& M, uint32_t ID) {
  for (uint32_t u : M.UNITLIST) {
    const ENTRY* e = FINDENTRY(M, u);
    if (e != nullptr && e->STUB == ID) return e;
  }
  return nullptr;
}

const ENTRY* TYPENAMEOF(const UNITMODEL& M, uint32_t AT) {
  auto it = M.INDEX.TYPENAMES.find(AT);
  return it == M.INDEX.TYPENAMES.end() ? nullptr : FINDENTRY(M, it->second);
}

std::vector<const ENTRY*> MEMBERSOF(const UNITMODEL& M, const TYPEDESC& T) {
  std::vector<const ENTRY*> list;
  // The list ends at an entry it has reached before.
  std::unordered_set<uint32_t> seen;
  for (uint32_t m = T.FIRSTMEMBER; m != 0 && m <= 0xFFFF && seen.insert(m).second;) {
    const ENTRY* e = FINDENTRY(M, m);
    if (e == nullptr || (e->KIND != EK_VARIABLE && e->KIND != EK_ROUTINE)) break;
    if (e->KIND == EK_VARIABLE && e->VAR != VK_FIELD) break;
    list.push_back(e);
    m = e->NEXTMEMBER;
  }
  return list;
}

std::vector<std::string> PARAMNAMES(const UNITMODEL& M, const ENTRY& ROUTINE) {
  const TYPEDESC* pt = FINDTYPE(M, ROUTINE.PROCTYPE);
  if (pt == nullptr || ROUTINE.LOCALS == 0) return {};
  // The parameters are the first entries of the routine's scope, in the
  // order of their declaration; a value parameter the routine copies (one
  // of more than four bytes) is entered as its local copy.
  std::vector<const ENTRY*> params;
  auto scope = M.INDEX.VARIABLESOF.find(ROUTINE.AT);
  if (scope == M.INDEX.VARIABLESOF.end()) return {};
  for (uint32_t at : scope->second) {
    const ENTRY& e = *FINDENTRY(M, at);
    if (params.size() == pt->PARAMS.size()) break;
    if (e.VAR != VK_VALUEPARAM && e.VAR != VK_VARPARAM && e.VAR != VK_LOCAL && e.VAR != VK_CONSTPARAM &&
        e.VAR != VK_OPENPARAM)
      continue;
    if (ROUTINE.FLAGS.METHOD && e.NAME.size() == 4 && (e.NAME[0] | 0x20) == 's' && (e.NAME[1] | 0x20) == 'e' &&
        (e.NAME[2] | 0x20) == 'l' && (e.NAME[3] | 0x20) == 'f')
      continue;
    params.push_back(&e);
  }
  if (params.size() != pt->PARAMS.size()) return {};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < params.size(); ++i) {
    const PARAMETER& p = pt->PARAMS[i];
    VARKIND v = params[i]->VAR;
    // (An open string, passed by address, is entered as an open parameter.)
    if (p.KNOWNMODE && !p.CONSTANT && !p.OPENARRAY && (v == VK_VARPARAM || v == VK_OPENPARAM) != p.BYADDRESS) return {};
    if (!(params[i]->TYPE == p.TYPE)) return {};
    names.push_back(params[i]->NAME);
  }
  return names;
}

const ENTRY* OVERLAIDVARIABLE(const UNITMODEL& M, const ENTRY& E) {
  if (E.VAR != VK_ABSOLUTEVAR || E.OWNER != M.SELF) return nullptr;
  auto it = M.INDEX.VARIABLEBYSTUB.find(E.OFFSET);
  return it == M.INDEX.VARIABLEBYSTUB.end() ? nullptr : FINDENTRY(M, it->second);
}

std::vector<const ENTRY*> ENUMCONSTANTS(const UNITMODEL& M, uint32_t AT) {
  std::vector<const ENTRY*> list;
  auto it = M.INDEX.CONSTANTSOF.find(AT);
  if (it != M.INDEX.CONSTANTSOF.end())
    for (uint32_t at : it->second) list.push_back(FINDENTRY(M, at));
  auto value = [](const ENTRY* e) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && i < e->VALUE.size(); ++i) v |= static_cast<uint32_t>(e->VALUE[i]) << (8 * i);
    return v;
  };
  std::stable_sort(list.begin(), list.end(), [&](const ENTRY* a, const ENTRY* b) { return value(a) < value(b); });
  return list;
}

}  // namespace Model
