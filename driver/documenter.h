// The Documenter's run: the dialogue, and the documenting of a loaded
// image through every section in order. The framing the sections stand on
// is framing/, the sections are dictionary/ and reports/.
#pragma once

#include <cstdint>
#include <string>

#include "framing/framing.h"

namespace Documenter {

// The unit name as typed, upper-cased (at most 8 characters).
extern std::string MODULE;

// Runs the sections over U in their fixed order.
void DOCUMENTUNIT(UNITHEADPTR U);

// Why U is not documented: a unit of a format that is recognised but not
// read (TP 4.0 and 5.0); empty for any other image.
std::string REFUSALOF(UNITHEADPTR U);

// Documents the image U into an already opened listing, disassembling the
// code when DISASM: banner, sections, final page end and close. The run's
// state (framing, survey, cross-reference tables) is its own, so runs on
// different threads do not meet. A Pointer Violation closes the listing
// before it propagates.
void DOCUMENTLOADEDUNIT(UNITHEADPTR U, bool DISASM);

// A run on an image held in memory (batch mode, tests, fuzzing, benchmarks),
// in two steps around the opening of its listing.
// Puts every module back in the state the program starts with and loads
// BYTES[0, COUNT) into IMAGE; false when COUNT is 0 or above 65535.
bool STARTIMAGERUN(const uint8_t* BYTES, std::size_t COUNT, UnitImage::UNITIMAGE& IMAGE);
// Documents the image U into the listing opened since, with the
// disassembly choice DISASM. False when the "Pointer Violation" stop ended
// it (what was written is kept and closed); any other stop propagates.
bool DOCUMENTIMAGERUN(UNITHEADPTR U, bool DISASM);

}  // namespace Documenter
