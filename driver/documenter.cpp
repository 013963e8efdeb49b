#include "driver/documenter.h"

#include "driver/print_helpers.h"
#include "driver/sections.h"
#include "listing/listing_writer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "unassembler/unassembler.h"
#include "unitimage/layout.h"
#include "unitimage/xref_maps.h"

namespace Documenter {

std::string MODULE;
bool DISASSEMBLY = false;
int16_t TABSTOP = 36;
LL NEXTLL = 0;
UNITHEADPTR P = nullptr;

namespace {

constexpr const char* BANNERLINE = "==============================================";

char UPCASE(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The listing is always created in the current directory.
std::string LISTINGNAME(const std::string& NAME) {
  std::size_t slash = NAME.rfind('/');
  std::string base = slash == std::string::npos ? NAME : NAME.substr(slash + 1);
  return base + ".LST";
}

}  // namespace

std::string UNITNAMEOF(UNITHEADPTR U) {
  LL udire = UnitImage::GETWORD(U, UnitImage::H_UDIRE);
  return UnitImage::GETSTRING(U, static_cast<LL>(udire + 3), 63);
}

void WRITEBANNER(const std::string& UNITNAME) {
  ListingWriter::PUTTXT(BANNERLINE);
  ListingWriter::NEWTXTLINE();
  ListingWriter::PUTTXT(SHORTSTR("* Unit Header For: \"" + UNITNAME + "\""));
  ListingWriter::NEWTXTLINE();
  ListingWriter::PUTTXT(BANNERLINE);
  ListingWriter::NEWTXTLINE();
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
  FORMATUNITDONORLIST(U);
  FORMATSOURCEFILELIST(U);
  FORMATTRACETABLE(U);
  FORMATENDNONCODE(U);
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

int RUNDIALOGUE() {
  Platform::CLRSCR();
  Platform::CONWRITE("Enter Name of Unit to Document: ");
  MODULE = Platform::CONREADLINE(8);
  Platform::PLAINLINEEND();
  int x = Platform::WHEREX();
  int y = Platform::WHEREY();
  char answer;
  do {
    Platform::GOTOXY(x, y);
    Platform::CLREOL();
    Platform::CONWRITE("Do You Want Dis-Assembly of Code? [Y|N] ");
    answer = UPCASE(Platform::CONREADCHAR());
    Platform::PLAINLINEEND();
  } while (answer != 'Y' && answer != 'N');
  DISASSEMBLY = answer == 'Y';
  for (char& c : MODULE) c = UPCASE(c);
  TABSTOP = 36;

  UnitImage::INITJOBUNIT(MODULE);
  if (UnitImage::BUFPTRJOB == nullptr) {
    Platform::CONWRITELN("File \"" + MODULE + ".TPU\" Not Found!");
    UnitImage::DROPJOBUNIT();
    return Platform::EXIT_NORMAL;
  }
  P = UnitImage::BUFPTRJOB;
  try {
    std::string sig;
    for (uint16_t i = 0; i < 4; ++i) sig.push_back(static_cast<char>(UnitImage::GETBYTE(P, i)));
    Platform::CONWRITELN("Unit Header=\"" + sig + "\"");
    std::string name = UNITNAMEOF(P);
    Platform::CONWRITELN("Unit Name=\"" + name + "\"");
    ListingWriter::OPENTXT(LISTINGNAME(MODULE), 60, 80);
    DOCUMENTLOADEDUNIT(P);
  } catch (...) {
    UnitImage::DROPJOBUNIT();
    P = nullptr;
    throw;
  }
  UnitImage::DROPJOBUNIT();
  P = nullptr;
  // The cursor stands at the start of the last progress line; one row down,
  // that line stays on the screen when the shell prompt comes back.
  Platform::GOTOXY(1, Platform::WHEREY() + 1);
  return Platform::EXIT_NORMAL;
}

}  // namespace Documenter
