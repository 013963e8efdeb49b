// The state of a documenting run is the run's own: units documented at the
// same time on different threads give the listings they give one at a time.
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <thread>
#include <vector>

#include "driver/documenter.h"
#include "listing/listing_writer.h"
#include "model/resolver.h"
#include "platform/fatal.h"
#include "platform/zeroed_array.h"
#include "views/json/unit_json.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"
#include "unitimage/image_access.h"

namespace {

// Documents IMG (disassembled when DISASM) into a listing of a writer of
// its own.
std::string LISTINGOF(const std::vector<uint8_t>& IMG, bool DISASM) {
  UnitImage::UNITIMAGE image{nullptr, 0};
  if (!UnitImage::LOADIMAGE(IMG.data(), IMG.size(), image)) return "not loaded";
  std::string listing;
  auto writer = std::make_unique<ListingWriter::TEXTWRITER>();
  ListingWriter::OPENTXTSTRING(*writer, &listing, 60, 80);
  if (!Documenter::DOCUMENTIMAGERUN(*writer, &image, DISASM)) listing += "[stopped]";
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

std::string JSONOF(const std::vector<uint8_t>& IMG) {
  UnitImage::UNITIMAGE image{nullptr, 0};
  if (!UnitImage::LOADIMAGE(IMG.data(), IMG.size(), image)) return "not loaded";
  Model::RESOLVER r = Model::MAKERESOLVER("", "");
  try {
    return Documenter::UNITJSON(Model::BUILDMODEL(image, Model::MP_ALL), Documenter::JSONSOURCE{}, false, r);
  } catch (const Platform::POINTERVIOLATION&) {
    return "[stopped]";
  }
}

// A run that a Pointer Violation stops (in the survey, in the dictionary
// report, later) leaves nothing of its state to the next run on the same
// thread: after each damaged copy of the demo unit (a word of its
// dictionary pointing past the end, or the file cut short) the whole unit
// gives the listing and the document it gave before any.
TEST(RUNSTATE, ARunStoppedAnywhereLeavesNothingToTheNext) {
  std::vector<uint8_t> demo = Fixture::DEMOUNIT();
  const std::string listing = LISTINGOF(demo, false);
  const std::string json = JSONOF(demo);
  ASSERT_GT(listing.size(), 1000u);
  ASSERT_NE(json, "[stopped]");
  std::vector<std::vector<uint8_t>> damaged;
  for (std::size_t at = 64; at + 1 < demo.size() && at < 1024; at += 2) {
    std::vector<uint8_t> d = demo;
    d[at] = 0xFE;
    d[at + 1] = 0xFF;
    damaged.push_back(d);
  }
  for (std::size_t cut = 80; cut < demo.size(); cut += 96)
    damaged.emplace_back(demo.begin(), demo.begin() + static_cast<std::ptrdiff_t>(cut));
  // Each damaged copy also gives the same whichever run came before it.
  std::vector<std::string> first(damaged.size());
  bool stopped = false;
  for (std::size_t i = 0; i < damaged.size(); ++i) {
    first[i] = LISTINGOF(damaged[i], i % 2 == 1) + JSONOF(damaged[i]);
    if (first[i].find("[stopped]") != std::string::npos) stopped = true;
    ASSERT_EQ(LISTINGOF(demo, false), listing) << "after damaged copy " << i;
    ASSERT_EQ(JSONOF(demo), json) << "after damaged copy " << i;
  }
  EXPECT_TRUE(stopped);
  for (std::size_t i = damaged.size(); i-- > 0;)
    ASSERT_EQ(LISTINGOF(damaged[i], i % 2 == 1) + JSONOF(damaged[i]), first[i]) << "damaged copy " << i;
}

}  // namespace

// Large arrays of zeroes: one given back, also by a thread that ends, is
// all zero again when it is taken for the next array of its size, whatever
// was written into it; other sizes and small arrays are zero too.
TEST(RUNSTATE, ArraysOfZeroesAreZeroWhenTakenAgain) {
  auto filled = [](std::size_t N) {
    Platform::ZEROEDARRAY<uint32_t> v = Platform::MAKEZEROED<uint32_t>(N);
    for (std::size_t i = 0; i < v.size(); i += 7) v[i] = 0xFFFFFFFFu;
  };
  auto allzero = [](std::size_t N) {
    Platform::ZEROEDARRAY<uint32_t> v = Platform::MAKEZEROED<uint32_t>(N);
    for (uint32_t x : v)
      if (x != 0) return false;
    return v.size() == N;
  };
  for (std::size_t n : {std::size_t{65536}, std::size_t{16384}, std::size_t{100}}) {
    filled(n);
    EXPECT_TRUE(allzero(n)) << n;
    std::thread t([&] { filled(n); });
    t.join();
    EXPECT_TRUE(allzero(n)) << n;
    EXPECT_TRUE(allzero(n + 1)) << n;
  }
}
