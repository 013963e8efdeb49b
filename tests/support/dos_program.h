// What the tests read from a DOS program built by Turbo Pascal: the load
// image of its MZ file, and the segments and publics of the compiler's
// detailed map (/GD) of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TestSupport {

struct MAPSEGMENT {
  uint32_t START = 0, STOP = 0, LENGTH = 0;
  std::string NAME, CLASS;
};

struct MAPPUBLIC {
  uint32_t SEGMENT = 0, OFFSET = 0;  // paragraph and offset as the map writes them
  std::string NAME;
};

struct COMPILERMAP {
  std::vector<MAPSEGMENT> SEGMENTS;
  std::vector<MAPPUBLIC> PUBLICS;
};

// The segment table and "Publics by Value" of the map TEXT; false when it
// has no segment table.
bool READCOMPILERMAP(const std::string& TEXT, COMPILERMAP& MAP);

// The load image of the MZ program FILE (after its header, as long as the
// header says); empty when FILE is no MZ program.
std::vector<uint8_t> MZLOADIMAGE(const std::vector<uint8_t>& FILE);

}  // namespace TestSupport
