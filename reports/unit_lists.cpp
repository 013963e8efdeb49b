// The donor-unit list and the source-file list sections.
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "reports/sections.h"
#include "reports/unit_lists.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using ListingWriter::NEWTXTPAGE;
using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;
using UnitImage::GETBYTE;
using UnitImage::GETWORD;

namespace {

// A name (length byte + characters) at NEXTLL, PERLINE bytes to a line, with
// its text as the caption of the last line.
void PRINTNAMEBYTES(UNITHEADPTR U, uint16_t PERLINE) {
  // The length and text are read first because the print helpers advance NEXTLL past the bytes
  // they print.
  uint8_t len = GETBYTE(U, FRAME->NEXTLL);
  std::string name = UnitImage::GETSTRING(U, FRAME->NEXTLL);
  // The extra one counts the length byte itself, so a 7-character name prints 8 bytes.
  PRINTBYTES(U, static_cast<uint16_t>(len + 1), PERLINE);
  SETCOL(FRAME->TABSTOP);
  PUTTXT("='" + name + "'");
  SETCOL(1);
}

// A list of records that each end with a name (length byte + characters)
// after one or two words: the donor-unit list and the DLL list. The first
// word is captioned with the record's offset from the list's start BASE.
void PRINTNAMEDRECORDS(UNITHEADPTR U, LL BASE, LL ENDS, const char* SECONDWORD) {
  // The loop ends only because the print calls move NEXTLL; ENDS is tested between records, not
  // inside one.
  while (FRAME->NEXTLL < ENDS) {
    if (ListingWriter::CURRENT().LINESREMAINING < 2) NEWTXTPAGE();
    SHORTTEXT offset;
    ADDTEXT(offset, "Offset=");
    // The offset is relative to BASE: a record at 0x0120 in a list starting at 0x0100 is captioned
    // with 0x20.
    ADDHEXW(offset, static_cast<uint16_t>(FRAME->NEXTLL - BASE));
    ADDTEXT(offset, ", TURBO Work?");
    PRINTWD(U, TEXTOF(offset));
    if (SECONDWORD != nullptr) PRINTWD(U, SECONDWORD);
    PRINTNAMEBYTES(U, 9);
  }
}

}  // namespace

void FORMATDLLLIST(UNITHEADPTR U) {
  // Formats without this header field leave before NOTEBEGIN, so the NOTEBEGIN and NOTEEND calls
  // stay paired.
  if (UnitImage::FIELDAT(U, UnitImage::HF_UHDLL) == UnitImage::NOFIELD) return;
  NOTEBEGIN("Formatting DLL List");
  SETCOL(1);
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  // The DLL list runs up to the start of the donor list; equal offsets mean it is empty and gets
  // no title.
  if (H.UHDLL < H.URULT) {
    PRINTTITLEBLKAT("DLL Import List Begins Here", U, UnitImage::HF_UHDLL, 2);
    PRINTNAMEDRECORDS(U, H.UHDLL, H.URULT, "TURBO Work?");
  }
  NOTEEND();
}

void FORMATUNITDONORLIST(UNITHEADPTR U) {
  NOTEBEGIN("Formatting Donor Unit List");
  SETCOL(1);
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  // Emptiness is judged from the cursor, so NEXTLL must already stand at URULT, the base for the
  // record offsets.
  if (FRAME->NEXTLL != H.USRCF) {
    PRINTTITLEBLKAT("Code/Data Donor Units Listed Here", U, UnitImage::HF_URULT, 2);
    // A name starting beyond byte 2 leaves room for a second word after the first, which must be
    // printed before the name.
    bool browser = UnitImage::FORMATOF(U).DONORNAMEAT > 2;
    PRINTNAMEDRECORDS(U, H.URULT, H.USRCF, browser ? "Browser Reference Bytes" : nullptr);
  }
  NOTEEND();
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

// Unpacks a DOS time: hours in the top 5 bits, minutes in the next 6, and seconds halved in the
// low 5. 0x6C45 gives 13:34:10.
std::string FORMATTIME(uint16_t T) {
  std::string s = TWODIGITS(T >> 11) + ":" + TWODIGITS((T >> 5) & 63) + ":" + TWODIGITS((T & 31) * 2);
  // Seven characters reach the tens digit of the seconds; the last digit is never blank.
  ZEROBLANKS(s, 7);
  return s;
}

// Unpacks a DOS date: years since 1980 in the top 7 bits, then 4 bits of month and 5 of day.
// 0x1E67 gives 03/07/1995.
std::string FORMATDATE(uint16_t D) {
  std::string year = std::to_string(1980 + (D >> 9));
  if (year.size() < 4) year.insert(0, 4 - year.size(), ' ');
  std::string s = TWODIGITS((D >> 5) & 15) + "/" + TWODIGITS(D & 31) + "/" + year;
  ZEROBLANKS(s, 4);
  return s;
}

void FORMATSOURCEFILELIST(UNITHEADPTR U) {
  NOTEBEGIN("Formatting Source File List");
  // TABSTOP belongs to the shared FRAME, so the caller's value is put back before returning.
  int16_t savedtab = FRAME->TABSTOP;
  FRAME->TABSTOP = 48;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  PRINTTITLEBLKAT("Source File List Begins Here", U, UnitImage::HF_USRCF, 5);
  while (FRAME->NEXTLL < H.ULINE) {
    if (ListingWriter::CURRENT().LINESREMAINING < 5) NEWTXTPAGE();
    // The flag is kept here because printing it moves the cursor on, and it decides how the stamp
    // bytes are shown.
    uint8_t flag = GETBYTE(U, FRAME->NEXTLL);
    PRINTSOLOBYTE(U, "Flag");
    PRINTWD(U, "TURBO Work?");
    if (flag == 3 || flag == 4) {
      PRINTWD(U, "Time-Stamp=" + FORMATTIME(GETWORD(U, FRAME->NEXTLL)));
      PRINTWD(U, "Date-Stamp=" + FORMATDATE(GETWORD(U, FRAME->NEXTLL)));
    } else {
      // Other flags still have four bytes in the stamp's place; they are printed raw so that the
      // cursor lands on the name.
      PRINTBYTES(U, 4, 4);
      SETCOL(FRAME->TABSTOP);
      PUTTXT("NO Time, Date-Stamps");
    }
    PRINTNAMEBYTES(U, 13);
  }
  FRAME->TABSTOP = savedtab;
  NOTEEND();
}

void FORMATLINEMAP(UNITHEADPTR U) {
  if (UnitImage::FIELDAT(U, UnitImage::HF_ULINE) == UnitImage::NOFIELD) return;
  NOTEBEGIN("Formatting Source Line Map");
  int16_t savedtab = FRAME->TABSTOP;
  FRAME->TABSTOP = 48;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  SETCOL(1);
  if (FRAME->NEXTLL < H.UDBTS) {
    PRINTTITLEBLKAT("Source Line Map Begins Here", U, UnitImage::HF_ULINE, 3);
    // Lines are numbered across all files in reading order; each record is
    // a run of lines taken from one file.
    uint32_t global = 1;
    // Only whole records are decoded; the sum is taken in 32 bits so that it can't wrap near the
    // end of a 64K range.
    while (static_cast<uint32_t>(FRAME->NEXTLL) + UnitImage::LINEMAPRECSIZE <= H.UDBTS) {
      if (ListingWriter::CURRENT().LINESREMAINING < 3) NEWTXTPAGE();
      // All three words are read before any is printed, while NEXTLL still marks the record's
      // start.
      uint16_t file = GETWORD(U, FRAME->NEXTLL);
      uint16_t first = GETWORD(U, FRAME->NEXTLL + 2u);
      uint16_t count = GETWORD(U, FRAME->NEXTLL + 4u);
      PRINTSRCFILE(U, file);
      PRINTWDDECIMAL(U, "from File Line # ", first + 1, "");
      SHORTTEXT lines;
      ADDDECIMAL(lines, count);
      ADDTEXT(lines, " Lines, Global # ");
      ADDDECIMAL(lines, global);
      ADDTEXT(lines, " Thru ");
      // The range is inclusive: with global at 1 and a count of 10 it reads 1 Thru 10, and the
      // next record starts at 11.
      ADDDECIMAL(lines, global + count - 1);
      PRINTWD(U, TEXTOF(lines));
      global += count;
      SETCOL(1);
    }
    // A tail too short for a whole record is shown as unknown bytes up to UDBTS.
    if (FRAME->NEXTLL < H.UDBTS) PRINTUNKNOWNS(U, H.UDBTS);
  }
  FRAME->TABSTOP = savedtab;
  NOTEEND();
}

}  // namespace Documenter
