// The listing file as the program leaves it, in the dialogue and in batch
// mode: a listing that cannot be created or written is an error (exit 5);
// a listing is never written through a link, into anything but a regular
// file or onto the unit file; an earlier listing is replaced whole or not at
// all; no new file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::FILESIN;
using TestSupport::FILETEXT;
using TestSupport::READFILE;
using TestSupport::RUNRESULT;
using TestSupport::RUNTPULENS;
using TestSupport::RUNTPULENSWITH;
using TestSupport::TEMPDIR;
using TestSupport::WRITEFILE;

std::string LISTINGOF(const std::vector<uint8_t>& IMG) {
  std::string listing;
  TestSupport::DOCUMENT(IMG, false, listing);
  return listing;
}

// In the child: files may grow to LIMIT bytes, a write past it fails.
std::function<void()> FILESIZELIMIT(rlim_t LIMIT) {
  return [LIMIT] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim {};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = LIMIT;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  };
}

TEST(LISTINGFILE, DialogueListingThatCannotBeCreatedOrWrittenIsOneLineAndExitFive) {
  std::vector<uint8_t> img = Fixture::DEMOUNIT();
  std::string full = LISTINGOF(img);
  ASSERT_GT(full.size(), 20000u);
  struct CASE {
    const char* WHAT;
    bool EARLIER;  // DEMO.LST exists before the run
    bool CREATED;  // the listing could be created
    std::function<void()> SETUP;
    const char* ERR;
  };
  std::vector<CASE> cases = {
      // The current directory is gone: nothing can be created in it (the
      // unit is found along PATH).
      {"no directory", false, false,
       [] {
         if (::chdir("gone") != 0 || ::rmdir("../gone") != 0) ::_exit(126);
       },
       "tpulens: cannot create DEMO.LST: No such file or directory\n"},
      {"write fails", false, true, FILESIZELIMIT(8000),
       "tpulens: cannot write DEMO.LST: File too large (what was written is kept)\n"},
      {"write fails over an earlier listing", true, true, FILESIZELIMIT(8000),
       "tpulens: cannot write DEMO.LST: File too large (the DEMO.LST that was there is left as it was)\n"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.WHAT);
    std::string dir = TEMPDIR();
    WRITEFILE(dir + "/DEMO.TPU", img);
    fs::create_directory(dir + "/gone");
    if (c.EARLIER) WRITEFILE(dir + "/DEMO.LST", std::string("earlier"));
    RUNRESULT r = RUNTPULENSWITH(dir, "demo\nn\n", {}, {"PATH=" + dir}, c.SETUP);
    EXPECT_EQ(r.EXITCODE, 5);
    EXPECT_EQ(r.ERR, c.ERR);
    if (!c.CREATED) {
      // Stopped before the first section.
      EXPECT_EQ(r.OUT.find("Finished"), std::string::npos) << r.OUT;
      EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"DEMO.TPU"}));
      continue;
    }
    std::string kept = FILETEXT(dir + "/DEMO.LST");
    if (c.EARLIER) {
      EXPECT_EQ(kept, "earlier");
    } else {
      EXPECT_EQ(kept.size(), 8000u);
      EXPECT_EQ(full.compare(0, kept.size(), kept), 0);
    }
    EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"DEMO.LST", "DEMO.TPU", "gone"}));
  }
}

TEST(LISTINGFILE, RefusedTargetsInBothModesLeaveEverythingAsItWas) {
  std::vector<uint8_t> img = Fixture::MINIMALUNIT("U");
  struct CASE {
    const char* WHAT;
    std::function<void(const std::string& DIR)> MAKE;  // makes DIR/U.LST
    const char* WHY;                                     // after "U.LST" in the error
  };
  std::vector<CASE> cases = {
      {"link to a file outside", [](const std::string& d) { fs::create_symlink(d + "/outside/precious", d + "/U.LST"); },
       " is a symbolic link; nothing is written through it"},
      {"link to the unit", [](const std::string& d) { fs::create_symlink("U.TPU", d + "/U.LST"); },
       " is a symbolic link; nothing is written through it"},
      {"dangling link", [](const std::string& d) { fs::create_symlink(d + "/outside/new", d + "/U.LST"); },
       " is a symbolic link; nothing is written through it"},
      {"the unit under another name", [](const std::string& d) { fs::create_hard_link(d + "/U.TPU", d + "/U.LST"); },
       " is the same file as the unit file U.TPU; it is not overwritten"},
      {"a directory", [](const std::string& d) { fs::create_directory(d + "/U.LST"); }, " is a directory"},
      {"a fifo", [](const std::string& d) { ASSERT_EQ(::mkfifo((d + "/U.LST").c_str(), 0600), 0); },
       " is not a regular file"},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.WHAT);
    std::string dir = TEMPDIR();
    WRITEFILE(dir + "/U.TPU", img);
    fs::create_directory(dir + "/outside");
    WRITEFILE(dir + "/outside/precious", std::string("precious"));
    c.MAKE(dir);
    std::vector<std::string> before = FILESIN(dir);

    RUNRESULT r = RUNTPULENS(dir, "u\nn\n");
    EXPECT_EQ(r.EXITCODE, 5);
    EXPECT_EQ(r.ERR, std::string("tpulens: U.LST") + c.WHY + "\n");
    EXPECT_EQ(r.OUT.find("Finished"), std::string::npos);

    // Batch mode, with leave to replace an existing listing.
    r = RUNTPULENS(dir, "", {"-q", "--force", "U.TPU"});
    EXPECT_EQ(r.EXITCODE, 5);
    if (std::string(c.WHAT) == "link to the unit" || std::string(c.WHAT) == "the unit under another name") {
      EXPECT_EQ(r.ERR, "tpulens: U.TPU: U.LST is one of the input files; it is not overwritten\n");
    } else {
      EXPECT_EQ(r.ERR, std::string("tpulens: U.TPU: U.LST") + c.WHY + "\n");
    }

    EXPECT_EQ(READFILE(dir + "/U.TPU"), img);
    EXPECT_EQ(FILETEXT(dir + "/outside/precious"), "precious");
    EXPECT_EQ(FILESIN(dir + "/outside"), std::vector<std::string>{"precious"});
    EXPECT_EQ(FILESIN(dir), before);
  }
}

TEST(LISTINGFILE, AnEarlierListingIsReplacedWholeAndItsOtherNamesKeepIt) {
  std::vector<uint8_t> img = Fixture::MINIMALUNIT("U");
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/U.TPU", img);
  WRITEFILE(dir + "/U.LST", std::string("earlier listing"));
  fs::create_hard_link(dir + "/U.LST", dir + "/copy");
  RUNRESULT r = RUNTPULENS(dir, "u\nn\n");
  EXPECT_EQ(r.EXITCODE, 0) << r.ERR;
  EXPECT_EQ(FILETEXT(dir + "/U.LST"), LISTINGOF(img));
  EXPECT_EQ(FILETEXT(dir + "/copy"), "earlier listing");
  // The same in batch mode with --force.
  WRITEFILE(dir + "/U.LST", std::string("earlier listing"));
  fs::remove(dir + "/copy");
  fs::create_hard_link(dir + "/U.LST", dir + "/copy");
  r = RUNTPULENS(dir, "", {"-q", "--force", "U.TPU"});
  EXPECT_EQ(r.EXITCODE, 0) << r.ERR;
  EXPECT_EQ(FILETEXT(dir + "/U.LST"), LISTINGOF(img));
  EXPECT_EQ(FILETEXT(dir + "/copy"), "earlier listing");
  EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"U.LST", "U.TPU", "copy"}));
}

TEST(LISTINGFILE, AListingCutShortByAPointerViolationReplacesAnEarlierOne) {
  // A file cut inside its header: listed up to the stop.
  std::vector<uint8_t> cut = Fixture::MINIMALUNIT("DEMO");
  cut.resize(0x20);
  cut[8] = 25;
  cut[9] = 0x00;
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/CUT.TPU", cut);
  WRITEFILE(dir + "/CUT.LST", std::string("earlier listing"));
  std::string partial;
  ASSERT_EQ(TestSupport::DOCUMENT(cut, false, partial), 1);
  RUNRESULT r = RUNTPULENS(dir, "cut\nn\n");
  EXPECT_EQ(r.EXITCODE, 1);
  EXPECT_EQ(r.ERR, "Pointer Violation\n");
  EXPECT_EQ(FILETEXT(dir + "/CUT.LST"), partial);
  EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"CUT.LST", "CUT.TPU"}));
}

}  // namespace
