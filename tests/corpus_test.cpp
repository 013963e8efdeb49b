// Every real unit of the shared corpus is documented completely in both
// modes: the run ends normally and the listing shows every byte of the file
// exactly once, in ascending order, each line headed by the LL of its first
// byte. Skipped when the corpus is not there.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace {

TEST(CORPUS, EveryUnitIsMappedByteForByteInBothModes) {
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  if (units.empty()) GTEST_SKIP() << "no unit corpus at " << TestSupport::CORPUSDIR();
  for (const std::string& path : units) {
    std::vector<uint8_t> img = TestSupport::READFILE(path);
    for (bool disasm : {false, true}) {
      std::string listing;
      int rc = TestSupport::DOCUMENT(img, disasm, listing);
      EXPECT_EQ(rc, 0) << path << (disasm ? " (disassembled)" : " (dumped)");
      EXPECT_EQ(TestSupport::CHECKBYTEMAP(img, listing, disasm), "") << path << (disasm ? " (disassembled)" : " (dumped)");
      EXPECT_EQ(listing.substr(listing.size() - 2), "\f\x1a") << path;
    }
  }
}

}  // namespace
