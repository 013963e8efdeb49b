// The dialogue: the two questions, the search for the unit, the console
// echo, and the listing NAME.LST in the current directory.
#include "driver/dialogue.h"

#include <memory>

#include "driver/documenter.h"
#include "driver/messages.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "platform/filesys.h"
#include "platform/outfile.h"
#include "unitimage/image_access.h"

namespace Documenter {

namespace {

char UPCASE(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// What a typed name stands for: the unit file looked for (the name, cut to
// 8 characters, with the extension typed after it, else ".TPU") and the
// listing, named after the name alone and always created in the current
// directory. A directory typed before the name is not used.
struct TYPEDUNIT {
  std::string UNITFILE;
  std::string LISTING;
};

TYPEDUNIT UNITOFTYPEDNAME(const std::string& TYPED) {
  Platform::PATHPARTS parts = Platform::FSPLIT(TYPED);
  std::string ext = parts.EXT.size() > 1 ? parts.EXT : std::string(".TPU");
  return TYPEDUNIT{parts.NAME + ext, parts.NAME + ".LST"};
}

// 1-based position of the first control character (00h-1Fh, 7Fh) of S, 0
// when there is none.
std::size_t CONTROLCHARAT(const std::string& S) {
  for (std::size_t i = 0; i < S.size(); ++i) {
    unsigned char u = static_cast<unsigned char>(S[i]);
    if (u < 0x20 || u == 0x7F) return i + 1;
  }
  return 0;
}

// Why a file that the search found was not loaded; empty when nothing was
// found.
std::string NOTDOCUMENTEDREASON(const UnitImage::JOBSEARCH& FOUND) {
  switch (FOUND.RESULT) {
    case UnitImage::UNITEMPTY: return "empty file (0 bytes)";
    case UnitImage::UNITTOOLARGE:
      return TOOLARGEFORUNIT(static_cast<uint64_t>(FOUND.SIZE), FOUND.FORMAT);
    case UnitImage::UNITISDIRECTORY: return "is a directory";
    case UnitImage::UNITLOADED:
    case UnitImage::UNITNOTFOUND: break;
  }
  return std::string();
}

}  // namespace

void REPORTERROR(const std::string& TEXT) {
  bool midline = Platform::CONSOLEMODENOW() == Platform::CONSOLE_TERMINAL && Platform::WHEREX() != 1;
  std::string line = std::string(midline ? "\n" : "") + TEXT + "\n";
  (void)!Platform::WRITEALL(2, line.data(), line.size());
}

int RUNDIALOGUE() {
  Platform::CLRSCR();
  Platform::CONWRITE("Enter Name of Unit to Document: ");
  // The whole line: an extension may follow the name's 8 characters.
  MODULE = Platform::CONREADLINE(Platform::CONSOLELINEMAX);
  Platform::PLAINLINEEND();
  // The name becomes a file name twice (the search, the listing): a control
  // character would cut it (NUL) or make it another name than the one shown.
  if (std::size_t bad = CONTROLCHARAT(MODULE); bad != 0) {
    REPORTERROR("tpulens: the unit name typed, \"" + SHOWTEXT(MODULE) + "\", holds a control character (" +
                SHOWTEXT(MODULE.substr(bad - 1, 1)) + " at position " + std::to_string(bad) +
                "); nothing is documented");
    return Platform::EXIT_CONSOLEIO;
  }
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
  bool disasm = answer == 'Y';
  for (char& c : MODULE) c = UPCASE(c);
  const TYPEDUNIT typed = UNITOFTYPEDNAME(MODULE);

  UnitImage::UNITIMAGE image{nullptr, 0};
  UnitImage::JOBSEARCH found = UnitImage::INITJOBUNIT(typed.UNITFILE, image);
  if (found.RESULT != UnitImage::UNITLOADED) {
    Platform::CONWRITELN("File \"" + typed.UNITFILE + "\" Not Found!");
    std::string why = NOTDOCUMENTEDREASON(found);
    if (!why.empty()) REPORTERROR("tpulens: " + SHOWTEXT(found.PATH) + ": " + why);
    // Nothing was documented: a script must not take it for success.
    return Platform::EXIT_UNITFILEIO;
  }
  UNITHEADPTR P = &image;
  std::string refusal = REFUSALOF(P);
  if (!refusal.empty()) {
    REPORTERROR("tpulens: " + typed.UNITFILE + ": " + refusal);
    return Platform::EXIT_UNITFILEIO;
  }
  bool stopped = false;
  std::string warning = SIGNATUREWARNING(found.PATH, P->BYT, P->SIZ);
  if (!warning.empty()) REPORTERROR("tpulens: warning: " + warning);
  std::string sig;
  for (uint16_t i = 0; i < 4; ++i) sig.push_back(static_cast<char>(UnitImage::GETBYTE(P, i)));
  Platform::CONWRITELN("Unit Header=\"" + sig + "\"");
  std::string name = UNITNAMEOF(P);
  Platform::CONWRITELN("Unit Name=\"" + name + "\"");
  // The listing replaces one of its name, but never the unit file itself.
  Platform::OUTPUTRULES rules;
  Platform::FILEID unitfile{};
  if (Platform::FILEIDOF(found.PATH, unitfile)) rules.PROTECTED.emplace(unitfile, "the unit file " + found.PATH);
  auto writer = std::make_unique<ListingWriter::TEXTWRITER>();
  ListingWriter::TEXTWRITER& W = *writer;
  ListingWriter::OPENTXT(W, typed.LISTING, 60, 80, rules);
  if (W.FILESTATUS == ListingWriter::FILEFAILURE) {
    REPORTERROR("tpulens: " + SHOWTEXT(ListingWriter::LISTINGFAULT(W)));
    return Platform::EXIT_LISTINGOUTPUT;
  }
  try {
    DOCUMENTLOADEDUNIT(W, P, disasm);
  } catch (const Platform::POINTERVIOLATION&) {
    // The listing written up to the stop is closed and in place.
    stopped = true;
  }
  // The cursor stands at the start of the last progress line; one row down,
  // that line stays on the screen when the shell prompt comes back.
  if (!stopped) Platform::GOTOXY(1, Platform::WHEREY() + 1);
  std::string fault = ListingWriter::LISTINGFAULT(W);
  if (fault.empty() && !stopped) return Platform::EXIT_NORMAL;
  std::string lines = stopped ? "Pointer Violation" : "";
  if (!fault.empty()) lines += (stopped ? "\n" : "") + ("tpulens: " + SHOWTEXT(fault));
  REPORTERROR(lines);
  return fault.empty() ? Platform::EXIT_POINTERVIOLATION : Platform::EXIT_LISTINGOUTPUT;
}

}  // namespace Documenter
