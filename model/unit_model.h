// The decoded model of a unit: its dictionary entries, type descriptors,
// unit list, source files and the interface's declarations, as plain
// records. The model is what the interface text (and any other view that
// wants meanings rather than bytes) is written from; it holds no bytes of
// the file apart from constant values, inline code and typed-constant data.
//
// Kinds are the program's own, not a file format's letters: the readers
// map each format's entry letters, variable codes and flags onto them.
// Every read goes through the bounds-checked image access; a structure that
// cannot be read whole is left out and noted in FAULTS, so a damaged unit
// still gives a model of what could be read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/scratch.h"
#include "model/unit_structure.h"
#include "unitimage/image_access.h"

namespace Model {

// A link that may lead into another unit: the target's offset in the file
// of the unit that holds it, and that unit's identity in this file (the
// offset of the stub of its unit entry). Both 0: no target.
struct LINK {
  uint32_t AT = 0;
  uint32_t UNIT = 0;
};
inline bool ISNIL(const LINK& L) { return L.AT == 0 && L.UNIT == 0; }
inline bool operator==(const LINK& A, const LINK& B) { return A.AT == B.AT && A.UNIT == B.UNIT; }

enum ENTRYKIND : uint8_t {
  EK_UNKNOWN,
  EK_LABEL,
  EK_CONSTANT,
  EK_TYPE,       // a named type
  EK_VARIABLE,   // variable, typed constant, parameter, local, field
  EK_ROUTINE,    // procedure, function, method, constructor, destructor
  EK_BUILTINPROC,
  EK_BUILTINFUNC,
  EK_BUILTINNEW,
  EK_PORTARRAY,
  EK_MEMARRAY,   // Mem, MemW, MemL
  EK_UNIT
};

// What a variable entry is: the format tables' kinds.
using UnitImage::VARKIND;
using enum UnitImage::VARKIND;

// How a routine is called and where its code comes from.
struct ROUTINEFLAGS {
  // Declared in the interface: listed in the interface hash table, or a
  // method (not private) of an object type listed there.
  bool INTERFACE = false;
  bool INLINE = false;
  bool EXTERNAL = false;   // code from a linked object file
  bool INTERRUPT = false;
  bool FAR = false;        // flag 01h: called far, returns with RETF (also {$F+} routines of the implementation)
  bool METHOD = false;
  bool CONSTRUCTOR = false;
  bool DESTRUCTOR = false;
  bool ASSEMBLER = false;
};

// One item of an INLINE routine's code: a byte, a word, or the address of a
// variable or typed constant (OFFSET within the block MAPREC of unit UNIT).
enum INLINEKIND : uint8_t { IK_BYTE, IK_WORD, IK_VARADDRESS, IK_CONSTADDRESS, IK_UNKNOWN };
struct INLINEITEM {
  INLINEKIND KIND = IK_BYTE;
  uint16_t VALUE = 0;   // the byte or word; the offset for an address
  uint16_t MAPREC = 0;  // addresses: offset of the VAR or CONST record
  uint16_t UNIT = 0;    // addresses: the unit's identity
};

struct ENTRY {
  uint32_t AT = 0;      // offset of the entry
  uint32_t STUB = 0;    // offset of its stub
  ENTRYKIND KIND = EK_UNKNOWN;
  uint8_t FORM = 0;     // the kind byte as stored
  bool PRIVATE = false; // an object member declared after PRIVATE
  std::string NAME;     // as stored
  uint32_t NEXTINCHAIN = 0;  // the next entry of its hash chain, 0 = none
  LINK TYPE;            // constant, named type, variable, memory array: its type
  std::vector<uint8_t> VALUE;  // constant: the value bytes (up to the next structure)
  // Variables.
  VARKIND VAR = VK_UNKNOWN;
  uint8_t VARCODE = 0;  // the kind code as stored
  uint16_t OFFSET = 0;  // allocation offset (signed for stack kinds)
  uint16_t OWNER = 0;   // scope, map record or segment, by kind
  uint32_t NEXTMEMBER = 0;  // field or method: the next member of its record or object, 0 = none
  // Routines.
  ROUTINEFLAGS FLAGS;
  uint8_t FLAGBYTE = 0;     // the flags as stored
  uint16_t PROCMAP = 0;     // offset in the PROC map (not for inline routines)
  uint32_t SCOPE = 0;       // containing scope; for a method its object's descriptor
  uint32_t LOCALS = 0;      // local hash table, 0 = none
  uint16_t VMTOFFSET = 0;   // 0 = not virtual
  uint32_t PROCTYPE = 0;    // its procedure type descriptor
  std::vector<uint8_t> INLINECODE;     // as stored
  std::vector<INLINEITEM> INLINEITEMS; // decoded
  // Units.
  uint16_t SIG = 0;         // the check value of that unit's interface
  uint32_t NEXTUNIT = 0, PRIORUNIT = 0;
  int8_t INTERFACEUSES = -1;  // 1 named in the interface's uses, 0 not, -1 not stored
  // Port arrays: 0 bytes, 1 words.
  uint8_t PORTWIDTH = 0;
};

enum TYPEKIND : uint8_t {
  TK_UNTYPED, TK_ARRAY, TK_RECORD, TK_OBJECT, TK_FILE, TK_TEXT, TK_PROCEDURE, TK_SET, TK_POINTER, TK_STRING,
  TK_FLOAT, TK_REAL, TK_INTEGER, TK_BOOLEAN, TK_CHAR, TK_ENUMERATION, TK_UNKNOWN
};

enum FLOATKIND : uint8_t { FK_SINGLE, FK_EXTENDED, FK_DOUBLE, FK_COMP, FK_UNKNOWN };

struct PARAMETER {
  LINK TYPE;
  uint8_t MODE = 0;     // as stored
  bool BYADDRESS = false;
  bool KNOWNMODE = false;
  bool CONSTANT = false;   // a CONST parameter
  bool OPENARRAY = false;  // a VAR open array: TYPE is the element type
};

struct TYPEDESC {
  uint32_t AT = 0;
  TYPEKIND KIND = TK_UNKNOWN;
  uint8_t CODE = 0, MODIFIER = 0;  // as stored
  uint16_t SIZE = 0;
  // Array: element, index. String: char array, bounds. Set, pointer, file:
  // BASE only. Ordinals: BASE is the upward-compatible type.
  LINK BASE, INDEX;
  int32_t LOW = 0, HIGH = 0;  // ordinals
  FLOATKIND FLOAT = FK_UNKNOWN;
  // Integer kinds: signed, and the size (0 when the modifier is unknown).
  bool SIGNED = false;
  // Records and objects.
  uint32_t FIELDTABLE = 0, FIRSTMEMBER = 0;
  LINK ANCESTOR;
  uint16_t VMTSIZE = 0, VMTMAP = 0xFFFF, VMTFIELD = 0xFFFF;
  uint32_t NAMEENTRY = 0;
  // Procedure types.
  LINK RESULT;
  std::vector<PARAMETER> PARAMS;
};

struct SOURCEFILE {
  std::string NAME;
  bool OBJECTFILE = false;
  uint16_t TIME = 0, DATE = 0;  // packed DOS stamps (source files only)
};

// One PROC map slot: the CSeg map offset of the segment that holds the
// routine's code (FFFFh = no code) and its entry point in that segment.
struct PROCSLOT {
  uint16_t CSEG = 0xFFFF;
  uint16_t ENTRY = 0xFFFF;
};

struct DATABLOCK {
  uint32_t AT = 0;       // offset of its data in the file
  uint16_t SIZE = 0;
  uint32_t VMTOF = 0;    // the object type whose VMT this is, 0 = typed constants
};

// One CSeg map slot: its code size, the size of its relocation entries and
// its trace record (offset from the trace table, FFFFh = none).
struct SEGMENTSLOT {
  uint16_t SIZE = 0;
  uint16_t RELOCSIZE = 0;
  uint16_t TRACE = 0xFFFF;
};

// The look-ups of a model's entries, worked out once when the model is
// read: by PROC map offset the first routine that has it; by map record the
// variables (or typed constants) it holds; by scope its variables; by
// stub the variable it belongs to; by descriptor the constants of that type
// and the interface's first name of it. Each list in the order of the
// entries' places in the file.
struct ENTRYINDEX {
  std::unordered_map<uint16_t, uint32_t> ROUTINEBYSLOT;
  std::map<std::pair<uint8_t, uint16_t>, std::vector<uint32_t>> HOLDERS;  // (VARKIND, map record)
  std::unordered_map<uint32_t, std::vector<uint32_t>> VARIABLESOF;        // by OWNER
  std::unordered_map<uint32_t, uint32_t> VARIABLEBYSTUB;
  std::unordered_map<uint32_t, std::vector<uint32_t>> CONSTANTSOF;        // own descriptors
  std::unordered_map<uint32_t, uint32_t> TYPENAMES;                       // own descriptors
};

struct UNITMODEL {
  std::string SIGNATURE;       // e.g. "TPU6"
  std::string VERSION;         // the compiler version it stands for
  uint32_t FILESIZE = 0;
  std::string NAME;            // the unit's own name
  uint32_t SELF = 0;           // own identity (stub of the own unit entry)
  uint16_t SIG = 0;            // own interface check value
  uint32_t OWNENTRY = 0;
  std::vector<uint32_t> UNITLIST;  // the unit entries in list order, own first
  std::map<uint32_t, ENTRY> ENTRIES;   // every entry read, by offset
  std::map<uint32_t, TYPEDESC> TYPES;  // every type descriptor read, by offset
  // The interface's declarations in the order the unit holds them (entry
  // offsets; units used, constants, types, variables, routines).
  std::vector<uint32_t> INTERFACE;
  std::vector<SOURCEFILE> SOURCES;
  std::vector<PROCSLOT> PROCMAP;       // by slot; slot 0 is the initialisation code
  uint16_t PROCSLOTSIZE = 4;           // bytes of a PROC map slot
  std::vector<SEGMENTSLOT> SEGMENTS;   // the CSeg map, by slot
  std::vector<uint16_t> VARBLOCKS;     // the sizes of the global-variable blocks, by DSeg map slot
  std::vector<DATABLOCK> CONSTBLOCKS;  // by map order
  std::vector<uint8_t> CONSTDATA;      // the typed-constant data, whole
  uint32_t CONSTDATAAT = 0;            // its offset in the file
  std::vector<std::string> FAULTS;     // structures that could not be read
  // The unit's image (its bytes, held with the image's own store when it
  // has one, else a copy; its format and header).
  UnitImage::UNITIMAGE IMAGE{nullptr, 0};
  // The structures of the file as found (read when asked for).
  STRUCTURE STRUCTURES;
  ENTRYINDEX INDEX;
};

// Works out M's look-ups (ENTRYINDEX) from its entries; BUILDMODEL does so
// for the models it reads.
void INDEXMODEL(UNITMODEL& M);

// The variables of kind VAR that map record RECORD holds, in file order
// (empty for none).
const std::vector<uint32_t>& HOLDERSOF(const UNITMODEL& M, VARKIND VAR, uint16_t RECORD);

// Type descriptors read on demand (TYPEAT): models are not changed once
// built (a unit another one refers to may be read by several jobs at once),
// so what is read later is kept here, by the view that reads it, one part
// per model.
struct LATETYPES {
  std::map<const UNITMODEL*, UNITMODEL> MODELS;
  WALKMARKS WALKS;
};

// What BUILDMODEL reads: the meanings (entries, descriptors, the interface,
// the maps and lists), the structures of the file (UNITMODEL::STRUCTURES),
// or both.
enum MODELPARTS : uint8_t { MP_MEANINGS = 1, MP_STRUCTURES = 2, MP_ALL = 3 };

// Decodes the unit of the image, by its format: the PARTS asked for, with
// the working arrays of SCRATCH (its own when null). Never throws for a
// damaged unit. A unit whose format's dictionary is not decoded gives a
// model with no name and the reason in FAULTS (its structures are read all
// the same when asked for).
UNITMODEL BUILDMODEL(const UnitImage::UNITIMAGE& IMAGE, uint8_t PARTS = MP_MEANINGS, SCRATCH* SCRATCH = nullptr);
// The same for the unit in BYTES[0, COUNT), its format by its signature.
UNITMODEL BUILDMODEL(const uint8_t* BYTES, uint32_t COUNT, uint8_t PARTS = MP_MEANINGS, SCRATCH* SCRATCH = nullptr);

// The identity of the unit in BYTES[0, COUNT) as its model would give it
// (SIGNATURE, NAME, SIG), read from its own entry alone: cheaper than the
// whole model, for finding a unit among many.
struct UNITIDENTITY {
  std::string SIGNATURE;
  std::string NAME;
  uint16_t SIG = 0;
};
UNITIDENTITY IDENTITYOF(const uint8_t* BYTES, uint32_t COUNT);

// Look-ups in a model (nullptr when there is none).
const ENTRY* FINDENTRY(const UNITMODEL& M, uint32_t AT);
const TYPEDESC* FINDTYPE(const UNITMODEL& M, uint32_t AT);
// The descriptor at AT, read now into LATE if nothing in M led to it
// before (as for a type of this unit that only other units name); nullptr
// if unreadable.
const TYPEDESC* TYPEAT(const UNITMODEL& M, uint32_t AT, LATETYPES& LATE);
// The type a link denotes when it leads into M's own unit.
const TYPEDESC* LINKEDTYPE(const UNITMODEL& M, const LINK& L);
// The unit entry of M whose stub is ID (the unit a link leads into).
const ENTRY* UNITOFID(const UNITMODEL& M, uint32_t ID);
// The named-type entry of M's interface that first names the descriptor at
// AT in M's own file, or nullptr.
const ENTRY* TYPENAMEOF(const UNITMODEL& M, uint32_t AT);
// The members of a record or object in declaration order.
std::vector<const ENTRY*> MEMBERSOF(const UNITMODEL& M, const TYPEDESC& T);
// The names of a routine's parameters in order, when the unit holds them
// for every parameter; empty otherwise.
std::vector<std::string> PARAMNAMES(const UNITMODEL& M, const ENTRY& ROUTINE);
// The routine whose PROC map slot is at PROCMAP (its offset in the map),
// or nullptr.
const ENTRY* ROUTINEOFSLOT(const UNITMODEL& M, uint16_t PROCMAP);
// The PROC map slot of routine E, or nullptr.
const PROCSLOT* SLOTOF(const UNITMODEL& M, const ENTRY& E);
// The name of entry E as other units refer to it: a method qualified by its
// object type's name ("OBJECT.METHOD").
std::string QUALIFIEDNAME(const UNITMODEL& M, const ENTRY& E);
// The variable that an absolute variable E of M overlays, when it lies in M.
const ENTRY* OVERLAIDVARIABLE(const UNITMODEL& M, const ENTRY& E);
// The constants of an enumeration type (at AT in M's file) by value.
std::vector<const ENTRY*> ENUMCONSTANTS(const UNITMODEL& M, uint32_t AT);

}  // namespace Model
