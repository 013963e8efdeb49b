#include "driver/documenter.h"

#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "views/listing/sections.h"
#include "unassembler/unassembler.h"
#include "unitimage/layout.h"
#include "unitimage/xref_maps.h"

namespace Documenter {

std::string MODULE;

std::string REFUSALOF(UNITHEADPTR U) {
  if (U == nullptr || U->SIZ < 4) return std::string();
  const char* compiler = UnitImage::REFUSEDCOMPILER(U->BYT);
  if (compiler == nullptr) return std::string();
  return std::string("a ") + compiler + " unit (signature \"" + std::string(reinterpret_cast<const char*>(U->BYT), 4) +
         "\"), which is not documented";
}

void DOCUMENTUNIT(REPORT& R) {
  FORMATHEADER(R);
  NOTEBEGIN(R, "Surveying Dictionary");
  SURVEYDICTIONARY(*R.S, R.U);
  NOTEEND(R);
  FORMATDICTIONARY(R);
  UnitImage::XREFTABLES X = UnitImage::XREFMAPS(R.U);
  FORMATPROCMAP(R, UnitImage::ADDRPMAPTAB(R.U), X.NMAPP, X);
  FORMATCSEGMAP(R, X.PMAPP.data(), X.NMAPP, X.PMAPC.data(), X.NMAPC);
  FORMATTYPEDCONMAP(R);
  FORMATGLOBALVARMAP(R);
  FORMATDLLLIST(R);
  FORMATUNITDONORLIST(R);
  FORMATSOURCEFILELIST(R);
  FORMATLINEMAP(R);
  FORMATTRACETABLE(R);
  FORMATENDNONCODE(R);
  FORMATBROWSER(R);
  FORMATOBJECTCODE(R, X);
  FORMATDATAAREAS(R);
  FORMATRELOLIST(R, X);
  FORMATTRAILINGBYTES(R);
}

void DOCUMENTLOADEDUNIT(ListingWriter::TEXTWRITER& W, UNITHEADPTR U, bool DISASM, const Annotation::NOTES* NOTES,
                        SURVEYSPARES* SPARES) {
  // The state of the run (its framing and survey) is its own; the
  // cross-reference tables and the object code section's working values
  // are local to DOCUMENTUNIT and FORMATOBJECTCODE.
  SURVEYSTATE survey;
  survey.SPARES = SPARES;
  REPORT run{W, U};
  run.F.DISASSEMBLY = DISASM;
  run.S = &survey;
  run.NOTES = NOTES;
  try {
    WRITEBANNER(run, UNITNAMEOF(U));
    run.F.WIDEADDRESSES = U->SIZ > 0xFFFF;
    DOCUMENTUNIT(run);
    ListingWriter::NEWTXTPAGE(W);
    ListingWriter::CLOSETXT(W);
  } catch (...) {
    // Whatever was documented before the stop stays in the listing; the
    // survey's arrays go back to the spares, as at the dictionary's end.
    ListingWriter::CLOSETXT(W);
    RELEASESURVEY(survey);
    throw;
  }
}

bool STARTIMAGERUN(const uint8_t* BYTES, std::size_t COUNT, UnitImage::UNITIMAGE& IMAGE) {
  Unassembler::INITUNASSEMBLER();
  return UnitImage::LOADIMAGE(BYTES, COUNT, IMAGE);
}

bool DOCUMENTIMAGERUN(ListingWriter::TEXTWRITER& W, UNITHEADPTR U, bool DISASM, const Annotation::NOTES* NOTES,
                      SURVEYSPARES* SPARES) {
  try {
    DOCUMENTLOADEDUNIT(W, U, DISASM, NOTES, SPARES);
  } catch (const Platform::POINTERVIOLATION&) {
    return false;
  }
  return true;
}

}  // namespace Documenter
