// The resolver of other units: the search order (the referring unit's
// directory, the units path with directories and libraries, PATH), names
// in any case, the .TPU, .TPP and .TPW files of a name, candidates of another build or format passed over, and
// every file read once.
#include <gtest/gtest.h>

#include <filesystem>

#include "model/resolver.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"

namespace {

using namespace Fixture;

// A unit to be named in the unit list of a built unit. SIG is stored with the entry, so a link
// meant to resolve needs the value the named unit itself is built with.
struct USED {
  std::string NAME;
  uint16_t SIG;
};

// A unit NAME with interface check value SIG whose unit list names USES.
std::vector<uint8_t> UNITWITH(const std::string& NAME, uint16_t SIG, const std::vector<USED>& USES = {},
                              const std::string& SIGNATURE = "TPU6") {
  UNITBUILDER b;
  START(b, SIGNATURE);
  LL table = HASHTABLE(b, 4);
  // The unit's own entry comes first and is the one slot 0 points to; the entries for USES are
  // chained on behind it in their given order.
  LL prev = UNITENTRY(b, 0, NAME, 0, 0, true, 0, SIG);
  SETSLOT(b, table, 0, prev);
  for (const USED& u : USES) {
    LL e = UNITENTRY(b, 0, u.NAME, 0, prev, false, 0, u.SIG);
    // The name's length byte lies at prev + 3 and its characters start at prev + 4, so the stub
    // follows at prev + 4 + length: for "DOS" at prev + 7. The word at stub + 4 is the link to the
    // next entry and can be filled in only now, once the offset e is known.
    LL prevstub = static_cast<LL>(prev + 4 + b.IMG[prev + 3]);
    PATCHWORD(b, static_cast<LL>(prevstub + 4), e);
    prev = e;
  }
  return FINISH(b);
}

// Units laid end to end with nothing between them are what the tests write as a library file.
std::vector<uint8_t> CONCAT(const std::vector<std::vector<uint8_t>>& PARTS) {
  std::vector<uint8_t> all;
  for (const auto& p : PARTS) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct TREE {
  std::string HOME, UNITS, PATHDIR, LIB;
};

// Creates the directories but not the library: LIB is just a path until a test writes it, so most
// cases run with a units path whose library does not exist.
TREE MAKETREE() {
  TREE t;
  // The cases below rely on a root without files of an earlier case; a leftover DOS.TPU would make
  // "nowhere" find a unit.
  std::string root = TestSupport::TEMPDIR();
  t.HOME = root + "/home";
  t.UNITS = root + "/units";
  t.PATHDIR = root + "/bin";
  t.LIB = root + "/lib/TURBO.TPL";
  for (const std::string& d : {t.HOME, t.UNITS, t.PATHDIR, root + "/lib"}) std::filesystem::create_directories(d);
  return t;
}

TEST(RESOLVER, SearchesHomeThenUnitsPathThenPathAndPassesOverOtherBuilds) {
  struct CASE {
    const char* WHAT;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> FILES;  // relative to the tree root kinds
    std::string EXPECTWHERE;  // "" = not found
    std::string EXPECTWHY;    // a part of the reason when not found
  };
  const uint16_t SIG = 0x1234;
  std::vector<CASE> cases = {
      {"home before units path", {{"home/DOS.TPU", UNITWITH("DOS", SIG)}, {"units/DOS.TPU", UNITWITH("DOS", SIG)}},
       "home/DOS.TPU", ""},
      {"units directory when home lacks it", {{"units/DOS.TPU", UNITWITH("DOS", SIG)}}, "units/DOS.TPU", ""},
      {"library member after another build at home",
       {{"home/DOS.TPU", UNITWITH("DOS", 0x9999)},
        {"lib/TURBO.TPL", CONCAT({UNITWITH("SYSTEM", 1), UNITWITH("DOS", SIG), UNITWITH("CRT", 2)})}},
       "lib/TURBO.TPL (member 2)", ""},
      {"PATH directory, name in lower case", {{"bin/dos.tpu", UNITWITH("DOS", SIG)}}, "bin/dos.tpu", ""},
      {"of names that differ only in case, the first in sorted order",
       {{"home/dos.TPU", UNITWITH("DOS", 0x9999)}, {"home/Dos.tpu", UNITWITH("DOS", SIG)}}, "home/Dos.tpu", ""},
      {"a directory of the exact name passed over for a file in another case",
       {{"home/DOS.TPU/README", {1}}, {"home/dos.tpu", UNITWITH("DOS", SIG)}}, "home/dos.tpu", ""},
      {"protected-mode file NAME.TPP", {{"units/DOS.TPP", UNITWITH("DOS", SIG)}}, "units/DOS.TPP", ""},
      {"Windows file NAME.TPW, lower case", {{"home/dos.tpw", UNITWITH("DOS", SIG)}}, "home/dos.tpw", ""},
      {"NAME.TPP of this build beside NAME.TPU of another",
       {{"home/DOS.TPU", UNITWITH("DOS", 0x9999)}, {"home/DOS.TPP", UNITWITH("DOS", SIG)}},
       "home/DOS.TPP", ""},
      {"NAME.TPU before NAME.TPP", {{"home/DOS.TPP", UNITWITH("DOS", SIG)}, {"home/DOS.TPU", UNITWITH("DOS", SIG)}},
       "home/DOS.TPU", ""},
      {"nowhere", {{"units/CRT.TPU", UNITWITH("CRT", SIG)}}, "", "not found"},
      {"only another build", {{"units/DOS.TPU", UNITWITH("DOS", 0x4321)}}, "", "another build"},
      {"only another format", {{"units/DOS.TPU", UNITWITH("DOS", SIG, {}, "TPU9")}}, "", "\"TPU9\" unit"},
      {"a file of that name holding another unit", {{"home/DOS.TPU", UNITWITH("CRT", SIG)}}, "", "holds unit CRT"},
  };
  for (const CASE& c : cases) {
    TREE t = MAKETREE();
    std::string root = std::filesystem::path(t.HOME).parent_path().string();
    for (const auto& [rel, bytes] : c.FILES) TestSupport::WRITEFILE(root + "/" + rel, bytes);
    // The units path mixes a directory and a library, and PATH starts with a directory that does
    // not exist, which the search has to get past to reach PATHDIR.
    Model::RESOLVER r = Model::MAKERESOLVER(t.UNITS + ":" + t.LIB, "/nonexistent:" + t.PATHDIR);
    // The name is asked for as "Dos" while the units are built as "DOS", so each case also tests
    // matching without regard to case.
    Model::RESOLVED got = Model::RESOLVEUNIT(r, "Dos", "TPU6", SIG, t.HOME);
    if (c.EXPECTWHERE.empty()) {
      EXPECT_EQ(got.UNIT, nullptr) << c.WHAT;
      EXPECT_NE(got.WHY.find(c.EXPECTWHY), std::string::npos) << c.WHAT << ": " << got.WHY;
    } else {
      // ASSERT, because the next lines dereference UNIT; a failure here ends the whole test and
      // the remaining cases do not run.
      ASSERT_NE(got.UNIT, nullptr) << c.WHAT << ": " << got.WHY;
      EXPECT_EQ(got.UNIT->NAME, "DOS") << c.WHAT;
      EXPECT_EQ(got.UNIT->SIG, SIG) << c.WHAT;
      // WHERE must keep the spelling of the file on disk, as in "bin/dos.tpu". For a library it
      // also gives the member, counted from 1: DOS after SYSTEM is member 2.
      EXPECT_EQ(got.WHERE, root + "/" + c.EXPECTWHERE) << c.WHAT;
    }
  }
}

TEST(RESOLVER, ReadsEveryFileOnceAndFollowsLinksThroughTheUnitList) {
  TREE t = MAKETREE();
  TestSupport::WRITEFILE(t.LIB, CONCAT({UNITWITH("SYSTEM", 7), UNITWITH("DOS", 8)}));
  TestSupport::WRITEFILE(t.HOME + "/APP.TPU", UNITWITH("APP", 5, {{"SYSTEM", 7}, {"DOS", 8}, {"GONE", 9}}));
  Model::RESOLVER r = Model::MAKERESOLVER(t.LIB, "");
  // app and m are references that stay in use while later calls read the library, so reading
  // another file must not move the units already read.
  Model::READFILE& app = Model::READUNITFILE(r, t.HOME + "/APP.TPU");
  ASSERT_EQ(app.UNITS.size(), 1u);
  Model::UNITMODEL& m = app.UNITS[0];
  // The unit's own entry and the three used units; the loop below starts at 1 to leave out the
  // former.
  ASSERT_EQ(m.UNITLIST.size(), 4u);
  // Repeated rounds would raise READS if a file were read again for each link, or if the failed
  // search for GONE were to reread the library.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 1; i < m.UNITLIST.size(); ++i) {
      const Model::ENTRY* u = Model::FINDENTRY(m, m.UNITLIST[i]);
      ASSERT_NE(u, nullptr);
      Model::RESOLVED got = Model::RESOLVELINK(r, m, Model::LINK{0x40, u->STUB}, t.HOME);
      if (u->NAME == "GONE") {
        EXPECT_EQ(got.UNIT, nullptr);
      } else {
        ASSERT_NE(got.UNIT, nullptr) << u->NAME << ": " << got.WHY;
        EXPECT_EQ(got.UNIT->NAME, u->NAME);
      }
    }
  }
  EXPECT_EQ(r.READS, 2u) << "APP.TPU and the library, each once";
  // A link to the unit's own entry must give the very object in memory, hence the comparison of
  // addresses.
  Model::RESOLVED self = Model::RESOLVELINK(r, m, Model::LINK{0x40, m.SELF}, t.HOME);
  EXPECT_EQ(self.UNIT, &m);
}

}  // namespace
