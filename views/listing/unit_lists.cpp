// The donor-unit list and the source-file list sections.
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "views/listing/sections.h"
#include "views/listing/unit_lists.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using namespace UnitImage;
using namespace Model;

using UnitImage::GETBYTE;
using UnitImage::GETWORD;

namespace {

// A name (length byte + characters) at NEXTLL, PERLINE bytes to a line, with
// its text as the caption of the last line.
void PRINTNAMEBYTES(REPORT& R, uint16_t PERLINE) {
  UNITHEADPTR U = R.U;
  // The length and the text are fetched before PRINTBYTES runs, because printing moves NEXTLL past
  // the name.
  uint8_t len = GETBYTE(U, R.F.NEXTLL);
  std::string name = UnitImage::GETSTRING(U, R.F.NEXTLL);
  // The extra one counts the length byte, so even an empty name prints a byte and moves the
  // caller's loop on; a length of 255 gives 256, which needs the wider type.
  PRINTBYTES(R, static_cast<uint16_t>(len + 1), PERLINE);
  SETCOL(R, R.F.TABSTOP);
  PUTTXT(R, "='" + name + "'");
  SETCOL(R, 1);
}

// A list of records that each end with a name (length byte + characters)
// after one or two words: the donor-unit list and the DLL list. The first
// word is captioned with the record's offset from the list's start BASE.
void PRINTNAMEDRECORDS(REPORT& R, LL BASE, LL ENDS, const char* SECONDWORD) {
  while (R.F.NEXTLL < ENDS) {
    if (R.W.LINESREMAINING < 2) NEWTXTPAGE(R);
    SHORTTEXT offset;
    ADDTEXT(offset, "Offset=");
    // The caption is built while NEXTLL still stands at the start of the record; the first record
    // therefore shows offset 0.
    ADDHEXW(offset, static_cast<uint16_t>(R.F.NEXTLL - BASE));
    ADDTEXT(offset, {", ", UnitImage::FORMATOF(R.U).ZEROWORD});
    PRINTWD(R, TEXTOF(offset));
    // A null SECONDWORD means that the name follows the first word directly. The choice must match
    // the unit's format, or a wrong byte is taken as the name's length.
    if (SECONDWORD != nullptr) PRINTWD(R, SECONDWORD);
    PRINTNAMEBYTES(R, 9);
  }
}

}  // namespace

void FORMATDLLLIST(REPORT& R) {
  UNITHEADPTR U = R.U;
  // Leaving before NOTEBEGIN keeps the begin and end notes paired.
  if (UnitImage::FIELDAT(U, UnitImage::HF_UHDLL) == UnitImage::NOFIELD) return;
  NOTEBEGIN(R, "Formatting DLL List");
  SETCOL(R, 1);
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  // The DLL list ends where the donor list starts, so equal offsets mean an empty list, which gets
  // no title.
  if (H.UHDLL < H.URULT) {
    PRINTTITLEBLKAT(R, "DLL Import List Begins Here", UnitImage::HF_UHDLL, 2);
    PRINTNAMEDRECORDS(R, H.UHDLL, H.URULT, UnitImage::FORMATOF(U).ZEROWORD);
  }
  NOTEEND(R);
}

void FORMATUNITDONORLIST(REPORT& R) {
  UNITHEADPTR U = R.U;
  NOTEBEGIN(R, "Formatting Donor Unit List");
  SETCOL(R, 1);
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  if (R.F.NEXTLL != H.USRCF) {
    PRINTTITLEBLKAT(R, "Code/Data Donor Units Listed Here", UnitImage::HF_URULT, 2);
    // One word takes two bytes, so a name that starts beyond offset 2 leaves room for a second
    // word in each record.
    bool browser = UnitImage::FORMATOF(U).DONORNAMEAT > 2;
    PRINTNAMEDRECORDS(R, H.URULT, H.USRCF, browser ? "Browser Reference Bytes" : nullptr);
  }
  NOTEEND(R);
}

namespace {

std::string TWODIGITS(unsigned N) {
  std::string s = std::to_string(N);
  if (s.size() < 2) s.insert(0, 2 - s.size(), ' ');
  return s;
}

void ZEROBLANKS(std::string& S, std::size_t UPTO) {
  for (std::size_t i = 0; i < UPTO && i < S.size(); ++i)
    if (S[i] == ' ') S[i] = '0';
}

}  // namespace

std::string FORMATTIME(uint16_t T) {
  // For example, 68A4h holds 13, 5 and 4, which gives "13: 5: 8" and, once the blanks are filled,
  // "13:05:08".
  std::string s = TWODIGITS(T >> 11) + ":" + TWODIGITS((T >> 5) & 63) + ":" + TWODIGITS((T & 31) * 2);
  ZEROBLANKS(s, 7);
  return s;
}

std::string FORMATDATE(uint16_t D) {
  std::string year = std::to_string(1980 + (D >> 9));
  if (year.size() < 4) year.insert(0, 4 - year.size(), ' ');
  // For example, 1E67h holds year 15, month 3 and day 7, which gives " 3/ 7/1995" and then
  // "03/07/1995"; the blanks can stand only at places 0 and 3.
  std::string s = TWODIGITS((D >> 5) & 15) + "/" + TWODIGITS(D & 31) + "/" + year;
  ZEROBLANKS(s, 4);
  return s;
}

void FORMATSOURCEFILELIST(REPORT& R) {
  UNITHEADPTR U = R.U;
  NOTEBEGIN(R, "Formatting Source File List");
  int16_t savedtab = R.F.TABSTOP;
  R.F.TABSTOP = 48;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  PRINTTITLEBLKAT(R, "Source File List Begins Here", UnitImage::HF_USRCF, 5);
  while (R.F.NEXTLL < H.ULINE) {
    if (R.W.LINESREMAINING < 5) NEWTXTPAGE(R);
    // The flag is kept now because PRINTSOLOBYTE steps past it, and it decides below how the four
    // bytes before the name are shown.
    uint8_t flag = GETBYTE(U, R.F.NEXTLL);
    PRINTSOLOBYTE(R, "Flag");
    PRINTWD(R, UnitImage::FORMATOF(U).ZEROWORD);
    if (flag == 3 || flag == 4) {
      // GETWORD is evaluated before PRINTWD moves on, so each caption decodes the very word it
      // stands beside: time first, then date.
      PRINTWD(R, "Time-Stamp=" + FORMATTIME(GETWORD(U, R.F.NEXTLL)));
      PRINTWD(R, "Date-Stamp=" + FORMATDATE(GETWORD(U, R.F.NEXTLL)));
    } else {
      // The four bytes are printed even without stamps, so that NEXTLL reaches the name.
      PRINTBYTES(R, 4, 4);
      SETCOL(R, R.F.TABSTOP);
      PUTTXT(R, "NO Time, Date-Stamps");
    }
    PRINTNAMEBYTES(R, 13);
  }
  R.F.TABSTOP = savedtab;
  NOTEEND(R);
}

void FORMATLINEMAP(REPORT& R) {
  UNITHEADPTR U = R.U;
  if (UnitImage::FIELDAT(U, UnitImage::HF_ULINE) == UnitImage::NOFIELD) return;
  NOTEBEGIN(R, "Formatting Source Line Map");
  int16_t savedtab = R.F.TABSTOP;
  R.F.TABSTOP = 48;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  SETCOL(R, 1);
  if (R.F.NEXTLL < H.UDBTS) {
    PRINTTITLEBLKAT(R, "Source Line Map Begins Here", UnitImage::HF_ULINE, 3);
    // Lines are numbered across all files in reading order; each record is
    // a run of lines taken from one file.
    uint32_t global = 1;
    // Only records that fit whole before UDBTS are decoded; the sum is taken in 32 bits.
    while (static_cast<uint32_t>(R.F.NEXTLL) + UnitImage::LINEMAPRECSIZE <= H.UDBTS) {
      if (R.W.LINESREMAINING < 3) NEWTXTPAGE(R);
      // All three words are read ahead, since each print call below moves NEXTLL.
      uint16_t file = GETWORD(U, R.F.NEXTLL);
      uint16_t first = GETWORD(U, R.F.NEXTLL + 2u);
      uint16_t count = GETWORD(U, R.F.NEXTLL + 4u);
      PRINTSRCFILE(R, file);
      // The stored line number counts from zero.
      PRINTWDDECIMAL(R, "from File Line # ", first + 1, "");
      SHORTTEXT lines;
      ADDDECIMAL(lines, count);
      ADDTEXT(lines, " Lines, Global # ");
      ADDDECIMAL(lines, global);
      ADDTEXT(lines, " Thru ");
      ADDDECIMAL(lines, global + count - 1);
      PRINTWD(R, TEXTOF(lines));
      // A first run of 10 lines is shown as 1 thru 10, and the next one starts at 11.
      global += count;
      SETCOL(R, 1);
    }
    // A tail too short for a record is still listed, as unknown bytes.
    if (R.F.NEXTLL < H.UDBTS) PRINTUNKNOWNS(R, H.UDBTS);
  }
  R.F.TABSTOP = savedtab;
  NOTEEND(R);
}

}  // namespace Documenter
