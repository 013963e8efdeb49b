// Damaged units: every real unit of the corpus, with bytes flipped, cut off
// or appended in seeded ways. Each mutant must be documented to a normal end
// or to the "Pointer Violation" stop, quickly, whatever its links say; run
// as the program, a mutant leaves nothing but its listing behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "tests/support/test_support.h"

namespace {

int MUTANTSPERUNIT() {
  const char* env = std::getenv("TPULENS_MUTANTS");
  int n = env ? std::atoi(env) : 200;
  return n > 0 ? n : 200;
}

TEST(MUTANTS, EveryDamagedUnitEndsNormallyOrWithThePointerStop) {
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  if (units.empty()) GTEST_SKIP() << TestSupport::NOCORPUS();
  int perunit = MUTANTSPERUNIT();
  for (const std::string& path : units) {
    std::vector<uint8_t> img = TestSupport::READFILE(path);
    std::string reference;
    TestSupport::DOCUMENT(img, true, reference);
    std::mt19937 rng(static_cast<uint32_t>(img.size()));
    for (int k = 0; k < perunit; ++k) {
      std::vector<uint8_t> m = TestSupport::MUTATE(img, rng, k);
      std::string listing;
      auto start = std::chrono::steady_clock::now();
      int rc = TestSupport::DOCUMENT(m, k % 2 == 1, listing);
      double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_TRUE(rc == 0 || rc == 1) << path << " mutant " << k;
      EXPECT_LT(secs, 1.0) << path << " mutant " << k;
      // A stop leaves nothing behind for the next unit.
      if (rc == 1 && k % 8 == 1) {
        std::string after;
        TestSupport::DOCUMENT(img, true, after);
        EXPECT_TRUE(after == reference) << path << ": documented differently after mutant " << k;
      }
      if (rc == 0) {
        EXPECT_EQ(listing.substr(listing.size() - 2), "\f\x1a") << path << " mutant " << k;
      }
    }
  }
}

TEST(MUTANTS, AsAProgramAMutantWritesOnlyItsListing) {
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  if (units.empty()) GTEST_SKIP() << TestSupport::NOCORPUS();
  std::mt19937 rng(7);
  for (std::size_t u = 0; u < units.size(); u += 7) {
    std::vector<uint8_t> img = TestSupport::READFILE(units[u]);
    for (int k = 0; k < 4; ++k) {
      std::string dir = TestSupport::TEMPDIR();
      std::vector<uint8_t> mutant = TestSupport::MUTATE(img, rng, k);
      TestSupport::WRITEFILE(dir + "/M.TPU", mutant);
      TestSupport::RUNRESULT r = TestSupport::RUNTPULENS(dir, k % 2 ? "m\ny\n" : "m\nn\n");
      EXPECT_TRUE(r.EXITCODE == 0 || r.EXITCODE == 1) << units[u] << " mutant " << k << ": " << r.ERR;
      std::vector<std::string> left;
      for (const auto& e : std::filesystem::directory_iterator(dir)) left.push_back(e.path().filename().string());
      std::sort(left.begin(), left.end());
      // The unit file and the listing (none when the stop came before the
      // listing was opened).
      EXPECT_TRUE(left == std::vector<std::string>({"M.LST", "M.TPU"}) || left == std::vector<std::string>({"M.TPU"}))
          << units[u] << " mutant " << k;
      EXPECT_EQ(TestSupport::READFILE(dir + "/M.TPU"), mutant);  // only read
    }
  }
}

}  // namespace
