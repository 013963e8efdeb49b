// Section framing and the line shapes every section prints with: the
// console progress line, page control with repeated headings, the title
// block, and the helpers that print unit bytes with their LL and a caption.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "views/listing/framing.h"
#include "platform/short_copy.h"

namespace Documenter {

using HEADPROC = void (*)(REPORT&);

void NOTEBEGIN(REPORT& R, const std::string& S);
void NOTEEND(REPORT& R);
// The ", Finished in ..." text for an elapsed time in hundredths.
std::string ELAPSEDTEXT(int32_t ELAPSED);

void PAGEOVERFLOW(REPORT& R, uint16_t LINES, HEADPROC CALLPROC);
void PRINTTITLEBLK(REPORT& R, std::string_view S, int16_t LINESNEEDED);
// The title block of S followed by " (LL at XXXX)": where the image's
// header holds the field F.
void PRINTTITLEBLKAT(REPORT& R, std::string_view S, UnitImage::HFIELD F, int16_t LINESNEEDED);

void PRINTADDRESS(REPORT& R, uint32_t ARG);
void PRINTBYTELIST(REPORT& R, uint16_t COUNT, uint16_t SPACE);
void PRINTWD(REPORT& R, std::string_view S);
// PRINTWD with the caption BEFORE, N in decimal, AFTER.
void PRINTWDDECIMAL(REPORT& R, std::string_view BEFORE, int64_t N, std::string_view AFTER);
// PRINTWD captioned "Src File: \"NAME\"" with the name of the source file
// entry at OFFSET from USRCF.
void PRINTSRCFILE(REPORT& R, uint16_t OFFSET);
void PRINTLL(REPORT& R, std::string_view S);
bool NILLG(UNITHEADPTR U, uint16_t LOCN);
void PRINTLG(REPORT& R, std::string_view S);
void PRINTSOLOBYTE(REPORT& R, std::string_view S);
void PRINTBYTES(REPORT& R, uint32_t COUNT, uint16_t LIMIT);
void PRINTOFFSET(REPORT& R, uint32_t BASE);
void PRINTCODEBYTES(REPORT& R, uint32_t COUNT, uint16_t LIMIT, uint32_t BASE);
// A line of disassembly, as PRINTOFFSET(R, BASE) and the instruction's bytes,
// mnemonic and operands at columns 16, 39 and 55 would write it, then the
// line end, in one piece: true when it was written so; false, with nothing
// written, when a piece would reach the next column, the text before the
// operands the margin or the operands a line's width (the line is then
// written piece by piece).
bool PRINTCODELINE(REPORT& R, uint32_t BASE, std::string_view CODE, std::string_view MNEM, std::string_view OPS);
void BOUNDARYALIGN(REPORT& R);
void PRINTUNKNOWNS(REPORT& R, uint32_t TILL);

// The unit's own name (the DSYMB of the entry at UDIRE, at most 63
// characters).
std::string UNITNAMEOF(UNITHEADPTR U);
// The three-line title banner.
void WRITEBANNER(REPORT& R, const std::string& UNITNAME);

// A text of at most 255 characters (a Pascal short string) built in place:
// whatever is added past the 255th character is dropped.
struct SHORTTEXT {
  char CH[255];
  uint8_t LEN = 0;
};
inline std::string_view TEXTOF(const SHORTTEXT& T) { return std::string_view(T.CH, T.LEN); }
inline void ADDTEXT(SHORTTEXT& T, std::string_view S) {
  const std::size_t room = sizeof T.CH - T.LEN;
  const std::size_t n = S.size() <= room ? S.size() : room;
  Platform::COPYSHORT(T.CH + T.LEN, S.data(), n);
  T.LEN = static_cast<uint8_t>(T.LEN + n);
}
inline void ADDTEXT(SHORTTEXT& T, std::initializer_list<std::string_view> PIECES) {
  for (std::string_view s : PIECES) ADDTEXT(T, s);
}
// N in decimal without padding; ARG as the address column shows it (4 or
// 5 digits); four hexadecimal digits; " (LL at XXXX)": where the image's
// header holds the field F.
void ADDDECIMAL(SHORTTEXT& T, int64_t N);
void ADDADDRESS(const REPORT& R, SHORTTEXT& T, uint32_t ARG);
void ADDHEXW(SHORTTEXT& T, uint16_t N);
void ADDLLAT(SHORTTEXT& T, UNITHEADPTR U, UnitImage::HFIELD F);
// Keeps at most MAX of the characters added from FROM on.
inline void CUTTEXT(SHORTTEXT& T, std::size_t FROM, std::size_t MAX) {
  if (T.LEN > FROM + MAX) T.LEN = static_cast<uint8_t>(FROM + MAX);
}

}  // namespace Documenter
