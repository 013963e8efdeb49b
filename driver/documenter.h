// The Documenter's run: the documenting of a loaded image through every
// section of the listing in order (the sections are views/listing/).
#pragma once

#include <cstdint>
#include <string>

#include "model/scratch.h"
#include "model/unit_model.h"
#include "views/listing/framing.h"

namespace Documenter {

// The unit name as typed, upper-cased (at most 8 characters).
extern std::string MODULE;

// Runs the sections over R's image in their fixed order.
void DOCUMENTUNIT(REPORT& R);

// Why U is not documented: a unit of a format that is recognised but not
// read (TP 4.0 and 5.0); empty for any other image.
std::string REFUSALOF(UNITHEADPTR U);

// Documents the unit of model M (read with its structures) into the
// listing W, already opened, disassembling the code when DISASM and with
// the notes of an annotated listing (NOTES, null for a plain one): banner,
// sections, final page end and close. The run's state (framing, the
// dictionary section's place) is its own, so runs on different threads do
// not meet. A Pointer Violation closes the listing before it propagates.
void DOCUMENTMODEL(ListingWriter::TEXTWRITER& W, const Model::UNITMODEL& M, bool DISASM,
                   const Annotation::NOTES* NOTES = nullptr);
// The same for the image U: its model is read first, with the working
// arrays of SCRATCH (its own when null).
void DOCUMENTLOADEDUNIT(ListingWriter::TEXTWRITER& W, UNITHEADPTR U, bool DISASM, Model::SCRATCH* SCRATCH = nullptr);

// A run on an image held in memory (batch mode, tests, fuzzing, benchmarks),
// in two steps around the opening of its listing.
// Loads BYTES[0, COUNT) into IMAGE; false when COUNT is 0 or above the
// format's largest unit.
bool STARTIMAGERUN(const uint8_t* BYTES, std::size_t COUNT, UnitImage::UNITIMAGE& IMAGE);
// Documents the image U (or the model M) into the listing W opened since,
// as DOCUMENTLOADEDUNIT (DOCUMENTMODEL) does. False when the "Pointer
// Violation" stop ended it (what was written is kept and closed); any other
// stop propagates.
bool DOCUMENTIMAGERUN(ListingWriter::TEXTWRITER& W, UNITHEADPTR U, bool DISASM, Model::SCRATCH* SCRATCH = nullptr);
bool DOCUMENTMODELRUN(ListingWriter::TEXTWRITER& W, const Model::UNITMODEL& M, bool DISASM,
                      const Annotation::NOTES* NOTES = nullptr);

}  // namespace Documenter
