#include "model/system_types.h"

#include <cstddef>
#include <iterator>
#include <string_view>

namespace Model {

namespace {

// One standard type: its name ("" for the unnamed ones), what it is, and
// its descriptor's place in the System of each layout (0: not in it): TP
// 5.5, TP 6.0, TP 7.0. PChar's base is Char.
struct STANDARDTYPE {
  const char* NAME;
  TYPEKIND KIND;
  uint16_t SIZE;
  int32_t LOW, HIGH;
  FLOATKIND FLOAT;
  uint16_t AT[3];
};

constexpr int32_t LMIN = INT32_MIN, LMAX = INT32_MAX;

constexpr STANDARDTYPE STANDARDTYPES[] = {
    {"", TK_UNTYPED, 0, 0, 0, FK_UNKNOWN, {0x0062, 0x0072, 0x0082}},
    {"", TK_FILE, 128, 0, 0, FK_UNKNOWN, {0x0066, 0x0078, 0x008A}},
    {"Text", TK_TEXT, 256, 0, 0, FK_UNKNOWN, {0x006E, 0x0082, 0x0096}},
    {"Pointer", TK_POINTER, 4, 0, 0, FK_UNKNOWN, {0x007E, 0x0096, 0x00AE}},
    {"", TK_STRING, 256, 0, 255, FK_UNKNOWN, {0x0086, 0x00A0, 0x00BA}},  // String
    {"", TK_STRING, 0, 0, 0, FK_UNKNOWN, {0, 0, 0x00CA}},                // OpenString
    {"Single", TK_FLOAT, 4, 0, 0, FK_SINGLE, {0x0092, 0x00AE, 0x00DA}},
    {"Double", TK_FLOAT, 8, 0, 0, FK_DOUBLE, {0x0096, 0x00B4, 0x00E2}},
    {"Comp", TK_FLOAT, 8, 0, 0, FK_COMP, {0x009A, 0x00BA, 0x00EA}},
    {"Extended", TK_FLOAT, 10, 0, 0, FK_EXTENDED, {0x009E, 0x00C0, 0x00F2}},
    {"Real", TK_REAL, 6, 0, 0, FK_UNKNOWN, {0x00A2, 0x00C6, 0x00FA}},
    {"ShortInt", TK_INTEGER, 1, -128, 127, FK_UNKNOWN, {0x00A6, 0x00CC, 0x0102}},
    {"Byte", TK_INTEGER, 1, 0, 255, FK_UNKNOWN, {0x00B6, 0x00DE, 0x0116}},
    {"Integer", TK_INTEGER, 2, -32768, 32767, FK_UNKNOWN, {0x00C6, 0x00F0, 0x012A}},
    {"Word", TK_INTEGER, 2, 0, 65535, FK_UNKNOWN, {0x00D6, 0x0102, 0x013E}},
    {"LongInt", TK_INTEGER, 4, LMIN, LMAX, FK_UNKNOWN, {0x00E6, 0x0114, 0x0152}},
    {"Boolean", TK_BOOLEAN, 1, 0, 1, FK_UNKNOWN, {0x00FE, 0x0130, 0x0172}},
    {"ByteBool", TK_BOOLEAN, 1, 0, 1, FK_UNKNOWN, {0, 0, 0x0186}},
    {"WordBool", TK_BOOLEAN, 2, 0, 1, FK_UNKNOWN, {0, 0, 0x019A}},
    {"LongBool", TK_BOOLEAN, 4, 0, 1, FK_UNKNOWN, {0, 0, 0x01AE}},
    {"Char", TK_CHAR, 1, 0, 255, FK_UNKNOWN, {0x0116, 0x014C, 0x01CE}},
    {"PChar", TK_POINTER, 4, 0, 0, FK_UNKNOWN, {0, 0, 0x01EE}},
};
constexpr std::size_t CHARTYPE = 20;

// The System builds: format, interface check value, layout. TP 7.0's real
// and protected mode Systems share one.
struct STANDARDBUILD {
  char SIGNATURE[5];
  uint16_t SIG;
  std::size_t LAYOUT;
};

constexpr STANDARDBUILD STANDARDBUILDS[] = {
    {"TPU6", 0xE961, 0},
    {"TPU9", 0x9373, 1},
    {"TPUQ", 0xC40A, 2},
    {"TPUQ", 0x7C70, 2},
};

// The identity of the stand-in in its own links; its type entries stand
// past the descriptors' places, as if in a dictionary after them.
constexpr uint32_t STANDINSELF = 1;
constexpr uint32_t STANDINENTRIES = 0x10000;

}  // namespace

UNITMODEL SYSTEMSTANDIN(const std::string& SIGNATURE, uint16_t SIG) {
  UNITMODEL m;
  for (const STANDARDBUILD& b : STANDARDBUILDS) {
    if (SIGNATURE != b.SIGNATURE || SIG != b.SIG) continue;
    m.SIGNATURE = SIGNATURE;
    m.NAME = "System";
    m.SIG = SIG;
    m.SELF = STANDINSELF;
    for (std::size_t i = 0; i < std::size(STANDARDTYPES); ++i) {
      const STANDARDTYPE& s = STANDARDTYPES[i];
      uint16_t at = s.AT[b.LAYOUT];
      if (at == 0) continue;
      TYPEDESC t;
      t.AT = at;
      t.KIND = s.KIND;
      t.SIZE = s.SIZE;
      t.LOW = s.LOW;
      t.HIGH = s.HIGH;
      t.SIGNED = s.LOW < 0;
      t.FLOAT = s.FLOAT;
      if (s.KIND == TK_POINTER && std::string_view(s.NAME) == "PChar")
        t.BASE = LINK{STANDARDTYPES[CHARTYPE].AT[b.LAYOUT], STANDINSELF};
      if (s.KIND == TK_INTEGER || s.KIND == TK_BOOLEAN || s.KIND == TK_CHAR) t.BASE = LINK{at, STANDINSELF};
      m.TYPES.emplace(at, t);
      if (s.NAME[0] == 0) continue;
      ENTRY e;
      e.AT = STANDINENTRIES + static_cast<uint32_t>(i);
      e.KIND = EK_TYPE;
      e.NAME = s.NAME;
      e.TYPE = LINK{at, STANDINSELF};
      m.ENTRIES.emplace(e.AT, e);
      m.INTERFACE.push_back(e.AT);
    }
    INDEXMODEL(m);
    break;
  }
  return m;
}

}  // namespace Model
