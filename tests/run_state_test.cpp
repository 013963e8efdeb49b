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

// Documents IMG as a hex dump into a listing of this thread's writer. (The
// disassembler's state is not yet per run, so only dumps are compared.)
std::string DUMPLISTING(const std::vector<uint8_t>& IMG) {
  UnitImage::UNITIMAGE image{nullptr, 0};
  if (!UnitImage::LOADIMAGE(IMG.data(), IMG.size(), image)) return "not loaded";
  std::string listing;
  ListingWriter::OPENTXTSTRING(&listing, 60, 80);
  if (!Documenter::DOCUMENTIMAGERUN(&image, false)) listing += "[stopped]";
  return listing;
}

TEST(RUNSTATE, UnitsDocumentedOnParallelThreadsGiveTheirOwnListings) {
  std::vector<std::vector<uint8_t>> units = {Fixture::DEMOUNIT(), Fixture::BIGUNIT(40000),
                                             Fixture::MINIMALUNIT("SMALL"), Fixture::BIGUNIT(20000)};
  std::vector<std::string> alone;
  for (const auto& u : units) alone.push_back(DUMPLISTING(u));
  for (const std::string& l : alone) ASSERT_GT(l.size(), 1000u);
  std::vector<std::vector<std::string>> together(units.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < units.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 8; ++round) together[t].push_back(DUMPLISTING(units[t]));
    });
  for (std::thread& t : threads) t.join();
  for (std::size_t t = 0; t < units.size(); ++t)
    for (const std::string& l : together[t]) EXPECT_TRUE(l == alone[t]) << "unit " << t;
}

}  // namespace
