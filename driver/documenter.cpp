#include "driver/documenter.h"

#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "reports/sections.h"
#include "unassembler/unassembler.h"
#include "unitimage/layout.h"
#include "unitimage/xref_maps.h"

namespace Documenter {

std::string MODULE;
UNITHEADPTR P = nullptr;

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
  UnitImage::XREFMAPS(U);
  FORMATPROCMAP(U, UnitImage::ADDRPMAPTAB(U), UnitImage::NMAPP);
  FORMATCSEGMAP(U, UnitImage::PMAPP, UnitImage::NMAPP, UnitImage::PMAPC, UnitImage::NMAPC);
  FORMATTYPEDCONMAP(U);
  FORMATGLOBALVARMAP(U);
  FORMATDLLLIST(U);
  FORMATUNITDONORLIST(U);
  FORMATSOURCEFILELIST(U);
  FORMATLINEMAP(U);
  FORMATTRACETABLE(U);
  FORMATENDNONCODE(U);
  FORMATBROWSER(U);
  FORMATOBJECTCODE(U);
  FORMATDATAAREAS(U);
  FORMATRELOLIST(U);
  FORMATTRAILINGBYTES(U);
}

void DOCUMENTLOADEDUNIT(UNITHEADPTR U) {
  try {
    WRITEBANNER(UNITNAMEOF(U));
    TABSTOP = 36;
    NEXTLL = 0;
    DOCUMENTUNIT(U);
    ListingWriter::NEWTXTPAGE();
    ListingWriter::CLOSETXT();
  } catch (...) {
    // Whatever was documented before the stop stays in the listing.
    ListingWriter::CLOSETXT();
    throw;
  }
}

bool STARTIMAGERUN(const uint8_t* BYTES, std::size_t COUNT) {
  ListingWriter::INITLISTINGWRITER();
  UnitImage::INITUNITIMAGE();
  Unassembler::INITUNASSEMBLER();
  return UnitImage::LOADJOBUNITBYTES(BYTES, COUNT);
}

bool DOCUMENTIMAGERUN(bool DISASM) {
  bool completed = true;
  P = UnitImage::BUFPTRJOB;
  DISASSEMBLY = DISASM;
  try {
    DOCUMENTLOADEDUNIT(P);
  } catch (const Platform::POINTERVIOLATION&) {
    completed = false;
  } catch (...) {
    P = nullptr;
    UnitImage::DROPJOBUNIT();
    throw;
  }
  P = nullptr;
  UnitImage::DROPJOBUNIT();
  return completed;
}

}  // namespace Documenter
