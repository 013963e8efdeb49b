// The dictionary section as a whole: the blocks in file order, the bytes
// between them, and the edges of the area.
#include <gtest/gtest.h>

#include <memory>

#include "model/survey.h"
#include "driver/documenter.h"
#include "views/listing/sections.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"
#include "unitimage/hex.h"

namespace {

using namespace Fixture;

using TestSupport::CAP;

// The dictionary section of IMG as the model's survey found it, from the
// cursor FROM (the interface table by default).
std::vector<std::string> DICTIONARYLINES(const std::vector<uint8_t>& IMG, int FROM = -1) {
  std::string out = TestSupport::CAPTURE(IMG, [&](Documenter::REPORT& R) {
    EXPECT_FALSE(R.M->STRUCTURES.SURVEYCUT);
    R.F.NEXTLL = FROM >= 0 ? static_cast<UnitImage::LL>(FROM) : UnitImage::GETWORD(R.U, UnitImage::H_UGHSH);
    Documenter::FORMATDICTIONARY(R);
  });
  return TestSupport::TEXTLINES(out);
}

// The titles of the dictionary blocks, in file order.
std::vector<std::string> TITLES(const std::vector<std::string>& LINES) {
  std::vector<std::string> out;
  for (const std::string& l : LINES)
    if (l.rfind("- Dictionary Entry For: ", 0) == 0) out.push_back(l.substr(24));
  return out;
}

TEST(DICTIONARYSECTION, AVariableTitleNamesItsScopeOnlyWhenTheScopeIsASurveyedEntry) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 4);
  // Bytes shaped like an entry "ZZ" that no link reaches.
  LL zz = HERE(b);
  BYTES(b, {0, 0, 'S', 2, 'Z', 'Z', 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  LL local = HASHTABLE(b, 1);
  LL x = VARENTRY(b, 0, "X", 2, 0xFFFE, 0, NILLG);
  SETSLOT(b, local, 0, x);
  LL p = PROCENTRY(b, 0, "P", 0x01, 4, 0, local, 0, 0, NILLG, {});
  PATCHWORD(b, VARROBAT(b, x), p);
  // A record type whose descriptor's size word starts with a byte of 3.
  LL rec = TYPEENTRY(b, 0, "R", NILLG);
  LL desc = RECORDDESC(b, 0x0341, 0, 0);
  LINKTO(b, static_cast<LL>(rec + 4 + 1), desc);
  // Variables whose ROB is no entry: header bytes (real units hold small
  // multiples of 8 there), bytes no link reaches, a surveyed descriptor.
  LL g1 = VARENTRY(b, 0, "G1", 0, 0, 0x0004, NILLG);
  LL g2 = VARENTRY(b, g1, "G2", 0, 2, zz, NILLG);
  LL g3 = VARENTRY(b, g2, "G3", 6, 4, desc, NILLG);
  SETSLOT(b, ih, 1, p);
  SETSLOT(b, ih, 2, rec);
  SETSLOT(b, ih, 3, g3);
  ENDDICTIONARY(b);
  std::vector<uint8_t> img = FINISH(b);
  img[7] = 3;  // the last signature-filler byte, read as the length of a name at 0004
  std::vector<std::string> want = {"\"U\"", "\"P.X\"", "\"P\"", "\"R\"", "\"G1\"", "\"G2\"", "\"G3\""};
  EXPECT_EQ(TITLES(DICTIONARYLINES(img)), want);
}

TEST(DICTIONARYSECTION, NothingSurveyedLeavesOneBlockOfUnknownBytes) {
  UNITBUILDER b;
  START(b);
  BYTES(b, {1, 2, 3, 4, 5});
  ENDDICTIONARY(b);
  std::vector<uint8_t> img = FINISH(b);
  img.resize(0x80, 0);
  // The interface table (at 50h) and the unit's own entry (at 60h) lie at
  // or beyond the end of the area (45h): nothing is queued.
  img[10] = 0x50;
  img[38] = 0x50;
  img[8] = 0x60;
  std::vector<std::string> want = {
      "-------------",
      "- The Purpose of the data below is Unknown",
      "-------------",
      "0040  01 02 03 04 05 ",
  };
  EXPECT_EQ(DICTIONARYLINES(img, 0x40), want);
}

TEST(DICTIONARYSECTION, AnAllEmptyTableAndTheBytesAfterTheLastLocation) {
  UNITBUILDER b;
  START(b);
  LL ih = HASHTABLE(b, 6);
  (void)ih;
  BYTES(b, {0xEE, 0xEE, 0xEE});
  ENDDICTIONARY(b);
  std::vector<uint8_t> img = FINISH(b);
  img[8] = 0x00;  // the own entry beyond the area (zeros): not queued
  img[9] = 0x01;
  img.resize(0x200, 0);
  std::vector<std::string> lines = DICTIONARYLINES(img);
  std::vector<std::string> want = {
      "-------------",
      "- Hash Table - INTERFACE Dictionary",
      "-------------",
      CAP("0040  0A 00 ", "Bytes in Hash Table - 2"),
      "----",
      "0042  00 00 00 00 00 00 00 00 ",
      "004A  00 00 00 00 ",
      "-------------",
      "- The Purpose of the data below is Unknown",
      "-------------",
      "004E  EE EE EE ",
  };
  EXPECT_EQ(lines, want);
}

TEST(DICTIONARYSECTION, AGapAfterATableIsADescriptorWhenOneFitsElseUnknownBytes) {
  struct CASE {
    std::vector<uint8_t> GAP;
    std::vector<std::string> WANT;  // the lines the gap prints
  };
  // After the interface table (at 40h, 4 bytes) and before the own entry.
  std::vector<CASE> cases = {
      // A pointer type (8 bytes) that fills the gap.
      {{8, 0, 4, 0, 0, 0, 0, 0},
       {"-------------", "- Type Descriptor", "-------------", CAP("0044  08 00 ", "Type=Pointer"),
        CAP("0046  04 00 ", "Storage Width (bytes)"), CAP("0048  00 00 00 00 ", "Base Ptr TypeDesc")}},
      // A real (4 bytes), then 3 bytes that are not part of it.
      {{11, 0, 6, 0, 7, 7, 7},
       {"-------------", "- Type Descriptor", "-------------", CAP("0044  0B 00 ", "Type=Real"),
        CAP("0046  06 00 ", "Storage Width (bytes)"), "-------------", "- The Purpose of the data below is Unknown",
        "-------------", "0048  07 07 07 "}},
      // A record descriptor (8 bytes) does not fit in 5.
      {{2, 0, 4, 0, 9},
       {"-------------", "- The Purpose of the data below is Unknown", "-------------", "0044  02 00 04 00 09 "}},
      // A procedure type whose parameter count is not in the gap.
      {{6, 0, 0, 0, 0, 0},
       {"-------------", "- The Purpose of the data below is Unknown", "-------------", "0044  06 00 00 00 00 00 "}},
  };
  for (const CASE& c : cases) {
    UNITBUILDER b;
    START(b);
    LL ih = HASHTABLE(b, 1);
    BYTES(b, c.GAP);
    LL own = UNITENTRY(b, 0, "U", 0, 0, true);
    SETSLOT(b, ih, 0, own);
    ENDDICTIONARY(b);
    std::vector<std::string> lines = DICTIONARYLINES(FINISH(b));
    ASSERT_GE(lines.size(), 6 + c.WANT.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.begin() + 6 + static_cast<long>(c.WANT.size())), c.WANT)
        << int(c.GAP[0]);
    EXPECT_EQ(lines[6 + c.WANT.size() + 1], "- Dictionary Entry For: \"U\"");
  }
}

}  // namespace
