#include "views/listing/print_helpers.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "listing/listing_writer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;

using UnitImage::GETBYTE;
using UnitImage::GETWORD;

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

void WRITEBANNER(REPORT& R, const std::string& UNITNAME) {
  PUTTXT(R, BANNERLINE);
  NEWTXTLINE(R);
  SHORTTEXT t;
  ADDTEXT(t, {"* Unit Header For: \"", UNITNAME, "\""});
  PUTTXT(R, TEXTOF(t));
  NEWTXTLINE(R);
  PUTTXT(R, BANNERLINE);
  NEWTXTLINE(R);
}

// A silent console shows no progress line: there is nothing to place or
// time, and the console's cursor is left alone (runs on other threads may
// be using it).
void NOTEBEGIN(REPORT& R, const std::string& S) {
  if (Platform::CONSOLEMODENOW() == Platform::CONSOLE_SILENT) return;
  R.F.NOTEX = static_cast<int16_t>(Platform::WHEREX());
  R.F.NOTEY = static_cast<int16_t>(Platform::WHEREY());
  Platform::CLREOL();
  R.F.NOTETIME = CLOCKNOW();
  Platform::CONWRITE(S);
}

std::string ELAPSEDTEXT(int32_t ELAPSED) {
  std::string secs = std::to_string(ELAPSED / 100);
  if (secs.size() < 5) secs.insert(0, 5 - secs.size(), ' ');
  int32_t h = ELAPSED % 100;
  std::string hund{static_cast<char>('0' + h / 10), static_cast<char>('0' + h % 10)};
  return ", Finished in " + secs + "." + hund + " seconds";
}

void NOTEEND(REPORT& R) {
  if (Platform::CONSOLEMODENOW() == Platform::CONSOLE_SILENT) return;
  R.F.NOTETIME = CLOCKNOW() - R.F.NOTETIME;
  // A section that ran across midnight: the clock started again at 0.
  if (R.F.NOTETIME < 0) R.F.NOTETIME += HUNDREDTHSPERDAY;
  Platform::CONWRITE(ELAPSEDTEXT(R.F.NOTETIME));
  Platform::PLAINLINEEND();
  Platform::DELAY(1000);
  Platform::GOTOXY(R.F.NOTEX, R.F.NOTEY);
}

void PAGEOVERFLOW(REPORT& R, uint16_t LINES, HEADPROC CALLPROC) {
  if (static_cast<int32_t>(LINES) > R.W.LINESREMAINING) {
    NEWTXTPAGE(R);
    CALLPROC(R);
  } else {
    NEWTXTLINE(R);
  }
}

void PRINTTITLEBLK(REPORT& R, std::string_view S, int16_t LINESNEEDED) {
  if (static_cast<int32_t>(LINESNEEDED) + 3 > R.W.LINESREMAINING) {
    NEWTXTPAGE(R);
  } else {
    SETCOL(R, 1);
  }
  PUTTXT(R, "-------------");
  NEWTXTLINE(R);
  SHORTTEXT t;
  ADDTEXT(t, {"- ", S});
  PUTTXT(R, TEXTOF(t));
  NEWTXTLINE(R);
  PUTTXT(R, "-------------");
  SETCOL(R, 1);
}

void PRINTTITLEBLKAT(REPORT& R, std::string_view S, UnitImage::HFIELD F, int16_t LINESNEEDED) {
  UNITHEADPTR U = R.U;
  SHORTTEXT t;
  ADDTEXT(t, S);
  ADDLLAT(t, U, F);
  PRINTTITLEBLK(R, TEXTOF(t), LINESNEEDED);
}

namespace {

// The address column's text of ARG (4 or 5 digits) written at OUT; returns
// its end.
char* PUTADDRESS(const FRAMESTATE& F, char* OUT, uint32_t ARG) {
  if (F.WIDEADDRESSES) *OUT++ = UnitImage::HEXTAB[(ARG >> 16) & 15];
  return UnitImage::PUTHEXW(OUT, static_cast<uint16_t>(ARG & 0xFFFF));
}

// Room for an address's text. Five characters are used; g++ 12 at -O3
// checks the wider moves of the text writer and the short copy, never made
// for five characters, against the whole array and stops on a smaller one.
constexpr std::size_t ADDRESSROOM = 16;

// The 15 characters PRINTOFFSET(R, BASE) writes for the line at NEXTLL
// ("LLLL  [+OOOO]: "), at OUT.
void PUTOFFSETLEAD(const FRAMESTATE& F, char* OUT, uint32_t BASE) {
  std::memcpy(OUT, "      [+    ]: ", 15);
  PUTADDRESS(F, OUT, F.NEXTLL);
  UnitImage::PUTHEXW(OUT + 8, static_cast<uint16_t>(F.NEXTLL - BASE));
}

// The digits of COUNT bytes at B, one byte every STEP characters from OUT.
void PUTBYTEDIGITS(char* OUT, const uint8_t* B, uint16_t COUNT, std::size_t STEP) {
  for (uint16_t i = 0; i < COUNT; ++i) UnitImage::PUTHEXB(OUT + i * STEP, B[i]);
}

}  // namespace

void ADDADDRESS(const REPORT& R, SHORTTEXT& T, uint32_t ARG) {
  char text[ADDRESSROOM];
  ADDTEXT(T, std::string_view(text, static_cast<std::size_t>(PUTADDRESS(R.F, text, ARG) - text)));
}

void PRINTADDRESS(REPORT& R, uint32_t ARG) {
  if (R.W.COLUMNSUSED != 0) NEWTXTLINE(R);
  // The address and the blanks to column 7 in one piece, where the pieces
  // would go straight into the buffer.
  if (char* out = ListingWriter::TAKEROOM(R.W, 6)) {
    std::memset(out, ' ', 6);
    PUTADDRESS(R.F, out, ARG);
    ListingWriter::USEROOM(R.W, 6);
    return;
  }
  char text[ADDRESSROOM];
  PUTTXT(R, std::string_view(text, static_cast<std::size_t>(PUTADDRESS(R.F, text, ARG) - text)));
  SETCOL(R, 7);
}

void PRINTBYTELIST(REPORT& R, uint16_t COUNT, uint16_t SPACE) {
  UNITHEADPTR U = R.U;
  // Bytes of the image on a line with room for them all: their digits and
  // blanks in one piece.
  const std::size_t width = static_cast<std::size_t>(COUNT) * (2u + SPACE);
  if (COUNT > 0 && SPACE <= 8 && UnitImage::INIMAGE(U, R.F.NEXTLL, COUNT)) {
    if (char* out = ListingWriter::TAKEROOM(R.W, width)) {
      std::memset(out, ' ', width);
      PUTBYTEDIGITS(out, U->BYT + R.F.NEXTLL, COUNT, 2u + SPACE);
      ListingWriter::USEROOM(R.W, width);
      R.F.NEXTLL += COUNT;
      return;
    }
  }
  for (uint16_t i = 0; i < COUNT; ++i) {
    char digits[2];
    UnitImage::PUTHEXB(digits, GETBYTE(U, R.F.NEXTLL));
    PUTTXT(R, std::string_view(digits, 2));
    SETCOL(R, static_cast<int16_t>(SPACE + R.W.COLUMNSUSED + 1));
    ++R.F.NEXTLL;
  }
}

namespace {

// A field's line: the address, the field's COUNT bytes (each followed by
// SPACE blanks) and the caption S at the tab stop. In one piece where the
// pieces would go straight into the buffer: the bytes lie in the image and
// end before the tab stop, the caption holds no character below 27, and
// the line stays short of the margin. Else piece by piece.
void PRINTFIELDLINE(REPORT& R, uint16_t COUNT, uint16_t SPACE, std::string_view S) {
  UNITHEADPTR U = R.U;
  if (R.W.COLUMNSUSED != 0) NEWTXTLINE(R);
  const std::size_t bytesend = 6 + static_cast<std::size_t>(COUNT) * (2u + SPACE);
  const std::size_t capat = static_cast<std::size_t>(std::max<int16_t>(R.F.TABSTOP, 1)) - 1;
  if (bytesend <= capat && UnitImage::INIMAGE(U, R.F.NEXTLL, COUNT) && !ListingWriter::ANYBELOW27IN(S)) {
    if (char* out = ListingWriter::TAKEROOM(R.W, capat + S.size())) {
      std::memset(out, ' ', capat);
      PUTADDRESS(R.F, out, R.F.NEXTLL);
      PUTBYTEDIGITS(out + 6, U->BYT + R.F.NEXTLL, COUNT, 2u + SPACE);
      Platform::COPYSHORT(out + capat, S.data(), S.size());
      ListingWriter::USEROOM(R.W, capat + S.size());
      R.F.NEXTLL += COUNT;
      return;
    }
  }
  PRINTADDRESS(R, R.F.NEXTLL);
  PRINTBYTELIST(R, COUNT, SPACE);
  SETCOL(R, R.F.TABSTOP);
  PUTTXT(R, S);
}

}  // namespace

void PRINTWD(REPORT& R, std::string_view S) { PRINTFIELDLINE(R, 2, 1, S.substr(0, 255)); }

void PRINTWDDECIMAL(REPORT& R, std::string_view BEFORE, int64_t N, std::string_view AFTER) {
  SHORTTEXT t;
  ADDTEXT(t, BEFORE);
  ADDDECIMAL(t, N);
  ADDTEXT(t, AFTER);
  PRINTWD(R, TEXTOF(t));
}

void PRINTSRCFILE(REPORT& R, uint16_t OFFSET) {
  UNITHEADPTR U = R.U;
  SHORTTEXT t;
  ADDTEXT(t, {"Src File: \"", UnitImage::SRCNAMEVIEW(U, OFFSET), "\""});
  PRINTWD(R, TEXTOF(t));
}

void PRINTLL(REPORT& R, std::string_view S) {
  SHORTTEXT t;
  ADDTEXT(t, {"LL(", S, ")"});
  PRINTWD(R, TEXTOF(t));
}

bool NILLG(UNITHEADPTR U, uint16_t LOCN) { return GETWORD(U, LOCN) == 0 && GETWORD(U, LOCN + 2u) == 0; }

// A link to another unit adds that unit's name; the text of a link is cut
// at 255 characters (the two cuts of the text with and without the name
// come to the same).
void PRINTLG(REPORT& R, std::string_view S) {
  UNITHEADPTR U = R.U;
  SHORTTEXT t;
  if (!NILLG(U, R.F.NEXTLL)) {
    UnitImage::PTR v = UnitImage::ADDRLGUNIT(U, UnitImage::GETLG(U, R.F.NEXTLL));
    ADDTEXT(t, {"LG(", S});
    if (v != UnitImage::NIL) ADDTEXT(t, {" in \"", UnitImage::GETSTRINGVIEW(U, static_cast<LL>(v + 3), 63), "\" unit"});
    ADDTEXT(t, ")");
    S = TEXTOF(t);
  }
  PRINTFIELDLINE(R, 4, 1, S);
}

void PRINTSOLOBYTE(REPORT& R, std::string_view S) { PRINTFIELDLINE(R, 1, 0, S.substr(0, 255)); }

namespace {

// COUNT bytes from NEXTLL, LIMIT to a line; each line starts with its LL,
// and with its offset from BASE when there is one. A row goes into the
// buffer in one piece where its pieces would go straight there (the bytes
// lie in the image and the line stays short of the margin), else piece by
// piece.
void PRINTROWS(REPORT& R, uint32_t COUNT, uint16_t LIMIT, const uint32_t* BASE) {
  UNITHEADPTR U = R.U;
  if (LIMIT == 0) LIMIT = 1;
  const std::size_t lead = BASE ? 15 : 6;  // "LLLL  " or "LLLL  [+OOOO]: "
  for (uint32_t n = 0; n < COUNT;) {
    uint16_t row = static_cast<uint16_t>(std::min<uint32_t>(LIMIT, COUNT - n));
    n += row;
    if (R.W.COLUMNSUSED != 0) NEWTXTLINE(R);
    char* out = UnitImage::INIMAGE(U, R.F.NEXTLL, row) ? ListingWriter::TAKEROOM(R.W, lead + 3u * row) : nullptr;
    if (out != nullptr) {
      std::memset(out, ' ', lead + 3u * row);
      if (BASE) {
        PUTOFFSETLEAD(R.F, out, *BASE);
      } else {
        PUTADDRESS(R.F, out, R.F.NEXTLL);
      }
      PUTBYTEDIGITS(out + lead, U->BYT + R.F.NEXTLL, row, 3);
      ListingWriter::USEROOM(R.W, lead + 3u * row);
      R.F.NEXTLL += row;
      continue;
    }
    if (BASE) {
      PRINTOFFSET(R, *BASE);
    } else {
      PRINTADDRESS(R, R.F.NEXTLL);
    }
    PRINTBYTELIST(R, row, 1);
  }
}

}  // namespace

void PRINTBYTES(REPORT& R, uint32_t COUNT, uint16_t LIMIT) { PRINTROWS(R, COUNT, LIMIT, nullptr); }

// The offset from BASE keeps 4 digits (modulo 65536) in every file.
void PRINTOFFSET(REPORT& R, uint32_t BASE) {
  PRINTADDRESS(R, R.F.NEXTLL);
  char text[9] = {'[', '+', 0, 0, 0, 0, ']', ':', ' '};
  UnitImage::PUTHEXW(text + 2, static_cast<uint16_t>(R.F.NEXTLL - BASE));
  PUTTXT(R, std::string_view(text, sizeof text));
}

bool PRINTCODELINE(REPORT& R, uint32_t BASE, std::string_view CODE, std::string_view MNEM, std::string_view OPS) {
  // Columns 1 to 54 hold the address, the offset, the bytes and the
  // mnemonic; the operands follow. Text below 27 (a control character) goes
  // the general way.
  constexpr std::size_t CODEAT = 15, MNEMAT = 38, OPSAT = 54;
  if (R.W.COLUMNSUSED != 0 || CODE.size() > MNEMAT - CODEAT || MNEM.size() > OPSAT - MNEMAT ||
      ListingWriter::ANYBELOW27IN(CODE) || ListingWriter::ANYBELOW27IN(MNEM) || ListingWriter::ANYBELOW27IN(OPS))
    return false;
  // The operands (with an annotated listing's comment) may run on past the
  // margin, as they do when written as a piece of their own.
  const std::size_t width = OPSAT + OPS.size();
  char* out = ListingWriter::TAKEROOMTHROUGH(R.W, width, OPS.size());
  if (out == nullptr) return false;
  std::memset(out, ' ', OPSAT);
  PUTOFFSETLEAD(R.F, out, BASE);
  Platform::COPYSHORT(out + CODEAT, CODE.data(), CODE.size());
  Platform::COPYSHORT(out + MNEMAT, MNEM.data(), MNEM.size());
  Platform::COPYSHORT(out + OPSAT, OPS.data(), OPS.size());
  ListingWriter::USEROOM(R.W, width);
  NEWTXTLINE(R);
  return true;
}

void PRINTCODEBYTES(REPORT& R, uint32_t COUNT, uint16_t LIMIT, uint32_t BASE) {
  PRINTROWS(R, COUNT, LIMIT, &BASE);
}

void BOUNDARYALIGN(REPORT& R) {
  uint32_t i = ((R.F.NEXTLL + 15) & ~15u) - R.F.NEXTLL;
  if (i > 0) {
    PRINTBYTES(R, i, 8);
    SETCOL(R, 36);
    PUTTXT(R, "Align to Paragraph Boundary");
    NEWTXTLINE(R);
  }
}

void PRINTUNKNOWNS(REPORT& R, uint32_t TILL) {
  PRINTTITLEBLK(R, "The Purpose of the data below is Unknown", 1);
  PRINTBYTES(R, TILL - R.F.NEXTLL, 8);
  NEWTXTLINE(R);
}

void ADDLLAT(SHORTTEXT& T, UNITHEADPTR U, UnitImage::HFIELD F) {
  ADDTEXT(T, " (LL at ");
  ADDHEXW(T, UnitImage::FIELDAT(U, F));
  ADDTEXT(T, ")");
}

}  // namespace Documenter
