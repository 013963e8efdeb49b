// The state of a documenting run is the run's own: units documented at the
// same time on different threads give the listings they give one at a time.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/documenter.h"
#include "listing/listing_writer.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"
#include "unitimage/image_access.h"

namespace {

// Documents IMG (disassembled when DISASM) into a listing of this thread's
// writer.
std::string LISTINGOF(const std::vector<uint8_t>& IMG, bool DISASM) {
  UnitImage::UNITIMAGE image{nullptr, 0};
  if (!UnitImage::LOADIMAGE(IMG.data(), IMG.size(), image)) return "not loaded";
  std::string listing;
  ListingWriter::OPENTXTSTRING(&listing, 60, 80);
  if (!Documenter::DOCUMENTIMAGERUN(&image, DISASM)) listing += "[stopped]";
  return listing;
}

TEST(RUNSTATE, UnitsDocumentedOnParallelThreadsGiveTheirOwnListings) {
  std::vector<std::vector<uint8_t>> units = {Fixture::DEMOUNIT(), Fixture::BIGUNIT(40000),
                                             Fixture::MINIMALUNIT("SMALL"), Fixture::BIGUNIT(20000)};
  // Each thread documents its unit in both modes by turns.
  std::vector<std::string> alone;
  for (const auto& u : units)
    for (bool disasm : {false, true}) alone.push_back(LISTINGOF(u, disasm));
  for (const std::string& l : alone) ASSERT_GT(l.size(), 1000u);
  std::vector<std::vector<std::string>> together(units.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < units.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 8; ++round) together[t].push_back(LISTINGOF(units[t], round % 2 == 1));
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t t = 0; t < units.size(); ++t)
    for (std::size_t r = 0; r < together[t].size(); ++r)
      EXPECT_TRUE(together[t][r] == alone[2 * t + r % 2]) << "unit " << t << ", round " << r;
}

}  // namespace
