// The listing file as the program leaves it, in the dialogue and in batch
// mode: a listing that cannot be created or written is an error (exit 5);
// a listing is never written through a link, into anything but a regular
// file or onto the unit file; an earlier listing is replaced whole or not at
// all; no new file is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <functional>
#include <chrono>
#include <map>
#include <thread>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
using BYTES = std::vector<uint8_t>;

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

// A unit named NAME with CODESIZE bytes of code.
BYTES CODEUNIT(const std::string& NAME, std::size_t CODESIZE) {
  Fixture::UNITBUILDER b;
  Fixture::START(b);
  Fixture::LL table = Fixture::HASHTABLE(b, 4);
  Fixture::SETSLOT(b, table, 1, Fixture::UNITENTRY(b, 0, NAME, 0, 0, true));
  // MOV AX,1234h; ADD BX,AX; ... : a line of disassembly for every few bytes.
  BYTES code;
  for (std::size_t i = 0; i < CODESIZE; ++i) code.push_back(std::array<uint8_t, 5>{0xB8, 0x34, 0x12, 0x01, 0xC3}[i % 5]);
  Fixture::CODE(b, code);
  return Fixture::FINISH(b);
}

// COUNT units U0, U1, ... in DIR as DIR/U0.TPU, ..., the K-th with FIRST +
// K * STEP bytes of code; their paths.
std::vector<std::string> CODEUNITSIN(const std::string& DIR, int COUNT, std::size_t FIRST, std::size_t STEP) {
  std::vector<std::string> paths;
  for (int i = 0; i < COUNT; ++i) {
    std::string name = "U" + std::to_string(i);
    WRITEFILE(DIR + "/" + name + ".TPU", CODEUNIT(name, FIRST + STEP * static_cast<std::size_t>(i)));
    paths.push_back(DIR + "/" + name + ".TPU");
  }
  return paths;
}

// The files in DIR with their text.
std::map<std::string, std::string> FILESWITHTEXT(const std::string& DIR) {
  std::map<std::string, std::string> files;
  for (const std::string& f : FILESIN(DIR)) files[f] = FILETEXT(DIR + "/" + f);
  return files;
}

// Runs tpulens with ARGS in DIR (its output thrown away) and ends it with
// SIG after AFTER (never when AFTER is negative); its wait status.
int RUNANDSIGNAL(const std::string& DIR, const std::vector<std::string>& ARGS, int SIG, std::chrono::microseconds AFTER) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::chdir(DIR.c_str()) != 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    // The signals as a shell gives them to a program it starts.
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(s, SIG_DFL);
    std::vector<std::string> args = ARGS;
    args.insert(args.begin(), TPULENS_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(TPULENS_BINARY, argv.data());
    ::_exit(127);
  }
  if (AFTER.count() >= 0) {
    std::this_thread::sleep_for(AFTER);
    ::kill(pid, SIG);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// A batch of eight jobs ended by a signal at any moment leaves nothing but
// whole listings under their names (an earlier listing that --force was
// to replace is whole too, the old one or the new), and no other file:
// a new file has no name until it is whole, and one given a hidden name to
// replace another is removed by the signal (SIGKILL may leave that one,
// whole).
TEST(LISTINGFILE, ABatchEndedByASignalLeavesOnlyWholeListings) {
  std::string units = TEMPDIR();
  const std::vector<std::string> inputs = CODEUNITSIN(units, 120, 20000, 100);
  auto argsfor = [&](const std::string& OUT, bool FORCE) {
    std::vector<std::string> a = {"-q", "-d", "-j", "8", "-o", OUT};
    if (FORCE) a.push_back("--force");
    a.insert(a.end(), inputs.begin(), inputs.end());
    return a;
  };
  // The whole run, once: what each listing is, and how long it takes.
  std::string whole = TEMPDIR();
  auto started = std::chrono::steady_clock::now();
  int status = RUNANDSIGNAL(whole, argsfor(whole, false), 0, std::chrono::microseconds(-1));
  auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::map<std::string, std::string> listings = FILESWITHTEXT(whole);
  ASSERT_EQ(listings.size(), inputs.size());
  const std::string old = "earlier listing";
  for (bool force : {false, true}) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGKILL}) {
      for (int tenth : {0, 1, 3, 5, 7, 9}) {
        SCOPED_TRACE(std::string(force ? "--force over earlier listings, " : "") + "signal " + std::to_string(sig) +
                     " at " + std::to_string(tenth) + "/10 of the run");
        std::string out = TEMPDIR();
        // Every other listing was there before.
        std::size_t k = 0;
        for (const auto& l : listings)
          if (force && k++ % 2 == 0) WRITEFILE(out + "/" + l.first, old);
        RUNANDSIGNAL(out, argsfor(out, force), sig, took * tenth / 10);
        for (const auto& [name, text] : FILESWITHTEXT(out)) {
          std::string listing = name;
          // Only SIGKILL can leave the hidden name (.NAME.LST.XXXXXX) that a
          // whole listing has for the moment it is renamed over an earlier one.
          if (force && sig == SIGKILL && name.size() > 8 && name[0] == '.' && name[name.size() - 7] == '.')
            listing = name.substr(1, name.size() - 8);
          auto want = listings.find(listing);
          ASSERT_TRUE(want != listings.end()) << "a file that is no listing: " << name;
          EXPECT_TRUE(text == want->second || (force && text == old && listing == name)) << name << " is cut short";
        }
      }
    }
  }
}

// A small file system that is unmounted when the test ends.
struct SMALLDISK {
  std::string DIR;
  bool MOUNTED = false;
  explicit SMALLDISK(const char* SIZE) : DIR(TEMPDIR()) {
    MOUNTED = ::mount("tmpfs", DIR.c_str(), "tmpfs", 0, (std::string("size=") + SIZE).c_str()) == 0;
  }
  ~SMALLDISK() {
    if (MOUNTED) ::umount2(DIR.c_str(), MNT_DETACH);
  }
};

// On a full disk every output that is left is whole; one that could not be
// written whole leaves no file of its name, or the earlier file of that name
// as it was; the run says why and ends with status 5.
TEST(LISTINGFILE, AFullDiskLeavesNoOutputCutShort) {
  std::string units = TEMPDIR();
  const std::vector<std::string> inputs = CODEUNITSIN(units, 12, 1000, 1500);
  const std::string old = "earlier output";
  // Each mode with a disk that holds some of its outputs (a file takes
  // at least a page).
  for (auto [mode, size] : {std::pair{"", "48k"}, std::pair{"-i", "16k"}, std::pair{"--json", "48k"}}) {
    for (bool force : {false, true}) {
      SCOPED_TRACE(std::string("mode [") + mode + "]" + (force ? ", --force over earlier files" : ""));
      std::vector<std::string> args = {"-q", "-j", "4"};
      if (*mode != 0) args.push_back(mode);
      if (force) args.push_back("--force");
      args.insert(args.end(), inputs.begin(), inputs.end());
      // Run in UNITS (the harness keeps the streams in the directory it runs in).
      auto into = [&](const std::string& OUT) {
        std::vector<std::string> a = args;
        a.insert(a.begin(), {"-o", OUT});
        return RUNTPULENS(units, "", a);
      };
      std::string whole = TEMPDIR();
      RUNRESULT r = into(whole);
      ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
      const std::map<std::string, std::string> outputs = FILESWITHTEXT(whole);
      ASSERT_EQ(outputs.size(), inputs.size());
      SMALLDISK disk(size);
      if (!disk.MOUNTED) GTEST_SKIP() << "cannot mount a small tmpfs at " << disk.DIR << " (needs root)";
      std::size_t k = 0;
      for (const auto& o : outputs)
        if (force && k++ % 3 == 0) WRITEFILE(disk.DIR + "/" + o.first, old);
      r = into(disk.DIR);
      EXPECT_EQ(r.EXITCODE, 5) << r.ERR;
      EXPECT_NE(r.ERR.find(": No space left on device"), std::string::npos) << r.ERR;
      std::size_t written = 0;
      for (const auto& [name, text] : FILESWITHTEXT(disk.DIR)) {
        auto want = outputs.find(name);
        ASSERT_TRUE(want != outputs.end()) << "a file that is no output: " << name;
        EXPECT_TRUE(text == want->second || (force && text == old)) << name << " is cut short";
        written += text == want->second;
      }
      // Some did not fit (and, on an empty disk, some did).
      EXPECT_LT(written, outputs.size());
      if (!force) {
        EXPECT_GT(written, 0u);
      }
    }
  }
}

// With few descriptors to hold new files without a name, the listings a
// batch writes ahead get hidden names instead: all of them are put in place
// whole, and none of those names is left.
TEST(LISTINGFILE, ListingsWrittenAheadBeyondTheDescriptorsAtHandAreWholeToo) {
  std::string units = TEMPDIR();
  const std::vector<std::string> inputs = CODEUNITSIN(units, 120, 200, 10);
  std::vector<std::string> args = {"-q", "-j", "8", "-o", "out"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  RUNRESULT all = RUNTPULENS(units, "", args);
  ASSERT_EQ(all.EXITCODE, 0) << all.ERR;
  const std::map<std::string, std::string> listings = FILESWITHTEXT(units + "/out");
  ASSERT_EQ(listings.size(), inputs.size());
  fs::remove_all(units + "/out");
  RUNRESULT few = RUNTPULENSWITH(units, "", args, {}, [] {
    struct rlimit lim {};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = 48;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  });
  EXPECT_EQ(few.EXITCODE, 0) << few.ERR;
  EXPECT_TRUE(FILESWITHTEXT(units + "/out") == listings);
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
       "tpulens: cannot write DEMO.LST: File too large (nothing is left under that name)\n"},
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
    // No listing cut short is left; an earlier one is as it was.
    if (c.EARLIER) {
      EXPECT_EQ(FILETEXT(dir + "/DEMO.LST"), "earlier");
      EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"DEMO.LST", "DEMO.TPU", "gone"}));
    } else {
      EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"DEMO.TPU", "gone"}));
    }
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
