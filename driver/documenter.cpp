/*
 * Turns a unit image into a finished listing. The image is first read into a model; one routine
 * then writes the banner, runs the sections in a fixed order and closes the listing. The sections
 * share one report state that lives for a single run. The run variants at the end turn a Pointer
 * Violation into a false result, while other exceptions pass through.
 */
#include "driver/documenter.h"

#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "model/unit_model.h"
#include "views/listing/sections.h"
#include "unitimage/layout.h"
#include "model/xref_maps.h"

namespace Documenter {

// The dialogue stores the whole typed line here, extension included, and upper-cases it in place
// once the disassembly question is answered.
std::string MODULE;

std::string REFUSALOF(UNITHEADPTR U) {
  // The signature takes four bytes, so a null or shorter image gives the empty string, which
  // callers read as no refusal.
  if (U == nullptr || U->SIZ < 4) return std::string();
  const char* compiler = UnitImage::REFUSEDCOMPILER(U->BYT);
  if (compiler == nullptr) return std::string();
  return std::string("a ") + compiler + " unit (signature \"" + std::string(reinterpret_cast<const char*>(U->BYT), 4) +
         "\"), which is not documented";
}

void DOCUMENTUNIT(REPORT& R) {
  const Model::STRUCTURE& S = R.M->STRUCTURES;
  FORMATHEADER(R);
  // The model's survey and tables were read with the unit; each stops the
  // listing where reading them stopped.
  NOTEBEGIN(R, "Surveying Dictionary");
  if (S.SURVEYCUT) UnitImage::POINTERSTOP();
  NOTEEND(R);
  FORMATDICTIONARY(R);
  // When only the cross-reference tables were cut, the dictionary has already been printed; the
  // sections from the procedure map on are not reached.
  if (S.XREFCUT) UnitImage::POINTERSTOP();
  FORMATPROCMAP(R);
  FORMATCSEGMAP(R);
  FORMATTYPEDCONMAP(R);
  FORMATGLOBALVARMAP(R);
  FORMATDLLLIST(R);
  FORMATUNITDONORLIST(R);
  FORMATSOURCEFILELIST(R);
  FORMATLINEMAP(R);
  FORMATTRACETABLE(R);
  FORMATENDNONCODE(R);
  FORMATBROWSER(R);
  FORMATOBJECTCODE(R);
  FORMATDATAAREAS(R);
  FORMATRELOLIST(R);
  FORMATTRAILINGBYTES(R);
}

void DOCUMENTMODEL(ListingWriter::TEXTWRITER& W, const Model::UNITMODEL& M, bool DISASM,
                   const Annotation::NOTES* NOTES) {
  REPORT run{W, &M, &M.IMAGE};
  run.F.DISASSEMBLY = DISASM;
  run.NOTES = NOTES;
  try {
    WRITEBANNER(run, UNITNAMEOF(run.U));
    // Offsets above FFFF do not fit four hex digits: an image of 65535 bytes leaves this off, one
    // of 65536 sets it. It must be set before the first section prints.
    run.F.WIDEADDRESSES = run.U->SIZ > 0xFFFF;
    DOCUMENTUNIT(run);
    ListingWriter::NEWTXTPAGE(W);
    ListingWriter::CLOSETXT(W);
  } catch (...) {
    // Whatever was documented before the stop stays in the listing.
    ListingWriter::CLOSETXT(W);
    throw;
  }
}

void DOCUMENTLOADEDUNIT(ListingWriter::TEXTWRITER& W, UNITHEADPTR U, bool DISASM, Model::SCRATCH* SCRATCH) {
  // The model is a temporary that lives until this call returns, so the pointers the report takes
  // into it hold for the whole run.
  DOCUMENTMODEL(W, Model::BUILDMODEL(*U, Model::MP_STRUCTURES, SCRATCH), DISASM, nullptr);
}

bool STARTIMAGERUN(const uint8_t* BYTES, std::size_t COUNT, UnitImage::UNITIMAGE& IMAGE) {
  return UnitImage::LOADIMAGE(BYTES, COUNT, IMAGE);
}

bool DOCUMENTIMAGERUN(ListingWriter::TEXTWRITER& W, UNITHEADPTR U, bool DISASM, Model::SCRATCH* SCRATCH) {
  try {
    DOCUMENTLOADEDUNIT(W, U, DISASM, SCRATCH);
  } catch (const Platform::POINTERVIOLATION&) {
    return false;
  }
  return true;
}

bool DOCUMENTMODELRUN(ListingWriter::TEXTWRITER& W, const Model::UNITMODEL& M, bool DISASM,
                      const Annotation::NOTES* NOTES) {
  try {
    DOCUMENTMODEL(W, M, DISASM, NOTES);
  } catch (const Platform::POINTERVIOLATION&) {
    return false;
  }
  return true;
}

}  // namespace Documenter
