// Units built to make the documenter work as hard as a 64 KiB file can:
// every run must end in bounded time, whatever its links say.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"

namespace {

using namespace Fixture;

double SECONDSTODOCUMENT(const std::vector<uint8_t>& IMG, bool DISASM, int& RC) {
  std::string listing;
  auto start = std::chrono::steady_clock::now();
  RC = TestSupport::DOCUMENT(IMG, DISASM, listing);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Hundreds of subprograms whose local tables start two bytes apart in one
// area, every word of which is at once a table's size and another table's
// slot linking back to a subprogram: thousands of slots per table, all of
// them overlapping.
std::vector<uint8_t> OVERLAPPINGTABLES() {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 1);
  std::vector<LL> procs;
  for (int i = 0; i < 400; ++i) procs.push_back(PROCENTRY(b, 0, "", 0x00, 0, 0, 0, 0, 0, NILLG, {}));
  LL tables = HERE(b);
  BYTES(b, std::vector<uint8_t>(60000 - tables, 0));
  for (std::size_t i = 0; i < procs.size(); ++i) PATCHWORD(b, PROCSHSHAT(b, procs[i]), static_cast<LL>(tables + 2 * i));
  for (LL at = tables; at + 1 < 60000; at = static_cast<LL>(at + 2)) PATCHWORD(b, at, procs[(at / 2) % procs.size()]);
  SETSLOT(b, ih, 0, procs[0]);
  return FINISH(b);
}

// One code segment holding thousands of subprograms, traced by one record of
// tens of thousands of lines without code: each subprogram's walk of the
// record finds no code to show.
std::vector<uint8_t> LONGTRACEWALKS() {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 1);
  ENDDICTIONARY(b);
  std::vector<PROCSLOT> slots;
  for (uint16_t i = 0; i < 4000; ++i) slots.push_back(PROCSLOT{0, i});
  PROCMAP(b, slots);
  CSEGMAP(b, {{0, 4000, 0, 0}});
  SOURCES(b, {{4, 0, 0, 0, "X.PAS"}});
  TRACES(b, {{0, 0, 0, 1, 30000, std::vector<uint8_t>(30000, 0)}});
  CODE(b, std::vector<uint8_t>(4000, 0x90));
  return FINISH(b);
}

TEST(BOUNDS, WorstCaseUnitsEndInBoundedTime) {
  struct CASE {
    const char* NAME;
    std::vector<uint8_t> IMG;
  };
  std::vector<CASE> cases = {{"overlapping hash tables", OVERLAPPINGTABLES()},
                             {"long trace walks", LONGTRACEWALKS()}};
  for (const CASE& c : cases) {
    ASSERT_LE(c.IMG.size(), 65535u) << c.NAME;
    for (bool disasm : {false, true}) {
      int rc = -1;
      double secs = SECONDSTODOCUMENT(c.IMG, disasm, rc);
      EXPECT_TRUE(rc == 0 || rc == 1) << c.NAME;
      EXPECT_LT(secs, 5.0) << c.NAME;
    }
  }
}

}  // namespace
