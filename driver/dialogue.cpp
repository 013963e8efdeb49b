// The dialogue: the two questions, the search for the unit, the console
// echo, and the listing NAME.LST in the current directory.
#include "driver/documenter.h"
#include "framing/print_helpers.h"

#include "listing/listing_writer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/filesys.h"
#include "unitimage/image_access.h"

namespace Documenter {

namespace {

char UPCASE(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The listing is always created in the current directory.
std::string LISTINGNAME(const std::string& NAME) {
  std::size_t slash = NAME.rfind('/');
  std::string base = slash == std::string::npos ? NAME : NAME.substr(slash + 1);
  return base + ".LST";
}

}  // namespace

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
  std::string refusal = REFUSALOF(P);
  if (!refusal.empty()) {
    std::string line = "tpulens: " + MODULE + ": " + refusal + "\n";
    (void)!Platform::WRITEALL(2, line.data(), line.size());
    UnitImage::DROPJOBUNIT();
    P = nullptr;
    return Platform::EXIT_UNITFILEIO;
  }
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
