// Every real unit of the shared corpus is documented completely in both
// modes: the run ends normally and the listing shows every byte of the file
// exactly once, in ascending order, each line headed by the LL of its first
// byte. Skipped when the corpus is not there.
#include <gtest/gtest.h>

#include <algorithm>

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

// The TP 6.0 and 7.0 units (.TPU, .TPP, .TPW) that fit the 64 KiB image:
// each documented to its end in both modes, every byte once and in order,
// and no unit showing more than 0.5 % of its bytes as data of unknown
// purpose; the median unit shows none.
TEST(CORPUS, LaterFormatsAreMappedByteForByteWithFewUnknownBytes) {
  std::vector<std::string> units = TestSupport::CORPUSUNITSIN("tpu9", 65535);
  for (const std::string& p : TestSupport::CORPUSUNITSIN("tpuq", 65535)) units.push_back(p);
  if (units.empty()) GTEST_SKIP() << "no TPU9/TPUQ corpus under " << TestSupport::CORPUSDIR();
  std::vector<double> shares;
  for (const std::string& path : units) {
    std::vector<uint8_t> img = TestSupport::READFILE(path);
    for (bool disasm : {false, true}) {
      std::string listing;
      int rc = TestSupport::DOCUMENT(img, disasm, listing);
      const char* mode = disasm ? " (disassembled)" : " (dumped)";
      ASSERT_EQ(rc, 0) << path << mode;
      EXPECT_EQ(TestSupport::CHECKBYTEMAP(img, listing, disasm), "") << path << mode;
      EXPECT_EQ(listing.find("Pointer Violation"), std::string::npos) << path << mode;
      if (!disasm) {
        double share = 100.0 * static_cast<double>(TestSupport::UNKNOWNBYTES(listing)) / static_cast<double>(img.size());
        EXPECT_LE(share, 0.5) << path;
        shares.push_back(share);
      }
    }
  }
  std::sort(shares.begin(), shares.end());
  EXPECT_EQ(shares[shares.size() / 2], 0.0);
}

}  // namespace
