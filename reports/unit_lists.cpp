// The donor-unit list and the source-file list sections.
#include "framing/print_helpers.h"
#include "listing/listing_writer.h"
#include "reports/sections.h"
#include "reports/unit_lists.h"
#include "unitimage/hex.h"
#include "unitimage/layout.h"

namespace Documenter {

using ListingWriter::LINESREMAINING;
using ListingWriter::NEWTXTPAGE;
using ListingWriter::PUTTXT;
using ListingWriter::SETCOL;
using UnitImage::GETBYTE;
using UnitImage::GETWORD;

void FORMATUNITDONORLIST(UNITHEADPTR U) {
  NOTEBEGIN("Formatting Donor Unit List");
  SETCOL(1);
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  if (NEXTLL != H.USRCF) {
    PRINTTITLEBLK("Code/Data Donor Units Listed Here (LL at 0014)", 2);
    while (NEXTLL < H.USRCF) {
      if (LINESREMAINING < 2) NEWTXTPAGE();
      PRINTWD(U, "Offset=" + UnitImage::HEXW(static_cast<uint16_t>(NEXTLL - H.URULT)) + ", TURBO Work?");
      uint8_t len = GETBYTE(U, NEXTLL);
      std::string name = UnitImage::GETSTRING(U, NEXTLL);
      PRINTBYTES(U, static_cast<uint16_t>(len + 1), 9);
      SETCOL(TABSTOP);
      PUTTXT("='" + name + "'");
      SETCOL(1);
    }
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

std::string FORMATTIME(uint16_t T) {
  std::string s = TWODIGITS(T >> 11) + ":" + TWODIGITS((T >> 5) & 63) + ":" + TWODIGITS((T & 31) * 2);
  ZEROBLANKS(s, 7);
  return s;
}

std::string FORMATDATE(uint16_t D) {
  std::string year = std::to_string(1980 + (D >> 9));
  if (year.size() < 4) year.insert(0, 4 - year.size(), ' ');
  std::string s = TWODIGITS((D >> 5) & 15) + "/" + TWODIGITS(D & 31) + "/" + year;
  ZEROBLANKS(s, 4);
  return s;
}

void FORMATSOURCEFILELIST(UNITHEADPTR U) {
  NOTEBEGIN("Formatting Source File List");
  int16_t savedtab = TABSTOP;
  TABSTOP = 48;
  UnitImage::UNITHEADER H = UnitImage::GETHEADER(U);
  PRINTTITLEBLK("Source File List Begins Here (LL at 0016)", 5);
  while (NEXTLL < H.UDBTS) {
    if (LINESREMAINING < 5) NEWTXTPAGE();
    uint8_t flag = GETBYTE(U, NEXTLL);
    PRINTSOLOBYTE(U, "Flag");
    PRINTWD(U, "TURBO Work?");
    if (flag == 3 || flag == 4) {
      PRINTWD(U, "Time-Stamp=" + FORMATTIME(GETWORD(U, NEXTLL)));
      PRINTWD(U, "Date-Stamp=" + FORMATDATE(GETWORD(U, NEXTLL)));
    } else {
      PRINTBYTES(U, 4, 4);
      SETCOL(TABSTOP);
      PUTTXT("NO Time, Date-Stamps");
    }
    uint8_t len = GETBYTE(U, NEXTLL);
    std::string name = UnitImage::GETSTRING(U, NEXTLL);
    PRINTBYTES(U, static_cast<uint16_t>(len + 1), 13);
    SETCOL(TABSTOP);
    PUTTXT("='" + name + "'");
    SETCOL(1);
  }
  TABSTOP = savedtab;
  NOTEEND();
}

}  // namespace Documenter
