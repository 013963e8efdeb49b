// The resolver of other units: the search order (the referring unit's
// directory, the units path with directories and libraries, PATH), names
// in any case, the .TPU, .TPP and .TPW files of a name, candidates of another build or format passed over, and
// every file read once.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "model/model_footprint.h"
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
      {"nowhere (the units path's library is missing)", {{"units/CRT.TPU", UNITWITH("CRT", SIG)}}, "",
       "lib/TURBO.TPL: cannot read: No such file or directory"},
      {"the compiler's library beside the unit",
       {{"home/TURBO.TPL", CONCAT({UNITWITH("SYSTEM", 1), UNITWITH("DOS", SIG), UNITWITH("CRT", 2)})}},
       "home/TURBO.TPL (member 2)", ""},
      {"a unit file beside it before the library beside it",
       {{"home/TURBO.TPL", CONCAT({UNITWITH("SYSTEM", 1), UNITWITH("DOS", SIG)})}, {"home/dos.tpu", UNITWITH("DOS", SIG)}},
       "home/dos.tpu", ""},
      {"the compiler's library of a units directory, in lower case",
       {{"units/turbo.tpl", CONCAT({UNITWITH("SYSTEM", 1), UNITWITH("DOS", SIG)})}}, "units/turbo.tpl (member 2)", ""},
      {"TP 5.5: no TPP.TPL",
       {{"home/TPP.TPL", CONCAT({UNITWITH("SYSTEM", 3), UNITWITH("DOS", SIG)})}, {"lib/TURBO.TPL", UNITWITH("SYSTEM", 1)}},
       "", "not found"},
      {"no library of a PATH directory",
       {{"bin/TURBO.TPL", CONCAT({UNITWITH("SYSTEM", 3), UNITWITH("DOS", SIG)})}, {"lib/TURBO.TPL", UNITWITH("SYSTEM", 1)}},
       "", "not found"},
      {"nowhere", {{"units/CRT.TPU", UNITWITH("CRT", SIG)}, {"lib/TURBO.TPL", UNITWITH("SYSTEM", 1)}}, "", "not found"},
      {"only another build", {{"units/DOS.TPU", UNITWITH("DOS", 0x4321)}}, "", "another build"},
      {"only another format", {{"units/DOS.TPU", UNITWITH("DOS", SIG, {}, "TPU9")}}, "", "\"TPU9\" unit"},
      {"a file of that name holding another unit", {{"home/DOS.TPU", UNITWITH("CRT", SIG)}}, "", "holds unit CRT"},
  };
  for (const CASE& c : cases) {
    TREE t = MAKETREE();
    std::string root = std::filesystem::path(t.HOME).parent_path().string();
    for (const auto& [rel, bytes] : c.FILES) TestSupport::WRITEFILE(root + "/" + rel, bytes);
    Model::RESOLVER r = Model::MAKERESOLVER(t.UNITS + ":" + t.LIB, "/nonexistent:" + t.PATHDIR);
    Model::RESOLVED got = Model::RESOLVEUNIT(r, "Dos", "TPU6", SIG, t.HOME);
    if (c.EXPECTWHERE.empty()) {
      EXPECT_EQ(got.UNIT, nullptr) << c.WHAT;
      EXPECT_NE(got.WHY.find(c.EXPECTWHY), std::string::npos) << c.WHAT << ": " << got.WHY;
    } else {
      ASSERT_NE(got.UNIT, nullptr) << c.WHAT << ": " << got.WHY;
      EXPECT_EQ(got.UNIT->NAME, "DOS") << c.WHAT;
      EXPECT_EQ(got.UNIT->SIG, SIG) << c.WHAT;
      EXPECT_EQ(got.WHERE, root + "/" + c.EXPECTWHERE) << c.WHAT;
    }
  }
}

TEST(RESOLVER, ReadsEveryFileOnceAndFollowsLinksThroughTheUnitList) {
  TREE t = MAKETREE();
  TestSupport::WRITEFILE(t.LIB, CONCAT({UNITWITH("SYSTEM", 7), UNITWITH("DOS", 8)}));
  TestSupport::WRITEFILE(t.HOME + "/APP.TPU", UNITWITH("APP", 5, {{"SYSTEM", 7}, {"DOS", 8}, {"GONE", 9}}));
  Model::RESOLVER r = Model::MAKERESOLVER(t.LIB, "");
  Model::FILEUNITS app = Model::READUNITFILE(t.HOME + "/APP.TPU");
  ASSERT_EQ(app.UNITS.size(), 1u);
  const Model::UNITMODEL& m = app.UNITS[0];
  ASSERT_EQ(m.UNITLIST.size(), 4u);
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
  EXPECT_EQ(Model::RESOLVERREADS(r), 1u) << "the library, once";
  // A link into the unit itself looks for nothing.
  EXPECT_EQ(Model::RESOLVELINK(r, m, Model::LINK{0x40, m.SELF}, t.HOME).UNIT, nullptr);
}

// A resolver that may keep only one model at a time lets the others go and
// reads them again when they are asked for: the same units are found, and
// a model handed out stays whole while it is held.
TEST(RESOLVER, KeepsABoundedNumberOfModelsAndReadsTheOthersAgain) {
  TREE t = MAKETREE();
  TestSupport::WRITEFILE(t.LIB, CONCAT({UNITWITH("SYSTEM", 7), UNITWITH("DOS", 8), UNITWITH("CRT", 9)}));
  Model::RESOLVER r = Model::MAKERESOLVER(t.LIB, "", 1);
  Model::RESOLVED held = Model::RESOLVEUNIT(r, "SYSTEM", "TPU6", 7, t.HOME);
  ASSERT_NE(held.UNIT, nullptr);
  for (int round = 0; round < 3; ++round)
    for (const auto& [name, sig] : {std::pair<const char*, uint16_t>{"DOS", 8}, {"CRT", 9}, {"SYSTEM", 7}}) {
      Model::RESOLVED got = Model::RESOLVEUNIT(r, name, "TPU6", sig, t.HOME);
      ASSERT_NE(got.UNIT, nullptr) << name << ": " << got.WHY;
      EXPECT_EQ(got.UNIT->NAME, name);
      EXPECT_EQ(got.UNIT->SIG, sig);
      EXPECT_EQ(got.WHERE.substr(0, t.LIB.size()), t.LIB);
      EXPECT_LE(Model::RESOLVERMODELS(r), 1u);
    }
  EXPECT_EQ(held.UNIT->NAME, "SYSTEM");
}

// Jobs side by side share one resolver: each search gives what it gives to
// one job alone.
TEST(RESOLVER, JobsSideBySideFindWhatOneJobFinds) {
  TREE t = MAKETREE();
  std::vector<std::vector<uint8_t>> members;
  for (int i = 0; i < 12; ++i) members.push_back(UNITWITH("U" + std::to_string(i), static_cast<uint16_t>(100 + i)));
  TestSupport::WRITEFILE(t.LIB, CONCAT(members));
  Model::RESOLVER shared = Model::MAKERESOLVER(t.LIB, "", 4 * 1024);
  std::vector<std::thread> jobs;
  std::vector<int> wrong(8, 0);
  for (int j = 0; j < 8; ++j)
    jobs.emplace_back([&, j] {
      for (int k = 0; k < 200; ++k) {
        int i = (j * 7 + k) % 14;  // 12 and 13 are nowhere
        Model::RESOLVED got = Model::RESOLVEUNIT(shared, "U" + std::to_string(i), "TPU6", 0, t.HOME);
        bool right = i < 12 ? got.UNIT != nullptr && got.UNIT->SIG == 100 + i : got.UNIT == nullptr;
        if (!right) ++wrong[static_cast<std::size_t>(j)];
      }
    });
  for (std::thread& job : jobs) job.join();
  for (int j = 0; j < 8; ++j) EXPECT_EQ(wrong[static_cast<std::size_t>(j)], 0) << "job " << j;
}

// A TP 7.0 protected-mode unit finds its System in TPP.TPL beside it, not
// the real-mode one of TURBO.TPL, which is another build.
TEST(RESOLVER, AProtectedModeUnitFindsItsSystemInTheProtectedModeLibrary) {
  const std::string corpus = TestSupport::CORPUSDIR();
  const std::string unit = corpus + "/tpuq/TPUQ_MobyGamer_TPLibs_TTOT_TOTINPUT.TPP";
  const std::string turbo = corpus + "/libraries/TPUQ_Balays33_Turbo-Pascal_BIN_TURBO.TPL";
  const std::string tpp = corpus + "/libraries/TPUQ_Balays33_Turbo-Pascal_BIN_TPP.TPL";
  for (const std::string& f : {unit, turbo, tpp})
    if (!std::filesystem::exists(f)) GTEST_SKIP() << "no corpus file " << f;
  std::string home = TestSupport::TEMPDIR();
  std::filesystem::copy_file(turbo, home + "/TURBO.TPL");
  std::filesystem::copy_file(tpp, home + "/TPP.TPL");
  Model::FILEUNITS f = Model::READUNITFILE(unit);
  ASSERT_EQ(f.UNITS.size(), 1u) << f.WHY;
  Model::RESOLVER r = Model::MAKERESOLVER("", "");
  Model::RESOLVED got = Model::RESOLVELISTED(r, f.UNITS[0], "System", home);
  ASSERT_NE(got.UNIT, nullptr) << got.WHY;
  EXPECT_EQ(got.WHERE.substr(0, home.size() + 16), home + "/TPP.TPL (member") << got.WHERE;
}

// A library of the units path that cannot be read is named with the reason
// when the unit is not found anywhere; a search that finds nothing is noted
// in the list of the resolver it was made through; an entry that does not
// exist is named as such.
TEST(RESOLVER, AnUnreadableLibraryOfTheUnitsPathIsNamedWithItsReason) {
  struct CASE {
    const char* WHAT;
    std::function<void(const std::string&)> MAKE;  // makes the library's path
    std::string WHY;
  };
  std::vector<CASE> cases = {
      {"missing", [](const std::string&) {}, "cannot read: No such file or directory"},
      {"a loop of links", [](const std::string& P) { std::filesystem::create_symlink(P, P); },
       "cannot read: Too many levels of symbolic links"},
      {"a named pipe", [](const std::string& P) { ASSERT_EQ(::mkfifo(P.c_str(), 0600), 0); }, "not a regular file"},
      {"empty", [](const std::string& P) { TestSupport::WRITEFILE(P, std::vector<uint8_t>{}); }, "empty file"},
  };
  if (::geteuid() != 0)
    cases.push_back({"unreadable",
                     [](const std::string& P) {
                       TestSupport::WRITEFILE(P, UNITWITH("SYSTEM", 1));
                       std::filesystem::permissions(P, std::filesystem::perms::none);
                     },
                     "cannot read: Permission denied"});
  for (const CASE& c : cases) {
    TREE t = MAKETREE();
    c.MAKE(t.LIB);
    Model::RESOLVER r = Model::MAKERESOLVER(t.LIB, "");
    std::vector<Model::MISSEDUNIT> missed;
    r.MISSED = &missed;
    Model::RESOLVED got = Model::RESOLVEUNIT(r, "SYSTEM", "TPU6", 0, t.HOME);
    EXPECT_EQ(got.UNIT, nullptr) << c.WHAT;
    EXPECT_NE(got.WHY.find(t.LIB + ": " + c.WHY), std::string::npos) << c.WHAT << ": " << got.WHY;
    ASSERT_EQ(missed.size(), 1u) << c.WHAT;
    EXPECT_EQ(missed[0].NAME, "SYSTEM");
    EXPECT_EQ(missed[0].WHY, got.WHY);
    EXPECT_EQ(Model::MISSINGUNITSPATH(r),
              std::string(c.WHAT) == "missing" ? std::vector<std::string>{t.LIB} : std::vector<std::string>{})
        << c.WHAT;
  }
}

// A resolver keeps what it needs to find a unit again, and within its
// bounds the models and file bytes of the units found: after many units in
// many directories, the models still alive (only the resolver holds them)
// take no more than its room, the search outcomes kept are bounded, and a
// unit let go is read again whole.
TEST(RESOLVER, KeepsWithinItsMemoryWhateverTheNumberOfUnitsFound) {
  const std::size_t ROOM = 48 * 1024;
  std::string root = TestSupport::TEMPDIR();
  // A unit whose model takes several times its file: many used units.
  std::vector<USED> uses;
  for (int i = 0; i < 60; ++i) uses.push_back({"USED" + std::to_string(i), static_cast<uint16_t>(i)});
  Model::RESOLVER r = Model::MAKERESOLVER("", "", ROOM);
  std::vector<std::weak_ptr<const Model::UNITMODEL>> handed;
  std::size_t imagebytes = 0;
  for (int d = 0; d < 80; ++d) {
    std::string home = root + "/d" + std::to_string(d);
    std::filesystem::create_directories(home);
    std::vector<uint8_t> unit = UNITWITH("DOS", static_cast<uint16_t>(1000 + d), uses);
    TestSupport::WRITEFILE(home + "/DOS.TPU", unit);
    Model::RESOLVED got = Model::RESOLVEUNIT(r, "DOS", "TPU6", static_cast<uint16_t>(1000 + d), home);
    ASSERT_NE(got.UNIT, nullptr) << got.WHY;
    EXPECT_GT(Model::MODELFOOTPRINT(*got.UNIT), 2 * unit.size()) << "a model takes more than its file";
    imagebytes = unit.size();
    handed.push_back(got.UNIT);
    std::size_t alive = 0;
    for (const auto& w : handed)
      if (auto m = w.lock()) alive += Model::MODELFOOTPRINT(*m);
    EXPECT_LE(alive, ROOM) << "after " << d + 1 << " units";
    Model::RESOLVERKEEPS kept = Model::RESOLVERKEPT(r);
    EXPECT_LE(kept.MODELBYTES + kept.FILEBYTES, ROOM + ROOM / 4) << "after " << d + 1 << " units";
  }
  EXPECT_GT(80 * imagebytes, ROOM) << "the units found do not fit in the room at once";
  // The first one, let go long ago, is read again.
  Model::RESOLVED again = Model::RESOLVEUNIT(r, "DOS", "TPU6", 1000, root + "/d0");
  ASSERT_NE(again.UNIT, nullptr) << again.WHY;
  EXPECT_EQ(again.UNIT->UNITLIST.size(), uses.size() + 1);
  // Searches for units that are nowhere, and for as many units each in a
  // file of its own and in a directory of its own: what it keeps of them
  // stays below what it was asked for, and each is still found.
  const std::size_t MANY = 9000;
  for (std::size_t i = 0; i < MANY; ++i)
    EXPECT_EQ(Model::RESOLVEUNIT(r, "GONE" + std::to_string(i), "TPU6", 0, root).UNIT, nullptr);
  EXPECT_LT(Model::RESOLVERKEPT(r).SEARCHES, MANY);
  std::string flat = root + "/flat";
  std::filesystem::create_directories(flat);
  for (std::size_t i = 0; i < MANY; ++i)
    TestSupport::WRITEFILE(flat + "/U" + std::to_string(i) + ".TPU", UNITWITH("U" + std::to_string(i), 7));
  for (std::size_t i = 0; i < MANY; ++i) {
    const std::string home = i < 1100 ? root + "/d" + std::to_string(i) : flat;
    Model::RESOLVED got = Model::RESOLVEUNIT(r, "U" + std::to_string(i), "TPU6", 7, flat);
    ASSERT_NE(got.UNIT, nullptr) << i << ": " << got.WHY;
    (void)Model::RESOLVEUNIT(r, "NONE", "TPU6", 0, home);
  }
  Model::RESOLVERKEEPS kept = Model::RESOLVERKEPT(r);
  EXPECT_LT(kept.FILES, MANY);
  EXPECT_LT(kept.DIRS, 1100u);
  EXPECT_LT(kept.SEARCHES, MANY);
}

}  // namespace
