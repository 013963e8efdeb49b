// Section framing and the line shapes every section prints with: the
// console progress line, page control with repeated headings, the title
// block, and the helpers that print unit bytes with their LL and a caption.
#pragma once

#include <cstdint>
#include <string>

#include "framing/framing.h"

namespace Documenter {

using HEADPROC = void (*)();

void NOTEBEGIN(const std::string& S);
void NOTEEND();
// The ", Finished in ..." text for an elapsed time in hundredths.
std::string ELAPSEDTEXT(int32_t ELAPSED);

void PAGEOVERFLOW(uint16_t LINES, HEADPROC CALLPROC);
void PRINTTITLEBLK(const std::string& S, int16_t LINESNEEDED);

void PRINTADDRESS(uint32_t ARG);
// An address as the address column shows it (4 or 5 digits).
std::string ADDRESSTEXT(uint32_t ARG);
void PRINTBYTELIST(UNITHEADPTR U, uint16_t COUNT, uint16_t SPACE);
void PRINTWD(UNITHEADPTR U, const std::string& S);
void PRINTLL(UNITHEADPTR U, const std::string& S);
bool NILLG(UNITHEADPTR U, uint16_t LOCN);
void PRINTLG(UNITHEADPTR U, std::string S);
void PRINTSOLOBYTE(UNITHEADPTR U, const std::string& S);
void PRINTBYTES(UNITHEADPTR U, uint32_t COUNT, uint16_t LIMIT);
void PRINTOFFSET(uint32_t BASE);
void PRINTCODEBYTES(UNITHEADPTR U, uint32_t COUNT, uint16_t LIMIT, uint32_t BASE);
void BOUNDARYALIGN(UNITHEADPTR UH);
void PRINTUNKNOWNS(UNITHEADPTR U, uint32_t TILL);

// " (LL at XXXX)": where the image's header holds the field F.
std::string LLAT(UNITHEADPTR U, UnitImage::HFIELD F);

// The unit's own name (the DSYMB of the entry at UDIRE, at most 63
// characters).
std::string UNITNAMEOF(UNITHEADPTR U);
// The three-line title banner.
void WRITEBANNER(const std::string& UNITNAME);

// Pascal-style string of at most 255 characters.
std::string SHORTSTR(std::string S, std::size_t MAX = 255);
// A number in decimal without padding.
std::string DECIMAL(int64_t N);

}  // namespace Documenter
