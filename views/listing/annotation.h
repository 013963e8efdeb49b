// Notes of an annotated listing: the target of every relocation entry named
// (a routine, a place in a code segment, a variable or typed constant, of
// this unit or of another one), and near calls and jumps inside the unit
// named by the routine whose entry point they reach or by the source line
// they lead to. The notes are computed before the listing is written, from
// the unit's model and from the decoded models of the units the relocation
// entries name; the object code and relocation sections only look them up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/resolver.h"
#include "unassembler/unassembler.h"
#include "unitimage/image_access.h"

namespace Annotation {

// One relocation entry and the name of its target.
struct PATCH {
  uint32_t AT = 0;     // the first patched byte in the file
  uint32_t ENTRY = 0;  // the relocation entry in the file
  uint32_t NAME = 0;   // its target's name, in NOTES::NAMES
};

// An entry point of one of the unit's routines.
struct ENTRYPOINT {
  uint32_t AT = 0;
  uint32_t END = 0;  // the next entry point of its segment, or the segment's end
  std::string NAME;
};

// The code bytes that one source line produced.
struct LINESPAN {
  uint32_t FROM = 0, TO = 0;
  uint16_t LINE = 0;
};

// A code segment's bytes in the file.
struct SEGMENT {
  uint32_t FROM = 0, TO = 0;
};

// A call of a virtual method on Self in one of the unit's methods: the
// call's first byte in the file and the name of the method in the slot of
// the object's VMT that it calls, followed by " (virtual)".
struct VIRTUALCALL {
  uint32_t AT = 0;
  std::string NAME;
};

struct NOTES {
  std::vector<SEGMENT> SEGMENTS;        // in CSeg map order (= by address)
  std::vector<std::string> NAMES;       // the targets' names, each once
  std::vector<PATCH> PATCHES;           // by patched byte (code and typed constants)
  std::vector<uint32_t> BYENTRY;        // PATCHES by relocation entry (indices)
  std::vector<ENTRYPOINT> ENTRYPOINTS;  // by address
  std::vector<LINESPAN> LINES;          // by address
  std::vector<VIRTUALCALL> VIRTUALS;    // by address
};

// The notes of the unit of model M (read whole: its meanings and its
// structures). Other units are looked for through R, starting in HOMEDIR
// (the directory of the unit; "" = the current one), and first in
// HOMELIBRARY when the unit is a member of that library. A damaged unit
// gives the notes of what could be read.
NOTES BUILDNOTES(const Model::UNITMODEL& M, Model::RESOLVER& R, const std::string& HOMEDIR,
                 const std::string& HOMELIBRARY = std::string());

// Where a walk through the notes in file order has got to, so that each
// look-up starts there rather than searching all patches again.
struct NOTECURSOR {
  std::size_t PATCH = 0;  // the first patch not before the last look-up's bytes
  std::size_t ENTRY = 0;  // in BYENTRY: the last entry looked up
};

// The comment for the bytes [FROM, TO) of one instruction D, decoded in the
// 64 KiB window of the file that starts at WINDOW (without the leading
// "; "): the targets of the relocation entries whose patch starts there,
// joined by ", "; otherwise, for a virtual call on Self (Self's VMT
// pointer loaded from the object, then a far call through a slot of it)
// the method of that slot with "(virtual)"; for a near call, jump, conditional jump or
// loop of a 16-bit form (no prefix, a displacement of one or two bytes;
// D's flow kind and near target), the routine at its target or the
// target's source line. An emulated floating-point operation, which may
// begin with a jump's opcode, is no branch.
// Empty when there is nothing to say.
std::string NOTEOFCODE(const NOTES& N, uint32_t FROM, uint32_t TO, const Unassembler::DECODED& D, uint32_t WINDOW);
// The same appended to OUT, with C, the walk's place (any place will do;
// one in file order is fastest).
void ADDNOTEOFCODE(const NOTES& N, uint32_t FROM, uint32_t TO, const Unassembler::DECODED& D, uint32_t WINDOW,
                   NOTECURSOR& C, std::string& OUT);

// The targets of the relocation entries whose patch starts in the bytes
// [FROM, TO) (code or typed-constant data), joined by ", "; empty for none.
std::string TARGETSIN(const NOTES& N, uint32_t FROM, uint32_t TO);
// The same appended to OUT, with the walk's place C.
void ADDTARGETSIN(const NOTES& N, uint32_t FROM, uint32_t TO, NOTECURSOR& C, std::string& OUT);

// The operands of an instruction line followed by its comment, "; " and
// NOTE, after a blank (the comment alone when there are no operands; the
// operands alone when NOTE is empty); at most 255 characters. Written into
// LINE, whose room is used again; the text is LINE's.
std::string_view WITHNOTE(std::string_view OPERANDS, std::string_view NOTE, std::string& LINE);

// The target of the relocation entry at AT in the file; empty for none.
// C is the walk's place, as for ADDTARGETSIN.
std::string_view NOTEOFENTRY(const NOTES& N, uint32_t AT);
std::string_view NOTEOFENTRY(const NOTES& N, uint32_t AT, NOTECURSOR& C);

}  // namespace Annotation
