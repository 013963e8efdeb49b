// The unit as one JSON document. The dictionary's structures are found by
// the survey, the code segments and procedures by the cross-reference maps,
// meanings (kinds, names, decoded fields, types) come from the unit model;
// every record is read through the format's layouts. Each item that stands
// for bytes of the file carries "offset" and "size"; the bytes that no item
// covers end up as "padding" (paragraph alignment) or "unknown".
#include "views/json/unit_json.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "views/listing/dictionary_report.h"
#include "model/survey.h"
#include "model/reloc_target.h"
#include "model/unit_structure.h"
#include "model/resolver.h"
#include "model/unit_model.h"
#include "platform/fatal.h"
#include "views/json/json_text.h"
#include "views/pascal/interface_text.h"
#include "views/listing/report_common.h"
#include "unassembler/unassembler.h"
#include "unitimage/layout.h"
#include "model/xref_maps.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;

namespace {

using UnitImage::GETBYTE;
using UnitImage::GETWORD;
using UnitImage::NIL;
using Model::NOREF;
using UnitImage::PTR;

constexpr const char* ENTRYKINDNAMES[] = {"unknown",          "label",        "constant",   "type",
                                          "variable",         "routine",      "builtin_procedure",
                                          "builtin_function", "builtin_new",  "port_array", "memory_array",
                                          "unit"};
// By Model::VARKIND, in its order.
constexpr const char* VARKINDNAMES[] = {"unknown",  "global",          "typed_constant",      "local",
                                        "value_parameter", "var_parameter", "field", "absolute",
                                        "absolute_variable", "self", "const_parameter", "open_array_parameter"};
static_assert(std::size(VARKINDNAMES) == Model::VK_OPENPARAM + 1, "a name for every variable kind");
constexpr const char* TYPEKINDNAMES[] = {"untyped", "array", "record", "object", "file", "text", "procedure",
                                         "set", "pointer", "string", "float", "real", "integer", "boolean",
                                         "char", "enumeration", "unknown"};
constexpr const char* FLOATKINDNAMES[] = {"single", "extended", "double", "comp", "unknown"};
// The names of the maps and patch sizes as JSON strings (relocation entries are written whole).
constexpr const char* QUOTEDMAPNAMES[] = {"\"PROC\"", "\"CSeg\"", "\"DATA\"", "\"CONST\""};
constexpr const char* QUOTEDPATCHSIZES[] = {"\"word\"", "\"word_plus_segment\"", "\"segment\"", "\"far_pointer\""};

struct RANGE {
  uint32_t AT;
  uint32_t SIZE;
};

struct BUILD {
  const Model::UNITMODEL& M;
  UNITHEADPTR U;  // the model's image
  const UnitImage::UNITFORMAT& F;
  UnitImage::UNITHEADER H;
  JSONTEXT J;
  std::vector<RANGE> LEAVES;   // the claimed ranges, in the order claimed
  std::vector<uint8_t> OWNED;  // per byte of the file: 1 when an item stands for it
  std::set<uint32_t> ALIGNFROM;  // ends of areas that the next area follows at a paragraph boundary
  std::vector<std::string> FAULTS;
  bool DISASM;
  Model::RESOLVER& RES;
  const JSONSOURCE& SOURCE;
  // The names of the relocation targets, each distinct one once, and the
  // name of each relocation entry by its place in the list (-1: none).
  Model::RELOCNAMES NAMES;
  const Model::XREFTABLES& X;  // the model's
  // The decoder's settings, from one block of code to the next, as the
  // listing carries them.
  Unassembler::UNASMSTATE DECODER;
  // The values and types of the declarations as the interface text writes them.
  std::map<uint32_t, DECLARATIONTEXT> TEXTS;
};

// The model's cross-reference tables for a part that needs them: a part
// of a unit whose tables could not be built is left out.
const Model::XREFTABLES& XREFOF(const BUILD& B) {
  if (B.M.STRUCTURES.XREFCUT) UnitImage::POINTERSTOP();
  return B.X;
}

// Claims the bytes [AT, AT + SIZE) for one item: false when they do not
// lie inside the file or an item already stands for some of them (only in
// a damaged unit, whose tables overlap or run past its end).
bool CLAIM(BUILD& B, uint32_t AT, uint32_t SIZE) {
  if (AT > B.U->SIZ || SIZE > B.U->SIZ - AT) return false;
  if (SIZE == 0) return true;
  uint8_t* owned = B.OWNED.data() + AT;
  if (std::find(owned, owned + SIZE, 1) != owned + SIZE) return false;
  std::fill(owned, owned + SIZE, 1);
  B.LEAVES.push_back(RANGE{AT, SIZE});
  return true;
}

// "offset" and "size" of an item that stands for bytes of the file; an
// item whose bytes lie outside the file or are another item's gets
// "overlapped_at" and "overlapped_size" instead, so that the items with
// offsets still cover each byte once.
void LEAF(BUILD& B, uint32_t AT, uint32_t SIZE) {
  bool mine = CLAIM(B, AT, SIZE);
  JFIELD(B.J, mine ? "offset" : "overlapped_at", AT);
  JFIELD(B.J, mine ? "size" : "overlapped_size", SIZE);
}

// The bytes [AT, AT + SIZE) as hexadecimal text (as far as the file goes).
void JBYTES(BUILD& B, uint32_t AT, uint32_t SIZE) {
  JKEY(B.J, "bytes");
  uint32_t n = AT < B.U->SIZ ? std::min(SIZE, B.U->SIZ - AT) : 0;
  JHEXBYTES(B.J, B.U->BYT + (n > 0 ? AT : 0), n);
}

// Opens the object of a structure of the dictionary with its place: where
// it lies (and, WITHBYTES, its bytes), or only where it starts when another
// structure holds its bytes.
void BEGINITEM(BUILD& B, const DICTITEM& D, bool WITHBYTES) {
  JBEGINOBJECT(B.J);
  if (D.OVERLAPPED) {
    JFIELD(B.J, "overlapped_at", D.AT);
    return;
  }
  LEAF(B, D.AT, D.SIZE);
  if (WITHBYTES) JBYTES(B, D.AT, D.SIZE);
}

void JOPTNAME(BUILD& B, std::string_view KEY, uint16_t DIRN) {
  JKEY(B.J, KEY);
  if (DIRN == NOREF || DIRN == 0) {
    JNULL(B.J);
  } else {
    JSTRING(B.J, NAMEOFMETHOD(B.U, DIRN));
  }
}

// A link of the model: an offset in this unit, or {unit, ll} for another.
void JLINK(BUILD& B, std::string_view KEY, const Model::LINK& L) {
  JKEY(B.J, KEY);
  if (Model::ISNIL(L)) return JNULL(B.J);
  if (L.UNIT == B.M.SELF) return JNUMBER(B.J, L.AT);
  JBEGINOBJECT(B.J);
  const Model::ENTRY* u = Model::UNITOFID(B.M, L.UNIT);
  JKEY(B.J, "unit");
  if (u != nullptr) {
    JSTRING(B.J, u->NAME);
  } else {
    JNULL(B.J);
  }
  JFIELD(B.J, "unit_id", L.UNIT);
  JFIELD(B.J, "ll", L.AT);
  JENDOBJECT(B.J);
}

// ---- header ----------------------------------------------------------------

// The header field NAME: its caption, bytes and value, under its name.
void HEADERFIELD(BUILD& B, const char* NAME, const char* CAPTION, uint32_t AT, uint32_t SIZE, bool NUMBER) {
  JKEY(B.J, NAME);
  JBEGINOBJECT(B.J);
  if (CAPTION != nullptr) JFIELDSTRING(B.J, "caption", CAPTION);
  LEAF(B, AT, SIZE);
  if (NUMBER) {
    JFIELD(B.J, "value", GETWORD(B.U, AT));
  } else {
    JBYTES(B, AT, SIZE);
  }
  JENDOBJECT(B.J);
}

// The header as an object of its fields, by name, in file order.
void WRITEHEADER(BUILD& B) {
  JKEY(B.J, "header");
  JBEGINOBJECT(B.J);
  JKEY(B.J, "FILHD");
  JBEGINOBJECT(B.J);
  LEAF(B, UnitImage::H_FILHD, 4);
  JFIELDSTRING(B.J, "value", B.M.SIGNATURE);
  JENDOBJECT(B.J);
  HEADERFIELD(B, "FILLR", nullptr, UnitImage::H_FILLR, 4, false);
  uint32_t at = 8;
  for (uint16_t i = 0; i < B.F.LINECOUNT; ++i) {
    const UnitImage::HEADERLINE& l = B.F.LINES[i];
    bool pad = l.HOW == UnitImage::SHOWPAD;
    uint32_t size = pad ? B.F.VTPADSIZE : 2;
    HEADERFIELD(B, l.NAME != nullptr ? l.NAME : UnitImage::HFIELDNAMES[l.FIELD], l.CAPTION, at, size, !pad);
    at += size;
  }
  JENDOBJECT(B.J);
}

// ---- dictionary --------------------------------------------------------------

// One field of an entry: its name, bytes and value (a byte, a word, a link
// of four bytes; the bytes themselves for any other size).
void FIELD(BUILD& B, const char* NAME, uint32_t AT, uint32_t SIZE) {
  JBEGINOBJECT(B.J);
  JFIELDWORD(B.J, "field", NAME);
  LEAF(B, AT, SIZE);
  switch (SIZE) {
    case 1: JFIELD(B.J, "value", GETBYTE(B.U, AT)); break;
    case 2: JFIELD(B.J, "value", GETWORD(B.U, AT)); break;
    case 4: JLINK(B, "value", Model::LINK{GETWORD(B.U, AT), GETWORD(B.U, AT + 2)}); break;
    default: JBYTES(B, AT, SIZE); break;
  }
  JENDOBJECT(B.J);
}

// Bytes of no known field: their name and bytes.
void FIELDRUN(BUILD& B, const char* NAME, uint32_t AT, uint32_t SIZE) {
  JBEGINOBJECT(B.J);
  JFIELDWORD(B.J, "field", NAME);
  LEAF(B, AT, SIZE);
  JBYTES(B, AT, SIZE);
  JENDOBJECT(B.J);
}

// What the interface text writes of entry E: its value and the type it
// denotes, each when it has one.
void WRITEDECLARATION(BUILD& B, const Model::ENTRY& E) {
  auto t = B.TEXTS.find(E.AT);
  if (t == B.TEXTS.end()) return;
  if (!t->second.VALUE.empty()) JFIELDSTRING(B.J, "value", t->second.VALUE);
  if (!t->second.TYPE.empty()) JFIELDSTRING(B.J, "type_name", t->second.TYPE);
}

void WRITEMODELENTRY(BUILD& B, const Model::ENTRY& E) {
  JSONTEXT& J = B.J;
  JFIELDWORD(J, "kind", ENTRYKINDNAMES[E.KIND]);
  switch (E.KIND) {
    case Model::EK_CONSTANT:
      JLINK(B, "type", E.TYPE);
      WRITEDECLARATION(B, E);
      break;
    case Model::EK_TYPE: {
      JLINK(B, "type", E.TYPE);
      auto t = B.TEXTS.find(E.AT);
      Model::TYPEKIND kind = t == B.TEXTS.end() ? Model::TK_UNKNOWN : t->second.TYPEKIND;
      JFIELDWORD(J, "type_kind", TYPEKINDNAMES[kind]);
      WRITEDECLARATION(B, E);
      break;
    }
    case Model::EK_MEMARRAY: JLINK(B, "type", E.TYPE); break;
    case Model::EK_VARIABLE:
      JFIELDWORD(J, "variable_kind", VARKINDNAMES[E.VAR]);
      JFIELD(J, "allocation_offset", E.OFFSET);
      JFIELD(J, "owner", E.OWNER);
      JLINK(B, "type", E.TYPE);
      WRITEDECLARATION(B, E);
      break;
    case Model::EK_ROUTINE: {
      JKEY(J, "flags");
      JBEGINARRAY(J);
      const Model::ROUTINEFLAGS& f = E.FLAGS;
      const std::pair<bool, const char*> flags[] = {
          {f.INTERFACE, "interface"}, {f.INLINE, "inline"},         {f.EXTERNAL, "external"},
          {f.INTERRUPT, "interrupt"}, {f.FAR, "far"},               {f.METHOD, "method"},
          {f.CONSTRUCTOR, "constructor"}, {f.DESTRUCTOR, "destructor"}, {f.ASSEMBLER, "assembler"}};
      for (const auto& [on, name] : flags)
        if (on) JSTRING(J, name);
      JENDARRAY(J);
      JKEY(J, "proc_map");
      if (E.FLAGS.INLINE) {
        JNULL(J);
      } else {
        JNUMBER(J, E.PROCMAP);
      }
      JFIELD(J, "scope", E.SCOPE);
      JFIELD(J, "locals", E.LOCALS);
      JFIELD(J, "vmt_offset", E.VMTOFFSET);
      JFIELD(J, "procedure_type", E.PROCTYPE);
      break;
    }
    case Model::EK_UNIT:
      JFIELD(J, "signature", E.SIG);
      JFIELD(J, "next_unit", E.NEXTUNIT);
      JFIELD(J, "prior_unit", E.PRIORUNIT);
      break;
    case Model::EK_PORTARRAY: JFIELDSTRING(J, "width", E.PORTWIDTH ? "word" : "byte"); break;
    default: break;
  }
}

void WRITEENTRY(BUILD& B, const DICTITEM& D) {
  JSONTEXT& J = B.J;
  UNITHEADPTR U = B.U;
  LL at = static_cast<LL>(D.AT);
  DICTHEADRECD head = GETDICTHEAD(U, at);
  char kind = UnitImage::KINDAT(U, at);
  JBEGINOBJECT(J);
  JFIELDSTRING(J, "form", std::string(1, kind != 0 ? kind : '?'));
  std::string name = DSYMBOF(U, at);
  JFIELDSTRING(J, "name", name);
  JFIELDSTRING(J, "qualified_name", NAMEOFMETHOD(U, at));
  if (B.F.PRIVATEBIT && (static_cast<uint8_t>(head.DFORM) & 0x80)) JFIELDBOOL(J, "private", true);
  const Model::ENTRY* e = Model::FINDENTRY(B.M, D.AT);
  if (e != nullptr) {
    WRITEMODELENTRY(B, *e);
  } else {
    JFIELDSTRING(J, "kind", "unknown");
  }
  JKEY(J, "chain");
  if (head.HLINK == 0) {
    JNULL(J);
  } else {
    JNUMBER(J, head.HLINK);
  }
  std::size_t claimed = B.LEAVES.size();
  if (!D.OVERLAPPED) {
    JKEY(J, "fields");
    JBEGINARRAY(J);
    FIELD(B, "HLINK", at, 2);
    FIELD(B, "DFORM", at + 2u, 1);
    JBEGINOBJECT(J);
    JFIELDWORD(J, "field", "DSYMB");
    LEAF(B, at + 3u, 1u + head.SYMLEN);
    JFIELDSTRING(J, "value", name);
    JENDOBJECT(J);
    uint32_t stub = STUBOF(U, at);
    uint32_t next = stub;
    // The stub's fields in file order, as the format lays them out; bytes
    // between known fields are shown as runs of their own.
    for (const UnitImage::STUBFIELDDEF& f : UnitImage::STUBFIELDSOF(B.F, kind)) {
      uint32_t p = stub + f.AT;
      const char* fieldname = UnitImage::STUBFIELDNAMES[f.FIELD];
      if (p < next) continue;
      if (p > next) FIELDRUN(B, "?", next, p - next);
      FIELD(B, fieldname, p, f.SIZE);
      next = p + f.SIZE;
    }
    if (next < D.AT + D.SIZE) FIELDRUN(B, kind == 'P' ? "VALUE" : "?", next, D.AT + D.SIZE - next);
    JENDARRAY(J);
  }
  // The entry's own bytes: its fields hold them (and stand for them in the
  // byte map), unless none of them could.
  bool placed = !D.OVERLAPPED && B.LEAVES.size() > claimed;
  JFIELD(J, placed ? "offset" : "overlapped_at", D.AT);
  JFIELD(J, placed ? "size" : "overlapped_size", D.SIZE);
  JENDOBJECT(J);
}

void WRITETYPE(BUILD& B, const DICTITEM& D) {
  JSONTEXT& J = B.J;
  BEGINITEM(B, D, false);
  TYPERECD t = GETTYPERECD(B.U, static_cast<LL>(D.AT));
  JFIELD(J, "code", t.TYP);
  JFIELD(J, "modifier", t.TMOD);
  JFIELD(J, "type_size", t.SIZ);
  if (!D.REACHED) JFIELDBOOL(J, "reached", false);
  if (D.OWNER != 0) JOPTNAME(B, "owner", static_cast<uint16_t>(D.OWNER));
  // The type entry that names the descriptor first, if any.
  const Model::ENTRY* named = Model::TYPENAMEOF(B.M, D.AT);
  JKEY(J, "name");
  if (named != nullptr) {
    JSTRING(J, named->NAME);
  } else {
    JNULL(J);
  }
  const Model::TYPEDESC* m = Model::FINDTYPE(B.M, D.AT);
  if (m == nullptr) {
    JFIELDSTRING(J, "kind", t.TYP <= TY_ENUMERATION ? TYPEKINDNAMES[t.TYP] : "unknown");
  } else {
    JFIELDWORD(J, "kind", TYPEKINDNAMES[m->KIND]);
    switch (m->KIND) {
      case Model::TK_ARRAY:
      case Model::TK_STRING:
        JLINK(B, "element", m->BASE);
        JLINK(B, "index", m->INDEX);
        break;
      case Model::TK_SET:
      case Model::TK_POINTER:
      case Model::TK_FILE:
      case Model::TK_TEXT: JLINK(B, "base", m->BASE); break;
      case Model::TK_INTEGER:
      case Model::TK_BOOLEAN:
      case Model::TK_CHAR:
      case Model::TK_ENUMERATION:
        JFIELD(J, "low", m->LOW);
        JFIELD(J, "high", m->HIGH);
        JLINK(B, "base", m->BASE);
        if (m->KIND == Model::TK_INTEGER) JFIELDBOOL(J, "signed", m->SIGNED);
        if (m->KIND == Model::TK_ENUMERATION) {
          JKEY(J, "constants");
          JBEGINARRAY(J);
          for (const Model::ENTRY* c : Model::ENUMCONSTANTS(B.M, D.AT)) JSTRING(J, c->NAME);
          JENDARRAY(J);
        }
        break;
      case Model::TK_FLOAT: JFIELDSTRING(J, "float", FLOATKINDNAMES[m->FLOAT]); break;
      case Model::TK_RECORD:
      case Model::TK_OBJECT:
        JFIELD(J, "field_table", m->FIELDTABLE);
        if (m->KIND == Model::TK_OBJECT) {
          JLINK(B, "ancestor", m->ANCESTOR);
          JFIELD(J, "vmt_size", m->VMTSIZE);
          JFIELD(J, "vmt_map", m->VMTMAP);
          JFIELD(J, "vmt_field", m->VMTFIELD);
          JFIELD(J, "name_entry", m->NAMEENTRY);
        }
        JKEY(J, "members");
        JBEGINARRAY(J);
        for (const Model::ENTRY* e : Model::MEMBERSOF(B.M, *m)) JNUMBER(J, e->AT);
        JENDARRAY(J);
        break;
      case Model::TK_PROCEDURE:
        JLINK(B, "result", m->RESULT);
        JKEY(J, "parameters");
        JBEGINARRAY(J);
        for (const Model::PARAMETER& p : m->PARAMS) {
          JBEGINOBJECT(J);
          JLINK(B, "type", p.TYPE);
          JFIELD(J, "mode", p.MODE);
          JFIELDBOOL(J, "by_address", p.BYADDRESS);
          JENDOBJECT(J);
        }
        JENDARRAY(J);
        break;
      default: break;
    }
  }
  JENDOBJECT(J);
}

void WRITEHASH(BUILD& B, const DICTITEM& D) {
  JSONTEXT& J = B.J;
  BEGINITEM(B, D, false);
  const char* role = D.AT == B.H.UGHSH ? "interface" : D.AT == B.H.UHASH2 ? "debug" : "scope";
  JFIELDWORD(J, "role", role);
  JOPTNAME(B, "owner", static_cast<uint16_t>(D.OWNER));
  JKEY(J, "slots");
  JBEGINARRAY(J);
  uint32_t n = GETWORD(B.U, D.AT) / 2u;
  for (uint32_t i = 0; i <= n; ++i) JNUMBER(J, GETWORD(B.U, D.AT + UnitImage::HASHSLOTOFFSET + 2 * i));
  JENDARRAY(J);
  JENDOBJECT(J);
}

void WRITERUNITEM(BUILD& B, const DICTITEM& D, const char* OWNERKEY) {
  JSONTEXT& J = B.J;
  BEGINITEM(B, D, true);
  if (OWNERKEY != nullptr) JOPTNAME(B, OWNERKEY, static_cast<uint16_t>(D.OWNER));
  JENDOBJECT(J);
}

void WRITEDICTIONARY(BUILD& B) {
  // The dictionary's structures as the model's survey found them.
  if (B.M.STRUCTURES.SURVEYCUT) UnitImage::POINTERSTOP();
  const std::vector<DICTITEM>& items = B.M.STRUCTURES.DICTIONARY;
  for (const std::string& f : B.M.STRUCTURES.DICTIONARYFAULTS) B.FAULTS.push_back(f);
  JSONTEXT& J = B.J;
  JKEY(J, "dictionary");
  JBEGINOBJECT(J);
  struct PART {
    const char* KEY;
    char TYP;
  };
  for (PART p : {PART{"entries", 'D'}, PART{"types", 'T'}, PART{"hash_tables", 'H'}, PART{"inline_code", 'I'},
                 PART{"words", 'Z'}}) {
    JKEY(J, p.KEY);
    JBEGINARRAY(J);
    for (const DICTITEM& d : items) {
      if (d.TYP != p.TYP) continue;
      switch (d.TYP) {
        case 'D': WRITEENTRY(B, d); break;
        case 'T': WRITETYPE(B, d); break;
        case 'H': WRITEHASH(B, d); break;
        case 'I': WRITERUNITEM(B, d, "routine"); break;
        default: WRITERUNITEM(B, d, nullptr); break;
      }
    }
    JENDARRAY(J);
  }
  JENDOBJECT(J);
}

// ---- maps and lists ----------------------------------------------------------

// The code range of a procedure record: entry point and size, or nulls.
void WRITECODERANGE(BUILD& B, const Model::PMAPREFREC& R) {
  JKEY(B.J, "code_offset");
  if (R.PMENTP == Model::NOENTRY) {
    JNULL(B.J);
  } else {
    JNUMBER(B.J, R.PMENTP);
  }
  JFIELD(B.J, "code_size", R.PMSIZP);
}

// The first trace record of a procedure (its dictionary entry DIRN; 0 for
// the initialisation code), or nullptr; a walk of the table that was cut
// before one was found leaves the part out.
const Model::TRACEPLACE* TRACEOF(const BUILD& B, uint16_t DIRN) {
  for (const Model::TRACEPLACE& t : B.M.STRUCTURES.TRACE)
    if (t.REC.TRNAME == DIRN) return &t;
  if (B.M.STRUCTURES.TRACECUT) UnitImage::POINTERSTOP();
  return nullptr;
}

void WRITEPROCEDURES(BUILD& B) {
  (void)XREFOF(B);
  JSONTEXT& J = B.J;
  JKEY(J, "procedures");
  JBEGINARRAY(J);
  uint16_t rs = B.F.PROCRECSIZE;
  // The records of the cross-reference table by PROC map slot.
  std::vector<const Model::PMAPREFREC*> byslot(static_cast<std::size_t>(std::max<int16_t>(B.X.NMAPP, 0)));
  for (int32_t i = 0; i < B.X.NMAPP; ++i)
    if (B.X.PMAPP.data()[i].PMNDXP < byslot.size()) byslot[B.X.PMAPP.data()[i].PMNDXP] = &B.X.PMAPP.data()[i];
  for (uint32_t i = 0; i < byslot.size() && B.H.UHPRC + (i + 1) * rs <= B.H.UHCSG; ++i) {
    const Model::PMAPREFREC* r = byslot[i];
    if (r == nullptr) continue;
    uint32_t at = B.H.UHPRC + i * rs;
    JBEGINOBJECT(J);
    LEAF(B, at, rs);
    JFIELD(J, "slot", i);
    JKEY(J, "name");
    if (i == 0 || r->PMDIRN == NOREF) {
      JNULL(J);
    } else {
      JSTRING(J, NAMEOFMETHOD(B.U, r->PMDIRN));
    }
    if (i == 0) JFIELDBOOL(J, "initialization", true);
    // How the routine is declared and called, from its entry.
    const Model::ENTRY* e = i == 0 || r->PMDIRN == NOREF ? nullptr : Model::FINDENTRY(B.M, r->PMDIRN);
    bool routine = e != nullptr && e->KIND == Model::EK_ROUTINE;
    JFIELDBOOL(J, "interface", routine && e->FLAGS.INTERFACE);
    JFIELDBOOL(J, "far", routine && e->FLAGS.FAR);
    JKEY(J, "entry");
    if (r->PMDIRN == NOREF) {
      JNULL(J);
    } else {
      JNUMBER(J, r->PMDIRN);
    }
    JKEY(J, "segment");
    if (r->PMNDXC == NOREF) {
      JNULL(J);
    } else {
      JNUMBER(J, r->PMNDXC);
    }
    UnitImage::PROCMAPREC rec = UnitImage::GETPROCMAPREC(B.U, static_cast<LL>(at));
    if (rec.PMFLG & UnitImage::PMFLG_DLLIMPORT) {
      // Imported from a DLL: its record in the DLL list and the ordinal.
      uint32_t dll = static_cast<uint32_t>(B.H.UHDLL) + rec.CSEGOFS;
      JKEY(J, "import");
      JBEGINOBJECT(J);
      JKEY(J, "dll");
      if (dll + 4 < B.H.URULT) {
        JSTRING(J, UnitImage::GETSTRING(B.U, static_cast<LL>(dll + 4)));
      } else {
        JNULL(J);
      }
      JFIELD(J, "ordinal", rec.CSEGJMP);
      JENDOBJECT(J);
    }
    JFIELD(J, "segment_offset", GETWORD(B.U, at + B.F.PROCCSEGAT + 2u));
    WRITECODERANGE(B, *r);
    const Model::TRACEPLACE* t = r->PMENTP == Model::NOENTRY ? nullptr : TRACEOF(B, i == 0 ? 0 : r->PMDIRN);
    if (t != nullptr) {
      const UnitImage::TRACEREC& tr = t->REC;
      JFIELDSTRING(J, "source_file", UnitImage::SRCNAMEAT(B.U, tr.TRFILL));
      JFIELD(J, "first_line", tr.TRBEG);
      JFIELD(J, "last_line", tr.TRBEG + (tr.TRLNOS > 0 ? tr.TRLNOS - 1 : 0));
    }
    JENDOBJECT(J);
  }
  JENDARRAY(J);
}

void WRITESEGMENTS(BUILD& B) {
  (void)XREFOF(B);
  for (const std::string& f : B.M.STRUCTURES.SEGMENTFAULTS) B.FAULTS.push_back(f);
  JSONTEXT& J = B.J;
  JKEY(J, "segments");
  JBEGINARRAY(J);
  uint32_t rbase = UnitImage::CODESTART(B.H) + UnitImage::ROUNDUP16(B.H.ULCOD) + UnitImage::ROUNDUP16(B.H.ULTCON);
  for (int32_t i = 0; i < B.X.NMAPC; ++i) {
    const Model::CMAPREFREC& c = B.X.PMAPC.data()[i];
    uint32_t at = B.H.UHCSG + 8u * static_cast<uint32_t>(c.CMNDXC);
    UnitImage::CSEGMAPREC m = UnitImage::GETCSEGMAPREC(B.U, static_cast<LL>(at));
    JBEGINOBJECT(J);
    LEAF(B, at, UnitImage::CSEGMAPRECSIZE);
    JFIELD(J, "slot", c.CMNDXC);
    JFIELDSTRING(J, "file", UnitImage::SRCNAMEAT(B.U, c.CMNDXF));
    JFIELD(J, "code_offset", c.CMSEGL);
    JFIELD(J, "code_size", c.CMSEGS);
    JFIELD(J, "relocations_offset", rbase + 8u * static_cast<uint32_t>(c.CMNDXR));
    JFIELD(J, "relocations_count", c.CMCNTR - c.CMNDXR + 1);
    JKEY(J, "trace");
    if (m.CSEGTRC == NOREF) {
      JNULL(J);
    } else {
      JNUMBER(J, B.H.UDBTS + m.CSEGTRC);
    }
    JENDOBJECT(J);
  }
  JENDARRAY(J);
}

// The names of the variables of kind VAR (globals or typed constants) that
// DSeg map record RECORD holds, by allocation offset.
void WRITEOWNERS(BUILD& B, Model::VARKIND VAR, uint16_t RECORD) {
  std::vector<const Model::ENTRY*> v;
  for (uint32_t at : Model::HOLDERSOF(B.M, VAR, RECORD)) v.push_back(Model::FINDENTRY(B.M, at));
  std::stable_sort(v.begin(), v.end(), [](const Model::ENTRY* A, const Model::ENTRY* C) { return A->OFFSET < C->OFFSET; });
  JKEY(B.J, "names");
  JBEGINARRAY(B.J);
  for (const Model::ENTRY* e : v) JSTRING(B.J, e->NAME);
  JENDARRAY(B.J);
}

void WRITEDSEGMAPS(BUILD& B) {
  JSONTEXT& J = B.J;
  JKEY(J, "constants");
  JBEGINARRAY(J);
  uint32_t data = B.M.CONSTDATAAT;
  for (uint32_t at = B.H.UHDST; at + UnitImage::DSEGMAPRECSIZE <= B.H.UHDSV; at += UnitImage::DSEGMAPRECSIZE) {
    UnitImage::DSEGMAPREC e = UnitImage::GETDSEGMAPREC(B.U, static_cast<LL>(at));
    JBEGINOBJECT(J);
    LEAF(B, at, UnitImage::DSEGMAPRECSIZE);
    JFIELD(J, "slot", (at - B.H.UHDST) / 8);
    JFIELD(J, "data_offset", data);
    JFIELD(J, "data_size", e.DSEGCNT);
    JFIELD(J, "relocations_size", e.DSEGREL);
    if (e.DSEGOWN != 0) {
      JFIELDSTRING(J, "vmt_of", NAMEOFOBJECT(B.U, e.DSEGOWN));
    } else {
      WRITEOWNERS(B, Model::VK_TYPEDCONST, static_cast<uint16_t>(at - B.H.UHDST));
    }
    JENDOBJECT(J);
    data += e.DSEGCNT;
  }
  JENDARRAY(J);
  JKEY(J, "variables");
  JBEGINARRAY(J);
  bool tpu6 = B.F.ID == UnitImage::FMT_TPU6;
  for (uint32_t at = B.H.UHDSV; at + UnitImage::DSEGMAPRECSIZE <= B.H.UHDLL; at += UnitImage::DSEGMAPRECSIZE) {
    UnitImage::DSEGMAPREC e = UnitImage::GETDSEGMAPREC(B.U, static_cast<LL>(at));
    uint32_t slot = (at - B.H.UHDSV) / 8;
    JBEGINOBJECT(J);
    LEAF(B, at, UnitImage::DSEGMAPRECSIZE);
    JFIELD(J, "slot", slot);
    JFIELD(J, "data_size", e.DSEGCNT);
    // TPU6 keeps the interface's variables in the first block and the
    // implementation's in the second.
    if (tpu6 && slot < 2) JFIELDSTRING(J, "owner", slot == 0 ? "interface" : "implementation");
    WRITEOWNERS(B, Model::VK_GLOBAL, static_cast<uint16_t>(at - B.H.UHDSV));
    JENDOBJECT(J);
  }
  JENDARRAY(J);
}

// Records of a name list (donor units, DLL imports): a word, then the name.
void WRITENAMEDRECORDS(BUILD& B, const char* KEY, uint32_t FROM, uint32_t UPTO) {
  JSONTEXT& J = B.J;
  JKEY(J, KEY);
  JBEGINARRAY(J);
  uint16_t nameat = B.F.DONORNAMEAT;
  for (uint32_t at = FROM; at + nameat < UPTO;) {
    uint32_t size = 1u + nameat + GETBYTE(B.U, at + nameat);
    if (at + size > UPTO) break;
    JBEGINOBJECT(J);
    LEAF(B, at, size);
    JFIELD(J, "list_offset", at - FROM);
    JFIELDSTRING(J, "name", UnitImage::GETSTRING(B.U, static_cast<LL>(at + nameat)));
    JFIELD(J, "word", GETWORD(B.U, at));
    if (nameat > 2) JFIELD(J, "browser_bytes", GETWORD(B.U, at + 2));
    JENDOBJECT(J);
    at += size;
  }
  JENDARRAY(J);
}

std::string ISOSTAMP(uint16_t DATE, uint16_t TIME) {
  char b[32];
  std::snprintf(b, sizeof b, "%04u-%02u-%02uT%02u:%02u:%02u", 1980u + (DATE >> 9), (DATE >> 5) & 15u, DATE & 31u,
                TIME >> 11, (TIME >> 5) & 63u, (TIME & 31u) * 2u);
  return b;
}

void WRITESOURCEFILES(BUILD& B) {
  JSONTEXT& J = B.J;
  JKEY(J, "source_files");
  JBEGINARRAY(J);
  // The entries as the walk of the list found them when the unit was read.
  const UnitImage::RECORDSTARTS& sources = B.U->FACTS.SOURCES;
  for (uint32_t at : sources.AT) {
    UnitImage::SRCFILEENTRY s = UnitImage::GETSRCFILEENTRY(B.U, static_cast<LL>(at));
    uint32_t size = UnitImage::SRCNAMEOFFSET + 1u + s.SRCNAMELEN;
    if (at + size > B.H.ULINE) break;
    JBEGINOBJECT(J);
    LEAF(B, at, size);
    JFIELD(J, "list_offset", at - B.H.USRCF);
    JFIELDSTRING(J, "name", UnitImage::GETSTRING(B.U, static_cast<LL>(at + UnitImage::SRCNAMEOFFSET)));
    JFIELD(J, "flag", s.SRCFLAG);
    JFIELDSTRING(J, "kind", s.SRCFLAG == UnitImage::SRCOBJECTFILE ? "object" : "source");
    JKEY(J, "time");
    if (s.SRCFLAG == 3 || s.SRCFLAG == 4) {
      JSTRING(J, ISOSTAMP(s.SRCDATE, s.SRCTIME));
    } else {
      JNULL(J);
    }
    JENDOBJECT(J);
  }
  if (sources.CUT) UnitImage::POINTERSTOP();
  JENDARRAY(J);
  if (UnitImage::FIELDAT(B.U, UnitImage::HF_ULINE) == UnitImage::NOFIELD) return;
  JKEY(J, "line_map");
  JBEGINARRAY(J);
  for (uint32_t at = B.H.ULINE; at + UnitImage::LINEMAPRECSIZE <= B.H.UDBTS; at += UnitImage::LINEMAPRECSIZE) {
    JBEGINOBJECT(J);
    LEAF(B, at, UnitImage::LINEMAPRECSIZE);
    JFIELDSTRING(J, "file", UnitImage::SRCNAMEAT(B.U, GETWORD(B.U, at)));
    JFIELD(J, "lines_before", GETWORD(B.U, at + 2));
    JFIELD(J, "lines", GETWORD(B.U, at + 4));
    JENDOBJECT(J);
  }
  JENDARRAY(J);
}

// The entry point of the code that trace record TR describes, or NOREF.
uint32_t TRACEENTRYPOINT(const BUILD& B, const UnitImage::TRACEREC& TR) {
  (void)XREFOF(B);
  for (int32_t i = 0; i < B.X.NMAPP; ++i) {
    const Model::PMAPREFREC& r = B.X.PMAPP.data()[i];
    if (TR.TRNAME == 0 ? r.PMNDXP == 0 : r.PMDIRN == TR.TRNAME) return r.PMENTP;
  }
  return Model::NOENTRY;
}

void WRITETRACE(BUILD& B) {
  JSONTEXT& J = B.J;
  JKEY(J, "trace");
  JBEGINARRAY(J);
  for (const Model::TRACEPLACE& place : B.M.STRUCTURES.TRACE) {
    uint32_t at = place.AT;
    const UnitImage::TRACEREC& tr = place.REC;
    uint32_t size = UnitImage::TREXECAT(B.U, static_cast<PTR>(at)) + place.EXECSIZE - at;
    JBEGINOBJECT(J);
    LEAF(B, at, size);
    JOPTNAME(B, "routine", tr.TRNAME);
    JFIELDSTRING(J, "file", UnitImage::SRCNAMEAT(B.U, tr.TRFILL));
    JFIELD(J, "first_line", tr.TRBEG);
    JFIELD(J, "line_count", tr.TRLNOS);
    JFIELD(J, "prefix_bytes", tr.TRPFX);
    uint32_t entry = TRACEENTRYPOINT(B, tr);
    uint32_t code = entry;
    JKEY(J, "lines");
    JBEGINARRAY(J);
    for (const CODELINE& l : place.LINES) {
      JBEGINOBJECT(J);
      JFIELD(J, "line", l.LINE);
      JKEY(J, "code_offset");
      if (entry == Model::NOENTRY) {
        JNULL(J);
      } else {
        JNUMBER(J, code);
      }
      JFIELD(J, "code_size", l.COUNT);
      JENDOBJECT(J);
      code += l.COUNT;
    }
    JENDARRAY(J);
    JENDOBJECT(J);
  }
  if (B.M.STRUCTURES.TRACECUT) UnitImage::POINTERSTOP();
  JENDARRAY(J);
}

void WRITEBROWSER(BUILD& B) {
  if (B.H.ULBROW == 0) return;
  uint32_t at = UnitImage::BROWSERSTART(B.H);
  uint32_t size = std::min<uint32_t>(B.H.ULBROW, at < B.U->SIZ ? B.U->SIZ - at : 0);
  JKEY(B.J, "browser");
  JBEGINOBJECT(B.J);
  LEAF(B, at, size);
  JFIELD(B.J, "definitions_size", B.H.UBRDEF);
  JFIELD(B.J, "scopes_offset", B.H.UBRSCO);
  JENDOBJECT(B.J);
  B.ALIGNFROM.insert(at + size);
}

// ---- code, data and relocations ------------------------------------------------

// The relocation entries, as the model found them: a walk that was cut
// leaves the part out, the entries' names too.
const std::vector<RELOCATION>& RELOCATIONSOF(BUILD& B) {
  if (B.M.STRUCTURES.RELOCATIONSCUT) UnitImage::POINTERSTOP();
  return B.M.STRUCTURES.RELOCATIONS;
}

// TEXT copied to P; returns the end of it.
inline char* PUTLIT(char* P, std::string_view TEXT) {
  std::memcpy(P, TEXT.data(), TEXT.size());
  return P + TEXT.size();
}

void WRITERELOCATIONS(BUILD& B, const std::vector<RELOCATION>& ITEMS) {
  JSONTEXT& J = B.J;
  JKEY(J, "relocations");
  JBEGINARRAY(J);
  // Each entry is written in one piece: there are many of them.
  std::vector<char> item;
  for (std::size_t i = 0; i < ITEMS.size(); ++i) {
    const RELOCATION& r = ITEMS[i];
    const UnitImage::RELOLISTENTRY& e = r.E;
    bool known = r.KNOWN;
    bool mine = CLAIM(B, r.AT, UnitImage::RELOENTRYSIZE);
    std::string_view unit = DONORNAMEAT(B.U, r.DONOR);
    int32_t t = i < B.NAMES.OF.size() ? B.NAMES.OF[i] : -1;
    std::string_view target = t < 0 ? std::string_view() : std::string_view(B.NAMES.NAMES[static_cast<std::size_t>(t)]);
    // Room for the keys, numbers and words, and for both texts quoted.
    std::size_t room = 300 + 6 * (unit.size() + target.size());
    if (item.size() < room) item.resize(room);
    char* p = item.data();
    p = PUTLIT(p, mine ? "{\"offset\":" : "{\"overlapped_at\":");
    p = JPUTNUMBER(p, r.AT);
    p = PUTLIT(p, mine ? ",\"size\":" : ",\"overlapped_size\":");
    p = JPUTNUMBER(p, UnitImage::RELOENTRYSIZE);
    p = PUTLIT(p, ",\"group\":\"");
    p = PUTLIT(p, r.CODE ? "code" : "constants");
    p = PUTLIT(p, "\",\"slot\":");
    p = JPUTNUMBER(p, r.SLOT);
    p = PUTLIT(p, ",\"unit\":");
    p = JPUTQUOTED(p, unit);
    p = PUTLIT(p, ",\"map\":");
    p = PUTLIT(p, known ? QUOTEDMAPNAMES[e.RLOFLG >> 6] : "null");
    p = PUTLIT(p, ",\"patch_size\":");
    p = PUTLIT(p, known ? QUOTEDPATCHSIZES[(e.RLOFLG >> 4) & 3] : "null");
    p = PUTLIT(p, ",\"flags\":");
    p = JPUTNUMBER(p, e.RLOFLG);
    p = PUTLIT(p, ",\"record\":");
    p = JPUTNUMBER(p, e.RLOWD1);
    p = PUTLIT(p, ",\"displacement\":");
    p = JPUTNUMBER(p, e.RLOWD2);
    p = PUTLIT(p, ",\"patch_offset\":");
    p = JPUTNUMBER(p, r.SITE());
    p = PUTLIT(p, ",\"target\":");
    p = t < 0 ? PUTLIT(p, "null") : JPUTQUOTED(p, target);
    *p++ = '}';
    JRAWBEGIN(J);
    J.TEXT.append(item.data(), static_cast<std::size_t>(p - item.data()));
  }
  JENDARRAY(J);
}

// The instructions of COUNT bytes from AT, decoded as the listing decodes
// them: per source line of the trace record when there is one (all of its
// lines, so that the walk may run past COUNT, as the listing's does), but
// never past the end of all code: an instruction that would end beyond it
// is left to the bytes no item explains. Returns where the decoding ended.
uint32_t WRITEINSTRUCTIONS(BUILD& B, uint32_t WINDOW, uint32_t AT, uint32_t COUNT, const std::vector<CODELINE>* LINES,
                           const std::vector<std::pair<uint32_t, const std::string*>>& SITES) {
  JSONTEXT& J = B.J;
  JKEY(J, "instructions");
  JBEGINARRAY(J);
  Unassembler::OBJARG P;
  P.TCPU = static_cast<Unassembler::CPUGATE>(B.F.CODELEVEL);
  // Code is decoded in its segment's window: the file itself up to 64 KiB,
  // else the 64 KiB from the segment's start (none when a damaged unit's
  // segment starts past the end of the file).
  uint32_t window = WINDOW < B.U->SIZ ? std::min<uint32_t>(B.U->SIZ - WINDOW, 0x10000) : 0;
  uint32_t codeend = UnitImage::CODESTART(B.H) + B.H.ULCOD;
  P.OBJ = static_cast<uint16_t>(AT - WINDOW);
  bool ended = false;
  std::vector<char> item;
  auto run = [&](uint32_t LIM, int32_t LINE) {
    P.LIM = static_cast<uint16_t>(LIM);
    bool first = true;
    while (P.LIM > 0 && !ended) {
      if (P.OBJ >= window) UnitImage::POINTERSTOP();
      uint32_t from = WINDOW + P.OBJ;
      // Only an instruction near the end of the code may need undoing.
      bool nearend = from + 16 > codeend;
      Unassembler::OBJARG before;
      if (nearend) before = P;
      Unassembler::UNASSEMBLE(B.U->BYT + WINDOW, window, P, B.DECODER);
      uint32_t size = WINDOW + P.OBJ - from;
      if (nearend && from + size > codeend) {
        P = before;
        ended = true;
        break;
      }
      // The instruction is written in one piece: there are many of them.
      bool mine = CLAIM(B, from, size);
      std::string_view mnem = Unassembler::VIEW(P.MNEM);
      char ops[Unassembler::OPERANDSMAX];
      std::string_view operands(ops, Unassembler::JOINOPERANDS(P, ops));
      auto s = std::lower_bound(SITES.begin(), SITES.end(), from,
                                [](const std::pair<uint32_t, const std::string*>& A, uint32_t V) { return A.first < V; });
      auto e = s;
      // Room for the keys and numbers, and for each text quoted.
      std::size_t room = 200 + 3 * static_cast<std::size_t>(size) + 6 * (mnem.size() + operands.size());
      for (; e != SITES.end() && e->first < from + size; ++e) room += 6 * e->second->size() + 4;
      if (item.size() < room) item.resize(room);
      char* p = item.data();
      p = PUTLIT(p, mine ? "{\"offset\":" : "{\"overlapped_at\":");
      p = JPUTNUMBER(p, from);
      p = PUTLIT(p, mine ? ",\"size\":" : ",\"overlapped_size\":");
      p = JPUTNUMBER(p, size);
      p = PUTLIT(p, ",\"bytes\":");
      p = JPUTHEX(p, B.U->BYT + from, size);
      p = PUTLIT(p, ",\"mnemonic\":");
      p = JPUTQUOTED(p, mnem);
      p = PUTLIT(p, ",\"operands\":");
      p = JPUTQUOTED(p, operands);
      if (first && LINE >= 0) {
        p = PUTLIT(p, ",\"line\":");
        p = JPUTNUMBER(p, LINE);
      }
      first = false;
      for (bool targets = false; s != e; ++s) {
        if (!targets) {
          p = PUTLIT(p, ",\"target\":");
          p = JPUTQUOTED(p, *s->second);
          targets = true;
        } else {
          // "A, B": the closing quote moves behind the second target.
          p = PUTLIT(p - 1, ", ");
          char* q = p;
          p = JPUTQUOTED(p, *s->second);
          std::memmove(q, q + 1, static_cast<std::size_t>(p - q - 1));
          --p;
        }
      }
      *p++ = '}';
      JRAWBEGIN(J);
      J.TEXT.append(item.data(), static_cast<std::size_t>(p - item.data()));
    }
  };
  if (LINES == nullptr) {
    run(COUNT, -1);
  } else {
    for (const CODELINE& l : *LINES) run(l.COUNT, l.LINE);
  }
  JENDARRAY(J);
  return WINDOW + P.OBJ;
}

// The code section's walk: each segment, the bytes before its first
// procedure, then each procedure in address order.
void WRITECODE(BUILD& B, const std::vector<RELOCATION>& RELOS) {
  JSONTEXT& J = B.J;
  UNITHEADPTR U = B.U;
  JKEY(J, "code");
  JBEGINARRAY(J);
  // The named targets of the code's relocation entries by patch position
  // (entries in file order when they patch the same place).
  std::vector<std::pair<uint32_t, const std::string*>> sites;
  for (std::size_t i = 0; i < RELOS.size(); ++i) {
    const RELOCATION& r = RELOS[i];
    int32_t t = i < B.NAMES.OF.size() ? B.NAMES.OF[i] : -1;
    if (!r.CODE || t < 0) continue;
    sites.emplace_back(r.SITE(), &B.NAMES.NAMES[static_cast<std::size_t>(t)]);
  }
  std::stable_sort(sites.begin(), sites.end(), [](const auto& A, const auto& C) { return A.first < C.first; });
  if (B.H.UHCSG < B.H.UHDST) {
    (void)XREFOF(B);
    const Model::PMAPREFREC* pm = B.X.PMAPP.data();
    int32_t np = B.X.NMAPP;
    int32_t cxs = np - 1;
    if (np > 0 && pm[np - 1].PMENTP == Model::NOENTRY) cxs = np - 2;
    int32_t i = 0;
    uint32_t cursor = UnitImage::CODESTART(B.H);
    bool wide = U->SIZ > UnitImage::MAXIMAGESIZE;
    for (int32_t j = 0; j < B.X.NMAPC; ++j) {
      const Model::CMAPREFREC& c = B.X.PMAPC.data()[j];
      while (i < np && pm[i].PMNDXC < j) ++i;
      uint32_t myend = c.CMSEGL + c.CMSEGS;
      uint32_t segwindow = wide ? cursor : 0;
      uint16_t trc = UnitImage::GETCSEGMAPREC(U, static_cast<LL>(B.H.UHCSG + 8 * c.CMNDXC)).CSEGTRC;
      PTR src = UnitImage::SRCENTRYAT(U, c.CMNDXF);
      uint8_t sf = src != NIL ? GETBYTE(U, static_cast<uint32_t>(src)) : 0;
      bool object = sf == UnitImage::SRCOBJECTFILE;
      PTR trace = trc == NOREF ? NIL : static_cast<PTR>(B.H.UDBTS + trc);
      // The segment's trace record among those the model's walk found
      // (a walk cut before it leaves the part out).
      const std::vector<CODELINE>* lines = nullptr;
      if (trace != NIL) {
        const Model::TRACEPLACE* t = Model::TRACEAT(B.M.STRUCTURES, static_cast<uint32_t>(trace));
        if (t == nullptr && B.M.STRUCTURES.TRACECUT) UnitImage::POINTERSTOP();
        if (t != nullptr && UnitImage::TREXECAT(U, trace) + t->EXECSIZE <= B.H.UNDNC) lines = &t->LINES;
      }
      JBEGINOBJECT(J);
      JFIELD(J, "segment", c.CMNDXC);
      JFIELDSTRING(J, "file", UnitImage::SRCNAMEAT(U, c.CMNDXF));
      JFIELD(J, "code_offset", c.CMSEGL);
      JFIELD(J, "code_size", c.CMSEGS);
      JKEY(J, "blocks");
      JBEGINARRAY(J);
      auto block = [&](const char* KIND, uint16_t DIRN, uint32_t FROM, uint32_t UPTO, bool DECODE, bool WITHLINES) {
        if (cursor > FROM) FROM = cursor;
        if (UPTO <= FROM) return;
        JBEGINOBJECT(J);
        JFIELDWORD(J, "kind", KIND);
        JOPTNAME(B, "procedure", DIRN);
        if (B.DISASM && DECODE) {
          JFIELD(J, "code_offset", FROM);
          uint32_t end = WRITEINSTRUCTIONS(B, segwindow, FROM, UPTO - FROM, WITHLINES ? lines : nullptr, sites);
          uint32_t codeend = UnitImage::CODESTART(B.H) + B.H.ULCOD;
          if (end < UPTO && UPTO >= codeend) {
            // The walk stopped before an instruction that would run past the
            // end of the code.
            JKEY(J, "undecoded");
            JBEGINOBJECT(J);
            LEAF(B, end, UPTO - end);
            JBYTES(B, end, UPTO - end);
            JENDOBJECT(J);
            end = UPTO;
          }
          JFIELD(J, "code_size", end - FROM);
          UPTO = std::max(UPTO, end);
        } else {
          LEAF(B, FROM, UPTO - FROM);
          JBYTES(B, FROM, UPTO - FROM);
        }
        JENDOBJECT(J);
        cursor = std::max(cursor, UPTO);
      };
      bool hasown = i <= cxs && pm[i].PMNDXC == j;
      if (!hasown) {
        if (cursor < myend) block(object ? "private" : "preamble", i < np ? pm[i].PMDIRN : NOREF, cursor, myend, object, false);
      } else if (pm[i].PMENTP != cursor) {
        uint32_t upto = std::min<uint32_t>(pm[i].PMENTP, myend);
        if (upto > cursor) block(object ? "private" : "preamble", pm[i].PMDIRN, cursor, upto, object, false);
      }
      while (i <= cxs && pm[i].PMNDXC == j) {
        const Model::PMAPREFREC& r = pm[i];
        uint32_t end = r.PMENTP + r.PMSIZP;
        if (cursor < end) block(r.PMNDXP == 0 ? "initialization" : "procedure", r.PMDIRN, r.PMENTP, end, true, true);
        ++i;
      }
      JENDARRAY(J);
      JENDOBJECT(J);
    }
    B.ALIGNFROM.insert(cursor);
  }
  JENDARRAY(J);
}

void WRITEDATA(BUILD& B) {
  JSONTEXT& J = B.J;
  JKEY(J, "data");
  JBEGINARRAY(J);
  uint32_t end = B.M.CONSTDATAAT;
  if (B.H.ULTCON != 0) {
    uint32_t at = UnitImage::CODESTART(B.H) + UnitImage::ROUNDUP16(B.H.ULCOD);
    uint32_t slot = 0;
    for (uint32_t m = B.H.UHDST; m + 8 <= B.H.UHDSV; m += 8, ++slot) {
      UnitImage::DSEGMAPREC e = UnitImage::GETDSEGMAPREC(B.U, static_cast<LL>(m));
      if (at + e.DSEGCNT > B.U->SIZ) break;
      JBEGINOBJECT(J);
      LEAF(B, at, e.DSEGCNT);
      JFIELD(J, "slot", slot);
      if (e.DSEGOWN != 0) {
        JFIELDSTRING(J, "kind", "vmt");
        JFIELDSTRING(J, "object", NAMEOFOBJECT(B.U, e.DSEGOWN));
      } else {
        JFIELDSTRING(J, "kind", "typed_constants");
        WRITEOWNERS(B, Model::VK_TYPEDCONST, static_cast<uint16_t>(m - B.H.UHDST));
      }
      JBYTES(B, at, e.DSEGCNT);
      JENDOBJECT(J);
      at += e.DSEGCNT;
    }
    end = at;
  }
  B.ALIGNFROM.insert(end);
  JENDARRAY(J);
}

// The bytes that no item covers: paragraph fill after an area, or unknown.
void WRITEGAPS(BUILD& B) {
  std::vector<RANGE> pad, unknown;
  auto gap = [&](uint32_t FROM, uint32_t UPTO) {
    if (UPTO <= FROM) return;
    uint32_t fill = (FROM + 15u) & ~15u;
    if (B.ALIGNFROM.count(FROM) != 0 && fill > FROM) {
      uint32_t e = std::min(fill, UPTO);
      pad.push_back(RANGE{FROM, e - FROM});
      FROM = e;
    }
    if (FROM < UPTO) unknown.push_back(RANGE{FROM, UPTO - FROM});
  };
  for (uint32_t i = 0; i < B.U->SIZ;) {
    if (B.OWNED[i] != 0) {
      ++i;
      continue;
    }
    uint32_t j = i;
    while (j < B.U->SIZ && B.OWNED[j] == 0) ++j;
    gap(i, j);
    i = j;
  }
  for (auto [key, list] : {std::pair<const char*, std::vector<RANGE>*>{"padding", &pad}, {"unknown", &unknown}}) {
    JKEY(B.J, key);
    JBEGINARRAY(B.J);
    for (const RANGE& r : *list) {
      JBEGINOBJECT(B.J);
      JFIELD(B.J, "offset", r.AT);
      JFIELD(B.J, "size", r.SIZE);
      JBYTES(B, r.AT, r.SIZE);
      JENDOBJECT(B.J);
    }
    JENDARRAY(B.J);
  }
}

// Runs one part of the document, which writes the members KEYS; a part
// that meets a record outside the file is dropped, its members written
// empty (the dictionary's as an object of empty lists), and noted in
// "faults".
template <typename PARTFN>
void PART(BUILD& B, const char* NAME, std::initializer_list<const char*> KEYS, PARTFN FN) {
  std::vector<uint8_t> levels = B.J.LEVELS;
  bool breaknow = B.J.BREAKNOW;
  std::size_t leaves = B.LEAVES.size();
  std::size_t length = B.J.TEXT.size();
  try {
    // Every part stands on the header.
    if (!B.U->HEADERKNOWN) UnitImage::POINTERSTOP();
    FN();
  } catch (const Platform::POINTERVIOLATION&) {
    // The part is dropped whole, so the document stays well-formed.
    B.J.TEXT.resize(length);
    B.J.LEVELS = levels;
    B.J.BREAKNOW = breaknow;
    B.J.AFTERKEY = false;
    for (std::size_t i = leaves; i < B.LEAVES.size(); ++i)
      std::fill_n(B.OWNED.begin() + B.LEAVES[i].AT, B.LEAVES[i].SIZE, 0);
    B.LEAVES.resize(leaves);
    B.FAULTS.push_back(std::string(NAME) + ": a record lies outside the file");
    for (const char* key : KEYS) {
      JKEY(B.J, key);
      if (std::string_view(key) == "header") {
        JBEGINOBJECT(B.J);
        JENDOBJECT(B.J);
      } else if (std::string_view(key) == "dictionary") {
        JBEGINOBJECT(B.J);
        for (const char* list : {"entries", "types", "hash_tables", "inline_code", "words"}) {
          JKEY(B.J, list);
          JBEGINARRAY(B.J);
          JENDARRAY(B.J);
        }
        JENDOBJECT(B.J);
      } else {
        JBEGINARRAY(B.J);
        JENDARRAY(B.J);
      }
    }
  }
}

}  // namespace

std::string UNITJSON(const Model::UNITMODEL& M, const JSONSOURCE& SOURCE, bool DISASM, Model::RESOLVER& R) {
  UNITHEADPTR U = &M.IMAGE;
  BUILD B{M, U, UnitImage::FORMATOF(U), M.IMAGE.HEADER, {}, {}, {}, {}, {}, DISASM, R, SOURCE, {}, M.STRUCTURES.XREF, {}, {}};
  B.OWNED.assign(U->SIZ, 0);
  try {
    B.TEXTS = DECLARATIONTEXTS(M, R, INTERFACESOURCE{SOURCE.FILENAME, SOURCE.HOMEDIR, SOURCE.HOMELIBRARY});
  } catch (const Platform::POINTERVIOLATION&) {
    B.TEXTS.clear();  // the entries are written without their texts
    B.FAULTS.push_back("declarations: a record lies outside the file");
  }
  B.ALIGNFROM.insert(B.H.UNDNC);
  JSONTEXT& J = B.J;
  J.TEXT.reserve(static_cast<std::size_t>(U->SIZ) * (DISASM ? 40 : 20) + 4096);
  JBEGINOBJECT(J);
  JKEY(J, "format");
  JBEGINOBJECT(J);
  JFIELDSTRING(J, "signature", B.F.SIGNATURE);
  JFIELDSTRING(J, "compiler", B.F.COMPILER);
  JENDOBJECT(J);
  JKEY(J, "file");
  JBEGINOBJECT(J);
  JFIELDSTRING(J, "name", SOURCE.FILENAME);
  JFIELD(J, "size", U->SIZ);
  if (SOURCE.MEMBER > 0) {
    JFIELD(J, "member", SOURCE.MEMBER);
    JFIELD(J, "member_offset", SOURCE.MEMBERAT);
  }
  JENDOBJECT(J);
  JKEY(J, "unit");
  JBEGINOBJECT(J);
  JFIELDSTRING(J, "name", UNITNAMEOF(U));
  JENDOBJECT(J);
  PART(B, "header", {"header"}, [&] { WRITEHEADER(B); });
  PART(B, "dictionary", {"dictionary"}, [&] { WRITEDICTIONARY(B); });
  PART(B, "procedures", {"procedures"}, [&] { WRITEPROCEDURES(B); });
  PART(B, "segments", {"segments"}, [&] { WRITESEGMENTS(B); });
  PART(B, "DSeg maps", {"constants", "variables"}, [&] { WRITEDSEGMAPS(B); });
  if (UnitImage::FIELDAT(U, UnitImage::HF_UHDLL) != UnitImage::NOFIELD)
    PART(B, "DLL imports", {"dll_imports"}, [&] { WRITENAMEDRECORDS(B, "dll_imports", B.H.UHDLL, B.H.URULT); });
  PART(B, "units used", {"units_used"}, [&] { WRITENAMEDRECORDS(B, "units_used", B.H.URULT, B.H.USRCF); });
  PART(B, "source files", {"source_files"}, [&] { WRITESOURCEFILES(B); });
  PART(B, "trace", {"trace"}, [&] { WRITETRACE(B); });
  PART(B, "browser", {}, [&] { WRITEBROWSER(B); });
  for (uint32_t end : M.STRUCTURES.RELOCATIONENDS) B.ALIGNFROM.insert(end);
  const std::vector<RELOCATION> none;
  const std::vector<RELOCATION>* relos = &none;
  PART(B, "relocations", {}, [&] {
    relos = &RELOCATIONSOF(B);
    B.NAMES = Model::NAMERELOCATIONS(M, R, SOURCE.HOMEDIR, SOURCE.HOMELIBRARY);
    if (B.NAMES.CUT) UnitImage::POINTERSTOP();
  });
  PART(B, "code", {"code"}, [&] { WRITECODE(B, *relos); });
  PART(B, "data", {"data"}, [&] { WRITEDATA(B); });
  PART(B, "relocations", {"relocations"}, [&] { WRITERELOCATIONS(B, *relos); });
  WRITEGAPS(B);
  JKEY(J, "faults");
  JBEGINARRAY(J);
  for (const std::string& f : B.M.FAULTS) JSTRING(J, f);
  for (const std::string& f : B.FAULTS) JSTRING(J, f);
  JENDARRAY(J);
  JENDOBJECT(J);
  return std::move(J.TEXT);
}

}  // namespace Documenter
