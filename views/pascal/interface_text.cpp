#include "views/pascal/interface_text.h"

#include "model/library_names.h"
#include "model/reloc_target.h"
#include "model/system_types.h"
#include "platform/fatal.h"
#include "unitimage/dict_format.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string_view>
#include <tuple>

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
  // The unit each unit's link leads to (null: not read) and the name the
  // link gives it, looked up once.
  std::map<std::pair<const UNITMODEL*, uint32_t>, std::pair<const UNITMODEL*, std::string>> LINKEDUNITS;
  const INTERFACESOURCE& S;
  std::map<std::string, std::string> MISSING;  // unit -> why it could not be read
  std::map<std::string, uint16_t> STANDINS;    // System units not read whose standard types are named (check value)
  std::vector<std::string> USES;               // the interface's uses, in order
  std::vector<std::string> UNUSED;             // used units not found, with the reason
  // Type structures and values written so far: a damaged unit whose types
  // share or nest their parts without end is written up to a bound.
  std::size_t WORK = 0;
  // Descriptors read on demand.
  Model::LATETYPES LATE;
  // Some name held a byte that NAMETEXT wrote as a character code.
  bool CODEDNAMES = false;
  // The text of each type structure, made once for each place in the
  // nesting it is written at (unit, descriptor, indentation, depth), and
  // the parameter names of each routine, looked up once.
  std::map<std::tuple<const UNITMODEL*, uint32_t, int, int>, std::string> BODIES;
  std::map<std::pair<const UNITMODEL*, uint32_t>, std::vector<std::string>> PARAMS;
  INTERFACEWORK* COUNT = nullptr;
  // The letters that parameters whose names the unit does not keep are
  // given (those no name of the unit has), and whether any was.
  std::string LETTERS;
  bool LETTERSKNOWN = false;  // LETTERS worked out (it may be empty: every letter a name)
  bool INVENTED = false;
  // The relocation entries of the typed constants, and the units they
  // lead to, read when first asked for.
  bool RELOCSREAD = false;
  std::map<uint32_t, Model::RELOCATION> CONSTRELOCS;
  std::map<std::string, std::shared_ptr<const UNITMODEL>> RELOCUNITS;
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

// The bound of the work of one text: type bodies written, values written
// (a real unit's largest table of typed constants has fewer than 120 000),
// and type text, counted by TEXTPERWORK characters (so at most 1 600 000
// characters of type structure: the largest real unit's whole interface
// text has 52 000).
constexpr std::size_t MAXWORK = 200000;
constexpr std::size_t TEXTPERWORK = 8;

TARGET TARGETOF(WRITER& W, const UNITMODEL& FROM, const LINK& L) {
  TARGET t;
  t.AT = L.AT;
  if (Model::ISNIL(L)) return t;
  if (L.UNIT == FROM.SELF) {
    t.UNIT = &FROM;
    t.UNITNAME = FROM.NAME;
    return t;
  }
  auto [known, fresh] = W.LINKEDUNITS.try_emplace(std::make_pair(&FROM, L.UNIT));
  if (fresh) {
    const ENTRY* u = Model::UNITOFID(FROM, L.UNIT);
    known->second.second = u == nullptr ? std::string("?") : u->NAME;
    Model::RESOLVED r = Model::RESOLVELINK(W.R, FROM, L, W.S.HOMEDIR, W.S.HOMELIBRARY);
    if (r.UNIT == nullptr) {
      W.MISSING.emplace(known->second.second, r.WHY);
      // System's standard types are known by their places in each build.
      if (u != nullptr && UPPER(u->NAME) == "SYSTEM") {
        auto standin = std::make_shared<const UNITMODEL>(Model::SYSTEMSTANDIN(FROM.SIGNATURE, u->SIG));
        if (!standin->NAME.empty()) {
          W.STANDINS.emplace(u->NAME, u->SIG);
          known->second.first =
              W.FOUND.emplace("standard types of System " + HEX(u->SIG, 4), std::move(standin)).first->second.get();
        }
      }
    } else {
      // The model held for that place (one read before, if any) is the one
      // used, so that what is used stays held.
      known->second.first = W.FOUND.emplace(r.WHERE, std::move(r.UNIT)).first->second.get();
    }
  }
  t.UNIT = known->second.first;
  t.UNITNAME = known->second.second;
  return t;
}

const TYPEDESC* DESCOF(WRITER& W, const TARGET& T) {
  return T.UNIT == nullptr ? nullptr : Model::TYPEAT(*T.UNIT, T.AT, W.LATE);
}

// The name by which the main unit's text can denote the target type, or "".
// PLAIN: without its unit's name, as after '^' (where the compiler takes
// no qualified name).
std::string TYPENAME(WRITER& W, const TARGET& T, bool PLAIN = false) {
  if (T.UNIT == nullptr) return std::string();
  const ENTRY* q = Model::TYPENAMEOF(*T.UNIT, T.AT);
  if (q == nullptr) return std::string();
  if (T.UNIT == &W.M || UPPER(T.UNIT->NAME) == "SYSTEM") return NAMETEXT(W, q->NAME);
  std::string qualified = (PLAIN ? std::string() : NAMETEXT(W, T.UNIT->NAME) + ".") + NAMETEXT(W, q->NAME);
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

bool ISSYSTEM(const UNITMODEL& U) { return UPPER(U.NAME) == "SYSTEM"; }

// The standard type whose shape descriptor T has (bounds and size), or "".
std::string STANDARDNAME(const TYPEDESC& T) {
  switch (T.KIND) {
    case Model::TK_INTEGER:
      if (T.LOW == -128 && T.HIGH == 127 && T.SIZE == 1) return "ShortInt";
      if (T.LOW == 0 && T.HIGH == 255 && T.SIZE == 1) return "Byte";
      if (T.LOW == -32768 && T.HIGH == 32767 && T.SIZE == 2) return "Integer";
      if (T.LOW == 0 && T.HIGH == 65535 && T.SIZE == 2) return "Word";
      if (T.LOW == INT32_MIN && T.HIGH == INT32_MAX && T.SIZE == 4) return "LongInt";
      return std::string();
    case Model::TK_BOOLEAN: return T.LOW == 0 && T.HIGH == 1 && T.SIZE == 1 ? "Boolean" : "";
    case Model::TK_CHAR: return T.LOW == 0 && T.HIGH == 255 ? "Char" : "";
    case Model::TK_STRING: return T.SIZE == 256 ? "String" : "";
    default: return std::string();
  }
}

std::string PLACEHOLDER(const TARGET& T, bool ORDINAL) {
  return "{ type at $" + HEX(T.AT, 4) + " in unit " + COMMENTSAFE(T.UNITNAME) + ", which was not read } " +
         (ORDINAL ? "Byte" : "Pointer");
}

std::string TYPEREF(WRITER& W, const UNITMODEL& FROM, const LINK& L, int INDENT, bool ORDINAL, int DEPTH);
void TYPEREFTO(std::string& OUT, WRITER& W, const UNITMODEL& FROM, const LINK& L, int INDENT, bool ORDINAL, int DEPTH);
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

// The name written for the parameter at place I of a heading when the unit
// keeps no names: a single letter (the likeliest length; the compiler's
// check value counts the lengths of parameter names), one that no name of
// the unit has, so that it hides no type or field the heading names.
std::string INVENTEDNAME(WRITER& W, std::size_t I) {
  if (!W.LETTERSKNOWN) {
    W.LETTERSKNOWN = true;
    if (W.COUNT != nullptr) ++W.COUNT->LETTERSCANS;
    std::set<char> taken;
    for (const auto& [at, e] : W.M.ENTRIES)
      if (e.NAME.size() == 1) taken.insert(static_cast<char>(std::toupper(static_cast<unsigned char>(e.NAME[0]))));
    for (char c = 'A'; c <= 'Z'; ++c)
      if (taken.count(c) == 0) W.LETTERS.push_back(c);
  }
  W.INVENTED = true;
  if (I < W.LETTERS.size()) return std::string(1, W.LETTERS[I]);
  return "P" + std::to_string(I + 1);
}

// The type of a parameter or function result, where the compiler takes
// only a type's name: an unnamed ordinal or string of a unit's own whose
// shape is that of a standard type is written by the standard name (no
// other text would compile), anything else as TYPEREF writes it.
// Added to OUT.
void IDENTIFIERTYPETO(std::string& OUT, WRITER& W, const UNITMODEL& U, const LINK& L, int DEPTH) {
  TARGET t = TARGETOF(W, U, L);
  const TYPEDESC* d = DESCOF(W, t);
  if (d != nullptr && TYPENAME(W, t).empty()) {
    std::string name = STANDARDNAME(*d);
    if (!name.empty()) {
      OUT += name;
      return;
    }
  }
  TYPEREFTO(OUT, W, U, L, 0, false, DEPTH);
}

std::string IDENTIFIERTYPE(WRITER& W, const UNITMODEL& U, const LINK& L, int DEPTH) {
  std::string s;
  IDENTIFIERTYPETO(s, W, U, L, DEPTH);
  return s;
}

// DEPTH: how deep the type PT stands inside the type being written (0 for a
// routine's own heading), so that a procedural type whose parameters lead
// back to it ends like any other nesting.
std::string PARAMLIST(WRITER& W, const UNITMODEL& U, const TYPEDESC& PT, const std::vector<std::string>& NAMES,
                      int DEPTH) {
  if (PT.PARAMS.empty()) return std::string();
  std::string s = "(";
  std::size_t counted = 0;
  for (std::size_t i = 0; i < PT.PARAMS.size(); ++i) {
    const Model::PARAMETER& p = PT.PARAMS[i];
    // Each parameter and its text count against the bound (a damaged
    // list may hold thousands); past it no parameter is looked at: each
    // could lead on to as many again.
    W.WORK += 1 + (s.size() - counted) / TEXTPERWORK;
    counted = s.size();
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
      s += INVENTEDNAME(W, i);
    }
    if (p.OPENARRAY) {
      s += ": array of ";
      IDENTIFIERTYPETO(s, W, U, p.TYPE, DEPTH + 1);
      continue;
    }
    TARGET t = TARGETOF(W, U, p.TYPE);
    const TYPEDESC* d = DESCOF(W, t);
    bool untyped = Model::ISNIL(p.TYPE) || (d != nullptr && d->KIND == Model::TK_UNTYPED);
    if (untyped && (p.BYADDRESS || p.CONSTANT)) continue;
    s += ": ";
    IDENTIFIERTYPETO(s, W, U, p.TYPE, DEPTH + 1);
    if (!p.KNOWNMODE) s += " { passed by mode " + std::to_string(p.MODE) + " }";
  }
  s += ')';
  return s;
}

std::string RESULTTEXT(WRITER& W, const UNITMODEL& U, const TYPEDESC& PT, int DEPTH) {
  return Model::ISNIL(PT.RESULT) ? std::string() : ": " + IDENTIFIERTYPE(W, U, PT.RESULT, DEPTH + 1);
}

uint32_t SIZEOFLINK(WRITER& W, const UNITMODEL& U, const LINK& L) {
  const TYPEDESC* d = DESCOF(W, TARGETOF(W, U, L));
  return d == nullptr ? 0 : d->SIZE;
}

// The parameter names of routine E of U (Model::PARAMNAMES), looked up once.
const std::vector<std::string>& PARAMNAMESOF(WRITER& W, const UNITMODEL& U, const ENTRY& E) {
  auto [it, fresh] = W.PARAMS.try_emplace(std::make_pair(&U, E.AT));
  if (fresh) {
    it->second = Model::PARAMNAMES(U, E);
    if (W.COUNT != nullptr) ++W.COUNT->PARAMLOOKUPS;
    // The compiler maker's units keep no names: their documentation's.
    const TYPEDESC* pt = Model::FINDTYPE(U, E.PROCTYPE);
    if (it->second.empty() && pt != nullptr && !pt->PARAMS.empty()) {
      std::vector<std::string> known = Model::LIBRARYPARAMNAMES(U.NAME, U.SIG, E.NAME);
      if (known.size() == pt->PARAMS.size()) it->second = std::move(known);
    }
  }
  return it->second;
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
  if (pt != nullptr) s += PARAMLIST(W, U, *pt, PARAMNAMESOF(W, U, E), DEPTH) + RESULTTEXT(W, U, *pt, DEPTH);
  return s;
}

// True when the type L of unit FROM leads to has no name the text can use
// (its structure is written out).
bool UNNAMEDTYPE(WRITER& W, const UNITMODEL& FROM, const LINK& L) {
  TARGET t = TARGETOF(W, FROM, L);
  return t.UNIT != nullptr && TYPENAME(W, t).empty();
}

// Record or object members, fields grouped into variant parts where their
// offsets overlay each other.
std::string FIELDLINES(WRITER& W, const UNITMODEL& U, const std::vector<const ENTRY*>& FIELDS, int INDENT, int DEPTH) {
  std::string out;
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
  // The fields before END, those that share one unnamed type (declared
  // in one list) in one line.
  auto fixedlines = [&](std::size_t END) {
    for (std::size_t i = 0; i < END; ++i) {
      const ENTRY* f = FIELDS[i];
      std::string names = NAMETEXT(W, f->NAME);
      while (i + 1 < END && FIELDS[i + 1]->TYPE == f->TYPE && UNNAMEDTYPE(W, U, f->TYPE))
        names += ", " + NAMETEXT(W, FIELDS[++i]->NAME);
      out += SPACES(INDENT);
      out += names;
      out += ": ";
      TYPEREFTO(out, W, U, f->TYPE, INDENT, false, DEPTH + 1);
      out += ";";
      out += EOL;
    }
  };
  if (overlap == n) {
    fixedlines(n);
    return out;
  }
  uint32_t v = FIELDS[overlap]->OFFSET;
  std::size_t fixed = 0;
  while (fixed < overlap && FIELDS[fixed]->OFFSET < v) ++fixed;
  if (fixed == overlap) fixed = overlap - 1;  // the variant part starts with the overlapping field
  fixedlines(fixed);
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
      s += SPACES(INDENT + 2);
      s += HEADING(W, U, *m, "", DEPTH);
      s += ";";
      if (m->VMTOFFSET != 0) s += " virtual;";
      s += EOL;
    }
    i = j;
  }
  return s + SPACES(INDENT) + "end";
}

// The structure of type T of unit U, as a type denoter.
std::string TYPEBODYTEXT(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, int INDENT, int DEPTH);

// A type's structure as text, made once for each place in the nesting
// (the text of a type nested in itself differs by depth) and taken from
// there when the same type is written again. Every body written, and every
// TEXTPERWORK characters of text, count against the bound: shared parts of
// a damaged unit could otherwise multiply the text far beyond the calls.
// TYPEBODY's text, added to OUT.
void TYPEBODYTO(std::string& OUT, WRITER& W, const UNITMODEL& U, const TYPEDESC& T, int INDENT, int DEPTH) {
  if (DEPTH > MAXDEPTH) {
    OUT += "Pointer { nested too deeply to write }";
    return;
  }
  if (++W.WORK > MAXWORK) {
    OUT += "Pointer { more type structure than is written }";
    return;
  }
  auto key = std::make_tuple(&U, T.AT, INDENT, DEPTH);
  auto known = W.BODIES.find(key);
  if (known == W.BODIES.end()) {
    std::string text = TYPEBODYTEXT(W, U, T, INDENT, DEPTH);
    if (W.COUNT != nullptr) ++W.COUNT->TYPEBODIES;
    known = W.BODIES.emplace(key, std::move(text)).first;
  }
  W.WORK += known->second.size() / TEXTPERWORK;
  OUT += known->second;
}

std::string TYPEBODY(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, int INDENT, int DEPTH) {
  std::string s;
  TYPEBODYTO(s, W, U, T, INDENT, DEPTH);
  return s;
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
      std::string name = TYPENAME(W, b, true);
      if (!name.empty() && name[0] != '{') return "^" + name;
      // A type Free Pascal lacks: a pointer to it there is a Pointer.
      if (!name.empty() && b.UNIT != nullptr) {
        if (const ENTRY* q = Model::TYPENAMEOF(*b.UNIT, b.AT))
          return "{$IFNDEF FPC}^" + NAMETEXT(W, q->NAME) + "{$ELSE}Pointer{$ENDIF}";
      }
      if (b.UNIT == nullptr) return PLACEHOLDER(b, false);
      // An unnamed type whose text is one word (String) can follow the '^'.
      std::string body = d == nullptr ? std::string() : TYPEBODY(W, *b.UNIT, *d, INDENT, DEPTH + 1);
      if (!body.empty() && std::all_of(body.begin(), body.end(),
                                       [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }))
        return "^" + body;
      return "Pointer { to an unnamed type }";
    }
    case Model::TK_STRING:
      // System's String; a unit's own descriptor of 256 bytes is a
      // String[255] of its own, another type to the compiler. A string of
      // no size is the open string of $P+ parameters.
      if (T.SIZE == 0) return "OpenString";
      return T.SIZE == 256 && ISSYSTEM(U) ? std::string("String") : "String[" + std::to_string(T.SIZE - 1) + "]";
    case Model::TK_FLOAT:
      switch (T.FLOAT) {
        case Model::FK_SINGLE: return "Single";
        case Model::FK_DOUBLE: return "Double";
        case Model::FK_EXTENDED: return "Extended";
        case Model::FK_COMP: return "Comp";
        default: return "Extended { floating-point kind " + std::to_string(T.MODIFIER) + " }";
      }
    case Model::TK_REAL: return "Real";
    // An ordinal descriptor of a unit's own is a subrange of its own (to
    // the compiler 0..255 is another type than System's Byte): only
    // System's are written by their names.
    case Model::TK_INTEGER:
      if (ISSYSTEM(U) && !STANDARDNAME(T).empty()) return STANDARDNAME(T);
      // The compiler reads no integer literal below -2147483647.
      if (T.LOW == INT32_MIN) return "-2147483647-1.." + ORDINALTEXT(W, U, T, T.HIGH);
      return SUBRANGETEXT(W, U, T);
    case Model::TK_BOOLEAN:
      if (T.LOW == 0 && T.HIGH == 1 && ISSYSTEM(U)) return "Boolean";
      return SUBRANGETEXT(W, U, T);
    case Model::TK_CHAR:
      if (T.LOW == 0 && T.HIGH == 255 && ISSYSTEM(U)) return "Char";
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

// TYPEREF's text, added to OUT.
void TYPEREFTO(std::string& OUT, WRITER& W, const UNITMODEL& FROM, const LINK& L, int INDENT, bool ORDINAL, int DEPTH) {
  if (Model::ISNIL(L)) {
    OUT += "Pointer { no type }";
    return;
  }
  TARGET t = TARGETOF(W, FROM, L);
  if (t.UNIT == nullptr) {
    OUT += PLACEHOLDER(t, ORDINAL);
    return;
  }
  std::string name = TYPENAME(W, t);
  if (!name.empty()) {
    OUT += name;
    return;
  }
  const TYPEDESC* d = DESCOF(W, t);
  if (d == nullptr) {
    OUT += "{ type at $" + HEX(t.AT, 4) + " in unit " + COMMENTSAFE(t.UNITNAME) + " not read } Pointer";
    return;
  }
  TYPEBODYTO(OUT, W, *t.UNIT, *d, INDENT, DEPTH);
}

std::string TYPEREF(WRITER& W, const UNITMODEL& FROM, const LINK& L, int INDENT, bool ORDINAL, int DEPTH) {
  std::string s;
  TYPEREFTO(s, W, FROM, L, INDENT, ORDINAL, DEPTH);
  return s;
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

// The relocation entries of the typed-constant blocks, by the place in the
// file they patch (read the first time a typed constant asks).
const std::map<uint32_t, Model::RELOCATION>& CONSTRELOCATIONS(WRITER& W) {
  if (!W.RELOCSREAD) {
    W.RELOCSREAD = true;
    Model::STRUCTURE own;
    const Model::STRUCTURE* s = &W.M.STRUCTURES;
    if (!s->READ && W.M.IMAGE.BYT != nullptr) {
      Model::READSTRUCTURE(W.M.IMAGE, own);
      s = &own;
    }
    for (const Model::RELOCATION& r : s->RELOCATIONS)
      if (!r.CODE && r.KNOWN) W.CONSTRELOCS.emplace(r.SITE(), r);
  }
  return W.CONSTRELOCS;
}

// True when a relocation entry patches byte AT of the typed-constant data
// or the three after it.
bool RELOCATED(WRITER& W, std::size_t AT) {
  const std::map<uint32_t, Model::RELOCATION>& relocs = CONSTRELOCATIONS(W);
  uint32_t site = W.M.CONSTDATAAT + static_cast<uint32_t>(AT);
  auto it = relocs.lower_bound(site);
  return it != relocs.end() && it->first < site + 4;
}

// The address at AT of the typed-constant data as Pascal, when a
// relocation entry gives it a target that Pascal can name: a routine or
// method (@Unit.Name; a procedural constant without the @), a variable or
// typed constant (@Unit.Name), the literal of a PChar constant, the VMT of
// an object type (TypeOf(T)); "" otherwise.
std::string RELOCATEDTARGET(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, const std::vector<uint8_t>& B,
                            std::size_t AT);

// The same, "" where naming the target meets a link outside the file.
std::string RELOCATEDVALUE(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, const std::vector<uint8_t>& B,
                           std::size_t AT) {
  try {
    return RELOCATEDTARGET(W, U, T, B, AT);
  } catch (const Platform::POINTERVIOLATION&) {
    return std::string();
  }
}

std::string RELOCATEDTARGET(WRITER& W, const UNITMODEL& U, const TYPEDESC& T, const std::vector<uint8_t>& B,
                            std::size_t AT) {
  const std::map<uint32_t, Model::RELOCATION>& relocs = CONSTRELOCATIONS(W);
  auto it = relocs.find(W.M.CONSTDATAAT + static_cast<uint32_t>(AT));
  if (it == relocs.end()) return std::string();
  const Model::RELOCATION& r = it->second;
  uint8_t size = static_cast<uint8_t>((r.E.RLOFLG >> 4) & 3);  // 0, 1: an offset, 3: a far pointer
  if (size == 2) return std::string();
  uint8_t map = static_cast<uint8_t>(r.E.RLOFLG >> 6);
  std::string unit(Model::DONORNAMEAT(&W.M.IMAGE, r.DONOR));
  const UNITMODEL* target = &W.M;
  // The list names a unit by its file's name: a longer unit name is cut
  // to eight characters there.
  std::string own = UPPER(W.M.NAME);
  if (UPPER(unit) != own && !(unit.size() == 8 && own.rfind(UPPER(unit), 0) == 0)) {
    auto [known, fresh] = W.RELOCUNITS.try_emplace(UPPER(unit));
    if (fresh) known->second = Model::RESOLVELISTED(W.R, W.M, unit, W.S.HOMEDIR, W.S.HOMELIBRARY).UNIT;
    target = known->second.get();
    if (target == nullptr) return std::string();
  }
  Model::RELOCTARGET t = Model::NAMERELOCTARGET(target, unit, map, r.E.RLOWD1, r.E.RLOWD2);
  // A PChar literal lies in the constant's own block, right after it.
  if (size == 3 && map == Model::RM_CONST && target == &W.M && T.KIND == Model::TK_POINTER && (!t.FOUND || t.PLUS != 0)) {
    const TYPEDESC* base = DESCOF(W, TARGETOF(W, U, T.BASE));
    uint32_t block = r.E.RLOWD1 / 8u;
    if (base != nullptr && base->KIND == Model::TK_CHAR && block < W.M.CONSTBLOCKS.size() &&
        W.M.CONSTBLOCKS[block].VMTOF == 0) {
      std::size_t from = W.M.CONSTBLOCKS[block].AT - W.M.CONSTDATAAT + r.E.RLOWD2;
      std::size_t end = from;
      while (end < B.size() && end < from + 255 && B[end] != 0) ++end;
      if (end < B.size() && B[end] == 0) return STRINGTEXT(B, from, end - from);
    }
  }
  if (!t.FOUND || t.PLUS != 0 || t.NAME.empty()) return std::string();
  bool vmt = t.TEXT.rfind("VMT of ", 0) == 0;
  std::string item = vmt && t.NAME.size() > 4 ? t.NAME.substr(0, t.NAME.size() - 4) : t.NAME;  // "O VMT": O
  std::string name = (target == &W.M ? std::string() : NAMETEXT(W, target->NAME) + ".") + NAMETEXT(W, item);
  // (Free Pascal takes no Ofs in a typed constant.)
  if (size != 3)
    return vmt && T.KIND == Model::TK_INTEGER ? "{$IFNDEF FPC}Ofs(TypeOf(" + name + ")^){$ELSE}0{$ENDIF}" : std::string();
  if (T.KIND == Model::TK_INTEGER) return std::string();
  if (vmt) return "TypeOf(" + name + ")";
  if (map == Model::RM_PROC && T.KIND == Model::TK_PROCEDURE) return name;
  if (map == Model::RM_PROC || map == Model::RM_DATA || map == Model::RM_CONST) return "@" + name;
  return std::string();
}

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
    case Model::TK_ENUMERATION: {
      if (d->KIND == Model::TK_INTEGER && d->SIZE == 2) {
        std::string target = RELOCATEDVALUE(W, tu, *d, B, AT);
        if (!target.empty()) return target;
      }
      return ORDINALTEXT(W, tu, *d, LITTLEENDIAN(B, AT, d->SIZE, d->LOW < 0));
    }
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
      std::string target = RELOCATEDVALUE(W, tu, *d, B, AT);
      if (!target.empty()) return target;
      int64_t p = LITTLEENDIAN(B, AT, 4, false);
      if (p == 0) return "nil";
      // An address that nothing relocates is the address itself.
      if (d->KIND != Model::TK_PROCEDURE && !RELOCATED(W, AT))
        return "Ptr($" + HEX(static_cast<uint32_t>(p) >> 16, 4) + ", $" + HEX(static_cast<uint32_t>(p) & 0xFFFF, 4) + ")";
      return "nil { an address, $" + HEX(static_cast<uint32_t>(p), 8) + " before relocation }";
    }
    default: return "0 { no Pascal form for a typed constant of type code " + std::to_string(d->CODE) + " }";
  }
}

// Breaks long lines after ", " or "; " to keep them near LINEWIDTH; a
// continued line is indented INDENT more than the line it continues. The
// runs of characters that change nothing (all but a line's end, quotes,
// braces and the separators outside strings and comments) are copied
// whole.
std::string WRAP(const std::string& LINE, int INDENT) {
  if (LINE.size() <= LINEWIDTH) return LINE;
  std::string out;
  out.reserve(LINE.size() + LINE.size() / 8);
  std::size_t col = 0, lead = 0;
  bool quoted = false, comment = false, leading = true;
  const char* text = LINE.c_str();
  std::size_t i = 0;
  while (i < LINE.size()) {
    if (!leading) {
      // A NUL byte of the text stops strcspn as its end does: it is copied
      // on like any other character.
      const char* stops = quoted ? "'\n" : comment ? "}\n" : "'{,;\n";
      std::size_t next = i;
      for (;;) {
        next += std::strcspn(text + next, stops);
        if (next >= LINE.size() || text[next] != '\0') break;
        ++next;
      }
      if (next > LINE.size()) next = LINE.size();
      out.append(LINE, i, next - i);
      col += next - i;
      i = next;
      if (i == LINE.size()) break;
    }
    char c = LINE[i];
    out += c;
    ++col;
    if (c == '\n') {
      col = 0;
      lead = 0;
      leading = true;
      ++i;
      continue;
    }
    if (leading && c == ' ') ++lead;
    if (c != ' ' && c != '\r') leading = false;
    if (c == '\'' && !comment) quoted = !quoted;
    if (!quoted && c == '{') comment = true;
    if (!quoted && c == '}') comment = false;
    if (!quoted && !comment && (c == ',' || c == ';') && i + 1 < LINE.size() && LINE[i + 1] == ' ' &&
        col > LINEWIDTH - 16) {
      out += EOL + SPACES(static_cast<int>(lead) + INDENT);
      col = lead + static_cast<std::size_t>(INDENT);
      ++i;
    }
    ++i;
  }
  return out;
}

// The compiler reads at most this many characters of a line.
constexpr std::size_t MAXLINE = 127;

// A line of the text broken into lines of at most MAXLINE characters (a
// long inline list, string constant or heading): after a blank, ',', ';'
// or '/' outside strings and switches; a long string is closed, joined
// with '+' and opened again on the next line, as is a run of character
// codes. Continued lines are indented four more than the first.
std::string FITLINE(std::string_view LINE) {
  if (LINE.size() <= MAXLINE) return std::string(LINE);
  std::size_t lead = 0;
  while (lead < LINE.size() && LINE[lead] == ' ') ++lead;
  const std::string indent = SPACES(static_cast<int>(std::min<std::size_t>(lead + 4, 40)));
  std::string out, cur;
  out.reserve(LINE.size() + LINE.size() / 8);
  cur.reserve(MAXLINE + indent.size() + 2);
  bool quoted = false, comment = false, directive = false;
  // In cur: where a break may go (after that character), and how: in a
  // string, between character codes, or plainly.
  enum CUTKIND { CK_PLAIN, CK_QUOTED, CK_CODES };
  std::size_t cut = std::string::npos;
  CUTKIND kind = CK_PLAIN;
  for (std::size_t i = 0; i < LINE.size(); ++i) {
    char c = LINE[i];
    bool wasquoted = quoted;
    if (!comment && c == '\'') quoted = !quoted;
    if (!quoted && !wasquoted && c == '{') {
      comment = true;
      directive = i + 1 < LINE.size() && LINE[i + 1] == '$';
    }
    cur += c;
    if (!quoted && !wasquoted && c == '}') comment = directive = false;
    bool more = i + 1 < LINE.size();
    if (more && !directive) {
      char n = LINE[i + 1];
      if (quoted && c != '\'' && n != '\'') {
        cut = cur.size(), kind = CK_QUOTED;
      } else if (!quoted && !comment && n == '#' && (c == '\'' || std::isdigit(static_cast<unsigned char>(c)))) {
        cut = cur.size(), kind = CK_CODES;
      } else if (!quoted && (c == ' ' || ((c == ',' || c == ';' || c == '/') && !comment)) && n != ' ') {
        cut = cur.size(), kind = CK_PLAIN;
      } else if (comment && c != '{' && n != '}' && cut == std::string::npos) {
        cut = cur.size(), kind = CK_PLAIN;  // a comment without blanks: anywhere
      }
    }
    // Room for the "'+" a string's break adds.
    if (cur.size() + (quoted ? 2 : 1) > MAXLINE - 2 && cut != std::string::npos && more) {
      std::string head = cur.substr(0, cut), rest = cur.substr(cut);
      while (!head.empty() && head.back() == ' ') head.pop_back();
      if (kind == CK_QUOTED) {
        out += head + "'+" + EOL;
        cur = indent + "'" + rest;
      } else {
        out += head + (kind == CK_CODES ? "+" : "") + EOL;
        cur = indent + rest;
      }
      cut = std::string::npos;
    }
  }
  return out + cur;
}

// The text with every line fitted to MAXLINE characters.
std::string FITLINES(const std::string& TEXT) {
  std::string out;
  out.reserve(TEXT.size());
  std::size_t from = 0;
  while (from < TEXT.size()) {
    std::size_t eol = TEXT.find(EOL, from);
    std::size_t end = eol == std::string::npos ? TEXT.size() : eol;
    const std::string_view line(TEXT.data() + from, end - from);
    if (line.size() <= MAXLINE)
      out += line;
    else
      out += FITLINE(line);
    if (eol == std::string::npos) break;
    out += EOL;
    from = eol + 2;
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
  for (uint32_t at : Model::HOLDERSOF(M, want, IT.MAPREC)) {
    const ENTRY* e = Model::FINDENTRY(M, at);
    if (e != nullptr && e->OFFSET == IT.VALUE) return e;
  }
  return nullptr;
}

// The empty body of routine E: an asm block for an assembler routine
// (flagged so in the formats after TP 5.5), else begin end.
std::string EMPTYBODY(const WRITER& W, const ENTRY& E) {
  bool assembler = UnitImage::FORMATOF(&W.M.IMAGE).ID != UnitImage::FMT_TPU6 &&
                   (E.FLAGBYTE & UnitImage::TCOD_ASSEMBLER) != 0 && !E.FLAGS.INTERRUPT;
  if (assembler) return std::string("assembler;") + EOL + "asm" + EOL + "end;" + EOL + EOL;
  return std::string("begin") + EOL + "end;" + EOL + EOL;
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
    const std::string plain = WRAP(head + ";", 4);
    B.IFACE += std::string("{$IFNDEF FPC}") + EOL + WRAP(head + "; inline(" + code + ");", 4) + EOL + "{$ELSE}" + EOL +
               plain + EOL + "{$ENDIF}" + EOL;
    B.IMPL += std::string("{$IFDEF FPC}") + EOL + plain + EOL + "begin" + EOL + "end;" + EOL + "{$ENDIF}" + EOL + EOL;
    return;
  }
  std::string note;
  if (E.FLAGS.EXTERNAL) note = " { external }";
  // Turbo Pascal takes interrupt on the interface heading, not on the body
  // of a routine declared without it.
  if (E.FLAGS.INTERRUPT) note += " {$IFNDEF FPC}interrupt;{$ENDIF}";
  const std::string plain = WRAP(head + ";", 4);
  B.IFACE += (note.empty() ? plain : WRAP(head + ";" + note, 4)) + EOL;
  B.IMPL += plain + EOL + EMPTYBODY(W, E);
}

void METHODBODIES(WRITER& W, const ENTRY& Q, const TYPEDESC& T, BODY& B) {
  for (const ENTRY* m : Model::MEMBERSOF(W.M, T)) {
    if (m->KIND != Model::EK_ROUTINE) continue;
    B.IMPL += WRAP(HEADING(W, W.M, *m, NAMETEXT(W, Q.NAME) + ".") + ";", 4) + EOL + EMPTYBODY(W, *m);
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

// True when the offsets of the unit's variables or typed constants show
// that they were laid out under {$A-}: an item of more than one byte at an
// odd offset of its block. (With $A+, which the compiler takes unless told
// otherwise, each such item starts at an even offset. The switch holds for
// a whole unit.)
bool PACKEDDATA(WRITER& W) {
  for (uint32_t at : W.M.INTERFACE) {
    const ENTRY* e = Model::FINDENTRY(W.M, at);
    if (e != nullptr && e->KIND == Model::EK_VARIABLE &&
        (e->VAR == Model::VK_GLOBAL || e->VAR == Model::VK_TYPEDCONST) && (e->OFFSET & 1) != 0 &&
        SIZEOFLINK(W, W.M, e->TYPE) > 1)
      return true;
  }
  return false;
}

}  // namespace

std::string INTERFACETEXT(const UNITMODEL& M, Model::RESOLVER& R, const INTERFACESOURCE& S, INTERFACEWORK* WORK) {
  WRITER w{M, R, {}, {}, S, {}, {}, {}, {}, 0, {}, false, {}, {}, WORK, {}, false, false, false, {}, {}};
  for (uint32_t u : M.UNITLIST) {
    const ENTRY* e = Model::FINDENTRY(M, u);
    if (e == nullptr || u == M.OWNENTRY || e->INTERFACEUSES != 1 || UPPER(e->NAME) == "SYSTEM") continue;
    // A unit that is not found is left out of the clause, with the reason
    // in a comment: the text would not compile with its name there.
    Model::RESOLVED found = Model::RESOLVELISTED(R, M, e->NAME, S.HOMEDIR, S.HOMELIBRARY);
    if (found.UNIT == nullptr)
      w.UNUSED.push_back(NAMETEXT(w, e->NAME) + " (" + COMMENTSAFE(found.WHY) + ")");
    else
      w.USES.push_back(NAMETEXT(w, e->NAME));
  }
  BODY body;
  SECTION sec = SEC_NONE;
  auto open = [&](SECTION s, const char* word) {
    if (sec == s) return;
    body.IFACE += std::string(EOL) + word + EOL;
    sec = s;
  };
  // Each const or var keyword starts a new block of typed constants or
  // variables: a new block in the unit is a new keyword in the text.
  auto openblock = [&](SECTION s, const char* word, uint32_t BLOCK, uint32_t& LAST) {
    if (sec == s && LAST != BLOCK && LAST != UINT32_MAX) sec = SEC_NONE;
    LAST = BLOCK;
    open(s, word);
  };
  uint32_t lastconstblock = UINT32_MAX, lastvarblock = UINT32_MAX;
  for (std::size_t i = 0; i < M.INTERFACE.size(); ++i) {
    const ENTRY* e = Model::FINDENTRY(M, M.INTERFACE[i]);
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
          openblock(SEC_CONST, "const", e->OWNER, lastconstblock);
          std::string value = "0 { the data block was not found }";
          uint32_t block = e->OWNER / 8u;
          if (block < M.CONSTBLOCKS.size()) {
            std::size_t from = M.CONSTBLOCKS[block].AT - M.CONSTDATAAT + e->OFFSET;
            value = TYPEDVALUE(w, M, e->TYPE, M.CONSTDATA, from, 1);
          }
          body.IFACE +=
              WRAP("  " + name + ": " + TYPEREF(w, M, e->TYPE, 2, false, 1) + " = " + value + ";", 2) + EOL;
        } else if (e->VAR == Model::VK_GLOBAL || e->VAR == Model::VK_ABSOLUTE || e->VAR == Model::VK_ABSOLUTEVAR) {
          if (e->VAR == Model::VK_GLOBAL) {
            openblock(SEC_VAR, "var", e->OWNER, lastvarblock);
            } else {
            open(SEC_VAR, "var");
          }
          std::string at;
          std::string names = name;
          if (e->VAR == Model::VK_ABSOLUTE) {
            // Free Pascal here has no segmented addresses.
            at = " {$IFNDEF FPC}absolute $" + HEX(e->OWNER, 4) + ":$" + HEX(e->OFFSET, 4) + "{$ENDIF}";
          } else if (e->VAR == Model::VK_ABSOLUTEVAR) {
            const ENTRY* over = Model::OVERLAIDVARIABLE(M, *e);
            at = over != nullptr ? " absolute " + NAMETEXT(w, over->NAME)
                                 : " { absolute over the variable whose entry's stub is at $" + HEX(e->OFFSET, 4) +
                                       " in another unit }";
          } else {
            // Variables declared in one list share their type: when it
            // has no name, only one list gives it to them all.
            while (i + 1 < M.INTERFACE.size()) {
              const ENTRY* n = Model::FINDENTRY(M, M.INTERFACE[i + 1]);
              if (n == nullptr || n->KIND != Model::EK_VARIABLE || n->VAR != Model::VK_GLOBAL || n->OWNER != e->OWNER ||
                  !(n->TYPE == e->TYPE) || !UNNAMEDTYPE(w, M, e->TYPE))
                break;
              names += ", " + NAMETEXT(w, n->NAME);
              ++i;
            }
          }
          body.IFACE += WRAP("  " + names + ": " + TYPEREF(w, M, e->TYPE, 2, false, 1) + at + ";", 2) + EOL;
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
  for (const auto& [unit, why] : w.MISSING) {
    auto standin = w.STANDINS.find(unit);
    if (standin != w.STANDINS.end())
      out += "  Not read:   unit " + COMMENTSAFE(unit) + " (" + COMMENTSAFE(why) + "): its standard types are named as" +
             EOL + "              in the System of check value " + HEX(standin->second, 4) +
             ", its other types are placeholders" + EOL;
    else
      out += "  Not read:   unit " + COMMENTSAFE(unit) + " (" + COMMENTSAFE(why) + "): its types are placeholders" + EOL;
  }
  for (const std::string& f : M.FAULTS) out += "  Damaged:    " + COMMENTSAFE(f) + EOL;
  if (w.INVENTED)
    out += std::string("  Parameters: where the unit keeps no parameter names they are written A, B, C ...;") + EOL +
           "              the compiler counts the names' lengths, so such a text may get another" + EOL +
           "              check value than the unit's." + EOL;
  if (w.CODEDNAMES)
    out += std::string("  Names:      bytes that no Pascal name holds (control codes and others) are") + EOL +
           "              written as character codes (#27), so the text does not compile." + EOL;
  out += std::string("}") + EOL + EOL;
  // The switches the unit shows: its data's layout, and the flags the
  // compiler set in its header ($N+, $O+, $G+).
  std::string switches = PACKEDDATA(w) ? "A-" : "";
  const UnitImage::UNITFORMAT& format = UnitImage::FORMATOF(&M.IMAGE);
  // (A file cut short within its header shows none.)
  uint16_t flagsat = M.IMAGE.BYT == nullptr ? UnitImage::NOFIELD : UnitImage::FIELDAT(&M.IMAGE, UnitImage::HF_UOVRLY);
  uint16_t flags = flagsat == UnitImage::NOFIELD || flagsat + 2u > M.IMAGE.SIZ ? 0 : UnitImage::GETWORD(&M.IMAGE, flagsat);
  for (uint16_t i = 0; i < format.FLAGBITCOUNT; ++i)
    if ((flags & format.FLAGBITS[i].MASK) != 0 && format.FLAGBITS[i].NAME[0] == '$')
      switches += (switches.empty() ? "" : ",") + std::string(format.FLAGBITS[i].NAME + 1);
  if (!switches.empty()) out += "{$" + switches + "}" + EOL;
  out += "unit " + unitname + ";" + EOL + EOL + "interface" + EOL;
  if (!w.USES.empty() || !w.UNUSED.empty()) {
    std::string uses = w.USES.empty() ? "{ left out of the uses clause: " : "uses ";
    for (std::size_t i = 0; i < w.USES.size(); ++i) uses += (i == 0 ? "" : ", ") + w.USES[i];
    if (!w.UNUSED.empty()) {
      if (!w.USES.empty()) uses += " { left out: ";
      for (std::size_t i = 0; i < w.UNUSED.size(); ++i) uses += (i == 0 ? "" : ", ") + w.UNUSED[i];
      uses += " }";
    }
    out += EOL + WRAP(uses + (w.USES.empty() ? "" : ";"), 4) + EOL;
  }
  out += body.IFACE;
  out += std::string(EOL) + "implementation" + EOL + EOL + body.IMPL + "end." + EOL;
  return FITLINES(out);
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
  WRITER w{M, R, {}, {}, S, {}, {}, {}, {}, 0, {}, false, {}, {}, nullptr, {}, false, false, false, {}, {}};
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
