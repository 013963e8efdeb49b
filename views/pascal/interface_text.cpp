#include "views/pascal/interface_text.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace Documenter {

using namespace UnitImage;
using namespace Model;

namespace {

using Model::ENTRY;
using Model::LINK;
using Model::TYPEDESC;
using Model::UNITMODEL;

constexpr const char* EOL = "\r\n";
constexpr int MAXDEPTH = 12;
constexpr std::size_t LINEWIDTH = 78;

// Types that Free Pascal's units for this host lack: written for Turbo
// Pascal under {$IFNDEF FPC}, as bytes of the same size under {$ELSE}.
struct FPCLACK {
  const char* UNIT;
  const char* NAME;
};
constexpr FPCLACK FPCLACKS[] = {{"DOS", "REGISTERS"}};

std::string UPPER(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

std::string HEX(uint32_t V, int DIGITS) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*X", DIGITS, V);
  return buf;
}

std::string SPACES(int N) { return std::string(static_cast<std::size_t>(N > 0 ? N : 0), ' '); }

// Text safe inside a { } comment.
std::string COMMENTSAFE(const std::string& S) {
  std::string t;
  for (char c : S) {
    unsigned char u = static_cast<unsigned char>(c);
    t.push_back(c == '}' || u < 0x20 || u == 0x7F ? '?' : c);
  }
  return t;
}

// A unit that a link leads into, or why there is none.
struct TARGET {
  const UNITMODEL* UNIT = nullptr;
  uint32_t AT = 0;
  std::string UNITNAME;  // the unit named by the link (also when not found)
};

struct WRITER {
  const UNITMODEL& M;
  Model::RESOLVER& R;
  // The other units found, held while the text is written.
  std::map<std::string, std::shared_ptr<const UNITMODEL>> FOUND;
  // The unit each unit's link leads to (null: not read), looked up once.
  std::map<std::pair<const UNITMODEL*, uint32_t>, const UNITMODEL*> LINKEDUNITS;
  const INTERFACESOURCE& S;
  std::map<std::string, std::string> MISSING;  // unit -> why it could not be read
  std::vector<std::string> USES;               // the interface's uses, in order
  // Type structures and values written so far: a damaged unit whose types
  // share or nest their parts without end is written up to a bound.
  std::size_t WORK = 0;
  // Descriptors read on demand.
  Model::LATETYPES LATE;
  // Some name held a byte that NAMETEXT wrote as a character code.
  bool CODEDNAMES = false;
};

// A name of a unit's dictionary as the text writes it. A damaged or crafted
// unit may hold names with control bytes (ESC and the like), DEL, bytes
// above 127 or braces, none of which a Pascal identifier holds and none of
// which should reach a terminal or break a comment: each such byte is
// written as its Pascal character code (#27), the rest of the name as it
// is, so that every declaration stays in the text and the name stays
// recognisable. Such a text no longer compiles, which its header says; a
// clean name is written unchanged.
std::string NAMETEXT(WRITER& W, const std::string& S) {
  std::string t;
  t.reserve(S.size());
  for (char c : S) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '{' || c == '}') {
      t += "#" + std::to_string(u);
      W.CODEDNAMES = true;
    } else {
      t.push_back(c);
    }
  }
  return t;
}

constexpr std::size_t MAXWORK = 200000;
constexpr std::size_t TEXTPERWORK = 64;

TARGET TARGETOF(WRITER& W, const UNITMODEL& FROM, const LINK& L) {
  TARGET t;
  t.AT = L.AT;
  if (Model::ISNIL(L)) return t;
  if (L.UNIT == FROM.SELF) {
    t.UNIT = &FROM;
    t.UNITNAME = FROM.NAME;
    return t;
  }
  const ENTRY* u = Model::UNITOFID(FROM, L.UNIT);
  t.UNITNAME = u == nullptr ? std::string("?") : u->NAME;
  auto [known, fresh] = W.LINKEDUNITS.try_emplace(std::make_pair(&FROM, L.UNIT), nullptr);
  if (fresh) {
    Model::RESOLVED r = Model::RESOLVELINK(W.R, FROM, L, W.S.HOMEDIR, W.S.HOMELIBRARY);
    if (r.UNIT == nullptr) {
      W.MISSING.emplace(t.UNITNAME, r.WHY);
    } else {
      // The model held for that place (one read before, if any) is the one
      // used, so that what is used stays held.
      known->second = W.FOUND.emplace(r.WHERE, std::move(r.UNIT)).first->second.get();
    }
  }
  t.UNIT = known->second;
  return t;
}

const TYPEDESC* DESCOF(WRITER& W, const TARGET& T) {
  return T.UNIT == nullptr ? nullptr : Model::TYPEAT(*T.UNIT, T.AT, W.LATE);
}

// The name by which the main unit's text can denote the target type, or "".
std::string TYPENAME(WRITER& W, const TARGET& T) {
  if (T.UNIT == nullptr) return std::string();
  const ENTRY* q = Model::TYPENAMEOF(*T.UNIT, T.AT);
  if (q == nullptr) return std::string();
  if (T.UNIT == &W.M || UPPER(T.UNIT->NAME) == "SYSTEM") return NAMETEXT(W, q->NAME);
  std::string qualified = NAMETEXT(W, T.UNIT->NAME) + "." + NAMETEXT(W, q->NAME);
  for (const FPCLACK& l : FPCLACKS) {
    if (UPPER(T.UNIT->NAME) == l.UNIT && UPPER(q->NAME) == l.NAME) {
      const TYPEDESC* d = DESCOF(W, T);
      uint32_t size = d == nullptr ? 1 : d->SIZE;
      return "{$IFNDEF FPC}" + qualified + "{$ELSE}array[0.." + std::to_string(size == 0 ? 0 : size - 1) +
             "] of Byte{$ENDIF}";
    }
  }
  return qualified;
}

std::string PLACEHOLDER(const TARGET& T, bool ORDINAL) {
  return "{ type at $" + HEX(T.AT, 4) + " in unit " + COMMENTSAFE(T.UNITNAME) + ", which was not read } " +
         (ORDINAL ? "Byte" : "Pointer");
}

std::string TYPEREF(WRITER& W, const UNITMODEL& FROM, const LINK& L, int INDENT, bool ORDINAL, int DEPTH);
std::string TYPEBODY(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, int INDENT, int DEPTH);

// The members of an enumeration: for each value the first constant that has it.
std::vector<const ENTRY*> ENUMMEMBERS(const UNITMODEL& U, const TYPEDESC& T) {
  std::vector<const ENTRY*> all = Model::ENUMCONSTANTS(U, T.AT);
  std::vector<const ENTRY*> members;
  std::set<uint32_t> values;
  for (const ENTRY* e : all) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && i < e->VALUE.size(); ++i) v |= static_cast<uint32_t>(e->VALUE[i]) << (8 * i);
    if (values.insert(v).second) members.push_back(e);
  }
  return members;
}

// The base enumeration of an enumeration (itself when it is not a subrange).
const TYPEDESC* ENUMBASE(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, const UNITMODEL** BASEUNIT) {
  *BASEUNIT = &U;
  if (T.BASE.UNIT == U.SELF && T.BASE.AT == T.AT) return &T;
  TARGET b = TARGETOF(W, U, T.BASE);
  const TYPEDESC* d = DESCOF(W, b);
  if (d == nullptr || d->KIND != Model::TK_ENUMERATION) return nullptr;
  *BASEUNIT = b.UNIT;
  return d;
}

std::string CHARTEXT(int64_t V) {
  if (V >= 32 && V < 127 && V != '\'') return std::string("'") + static_cast<char>(V) + "'";
  if (V == '\'') return "''''";
  return "#" + std::to_string(V);
}

// An ordinal value of type T (in U) as Pascal.
std::string ORDINALTEXT(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, int64_t V) {
  switch (T.KIND) {
    case Model::TK_CHAR: return CHARTEXT(V);
    case Model::TK_BOOLEAN:
      if (V == 0) return "False";
      if (V == 1) return "True";
      return "Boolean(" + std::to_string(V) + ")";
    case Model::TK_ENUMERATION: {
      const UNITMODEL* bu = nullptr;
      const TYPEDESC* base = ENUMBASE(W, U, T, &bu);
      if (base != nullptr) {
        std::vector<const ENTRY*> members = ENUMMEMBERS(*bu, *base);
        if (V >= 0 && static_cast<std::size_t>(V) < members.size()) {
          std::string name = NAMETEXT(W, members[static_cast<std::size_t>(V)]->NAME);
          if (bu != &W.M && UPPER(bu->NAME) != "SYSTEM") name = NAMETEXT(W, bu->NAME) + "." + name;
          return name;
        }
      }
      return std::to_string(V);
    }
    default: return std::to_string(V);
  }
}

std::string SUBRANGETEXT(WRITER& W, const UNITMODEL& U, const TYPEDESC& T) {
  return ORDINALTEXT(W, U, T, T.LOW) + ".." + ORDINALTEXT(W, U, T, T.HIGH);
}

// DEPTH: how deep the type PT stands inside the type being written (0 for a
// routine's own heading), so that a procedural type whose parameters lead
// back to it ends like any other nesting.
std::string PARAMLIST(WRITER& W, const UNITMODEL& U, const TYPEDESC& PT, const std::vector<std::string>& NAMES,
                      int DEPTH) {
  if (PT.PARAMS.empty()) return std::string();
  std::string s = "(";
  for (std::size_t i = 0; i < PT.PARAMS.size(); ++i) {
    const Model::PARAMETER& p = PT.PARAMS[i];
    // Past the bound no parameter is looked at: each could lead on to as
    // many again.
    if (W.WORK > MAXWORK) {
      s += (i > 0 ? " " : "") + std::string("{ more parameters than are written }");
      break;
    }
    if (i > 0) s += "; ";
    if (p.CONSTANT) s += "const ";
    if (p.BYADDRESS) s += "var ";
    if (i < NAMES.size()) {
      s += NAMETEXT(W, NAMES[i]);
    } else {
      s += 'P';
      s += std::to_string(i + 1);
    }
    if (p.OPENARRAY) {
      s += ": array of " + TYPEREF(W, U, p.TYPE, 0, false, DEPTH + 1);
      continue;
    }
    TARGET t = TARGETOF(W, U, p.TYPE);
    const TYPEDESC* d = DESCOF(W, t);
    bool untyped = Model::ISNIL(p.TYPE) || (d != nullptr && d->KIND == Model::TK_UNTYPED);
    if (untyped && (p.BYADDRESS || p.CONSTANT)) continue;
    s += ": " + TYPEREF(W, U, p.TYPE, 0, false, DEPTH + 1);
    if (!p.KNOWNMODE) s += " { passed by mode " + std::to_string(p.MODE) + " }";
  }
  return s + ")";
}

std::string RESULTTEXT(WRITER& W, const UNITMODEL& U, const TYPEDESC& PT, int DEPTH) {
  return Model::ISNIL(PT.RESULT) ? std::string() : ": " + TYPEREF(W, U, PT.RESULT, 0, false, DEPTH + 1);
}

uint32_t SIZEOFLINK(WRITER& W, const UNITMODEL& U, const LINK& L) {
  const TYPEDESC* d = DESCOF(W, TARGETOF(W, U, L));
  return d == nullptr ? 0 : d->SIZE;
}

// A routine heading: "procedure NAME(...)" and so on, without the ';'.
// DEPTH: how deep the heading stands inside the type being written (a
// method's inside its object type), so that parameter types that lead back
// to that type end like any other nesting.
std::string HEADING(WRITER& W, const UNITMODEL& U, const ENTRY& E, const std::string& PREFIX, int DEPTH = 0) {
  const TYPEDESC* pt = Model::FINDTYPE(U, E.PROCTYPE);
  std::string word = E.FLAGS.CONSTRUCTOR                            ? "constructor"
                     : E.FLAGS.DESTRUCTOR                           ? "destructor"
                     : (pt != nullptr && !Model::ISNIL(pt->RESULT)) ? "function"
                                                                    : "procedure";
  std::string s = word + " " + PREFIX + NAMETEXT(W, E.NAME);
  if (pt != nullptr) s += PARAMLIST(W, U, *pt, Model::PARAMNAMES(U, E), DEPTH) + RESULTTEXT(W, U, *pt, DEPTH);
  return s;
}

// Record or object members, fields grouped into variant parts where their
// offsets overlay each other.
std::string FIELDLINES(WRITER& W, const UNITMODEL& U, const std::vector<const ENTRY*>& FIELDS, int INDENT, int DEPTH) {
  std::string out;
  auto fieldline = [&](const ENTRY* f, int ind) {
    return SPACES(ind) + NAMETEXT(W, f->NAME) + ": " + TYPEREF(W, U, f->TYPE, ind, false, DEPTH + 1) + ";";
  };
  std::size_t n = FIELDS.size();
  // The first field that lies inside the bytes of the fields before it.
  uint32_t end = 0;
  std::size_t overlap = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && FIELDS[i]->OFFSET < end) {
      overlap = i;
      break;
    }
    uint32_t size = SIZEOFLINK(W, U, FIELDS[i]->TYPE);
    end = std::max<uint32_t>(end, FIELDS[i]->OFFSET + (size == 0 ? 1 : size));
  }
  if (overlap == n) {
    for (const ENTRY* f : FIELDS) out += fieldline(f, INDENT) + EOL;
    return out;
  }
  uint32_t v = FIELDS[overlap]->OFFSET;
  std::size_t fixed = 0;
  while (fixed < overlap && FIELDS[fixed]->OFFSET < v) ++fixed;
  if (fixed == overlap) fixed = overlap - 1;  // the variant part starts with the overlapping field
  for (std::size_t i = 0; i < fixed; ++i) out += fieldline(FIELDS[i], INDENT) + EOL;
  out += SPACES(INDENT) + "case Integer of" + EOL;
  std::vector<std::vector<const ENTRY*>> alts(1);
  end = 0;
  for (std::size_t i = fixed; i < n; ++i) {
    if (!alts.back().empty() && FIELDS[i]->OFFSET < end) {
      alts.emplace_back();
      end = 0;
    }
    alts.back().push_back(FIELDS[i]);
    uint32_t size = SIZEOFLINK(W, U, FIELDS[i]->TYPE);
    end = std::max<uint32_t>(end, FIELDS[i]->OFFSET + (size == 0 ? 1 : size));
  }
  for (std::size_t a = 0; a < alts.size(); ++a) {
    out += SPACES(INDENT + 2) + std::to_string(a) + ": (";
    for (std::size_t i = 0; i < alts[a].size(); ++i) {
      const ENTRY* f = alts[a][i];
      out += (i == 0 ? "" : "; ") + NAMETEXT(W, f->NAME) + ": " + TYPEREF(W, U, f->TYPE, INDENT + 4, false, DEPTH + 1);
    }
    out += std::string(");") + EOL;
  }
  return out;
}

std::string RECORDBODY(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, int INDENT, int DEPTH) {
  std::vector<const ENTRY*> fields = Model::MEMBERSOF(U, T);
  return std::string("record") + EOL + FIELDLINES(W, U, fields, INDENT + 2, DEPTH) + SPACES(INDENT) + "end";
}

std::string OBJECTBODY(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, int INDENT, int DEPTH) {
  std::string s = "object";
  if (!Model::ISNIL(T.ANCESTOR)) {
    TARGET a = TARGETOF(W, U, T.ANCESTOR);
    // An ancestor that cannot be named is left out (with a note) rather than written as a placeholder.
    std::string name = TYPENAME(W, a);
    if (!name.empty() && name[0] != '{')
      s += "(" + name + ")";
    else
      s += " { its ancestor is the type at $" + HEX(a.AT, 4) + " in unit " + COMMENTSAFE(a.UNITNAME) +
           ", which was not read }";
  }
  s += EOL;
  // The members in runs of the same visibility, each run's fields before its methods.
  std::vector<const ENTRY*> members = Model::MEMBERSOF(U, T);
  bool isprivate = false;
  for (std::size_t i = 0; i < members.size();) {
    std::size_t j = i;
    while (j < members.size() && members[j]->PRIVATE == members[i]->PRIVATE) ++j;
    if (members[i]->PRIVATE != isprivate) {
      isprivate = members[i]->PRIVATE;
      s += SPACES(INDENT + 1) + (isprivate ? "private" : "public") + EOL;
    }
    std::vector<const ENTRY*> fields, methods;
    for (std::size_t k = i; k < j; ++k) (members[k]->KIND == Model::EK_ROUTINE ? methods : fields).push_back(members[k]);
    s += FIELDLINES(W, U, fields, INDENT + 2, DEPTH);
    for (const ENTRY* m : methods) {
      s += SPACES(INDENT + 2) + HEADING(W, U, *m, "", DEPTH) + ";";
      if (m->VMTOFFSET != 0) s += " virtual;";
      s += EOL;
    }
    i = j;
  }
  return s + SPACES(INDENT) + "end";
}

// The structure of type T of unit U, as a type denoter.
std::string TYPEBODYTEXT(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, int INDENT, int DEPTH);

// A type's structure as text. Every body written, and every TEXTPERWORK
// characters of text, count against the bound: shared parts of a damaged
// unit could otherwise multiply the text far beyond the calls.
std::string TYPEBODY(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, int INDENT, int DEPTH) {
  if (DEPTH > MAXDEPTH) return "Pointer { nested too deeply to write }";
  if (++W.WORK > MAXWORK) return "Pointer { more type structure than is written }";
  std::string text = TYPEBODYTEXT(W, U, T, INDENT, DEPTH);
  W.WORK += text.size() / TEXTPERWORK;
  return text;
}

std::string TYPEBODYTEXT(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, int INDENT, int DEPTH) {
  switch (T.KIND) {
    case Model::TK_UNTYPED: return "Pointer { untyped }";
    case Model::TK_ARRAY:
      return "array[" + TYPEREF(W, U, T.INDEX, INDENT, true, DEPTH + 1) + "] of " +
             TYPEREF(W, U, T.BASE, INDENT, false, DEPTH + 1);
    case Model::TK_RECORD: return RECORDBODY(W, U, T, INDENT, DEPTH);
    case Model::TK_OBJECT: return OBJECTBODY(W, U, T, INDENT, DEPTH);
    case Model::TK_FILE:
      return Model::ISNIL(T.BASE) ? std::string("file") : "file of " + TYPEREF(W, U, T.BASE, INDENT, false, DEPTH + 1);
    case Model::TK_TEXT: return "Text";
    case Model::TK_PROCEDURE:
      return (Model::ISNIL(T.RESULT) ? std::string("procedure") : std::string("function")) + PARAMLIST(W, U, T, {}, DEPTH) +
             RESULTTEXT(W, U, T, DEPTH);
    case Model::TK_SET: return "set of " + TYPEREF(W, U, T.BASE, INDENT, true, DEPTH + 1);
    case Model::TK_POINTER: {
      if (Model::ISNIL(T.BASE)) return "Pointer";
      TARGET b = TARGETOF(W, U, T.BASE);
      const TYPEDESC* d = DESCOF(W, b);
      if (d != nullptr && d->KIND == Model::TK_UNTYPED) return "Pointer";
      std::string name = TYPENAME(W, b);
      if (!name.empty() && name[0] != '{') return "^" + name;
      if (b.UNIT == nullptr) return PLACEHOLDER(b, false);
      // An unnamed type whose text is one word (String) can follow the '^'.
      std::string body = d == nullptr ? std::string() : TYPEBODY(W, *b.UNIT, *d, INDENT, DEPTH + 1);
      if (!body.empty() && std::all_of(body.begin(), body.end(),
                                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }))
        return "^" + body;
      return "Pointer { to an unnamed type }";
    }
    case Model::TK_STRING: return T.SIZE == 256 ? std::string("String") : "String[" + std::to_string(T.SIZE - 1) + "]";
    case Model::TK_FLOAT:
      switch (T.FLOAT) {
        case Model::FK_SINGLE: return "Single";
        case Model::FK_DOUBLE: return "Double";
        case Model::FK_EXTENDED: return "Extended";
        case Model::FK_COMP: return "Comp";
        default: return "Extended { floating-point kind " + std::to_string(T.MODIFIER) + " }";
      }
    case Model::TK_REAL: return "Real";
    case Model::TK_INTEGER:
      if (T.LOW == -128 && T.HIGH == 127 && T.SIZE == 1) return "ShortInt";
      if (T.LOW == 0 && T.HIGH == 255 && T.SIZE == 1) return "Byte";
      if (T.LOW == -32768 && T.HIGH == 32767 && T.SIZE == 2) return "Integer";
      if (T.LOW == 0 && T.HIGH == 65535 && T.SIZE == 2) return "Word";
      if (T.LOW == INT32_MIN && T.HIGH == INT32_MAX && T.SIZE == 4) return "LongInt";
      return SUBRANGETEXT(W, U, T);
    case Model::TK_BOOLEAN:
      if (T.LOW == 0 && T.HIGH == 1) return "Boolean";
      return SUBRANGETEXT(W, U, T);
    case Model::TK_CHAR:
      if (T.LOW == 0 && T.HIGH == 255) return "Char";
      return SUBRANGETEXT(W, U, T);
    case Model::TK_ENUMERATION: {
      const UNITMODEL* bu = nullptr;
      const TYPEDESC* base = ENUMBASE(W, U, T, &bu);
      if (base == &T) {
        std::vector<const ENTRY*> members = ENUMMEMBERS(U, T);
        if (members.size() != static_cast<std::size_t>(T.HIGH) + 1 || T.LOW != 0)
          return "Byte { enumeration " + std::to_string(T.LOW) + ".." + std::to_string(T.HIGH) +
                 " whose names were not found }";
        std::string s = "(";
        for (std::size_t i = 0; i < members.size(); ++i) s += (i == 0 ? "" : ", ") + NAMETEXT(W, members[i]->NAME);
        return s + ")";
      }
      return SUBRANGETEXT(W, U, T);
    }
    default: return "Pointer { type code " + std::to_string(T.CODE) + " has no Pascal form }";
  }
}

std::string TYPEREF(WRITER& W, const UNITMODEL& FROM, const LINK& L, int INDENT, bool ORDINAL, int DEPTH) {
  if (Model::ISNIL(L)) return "Pointer { no type }";
  TARGET t = TARGETOF(W, FROM, L);
  if (t.UNIT == nullptr) return PLACEHOLDER(t, ORDINAL);
  std::string name = TYPENAME(W, t);
  if (!name.empty()) return name;
  const TYPEDESC* d = DESCOF(W, t);
  if (d == nullptr) return "{ type at $" + HEX(t.AT, 4) + " in unit " + COMMENTSAFE(t.UNITNAME) + " not read } Pointer";
  return TYPEBODY(W, *t.UNIT, *d, INDENT, DEPTH);
}

// ---- values ----------------------------------------------------------------

// The N-byte integer at AT of B; of a wider one (a damaged type's size),
// its low eight bytes.
int64_t LITTLEENDIAN(const std::vector<uint8_t>& B, std::size_t AT, std::size_t N, bool SIGNED) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < N && i < 8 && AT + i < B.size(); ++i) v |= static_cast<uint64_t>(B[AT + i]) << (8 * i);
  if (SIGNED && N > 0 && N < 8 && (v >> (8 * N - 1)) != 0) v |= ~uint64_t{0} << (8 * N);
  return static_cast<int64_t>(v);
}

std::string REALTEXT(long double V, int DIGITS) {
  if (!std::isfinite(V)) return "0.0 { not a finite number }";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*Lg", DIGITS, V);
  std::string s = buf;
  std::size_t e = s.find_first_of("eE");
  if (s.find('.') == std::string::npos) s.insert(e == std::string::npos ? s.size() : e, ".0");
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

// A floating-point value of N bytes (6 Real, 4 Single, 8 Double, 10 Extended, 8 Comp).
std::string FLOATTEXT(const std::vector<uint8_t>& B, std::size_t AT, Model::TYPEKIND KIND, Model::FLOATKIND FLOAT) {
  auto byte = [&](std::size_t i) -> uint64_t { return AT + i < B.size() ? B[AT + i] : 0; };
  if (KIND == Model::TK_REAL) {
    uint64_t e = byte(0);
    if (e == 0) return "0.0";
    uint64_t m = 0;
    for (int i = 1; i <= 5; ++i) m |= byte(static_cast<std::size_t>(i)) << (8 * (i - 1));
    bool neg = (m >> 39) & 1;
    m &= (uint64_t{1} << 39) - 1;
    long double v = std::ldexp(1.0L + static_cast<long double>(m) / static_cast<long double>(uint64_t{1} << 39),
                               static_cast<int>(e) - 129);
    return REALTEXT(neg ? -v : v, 12);
  }
  uint64_t raw = 0;
  for (int i = 0; i < 8; ++i) raw |= byte(static_cast<std::size_t>(i)) << (8 * i);
  switch (FLOAT) {
    case Model::FK_SINGLE: return REALTEXT(std::bit_cast<float>(static_cast<uint32_t>(raw)), 9);
    case Model::FK_DOUBLE: return REALTEXT(std::bit_cast<double>(raw), 17);
    case Model::FK_COMP: return REALTEXT(static_cast<long double>(static_cast<int64_t>(raw)), 19);
    case Model::FK_EXTENDED: {
      uint64_t se = byte(8) | (byte(9) << 8);
      int exp = static_cast<int>(se & 0x7FFF);
      if (exp == 0 && raw == 0) return "0.0";
      long double v = std::ldexp(static_cast<long double>(raw), exp - 16383 - 63);
      return REALTEXT((se & 0x8000) != 0 ? -v : v, 19);
    }
    default: return "0.0 { unknown floating-point kind }";
  }
}

std::string STRINGTEXT(const std::vector<uint8_t>& B, std::size_t AT, std::size_t LEN) {
  std::string s;
  bool quoted = false;
  for (std::size_t i = 0; i < LEN && AT + i < B.size(); ++i) {
    uint8_t c = B[AT + i];
    if (c >= 32 && c < 127) {
      if (!quoted) s += '\'';
      quoted = true;
      s += static_cast<char>(c);
      if (c == '\'') s += '\'';
    } else {
      if (quoted) s += '\'';
      quoted = false;
      s += '#';
      s += std::to_string(c);
    }
  }
  if (quoted) s += '\'';
  return s.empty() ? std::string("''") : s;
}

std::string SETTEXT(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, const std::vector<uint8_t>& B, std::size_t AT) {
  TARGET bt = TARGETOF(W, U, T.BASE);
  const TYPEDESC* base = DESCOF(W, bt);
  int64_t first = T.SIZE >= 32 || base == nullptr ? 0 : (base->LOW / 8) * 8;
  std::string s = "[";
  bool any = false;
  uint32_t bits = static_cast<uint32_t>(T.SIZE) * 8;
  for (uint32_t i = 0; i < bits;) {
    auto has = [&](uint32_t k) { return AT + k / 8 < B.size() && (B[AT + k / 8] >> (k % 8) & 1) != 0; };
    if (!has(i)) {
      ++i;
      continue;
    }
    uint32_t j = i;
    while (j + 1 < bits && has(j + 1)) ++j;
    auto elem = [&](uint32_t k) {
      return base == nullptr ? std::to_string(first + k) : ORDINALTEXT(W, *bt.UNIT, *base, first + k);
    };
    s += (any ? ", " : "") + elem(i) + (j > i ? ".." + elem(j) : std::string());
    any = true;
    i = j + 1;
  }
  return s + "]";
}

// The value of an untyped constant.
std::string CONSTTEXT(WRITER& W, const ENTRY& E) {
  TARGET t = TARGETOF(W, W.M, E.TYPE);
  const TYPEDESC* d = DESCOF(W, t);
  const std::vector<uint8_t>& v = E.VALUE;
  if (d == nullptr) {
    // Without the type, an ordinal is the likeliest reading of four bytes.
    return std::to_string(LITTLEENDIAN(v, 0, 4, true)) + " { type in unit " + COMMENTSAFE(t.UNITNAME) + " not read }";
  }
  switch (d->KIND) {
    case Model::TK_INTEGER:
    case Model::TK_BOOLEAN:
    case Model::TK_CHAR:
    case Model::TK_ENUMERATION: return ORDINALTEXT(W, *t.UNIT, *d, LITTLEENDIAN(v, 0, 4, true));
    case Model::TK_REAL:
    case Model::TK_FLOAT: return FLOATTEXT(v, 0, d->KIND, d->FLOAT);
    case Model::TK_STRING: return v.empty() ? std::string("''") : STRINGTEXT(v, 1, v[0]);
    case Model::TK_SET: return SETTEXT(W, *t.UNIT, *d, v, 0);
    case Model::TK_POINTER:
    case Model::TK_UNTYPED:
      if (LITTLEENDIAN(v, 0, 4, false) == 0) return "nil";
      return "nil { stored as $" + HEX(static_cast<uint32_t>(LITTLEENDIAN(v, 0, 4, false)), 8) + " }";
    default: return "0 { a constant of type code " + std::to_string(d->CODE) + " has no Pascal form }";
  }
}

std::string TYPEDVALUE(WRITER& W, const UNITMODEL& U, const LINK& L, const std::vector<uint8_t>& B, std::size_t AT,
                       int DEPTH);

std::string RECORDVALUE(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, const std::vector<uint8_t>& B, std::size_t AT,
                        int DEPTH) {
  std::string s = "(";
  bool any = false;
  uint32_t end = 0;
  for (const ENTRY* f : Model::MEMBERSOF(U, T)) {
    if (f->KIND != Model::EK_VARIABLE) continue;
    if (any && f->OFFSET < end) break;  // the first variant only
    uint32_t size = SIZEOFLINK(W, U, f->TYPE);
    end = std::max<uint32_t>(end, f->OFFSET + size);
    s += (any ? "; " : "") + NAMETEXT(W, f->NAME) + ": " + TYPEDVALUE(W, U, f->TYPE, B, AT + f->OFFSET, DEPTH + 1);
    any = true;
  }
  return s + ")";
}

std::string TYPEDVALUE(WRITER& W, const UNITMODEL& U, const LINK& L, const std::vector<uint8_t>& B, std::size_t AT,
                       int DEPTH) {
  TARGET t = TARGETOF(W, U, L);
  const TYPEDESC* d = DESCOF(W, t);
  // The type of such a value is written as Pointer.
  if (d == nullptr || DEPTH > MAXDEPTH) return "nil { value of a type that was not read }";
  if (++W.WORK > MAXWORK) return "0 { more values than are written }";
  const UNITMODEL& tu = *t.UNIT;
  switch (d->KIND) {
    case Model::TK_INTEGER:
    case Model::TK_BOOLEAN:
    case Model::TK_CHAR:
    case Model::TK_ENUMERATION: return ORDINALTEXT(W, tu, *d, LITTLEENDIAN(B, AT, d->SIZE, d->LOW < 0));
    case Model::TK_REAL:
    case Model::TK_FLOAT: return FLOATTEXT(B, AT, d->KIND, d->FLOAT);
    case Model::TK_STRING: {
      std::size_t len = AT < B.size() ? B[AT] : 0;
      if (d->SIZE > 0 && len > static_cast<std::size_t>(d->SIZE - 1)) len = d->SIZE - 1;
      return STRINGTEXT(B, AT + 1, len);
    }
    case Model::TK_SET: return SETTEXT(W, tu, *d, B, AT);
    case Model::TK_ARRAY: {
      uint32_t esize = SIZEOFLINK(W, tu, d->BASE);
      uint32_t count = esize == 0 ? 0 : d->SIZE / esize;
      // An array of characters is written as the string of them.
      const TYPEDESC* e = DESCOF(W, TARGETOF(W, tu, d->BASE));
      if (e != nullptr && e->KIND == Model::TK_CHAR && esize == 1 && count > 0 && AT + count <= B.size())
        return STRINGTEXT(B, AT, count);
      std::string s = "(";
      for (uint32_t i = 0; i < count; ++i)
        s += (i == 0 ? "" : ", ") + TYPEDVALUE(W, tu, d->BASE, B, AT + static_cast<std::size_t>(i) * esize, DEPTH + 1);
      return s + ")";
    }
    case Model::TK_RECORD:
    case Model::TK_OBJECT: return RECORDVALUE(W, tu, *d, B, AT, DEPTH);
    case Model::TK_POINTER:
    case Model::TK_PROCEDURE:
    case Model::TK_UNTYPED: {
      int64_t p = LITTLEENDIAN(B, AT, 4, false);
      if (p == 0) return "nil";
      return "nil { an address, $" + HEX(static_cast<uint32_t>(p), 8) + " before relocation }";
    }
    default: return "0 { no Pascal form for a typed constant of type code " + std::to_string(d->CODE) + " }";
  }
}

// Breaks long lines after ", " or "; " to keep them near LINEWIDTH; a
// continued line is indented INDENT more than the line it continues.
std::string WRAP(const std::string& LINE, int INDENT) {
  if (LINE.size() <= LINEWIDTH) return LINE;
  std::string out;
  std::size_t col = 0, depth = 0, lead = 0;
  bool quoted = false, comment = false, leading = true;
  for (std::size_t i = 0; i < LINE.size(); ++i) {
    char c = LINE[i];
    out += c;
    ++col;
    if (c == '\n') {
      col = 0;
      lead = 0;
      leading = true;
      continue;
    }
    if (leading && c == ' ') ++lead;
    if (c != ' ' && c != '\r') leading = false;
    if (c == '\'' && !comment) quoted = !quoted;
    if (!quoted && c == '{') comment = true;
    if (!quoted && c == '}') comment = false;
    if (quoted || comment) continue;
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if ((c == ',' || c == ';') && i + 1 < LINE.size() && LINE[i + 1] == ' ' && col > LINEWIDTH - 16) {
      out += EOL + SPACES(static_cast<int>(lead) + INDENT);
      col = lead + static_cast<std::size_t>(INDENT);
      ++i;
    }
  }
  return out;
}

// ---- the unit text -----------------------------------------------------------

std::string DOSSTAMP(uint16_t DATE, uint16_t TIME) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (DATE >> 9), (DATE >> 5) & 15u, DATE & 31u,
                TIME >> 11, (TIME >> 5) & 63u, (TIME & 31u) * 2);
  return buf;
}

enum SECTION { SEC_NONE, SEC_CONST, SEC_TYPE, SEC_VAR };

bool ISENUMMEMBER(WRITER& W, const ENTRY& E) {
  if (E.KIND != Model::EK_CONSTANT || E.TYPE.UNIT != W.M.SELF) return false;
  const TYPEDESC* d = Model::LINKEDTYPE(W.M, E.TYPE);
  if (d == nullptr || d->KIND != Model::TK_ENUMERATION) return false;
  for (const ENTRY* m : ENUMMEMBERS(W.M, *d))
    if (m == &E) return true;
  return false;
}

struct BODY {
  std::string IFACE;  // declarations
  std::string IMPL;   // bodies
};

// The variable or typed constant of M that an inline item addresses.
const ENTRY* INLINETARGET(const UNITMODEL& M, const Model::INLINEITEM& IT) {
  if (IT.UNIT != M.SELF) return nullptr;
  Model::VARKIND want = IT.KIND == Model::IK_VARADDRESS ? Model::VK_GLOBAL : Model::VK_TYPEDCONST;
  for (const auto& [at, e] : M.ENTRIES)
    if (e.KIND == Model::EK_VARIABLE && e.VAR == want && e.OWNER == IT.MAPREC && e.OFFSET == IT.VALUE) return &e;
  return nullptr;
}

void ROUTINEDECL(WRITER& W, const ENTRY& E, BODY& B) {
  std::string head = HEADING(W, W.M, E, "");
  if (E.FLAGS.INLINE) {
    std::string code;
    for (const Model::INLINEITEM& it : E.INLINEITEMS) {
      if (!code.empty()) code += "/";
      switch (it.KIND) {
        case Model::IK_BYTE: code += "$" + HEX(it.VALUE, 2); break;
        case Model::IK_WORD: code += ">$" + HEX(it.VALUE, 4); break;
        case Model::IK_VARADDRESS:
        case Model::IK_CONSTADDRESS: {
          const ENTRY* v = INLINETARGET(W.M, it);
          code += v != nullptr ? NAMETEXT(W, v->NAME) : ">$0000 { address of a variable of another unit }";
          break;
        }
        default: code += "$" + HEX(it.VALUE, 2) + " { an item of unknown kind }"; break;
      }
    }
    B.IFACE += std::string("{$IFNDEF FPC}") + EOL + WRAP(head + "; inline(" + code + ");", 4) + EOL + "{$ELSE}" + EOL +
               WRAP(head + ";", 4) + EOL + "{$ENDIF}" + EOL;
    B.IMPL += std::string("{$IFDEF FPC}") + EOL + WRAP(head + ";", 4) + EOL + "begin" + EOL + "end;" + EOL +
              "{$ENDIF}" + EOL + EOL;
    return;
  }
  std::string note;
  if (E.FLAGS.EXTERNAL) note = " { external }";
  B.IFACE += WRAP(head + ";" + note, 4) + EOL;
  std::string impl = WRAP(head + ";", 4) + EOL;
  if (E.FLAGS.INTERRUPT) impl += std::string("{$IFNDEF FPC} interrupt; {$ENDIF}") + EOL;
  B.IMPL += impl + "begin" + EOL + "end;" + EOL + EOL;
}

void METHODBODIES(WRITER& W, const ENTRY& Q, const TYPEDESC& T, BODY& B) {
  for (const ENTRY* m : Model::MEMBERSOF(W.M, T)) {
    if (m->KIND != Model::EK_ROUTINE) continue;
    B.IMPL += WRAP(HEADING(W, W.M, *m, NAMETEXT(W, Q.NAME) + ".") + ";", 4) + EOL + "begin" + EOL + "end;" + EOL + EOL;
  }
}

std::string BUILTINNOTE(const ENTRY& E) {
  switch (E.KIND) {
    case Model::EK_BUILTINPROC: return "built-in procedure";
    case Model::EK_BUILTINFUNC: return "built-in function";
    case Model::EK_BUILTINNEW: return "built-in procedure New";
    case Model::EK_PORTARRAY: return E.PORTWIDTH == 1 ? "port array of Word" : "port array of Byte";
    case Model::EK_LABEL: return "label";
    default: return "entry of kind " + std::to_string(E.FORM) + " with no Pascal form";
  }
}

}  // namespace

std::string INTERFACETEXT(const UNITMODEL& M, Model::RESOLVER& R, const INTERFACESOURCE& S) {
  WRITER w{M, R, {}, {}, S, {}, {}, 0, {}};
  for (uint32_t u : M.UNITLIST) {
    const ENTRY* e = Model::FINDENTRY(M, u);
    if (e == nullptr || u == M.OWNENTRY || e->INTERFACEUSES != 1 || UPPER(e->NAME) == "SYSTEM") continue;
    w.USES.push_back(NAMETEXT(w, e->NAME));
  }
  BODY body;
  SECTION sec = SEC_NONE;
  auto open = [&](SECTION s, const char* word) {
    if (sec == s) return;
    body.IFACE += std::string(EOL) + word + EOL;
    sec = s;
  };
  for (uint32_t at : M.INTERFACE) {
    const ENTRY* e = Model::FINDENTRY(M, at);
    if (e == nullptr || e->KIND == Model::EK_UNIT) continue;
    const std::string name = NAMETEXT(w, e->NAME);
    switch (e->KIND) {
      case Model::EK_CONSTANT: {
        if (ISENUMMEMBER(w, *e)) break;
        std::string value = CONSTTEXT(w, *e);
        if (UPPER(value) == UPPER(name)) {
          body.IFACE += "  { " + name + ": built-in constant }" + EOL;
          break;
        }
        open(SEC_CONST, "const");
        body.IFACE += WRAP("  " + name + " = " + value + ";", 2) + EOL;
        break;
      }
      case Model::EK_TYPE: {
        const TYPEDESC* d = Model::LINKEDTYPE(M, e->TYPE);
        std::string denoter;
        if (d != nullptr && Model::TYPENAMEOF(M, d->AT) == e) {
          denoter = TYPEBODY(w, M, *d, 2, 1);
          std::string lower = UPPER(denoter);
          if (lower == UPPER(name)) {
            body.IFACE += "  { " + name + ": built-in type, " + std::to_string(d->SIZE) + " bytes }" + EOL;
            break;
          }
          if (d->KIND == Model::TK_OBJECT) METHODBODIES(w, *e, *d, body);
        } else {
          denoter = TYPEREF(w, M, e->TYPE, 2, false, 1);
        }
        open(SEC_TYPE, "type");
        body.IFACE += WRAP("  " + name + " = " + denoter + ";", 2) + EOL;
        break;
      }
      case Model::EK_VARIABLE:
        if (e->VAR == Model::VK_TYPEDCONST) {
          open(SEC_CONST, "const");
          std::string value = "0 { the data block was not found }";
          uint32_t block = e->OWNER / 8u;
          if (block < M.CONSTBLOCKS.size()) {
            std::size_t from = M.CONSTBLOCKS[block].AT - M.CONSTDATAAT + e->OFFSET;
            value = TYPEDVALUE(w, M, e->TYPE, M.CONSTDATA, from, 1);
          }
          body.IFACE +=
              WRAP("  " + name + ": " + TYPEREF(w, M, e->TYPE, 2, false, 1) + " = " + value + ";", 2) + EOL;
        } else if (e->VAR == Model::VK_GLOBAL || e->VAR == Model::VK_ABSOLUTE || e->VAR == Model::VK_ABSOLUTEVAR) {
          open(SEC_VAR, "var");
          std::string at;
          if (e->VAR == Model::VK_ABSOLUTE) {
            // Free Pascal here has no segmented addresses.
            at = " {$IFNDEF FPC}absolute $" + HEX(e->OWNER, 4) + ":$" + HEX(e->OFFSET, 4) + "{$ENDIF}";
          } else if (e->VAR == Model::VK_ABSOLUTEVAR) {
            const ENTRY* over = Model::OVERLAIDVARIABLE(M, *e);
            at = over != nullptr ? " absolute " + NAMETEXT(w, over->NAME)
                                 : " { absolute over the variable whose entry's stub is at $" + HEX(e->OFFSET, 4) +
                                       " in another unit }";
          }
          body.IFACE += WRAP("  " + name + ": " + TYPEREF(w, M, e->TYPE, 2, false, 1) + at + ";", 2) + EOL;
        } else {
          body.IFACE += "  { " + name + ": variable of kind " + std::to_string(e->VARCODE) + ", offset $" +
                        HEX(e->OFFSET, 4) + ", which has no Pascal form here }" + EOL;
        }
        break;
      case Model::EK_MEMARRAY:
        body.IFACE +=
            "  { " + name + ": built-in memory array of " + TYPEREF(w, M, e->TYPE, 0, false, 1) + " }" + EOL;
        break;
      case Model::EK_ROUTINE:
        if (sec != SEC_NONE) body.IFACE += EOL;
        sec = SEC_NONE;
        ROUTINEDECL(w, *e, body);
        break;
      default: body.IFACE += "  { " + name + ": " + BUILTINNOTE(*e) + " }" + EOL; break;
    }
  }

  const std::string unitname = NAMETEXT(w, M.NAME);
  std::string out = "{ Interface of unit " + unitname + ", written by tpulens from its compiled form." + EOL;
  out += "  File:       " + COMMENTSAFE(S.FILE) + EOL;
  out += "  Format:     \"" + COMMENTSAFE(M.SIGNATURE) + "\" (" + M.VERSION + "), " + std::to_string(M.FILESIZE) +
         " bytes" + EOL;
  for (const Model::SOURCEFILE& f : M.SOURCES) {
    if (f.OBJECTFILE) {
      out += "  Linked:     " + COMMENTSAFE(f.NAME) + EOL;
    } else {
      out += "  Built from: " + COMMENTSAFE(f.NAME) + "  " + DOSSTAMP(f.DATE, f.TIME) + EOL;
    }
  }
  bool anyexternal = false;
  for (uint32_t at : M.INTERFACE)
    if (const ENTRY* e = Model::FINDENTRY(M, at))
      anyexternal = anyexternal || (e->KIND == Model::EK_ROUTINE && e->FLAGS.EXTERNAL);
  if (anyexternal)
    out += std::string("  External:   the code of the routines marked external came from the linked") + EOL +
           "              object files; their bodies below are empty." + EOL;
  for (const auto& [unit, why] : w.MISSING)
    out += "  Not read:   unit " + COMMENTSAFE(unit) + " (" + COMMENTSAFE(why) + "): its types are placeholders" + EOL;
  for (const std::string& f : M.FAULTS) out += "  Damaged:    " + COMMENTSAFE(f) + EOL;
  if (w.CODEDNAMES)
    out += std::string("  Names:      bytes that no Pascal name holds (control codes and others) are") + EOL +
           "              written as character codes (#27), so the text does not compile." + EOL;
  out += std::string("}") + EOL + EOL;
  out += "unit " + unitname + ";" + EOL + EOL + "interface" + EOL;
  if (!w.USES.empty()) {
    std::string uses = "uses ";
    for (std::size_t i = 0; i < w.USES.size(); ++i) uses += (i == 0 ? "" : ", ") + w.USES[i];
    out += EOL + WRAP(uses + ";", 4) + EOL;
  }
  out += body.IFACE;
  out += std::string(EOL) + "implementation" + EOL + EOL + body.IMPL + "end." + EOL;
  return out;
}

namespace {

// TEXT on one line: each line end and the indentation after it become one blank.
std::string ONELINE(const std::string& TEXT) {
  std::string t;
  t.reserve(TEXT.size());
  for (std::size_t i = 0; i < TEXT.size(); ++i) {
    if (TEXT[i] != '\r' && TEXT[i] != '\n') {
      t.push_back(TEXT[i]);
      continue;
    }
    while (i + 1 < TEXT.size() && (TEXT[i + 1] == '\r' || TEXT[i + 1] == '\n' || TEXT[i + 1] == ' ')) ++i;
    t.push_back(' ');
  }
  return t;
}

}  // namespace

std::map<uint32_t, DECLARATIONTEXT> DECLARATIONTEXTS(const UNITMODEL& M, Model::RESOLVER& R, const INTERFACESOURCE& S) {
  WRITER w{M, R, {}, {}, S, {}, {}, 0, {}};
  std::map<uint32_t, DECLARATIONTEXT> out;
  for (const auto& [at, e] : M.ENTRIES) {
    DECLARATIONTEXT d;
    switch (e.KIND) {
      case Model::EK_CONSTANT:
        d.VALUE = ONELINE(CONSTTEXT(w, e));
        d.TYPE = ONELINE(TYPEREF(w, M, e.TYPE, 0, false, 1));
        break;
      case Model::EK_TYPE: {
        const TYPEDESC* t = DESCOF(w, TARGETOF(w, M, e.TYPE));
        if (t != nullptr) d.TYPEKIND = t->KIND;
        // A type that another name gave first is written as that name.
        const TYPEDESC* own = Model::LINKEDTYPE(M, e.TYPE);
        if (own == nullptr || Model::TYPENAMEOF(M, own->AT) != &e) d.TYPE = ONELINE(TYPEREF(w, M, e.TYPE, 0, false, 1));
        break;
      }
      case Model::EK_VARIABLE:
        if (e.VAR == Model::VK_TYPEDCONST) {
          d.VALUE = "0 { the data block was not found }";
          uint32_t block = e.OWNER / 8u;
          if (block < M.CONSTBLOCKS.size()) {
            std::size_t from = M.CONSTBLOCKS[block].AT - M.CONSTDATAAT + e.OFFSET;
            d.VALUE = ONELINE(TYPEDVALUE(w, M, e.TYPE, M.CONSTDATA, from, 1));
          }
        } else if (e.VAR != Model::VK_GLOBAL && e.VAR != Model::VK_ABSOLUTE && e.VAR != Model::VK_ABSOLUTEVAR) {
          continue;
        }
        d.TYPE = ONELINE(TYPEREF(w, M, e.TYPE, 0, false, 1));
        break;
      default: continue;
    }
    out.emplace(at, std::move(d));
  }
  return out;
}

}  // namespace Documenter
