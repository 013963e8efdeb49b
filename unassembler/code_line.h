// One instruction as a line of the object code listing's columns: the
// offset in columns 1-4, the code text from column 16, the mnemonic from
// column 39 and the operands from column 55 (OPR1, then "," OPR2 when not
// empty, then OPR3 after a blank when it is a ";" comment, else after ",").
// A text that runs past the next column pushes that column to a new line,
// padded with blanks up to it. There is no right margin.
#pragma once

#include <cstddef>
#include <cstdint>

#include "unassembler/unassembler.h"

namespace UnasmTool {

// Room that FORMATCODELINE may need, line end included.
inline constexpr size_t LINEMAX = 320;

// Writes the line of the instruction texts P at OFFSET to OUT (LINEMAX
// bytes of room), ended by "\n". Returns the number of characters written.
size_t FORMATCODELINE(const Unassembler::LINETEXTS& P, uint16_t OFFSET, char* OUT);

}  // namespace UnasmTool
