// Reading signature pattern files (.PAT) strictly, and applying their lines
// to the code of a program: the matcher the tests check the patterns with.
// Its CRC is worked out bit by bit, apart from the writer's table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

struct PATNAMEAT {
  uint32_t OFFSET = 0;
  std::string NAME;
  bool LOCAL = false;  // ":OOOO@"
};

struct PATLINE {
  std::array<uint8_t, 32> LEAD{};
  std::array<bool, 32> FIXED{};
  uint32_t CRCCOUNT = 0;
  uint16_t CRC = 0;
  uint32_t LENGTH = 0;
  std::vector<PATNAMEAT> PUBLICS, REFERENCES;
  std::vector<std::pair<uint32_t, uint8_t>> TAIL;  // (offset, byte)
  std::string TEXT;                                // the line as written
};

// The lines of TEXT: every line ended by CR LF, the last one "---". False,
// with what is wrong (and the line's number) in WHY, for a text that is not
// in the pattern format.
bool PARSEPAT(const std::string& TEXT, std::vector<PATLINE>& LINES, std::string& WHY);

// The CRC16 of pattern lines, worked out bit by bit.
uint16_t BITWISEPATCRC(const uint8_t* BYTES, std::size_t COUNT);

// Whether LINE matches BYTES[AT, END): its fixed leading bytes, its CRC
// part, its tail bytes, and its length within END.
bool PATMATCHESAT(const PATLINE& LINE, const uint8_t* BYTES, std::size_t AT, std::size_t END);

struct PATMATCH {
  std::size_t AT = 0;
  const PATLINE* LINE = nullptr;
};
// Every place in BYTES[FROM, END) where a line of LINES matches, in the
// order of the places.
std::vector<PATMATCH> MATCHPAT(const std::vector<PATLINE>& LINES, const uint8_t* BYTES, std::size_t FROM,
                               std::size_t END);

}  // namespace TestSupport
