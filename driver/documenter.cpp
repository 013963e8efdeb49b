#include "driver/documenter.h"

#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "reports/sections.h"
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

void DOCUMENTUNIT(UNITHEADPTR U) {
  FORMATHEADER(U);
  SURVEYDICTIONARY(U);
  FORMATDICTIONARY(U);
  UnitImage::XREFTABLES X = UnitImage::XREFMAPS(U);
  FORMATPROCMAP(U, UnitImage::ADDRPMAPTAB(U), X.NMAPP, X);
  FORMATCSEGMAP(U, X.PMAPP.data(), X.NMAPP, X.PMAPC.data(), X.NMAPC);
  FORMATTYPEDCONMAP(U);
  FORMATGLOBALVARMAP(U);
  FORMATDLLLIST(U);
  FORMATUNITDONORLIST(U);
  FORMATSOURCEFILELIST(U);
  FORMATLINEMAP(U);
  FORMATTRACETABLE(U);
  FORMATENDNONCODE(U);
  FORMATBROWSER(U);
  FORMATOBJECTCODE(U, X);
  FORMATDATAAREAS(U);
  FORMATRELOLIST(U, X);
  FORMATTRAILINGBYTES(U);
}

namespace {

// The state one documenting run owns: its framing and its survey. The
// cross-reference tables and the object code section's working values are
// local to DOCUMENTUNIT and FORMATOBJECTCODE.
struct DOCRUN {
  FRAMESTATE FRAME;
  SURVEYSTATE SURVEY;
};

}  // namespace

void DOCUMENTLOADEDUNIT(UNITHEADPTR U, bool DISASM) {
  DOCRUN run;
  run.FRAME.DISASSEMBLY = DISASM;
  FRAMESTATE* outerframe = FRAME;
  SURVEYSTATE* outersurvey = SURVEY;
  FRAME = &run.FRAME;
  SURVEY = &run.SURVEY;
  try {
    WRITEBANNER(UNITNAMEOF(U));
    FRAME->WIDEADDRESSES = U->SIZ > 0xFFFF;
    DOCUMENTUNIT(U);
    ListingWriter::NEWTXTPAGE();
    ListingWriter::CLOSETXT();
  } catch (...) {
    // Whatever was documented before the stop stays in the listing; the
    // survey's arrays go back to the thread, as at the dictionary's end.
    ListingWriter::CLOSETXT();
    RELEASESURVEY();
    FRAME = outerframe;
    SURVEY = outersurvey;
    throw;
  }
  FRAME = outerframe;
  SURVEY = outersurvey;
}

bool STARTIMAGERUN(const uint8_t* BYTES, std::size_t COUNT, UnitImage::UNITIMAGE& IMAGE) {
  ListingWriter::INITLISTINGWRITER();
  return UnitImage::LOADIMAGE(BYTES, COUNT, IMAGE);
}

bool DOCUMENTIMAGERUN(UNITHEADPTR U, bool DISASM) {
  try {
    DOCUMENTLOADEDUNIT(U, DISASM);
  } catch (const Platform::POINTERVIOLATION&) {
    return false;
  }
  return true;
}

}  // namespace Documenter
