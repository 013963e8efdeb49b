#include "framing/print_helpers.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "listing/listing_writer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using ListingWriter::NEWTXTLINE;
using ListingWriter::NEWTXTPAGE;
using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;
using UnitImage::GETBYTE;
using UnitImage::GETWORD;

namespace {

thread_local FRAMESTATE SPAREFRAME;

}  // namespace

thread_local FRAMESTATE* FRAME = &SPAREFRAME;

namespace {

constexpr int32_t HUNDREDTHSPERDAY = 24 * 60 * 60 * 100;
constexpr const char* BANNERLINE = "==============================================";

int32_t CLOCKNOW() {
  Platform::TIMEOFDAY t = Platform::GETTIME();
  return ((t.HOURS * 60 + t.MINUTES) * 60 + t.SECONDS) * 100 + t.HUNDREDTHS;
}

}  // namespace


void ADDDECIMAL(SHORTTEXT& T, int64_t N) {
  char digits[20];
  std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, N);
  ADDTEXT(T, std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
}

void ADDHEXW(SHORTTEXT& T, uint16_t N) {
  char digits[4];
  UnitImage::PUTHEXW(digits, N);
  ADDTEXT(T, std::string_view(digits, 4));
}

std::string UNITNAMEOF(UNITHEADPTR U) {
  LL udire = UnitImage::HEADERWORD(U, UnitImage::HF_UDIRE);
  return UnitImage::GETSTRING(U, static_cast<LL>(udire + 3), 63);
}

void WRITEBANNER(const std::string& UNITNAME) {
  PUTTXT(BANNERLINE);
  NEWTXTLINE();
  SHORTTEXT t;
  ADDTEXT(t, {"* Unit Header For: \"", UNITNAME, "\""});
  PUTTXT(TEXTOF(t));
  NEWTXTLINE();
  PUTTXT(BANNERLINE);
  NEWTXTLINE();
}

// A silent console shows no progress line: there is nothing to place or
// time, and the console's cursor is left alone (runs on other threads may
// be using it).
void NOTEBEGIN(const std::string& S) {
  if (Platform::CONSOLEMODENOW() == Platform::CONSOLE_SILENT) return;
  FRAME->NOTEX = static_cast<int16_t>(Platform::WHEREX());
  FRAME->NOTEY = static_cast<int16_t>(Platform::WHEREY());
  Platform::CLREOL();
  FRAME->NOTETIME = CLOCKNOW();
  Platform::CONWRITE(S);
}

std::string ELAPSEDTEXT(int32_t ELAPSED) {
  std::string secs = std::to_string(ELAPSED / 100);
  if (secs.size() < 5) secs.insert(0, 5 - secs.size(), ' ');
  int32_t h = ELAPSED % 100;
  std::string hund{static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10)};
  return ", Finished in " + secs + "." + hund + " seconds";
}

void NOTEEND() {
  if (Platform::CONSOLEMODENOW() == Platform::CONSOLE_SILENT) return;
  FRAME->NOTETIME = CLOCKNOW() - FRAME->NOTETIME;
  // A section that ran across midnight: the clock started again at 0.
  if (FRAME->NOTETIME < 0) FRAME->NOTETIME += HUNDREDTHSPERDAY;
  Platform::CONWRITE(ELAPSEDTEXT(FRAME->NOTETIME));
  Platform::PLAINLINEEND();
  Platform::DELAY(1000);
  Platform::GOTOXY(FRAME->NOTEX, FRAME->NOTEY);
}

void PAGEOVERFLOW(uint16_t LINES, HEADPROC CALLPROC) {
  if (static_cast<int32_t>(LINES) > ListingWriter::CURRENT().LINESREMAINING) {
    NEWTXTPAGE();
    CALLPROC();
  } else {
    NEWTXTLINE();
  }
}

void PRINTTITLEBLK(std::string_view S, int16_t LINESNEEDED) {
  if (static_cast<int32_t>(LINESNEEDED) + 3 > ListingWriter::CURRENT().LINESREMAINING) {
    NEWTXTPAGE();
  } else {
    SETCOL(1);
  }
  PUTTXT("-------------");
  NEWTXTLINE();
  SHORTTEXT t;
  ADDTEXT(t, {"- ", S});
  PUTTXT(TEXTOF(t));
  NEWTXTLINE();
  PUTTXT("-------------");
  SETCOL(1);
}

void PRINTTITLEBLKAT(std::string_view S, UNITHEADPTR U, UnitImage::HFIELD F, int16_t LINESNEEDED) {
  SHORTTEXT t;
  ADDTEXT(t, S);
  ADDLLAT(t, U, F);
  PRINTTITLEBLK(TEXTOF(t), LINESNEEDED);
}

namespace {

// The address column's text of ARG (4 or 5 digits) written at OUT; returns
// its end.
char* PUTADDRESS(char* OUT, uint32_t ARG) {
  if (FRAME->WIDEADDRESSES) *OUT++ = UnitImage::HEXTAB[(ARG >> 16) & 15];
  return UnitImage::PUTHEXW(OUT, static_cast<uint16_t>(ARG & 0xFFFF));
}

// Room for an address's text. Five characters are used; g++ 12 at -O3
// checks the wider moves of the text writer and the short copy, never made
// for five characters, against the whole array and stops on a smaller one.
constexpr std::size_t ADDRESSROOM = 16;

// The 15 characters PRINTOFFSET(BASE) writes for the line at NEXTLL
// ("LLLL  [+OOOO]: "), at OUT.
void PUTOFFSETLEAD(char* OUT, uint32_t BASE) {
  std::memcpy(OUT, "      [+    ]: ", 15);
  PUTADDRESS(OUT, FRAME->NEXTLL);
  UnitImage::PUTHEXW(OUT + 8, static_cast<uint16_t>(FRAME->NEXTLL - BASE));
}

// The digits of COUNT bytes at B, one byte every STEP characters from OUT.
void PUTBYTEDIGITS(char* OUT, const uint8_t* B, uint16_t COUNT, std::size_t STEP) {
  for (uint16_t i = 0; i < COUNT; ++i) UnitImage::PUTHEXB(OUT + i * STEP, B[i]);
}

}  // namespace

void ADDADDRESS(SHORTTEXT& T, uint32_t ARG) {
  char text[ADDRESSROOM];
  ADDTEXT(T, std::string_view(text, static_cast<std::size_t>(PUTADDRESS(text, ARG) - text)));
}

void PRINTADDRESS(uint32_t ARG) {
  if (ListingWriter::CURRENT().COLUMNSUSED != 0) NEWTXTLINE();
  // The address and the blanks to column 7 in one piece, where the pieces
  // would go straight into the buffer.
  if (char* out = ListingWriter::TAKEROOM(6)) {
    std::memset(out, ' ', 6);
    PUTADDRESS(out, ARG);
    ListingWriter::USEROOM(6);
    return;
  }
  char text[ADDRESSROOM];
  PUTTXT(std::string_view(text, static_cast<std::size_t>(PUTADDRESS(text, ARG) - text)));
  SETCOL(7);
}

void PRINTBYTELIST(UNITHEADPTR U, uint16_t COUNT, uint16_t SPACE) {
  // Bytes of the image on a line with room for them all: their digits and
  // blanks in one piece.
  const std::size_t width = static_cast<std::size_t>(COUNT) * (2u + SPACE);
  if (COUNT > 0 && SPACE <= 8 && UnitImage::INIMAGE(U, FRAME->NEXTLL, COUNT)) {
    if (char* out = ListingWriter::TAKEROOM(width)) {
      std::memset(out, ' ', width);
      PUTBYTEDIGITS(out, U->BYT + FRAME->NEXTLL, COUNT, 2u + SPACE);
      ListingWriter::USEROOM(width);
      FRAME->NEXTLL += COUNT;
      return;
    }
  }
  for (uint16_t i = 0; i < COUNT; ++i) {
    char digits[2];
    UnitImage::PUTHEXB(digits, GETBYTE(U, FRAME->NEXTLL));
    PUTTXT(std::string_view(digits, 2));
    SETCOL(static_cast<int16_t>(SPACE + ListingWriter::CURRENT().COLUMNSUSED + 1));
    ++FRAME->NEXTLL;
  }
}

namespace {

// A field's line: the address, the field's COUNT bytes (each followed by
// SPACE blanks) and the caption S at the tab stop. In one piece where the
// pieces would go straight into the buffer: the bytes lie in the image and
// end before the tab stop, the caption holds no character below 27, and
// the line stays short of the margin. Else piece by piece.
void PRINTFIELDLINE(UNITHEADPTR U, uint16_t COUNT, uint16_t SPACE, std::string_view S) {
  if (ListingWriter::CURRENT().COLUMNSUSED != 0) NEWTXTLINE();
  const std::size_t bytesend = 6 + static_cast<std::size_t>(COUNT) * (2u + SPACE);
  const std::size_t capat = static_cast<std::size_t>(std::max<int16_t>(FRAME->TABSTOP, 1)) - 1;
  if (bytesend <= capat && UnitImage::INIMAGE(U, FRAME->NEXTLL, COUNT) && !ListingWriter::ANYBELOW27IN(S)) {
    if (char* out = ListingWriter::TAKEROOM(capat + S.size())) {
      std::memset(out, ' ', capat);
      PUTADDRESS(out, FRAME->NEXTLL);
      PUTBYTEDIGITS(out + 6, U->BYT + FRAME->NEXTLL, COUNT, 2u + SPACE);
      Platform::COPYSHORT(out + capat, S.data(), S.size());
      ListingWriter::USEROOM(capat + S.size());
      FRAME->NEXTLL += COUNT;
      return;
    }
  }
  PRINTADDRESS(FRAME->NEXTLL);
  PRINTBYTELIST(U, COUNT, SPACE);
  SETCOL(FRAME->TABSTOP);
  PUTTXT(S);
}

}  // namespace

void PRINTWD(UNITHEADPTR U, std::string_view S) { PRINTFIELDLINE(U, 2, 1, S.substr(0, 255)); }

void PRINTWDDECIMAL(UNITHEADPTR U, std::string_view BEFORE, int64_t N, std::string_view AFTER) {
  SHORTTEXT t;
  ADDTEXT(t, BEFORE);
  ADDDECIMAL(t, N);
  ADDTEXT(t, AFTER);
  PRINTWD(U, TEXTOF(t));
}

void PRINTSRCFILE(UNITHEADPTR U, uint16_t OFFSET) {
  SHORTTEXT t;
  ADDTEXT(t, {"Src File: \"", UnitImage::SRCNAMEVIEW(U, OFFSET), "\""});
  PRINTWD(U, TEXTOF(t));
}

void PRINTLL(UNITHEADPTR U, std::string_view S) {
  SHORTTEXT t;
  ADDTEXT(t, {"LL(", S, ")"});
  PRINTWD(U, TEXTOF(t));
}

bool NILLG(UNITHEADPTR U, uint16_t LOCN) { return GETWORD(U, LOCN) == 0 && GETWORD(U, LOCN + 2u) == 0; }

// A link to another unit adds that unit's name; the text of a link is cut
// at 255 characters (the two cuts of the text with and without the name
// come to the same).
void PRINTLG(UNITHEADPTR U, std::string_view S) {
  SHORTTEXT t;
  if (!NILLG(U, FRAME->NEXTLL)) {
    UnitImage::PTR v = UnitImage::ADDRLGUNIT(U, UnitImage::GETLG(U, FRAME->NEXTLL));
    ADDTEXT(t, {"LG(", S});
    if (v != UnitImage::NIL) ADDTEXT(t, {" in \"", UnitImage::GETSTRINGVIEW(U, static_cast<LL>(v + 3), 63), "\" unit"});
    ADDTEXT(t, ")");
    S = TEXTOF(t);
  }
  PRINTFIELDLINE(U, 4, 1, S);
}

void PRINTSOLOBYTE(UNITHEADPTR U, std::string_view S) { PRINTFIELDLINE(U, 1, 0, S.substr(0, 255)); }

namespace {

// COUNT bytes from NEXTLL, LIMIT to a line; each line starts with its LL,
// and with its offset from BASE when there is one. A row goes into the
// buffer in one piece where its pieces would go straight there (the bytes
// lie in the image and the line stays short of the margin), else piece by
// piece.
void PRINTROWS(UNITHEADPTR U, uint32_t COUNT, uint16_t LIMIT, const uint32_t* BASE) {
  if (LIMIT == 0) LIMIT = 1;
  const std::size_t lead = BASE ? 15 : 6;  // "LLLL  " or "LLLL  [+OOOO]: "
  for (uint32_t n = 0; n < COUNT;) {
    uint16_t row = static_cast<uint16_t>(std::min<uint32_t>(LIMIT, COUNT - n));
    n += row;
    if (ListingWriter::CURRENT().COLUMNSUSED != 0) NEWTXTLINE();
    char* out = UnitImage::INIMAGE(U, FRAME->NEXTLL, row) ? ListingWriter::TAKEROOM(lead + 3u * row) : nullptr;
    if (out != nullptr) {
      std::memset(out, ' ', lead + 3u * row);
      if (BASE) {
        PUTOFFSETLEAD(out, *BASE);
      } else {
        PUTADDRESS(out, FRAME->NEXTLL);
      }
      PUTBYTEDIGITS(out + lead, U->BYT + FRAME->NEXTLL, row, 3);
      ListingWriter::USEROOM(lead + 3u * row);
      FRAME->NEXTLL += row;
      continue;
    }
    if (BASE) {
      PRINTOFFSET(*BASE);
    } else {
      PRINTADDRESS(FRAME->NEXTLL);
    }
    PRINTBYTELIST(U, row, 1);
  }
}

}  // namespace

void PRINTBYTES(UNITHEADPTR U, uint32_t COUNT, uint16_t LIMIT) { PRINTROWS(U, COUNT, LIMIT, nullptr); }

// The offset from BASE keeps 4 digits (modulo 65536) in every file.
void PRINTOFFSET(uint32_t BASE) {
  PRINTADDRESS(FRAME->NEXTLL);
  char text[9] = {'[', '+', 0, 0, 0, 0, ']', ':', ' '};
  UnitImage::PUTHEXW(text + 2, static_cast<uint16_t>(FRAME->NEXTLL - BASE));
  PUTTXT(std::string_view(text, sizeof text));
}

bool PRINTCODELINE(uint32_t BASE, std::string_view CODE, std::string_view MNEM, std::string_view OPS) {
  // Columns 1 to 54 hold the address, the offset, the bytes and the
  // mnemonic; the operands follow. Text below 27 (a control character) goes
  // the general way.
  constexpr std::size_t CODEAT = 15, MNEMAT = 38, OPSAT = 54;
  if (ListingWriter::CURRENT().COLUMNSUSED != 0 || CODE.size() > MNEMAT - CODEAT || MNEM.size() > OPSAT - MNEMAT ||
      ListingWriter::ANYBELOW27IN(CODE) || ListingWriter::ANYBELOW27IN(MNEM) || ListingWriter::ANYBELOW27IN(OPS))
    return false;
  const std::size_t width = OPSAT + OPS.size();
  char* out = ListingWriter::TAKEROOM(width);
  if (out == nullptr) return false;
  std::memset(out, ' ', OPSAT);
  PUTOFFSETLEAD(out, BASE);
  Platform::COPYSHORT(out + CODEAT, CODE.data(), CODE.size());
  Platform::COPYSHORT(out + MNEMAT, MNEM.data(), MNEM.size());
  Platform::COPYSHORT(out + OPSAT, OPS.data(), OPS.size());
  ListingWriter::USEROOM(width);
  NEWTXTLINE();
  return true;
}

void PRINTCODEBYTES(UNITHEADPTR U, uint32_t COUNT, uint16_t LIMIT, uint32_t BASE) {
  PRINTROWS(U, COUNT, LIMIT, &BASE);
}

void BOUNDARYALIGN(UNITHEADPTR UH) {
  uint32_t i = ((FRAME->NEXTLL + 15) & ~15u) - FRAME->NEXTLL;
  if (i > 0) {
    PRINTBYTES(UH, i, 8);
    SETCOL(36);
    PUTTXT("Align to Paragraph Boundary");
    NEWTXTLINE();
  }
}

void PRINTUNKNOWNS(UNITHEADPTR U, uint32_t TILL) {
  PRINTTITLEBLK("The Purpose of the data below is Unknown", 1);
  PRINTBYTES(U, TILL - FRAME->NEXTLL, 8);
  NEWTXTLINE();
}

void ADDLLAT(SHORTTEXT& T, UNITHEADPTR U, UnitImage::HFIELD F) {
  ADDTEXT(T, " (LL at ");
  ADDHEXW(T, UnitImage::FIELDAT(U, F));
  ADDTEXT(T, ")");
}

}  // namespace Documenter
