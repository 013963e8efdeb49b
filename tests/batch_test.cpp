// The batch command line: argument parsing, listings identical to the
// dialogue's, unit libraries split by their members' headers, listing names
// that stay inside the output directory, two inputs of the same unit,
// standard output, and the errors and exit statuses of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <csignal>
#include <thread>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include "driver/batch.h"
#include "platform/fatal.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"
#include "unitimage/library.h"

namespace {

namespace fs = std::filesystem;
using Documenter::BATCHREQUEST;
using TestSupport::FILESIN;
using TestSupport::READFILE;
using TestSupport::RUNTPULENS;
using TestSupport::TEMPDIR;
using TestSupport::WRITEFILE;
using BYTES = std::vector<uint8_t>;

// Gives the listing a run of the program is compared with, made by TestSupport::DOCUMENT from the
// bytes alone, with no file name or option involved. RC may be null; then a stop inside the
// listing goes unnoticed and the text up to the stop is returned. With STOPPINGUNIT the code is 1.
std::string LISTINGOF(const BYTES& IMG, bool DISASM, int* RC = nullptr) {
  std::string listing;
  int rc = TestSupport::DOCUMENT(IMG, DISASM, listing);
  if (RC) *RC = rc;
  return listing;
}

// The string is built from the byte range and not from a C string, so zero bytes and carriage
// returns stay in it and two listings can be compared byte for byte.
std::string FILETEXT(const std::string& PATH) {
  BYTES b = READFILE(PATH);
  return std::string(b.begin(), b.end());
}

// Joins the parts without padding or separators, so a part starts at the sum of the sizes before
// it. The library tests compute their expected member offsets on that basis.
BYTES CONCAT(const std::vector<BYTES>& PARTS) {
  BYTES all;
  for (const BYTES& p : PARTS) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// Cuts at '\n' alone: a '\r' stays on its line, empty lines in between are kept, and a final
// newline adds no empty line. "a\n\nb\n" gives "a", "" and "b"; empty text gives no lines. So
// back() is the last line that was really written.
std::vector<std::string> SPLITLINES(const std::string& TEXT) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < TEXT.size()) {
    std::size_t nl = TEXT.find('\n', start);
    // Text without a final newline still yields its last line: the end stands in for the newline,
    // and start then passes the size and ends the loop.
    if (nl == std::string::npos) nl = TEXT.size();
    lines.push_back(TEXT.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// The error lines ("tpulens: ...") of a run's standard error.
std::vector<std::string> ERRORLINES(const std::string& ERR) {
  std::vector<std::string> errors;
  // Progress and summary lines lack the "tpulens: " prefix and drop out here. The order of the
  // errors is kept, so callers can compare the whole vector and thereby also notice an error too
  // many.
  for (const std::string& l : SPLITLINES(ERR))
    if (l.rfind("tpulens: ", 0) == 0) errors.push_back(l);
  return errors;
}

// A run with standard error on a terminal (a pseudo-terminal of COLUMNS
// columns): its status and what the terminal got.
struct TERMINALRUN {
  int EXITCODE = -1;
  std::string TERMINAL;
};
TERMINALRUN RUNONTERMINAL(const std::string& DIR, const std::vector<std::string>& ARGS, int COLUMNS = 200) {
  TERMINALRUN t;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return t;
  const std::string slave = ::ptsname(master);
  // Held open until the run is over, so that the reader meets the end only then.
  int held = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  struct termios raw {};
  ::tcgetattr(held, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(held, TCSANOW, &raw);
  struct winsize ws {};
  ws.ws_row = 24;
  ws.ws_col = static_cast<unsigned short>(COLUMNS);
  ::ioctl(held, TIOCSWINSZ, &ws);
  std::thread reader([&] {
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) {
        t.TERMINAL.append(buf, static_cast<std::size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return;
      }
    }
  });
  TestSupport::RUNRESULT r = TestSupport::RUNTPULENSWITH(DIR, "", ARGS, {}, [&] {
    int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) ::dup2(fd, 2);
  });
  ::close(held);
  reader.join();
  ::close(master);
  t.EXITCODE = r.EXITCODE;
  return t;
}

// What a terminal shows, as the lines written on it: the text between line
// ends and returns to a cleared line start, without empty pieces.
std::vector<std::string> TERMINALLINES(const std::string& TEXT) {
  std::vector<std::string> lines;
  std::string piece;
  for (std::size_t i = 0; i < TEXT.size(); ++i) {
    if (TEXT[i] == '\n' || TEXT.compare(i, 4, "\r\x1b[K") == 0) {
      if (!piece.empty()) lines.push_back(piece);
      piece.clear();
      if (TEXT[i] != '\n') i += 3;
      continue;
    }
    piece.push_back(TEXT[i]);
  }
  if (!piece.empty()) lines.push_back(piece);
  return lines;
}

// Stores V low byte first, as the header fields are laid out: PATCHWORD(b, 10, 0xFFF0) puts F0h at
// 10 and FFh at 11. at() throws when the word does not fit in B, so a wrong offset cannot write
// past the image.
void PATCHWORD(BYTES& B, std::size_t AT, uint16_t V) {
  B.at(AT) = static_cast<uint8_t>(V & 0xFF);
  B.at(AT + 1) = static_cast<uint8_t>(V >> 8);
}

// A unit whose documentation stops with a Pointer Violation after the
// banner: its interface hash table lies beyond the file.
BYTES STOPPINGUNIT() {
  BYTES img = Fixture::MINIMALUNIT("STOPS");
  // Offset 10 is the field the library messages call UGHSH. The name entry, found through the word
  // at offset 8, stays intact, so the banner and the listing name STOPS.LST are still produced
  // before the stop.
  PATCHWORD(img, 10, 0xFFF0);
  return img;
}

// ---- argument parsing ------------------------------------------------------

struct PARSECASE {
  std::vector<std::string> ARGS;
  BATCHREQUEST REQUEST;
  std::string ERRORPART;  // for usage errors
  // Compared only in rows that expect REQUESTRUN. In the rows for help, version and usage errors
  // these values are fillers.
  bool DISASM, TOSTDOUT, QUIET, FORCE;
  // Stands for two expectations: the directory name, and whether HASOUTDIR is set. Empty means
  // that no directory was given.
  std::string OUTDIR;
  std::vector<std::string> FILES;
};

TEST(BATCHARGS, OptionsFilesAndUsageErrors) {
  using namespace Documenter;
  const PARSECASE cases[] = {
      {{"a.tpu"}, REQUESTRUN, "", false, false, false, false, "", {"a.tpu"}},
      {{"-d", "-q", "--force", "a", "b"}, REQUESTRUN, "", true, false, true, true, "", {"a", "b"}},
      {{"--disasm", "--quiet", "a"}, REQUESTRUN, "", true, false, true, false, "", {"a"}},
      {{"-dq", "a"}, REQUESTRUN, "", true, false, true, false, "", {"a"}},
      {{"-o", "out", "a"}, REQUESTRUN, "", false, false, false, false, "out", {"a"}},
      {{"-qoout", "a"}, REQUESTRUN, "", false, false, true, false, "out", {"a"}},
      {{"--output-dir=out", "a"}, REQUESTRUN, "", false, false, false, false, "out", {"a"}},
      {{"--output-dir", "out", "a"}, REQUESTRUN, "", false, false, false, false, "out", {"a"}},
      {{"a", "-d", "b"}, REQUESTRUN, "", true, false, false, false, "", {"a", "b"}},
      {{"--stdout", "lib.tpl"}, REQUESTRUN, "", false, true, false, false, "", {"lib.tpl"}},
      {{"--", "-d", "--help"}, REQUESTRUN, "", false, false, false, false, "", {"-d", "--help"}},
      {{"-", "a"}, REQUESTRUN, "", false, false, false, false, "", {"-", "a"}},
      {{"--help"}, REQUESTHELP, "", false, false, false, false, "", {}},
      {{"a", "--version", "--bogus"}, REQUESTVERSION, "", false, false, false, false, "", {}},
      {{"--bogus", "a"}, REQUESTUSAGEERROR, "unrecognized option '--bogus'", false, false, false, false, "", {}},
      {{"-x", "a"}, REQUESTUSAGEERROR, "invalid option -- 'x'", false, false, false, false, "", {}},
      {{"-dx", "a"}, REQUESTUSAGEERROR, "invalid option -- 'x'", false, false, false, false, "", {}},
      {{"--disasm=yes", "a"}, REQUESTUSAGEERROR, "doesn't allow an argument", false, false, false, false, "", {}},
      {{"a", "-o"}, REQUESTUSAGEERROR, "requires an argument -- 'o'", false, false, false, false, "", {}},
      {{"a", "--output-dir"}, REQUESTUSAGEERROR, "'--output-dir' requires an argument", false, false, false, false,
       "", {}},
      {{"-o", "", "a"}, REQUESTUSAGEERROR, "output directory name is empty", false, false, false, false, "", {}},
      {{}, REQUESTUSAGEERROR, "no input files", false, false, false, false, "", {}},
      {{"-d", "-q"}, REQUESTUSAGEERROR, "no input files", false, false, false, false, "", {}},
      {{"--stdout", "a", "b"}, REQUESTUSAGEERROR, "--stdout takes one FILE", false, false, false, false, "", {}},
      {{"--stdout", "-o", "d", "a"}, REQUESTUSAGEERROR, "exclude each other", false, false, false, false, "", {}},
      {{"-h"}, REQUESTHELP, "", false, false, false, false, "", {}},
      // Long options by the start of their names, when no other starts so.
      {{"--dis", "--qu", "--out=o", "a"}, REQUESTRUN, "", true, false, true, false, "o", {"a"}},
      {{"--std", "a"}, REQUESTRUN, "", false, true, false, false, "", {"a"}},
      {{"--he"}, REQUESTHELP, "", false, false, false, false, "", {}},
      {{"--fo", "a"}, REQUESTRUN, "", false, false, false, true, "", {"a"}},
      {{"--j", "a"}, REQUESTUSAGEERROR, "option '--j' is ambiguous; possibilities: '--jobs' '--json'", false, false,
       false, false, "", {}},
      {{"--dis=1", "a"}, REQUESTUSAGEERROR, "option '--disasm' doesn't allow an argument", false, false, false, false,
       "", {}},
      {{"-a", "-i", "a"}, REQUESTUSAGEERROR, "--annotate and --interface exclude each other", false, false, false, false,
       "", {}},      {{"--lf", "-i", "a"}, REQUESTUSAGEERROR, "--lf applies to listings, not to --interface", false, false, false,
       false, "", {}},
      {{"--json", "--lf", "a"}, REQUESTUSAGEERROR, "--lf applies to listings, not to --json", false, false, false,
       false, "", {}},
  };
  for (const PARSECASE& c : cases) {
    std::string label;
    for (const std::string& a : c.ARGS) label += "[" + a + "]";
    BATCHCOMMAND got = PARSEBATCHARGS(c.ARGS);
    EXPECT_EQ(got.REQUEST, c.REQUEST) << label;
    if (c.REQUEST == REQUESTUSAGEERROR) {
      EXPECT_NE(got.ERROR.find(c.ERRORPART), std::string::npos) << label << ": " << got.ERROR;
      continue;
    }
    if (c.REQUEST != REQUESTRUN) continue;
    EXPECT_EQ(got.OPTIONS.DISASM, c.DISASM) << label;
    EXPECT_EQ(got.OPTIONS.TOSTDOUT, c.TOSTDOUT) << label;
    EXPECT_EQ(got.OPTIONS.QUIET, c.QUIET) << label;
    EXPECT_EQ(got.OPTIONS.FORCE, c.FORCE) << label;
    EXPECT_EQ(got.OPTIONS.HASOUTDIR, !c.OUTDIR.empty()) << label;
    EXPECT_EQ(got.OPTIONS.OUTDIR, c.OUTDIR) << label;
    EXPECT_EQ(got.OPTIONS.FILES, c.FILES) << label;
  }
}

// --lf: the listing's lines with LF line ends, without form feeds and the
// end byte, in every listing mode, to a file and to standard output.
TEST(BATCH, LFListingsAreTheListingsWithoutCarriageReturnsFormFeedsAndEndByte) {
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/DEMO.TPU", Fixture::DEMOUNIT());
  for (const std::vector<std::string>& mode : {std::vector<std::string>{}, {"-d"}, {"-a"}}) {
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"-q", "--stdout", "DEMO.TPU"});
    TestSupport::RUNRESULT plain = RUNTPULENS(dir, "", args);
    args.insert(args.begin(), "--lf");
    TestSupport::RUNRESULT lf = RUNTPULENS(dir, "", args);
    ASSERT_EQ(plain.EXITCODE, 0) << plain.ERR;
    ASSERT_EQ(lf.EXITCODE, 0) << lf.ERR;
    ASSERT_FALSE(plain.OUT.empty());
    ASSERT_EQ(plain.OUT.back(), '\x1a');
    std::string stripped;
    for (char ch : plain.OUT.substr(0, plain.OUT.size() - 1))
      if (ch != '\r' && ch != '\f') stripped.push_back(ch);
    EXPECT_EQ(lf.OUT, stripped) << (mode.empty() ? "dump" : mode[0]);
    // A file written with --lf holds the same text.
    args.erase(std::find(args.begin(), args.end(), "--stdout"));
    args.insert(args.begin(), "--force");
    ASSERT_EQ(RUNTPULENS(dir, "", args).EXITCODE, 0);
    EXPECT_EQ(TestSupport::FILETEXT(dir + "/DEMO.LST"), stripped);
  }
}

// Covers the ways to write the option and the limits of its number, 1 and 1024, from both sides: 0
// and 1025 are refused.
TEST(BATCHARGS, JobsAreAPositiveNumber) {
  struct CASE {
    std::vector<std::string> ARGS;
    unsigned JOBS;          // 0 with an error
    std::string ERRORPART;
  };
  // The first row expects JOBS 0 without an error: that is the value when the option is absent,
  // and an explicit "-j 0" is refused, so the two cannot be confused. "-2" after -j is read as its
  // argument and not as another option, and "4x" shows that the whole text must be a number.
  const CASE cases[] = {
      {{"a"}, 0, ""},
      {{"-j", "4", "a"}, 4, ""},
      {{"-j4", "a"}, 4, ""},
      {{"-qj", "2", "a"}, 2, ""},
      {{"--jobs=16", "a"}, 16, ""},
      {{"--jobs", "1", "a"}, 1, ""},
      {{"-j", "1024", "a"}, 1024, ""},
      {{"-j", "0", "a"}, 0, "invalid number of jobs '0' (1 to 1024)"},
      {{"-j", "1025", "a"}, 0, "invalid number of jobs '1025'"},
      {{"-j", "-2", "a"}, 0, "invalid number of jobs '-2'"},
      {{"--jobs=", "a"}, 0, "invalid number of jobs ''"},
      {{"-j", "4x", "a"}, 0, "invalid number of jobs '4x'"},
      {{"a", "-j"}, 0, "option requires an argument -- 'j'"},
  };
  for (const CASE& c : cases) {
    Documenter::BATCHCOMMAND got = Documenter::PARSEBATCHARGS(c.ARGS);
    // The row {"a"} has no second argument, so the size is checked before ARGS[1] is used.
    std::string label = c.ARGS[0] + " " + (c.ARGS.size() > 1 ? c.ARGS[1] : "");
    // An empty ERRORPART marks a row that must be accepted. Such rows all name the single file
    // "a", which shows that the number was not taken for a file.
    if (c.ERRORPART.empty()) {
      EXPECT_EQ(got.REQUEST, Documenter::REQUESTRUN) << label << ": " << got.ERROR;
      EXPECT_EQ(got.OPTIONS.JOBS, c.JOBS) << label;
      EXPECT_EQ(got.OPTIONS.FILES, std::vector<std::string>{"a"}) << label;
    } else {
      EXPECT_EQ(got.REQUEST, Documenter::REQUESTUSAGEERROR) << label;
      EXPECT_NE(got.ERROR.find(c.ERRORPART), std::string::npos) << label << ": " << got.ERROR;
    }
  }
}

// Runs the program itself, where the tests above call the parser. A bad command line must be
// noticed before any input is touched, even when a good unit stands in front of the bad option.
TEST(BATCHARGS, UsageErrorsDocumentNothingAndExit64) {
  const std::vector<std::vector<std::string>> cmdlines = {
      {"--bogus", "GOOD.TPU"}, {"GOOD.TPU", "-z"}, {"GOOD.TPU", "-o"}, {"--stdout", "GOOD.TPU", "GOOD.TPU"},
      {"-q"},
  };
  for (const auto& args : cmdlines) {
    std::string dir = TEMPDIR();
    WRITEFILE(dir + "/GOOD.TPU", Fixture::MINIMALUNIT("GOOD"));
    TestSupport::RUNRESULT r = RUNTPULENS(dir, "", args);
    EXPECT_EQ(r.EXITCODE, Documenter::EXIT_USAGE) << args[0];
    EXPECT_EQ(r.OUT, "") << args[0];
    std::vector<std::string> lines = SPLITLINES(r.ERR);
    // Stops the test when there is no line, since lines[0] is read next. Exactly one line also
    // means that neither progress nor the help text is printed with the error.
    ASSERT_EQ(lines.size(), 1u) << r.ERR;
    EXPECT_EQ(lines[0].rfind("tpulens: ", 0), 0u) << r.ERR;
    // GOOD.TPU would give GOOD.LST if it were documented, so an unchanged directory proves that
    // the run stopped before its inputs.
    EXPECT_EQ(FILESIN(dir), std::vector<std::string>{"GOOD.TPU"}) << args[0];
  }
}

TEST(BATCHARGS, HelpAndVersionGoToStandardOutput) {
  std::string dir = TEMPDIR();
  TestSupport::RUNRESULT help = RUNTPULENS(dir, "", {"--help"});
  EXPECT_EQ(help.EXITCODE, 0);
  EXPECT_EQ(help.ERR, "");
  EXPECT_EQ(help.OUT.rfind("Usage: tpulens ", 0), 0u) << help.OUT;
  for (const char* opt : {"--disasm", "--output-dir", "--stdout", "--quiet", "--force", "Exit status"})
    EXPECT_NE(help.OUT.find(opt), std::string::npos) << opt;
  TestSupport::RUNRESULT version = RUNTPULENS(dir, "", {"--version", "no-such-file"});
  EXPECT_EQ(version.EXITCODE, 0);
  EXPECT_EQ(version.ERR, "");
  EXPECT_EQ(version.OUT.rfind("tpulens ", 0), 0u) << version.OUT;
  EXPECT_NE(version.OUT.find("License MIT"), std::string::npos) << version.OUT;
  EXPECT_EQ(FILESIN(dir), std::vector<std::string>{});
}

// ---- listings identical to the dialogue's -----------------------------------

TEST(BATCHLISTING, SameBytesAsTheDialogueForFixtures) {
  struct CASE {
    BYTES IMG;
    // Empty when the unit's name is to be read from its own listing, as for DEMOUNIT.
    std::string NAME;
  };
  const CASE cases[] = {{Fixture::MINIMALUNIT("ALPHA"), "ALPHA"}, {Fixture::DEMOUNIT(), ""}};
  for (const CASE& c : cases) {
    for (bool disasm : {false, true}) {
      std::string want = LISTINGOF(c.IMG, disasm);
      ASSERT_FALSE(want.empty());
      std::string name = c.NAME;
      if (name.empty()) {  // the unit's own name, from the banner's second line
        // The banner's second line ends with the unit's name in quotes, as in: * Unit Header For:
        // "STOPS". The text after the first quote, less its last character, is the name. at(1)
        // throws if the listing has fewer than two lines.
        std::string banner = TestSupport::TEXTLINES(want).at(1);
        name = banner.substr(banner.find('"') + 1);
        name.pop_back();
      }
      // The dialogue: NAME.TPU in the current directory.
      std::string dlgdir = TEMPDIR();
      WRITEFILE(dlgdir + "/" + name + ".TPU", c.IMG);
      // Without arguments the program runs its dialogue, and standard input supplies the two
      // answers: the unit's name, then Y or N for the disassembly.
      TestSupport::RUNRESULT d = RUNTPULENS(dlgdir, name + "\n" + (disasm ? "Y" : "N") + "\n");
      ASSERT_EQ(d.EXITCODE, 0) << d.ERR;
      // The batch: any file name, any extension, in another directory.
      std::string dir = TEMPDIR();
      // Input and working directory are siblings, so a listing in work/ shows that it goes to the
      // current directory and not beside its input. The name odd.name.bin shows that the listing
      // is named after the unit and not after the file.
      fs::create_directory(dir + "/in");
      fs::create_directory(dir + "/work");
      WRITEFILE(dir + "/in/odd.name.bin", c.IMG);
      std::vector<std::string> args = {"-q", "../in/odd.name.bin"};
      if (disasm) args.insert(args.begin(), "-d");
      TestSupport::RUNRESULT b = RUNTPULENS(dir + "/work", "", args);
      EXPECT_EQ(b.EXITCODE, 0) << b.ERR;
      EXPECT_EQ(b.ERR, "");
      EXPECT_EQ(b.OUT, "");
      // The working directory started empty, so this also catches any extra file left by the run.
      EXPECT_EQ(FILESIN(dir + "/work"), std::vector<std::string>{name + ".LST"});
      std::string got = FILETEXT(dir + "/work/" + name + ".LST");
      // The comparison is done inside EXPECT_TRUE, so a failure prints the short message and not
      // two whole listings.
      EXPECT_TRUE(got == want) << name << (disasm ? " disassembled" : " dumped") << ": differs from DOCUMENT";
      EXPECT_TRUE(got == FILETEXT(dlgdir + "/" + name + ".LST")) << name << ": differs from the dialogue's";
    }
  }
}

// All corpus units in one run: every listing equals the unit documented on
// its own (no state carries from one unit to the next), and of two files of
// the same unit the second is numbered.
TEST(BATCHLISTING, CorpusUnitsInOneRunMatchEachUnitDocumentedAlone) {
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  if (units.empty()) GTEST_SKIP() << TestSupport::NOCORPUS();
  for (bool disasm : {false, true}) {
    std::string dir = TEMPDIR();
    std::vector<std::string> args = {"-q", "-o", dir};
    if (disasm) args.push_back("-d");
    args.insert(args.end(), units.begin(), units.end());
    TestSupport::RUNRESULT r = RUNTPULENS(dir, "", args);

    std::map<std::string, std::string> firstfor;  // listing name -> first input
    std::map<std::string, int> count;             // listing name -> units of that name so far
    std::size_t duplicates = 0;
    for (const std::string& path : units) {
      std::string want = LISTINGOF(READFILE(path), disasm);
      std::string banner = TestSupport::TEXTLINES(want).at(1);
      std::string name = banner.substr(banner.find('"') + 1);
      name.pop_back();
      for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      std::string lst = dir + "/" + name + ".LST";
      auto first = firstfor.find(name);
      const int n = ++count[name];
      if (first == firstfor.end()) {
        firstfor[name] = path;
        EXPECT_TRUE(FILETEXT(lst) == want) << path << (disasm ? " disassembled" : " dumped");
      } else {
        ++duplicates;
        std::string numbered = dir + "/" + name + "-" + std::to_string(n) + ".LST";
        std::string msg = "tpulens: warning: " + path + ": " + lst + " was already written by this run for " +
                          first->second + "; this one is written as " + numbered + "\n";
        EXPECT_NE(r.ERR.find(msg), std::string::npos) << r.ERR;
        EXPECT_TRUE(FILETEXT(numbered) == want) << path << (disasm ? " disassembled" : " dumped");
      }
    }
    EXPECT_EQ(ERRORLINES(r.ERR).size(), duplicates) << r.ERR;
    EXPECT_EQ(r.EXITCODE, 0) << r.ERR;
  }
}

// ---- libraries ---------------------------------------------------------------

struct FIXTURELIB {
  // UNITS, NAMES and OFFSETS run in parallel: index i describes the same member in each of them,
  // and that member's bytes begin at OFFSETS[i] in BYTES_.
  std::vector<BYTES> UNITS;
  std::vector<std::string> NAMES;
  std::vector<uint32_t> OFFSETS;
  // The underscore keeps the member apart from the type alias BYTES, which the struct itself uses
  // for UNITS.
  BYTES BYTES_;
};

FIXTURELIB MAKELIBRARY() {
  FIXTURELIB lib;
  lib.UNITS = {Fixture::MINIMALUNIT("ALPHA"), Fixture::DEMOUNIT(), Fixture::MINIMALUNIT("GAMMA")};
  uint32_t at = 0;
  for (const BYTES& u : lib.UNITS) {
    // The offset is recorded before the size is added: the first member is at 0, the second at the
    // first one's size, the third at the sum of the first two.
    lib.OFFSETS.push_back(at);
    at += static_cast<uint32_t>(u.size());
    std::string listing = LISTINGOF(u, false);
    std::string banner = TestSupport::TEXTLINES(listing).at(1);
    std::string name = banner.substr(banner.find('"') + 1);
    name.pop_back();
    lib.NAMES.push_back(name);
  }
  lib.BYTES_ = CONCAT(lib.UNITS);
  return lib;
}

// Checks the split without the program: offsets, sizes and names must be those MAKELIBRARY
// computed on its own. LOOKSLIKELIBRARY must accept the three units together but none of them
// alone, or a plain unit file would be treated as a library.
TEST(LIBRARYSPLIT, FixtureLibrarySplitsIntoItsMembers) {
  FIXTURELIB lib = MAKELIBRARY();
  UnitImage::LIBRARYSPLIT split = UnitImage::SPLITLIBRARY(UnitImage::TPU6MEMBER, lib.BYTES_.data(), lib.BYTES_.size());
  EXPECT_TRUE(split.FAULTS.empty());
  ASSERT_EQ(split.MEMBERS.size(), lib.UNITS.size());
  for (std::size_t i = 0; i < lib.UNITS.size(); ++i) {
    EXPECT_EQ(split.MEMBERS[i].OFFSET, lib.OFFSETS[i]) << i;
    EXPECT_EQ(split.MEMBERS[i].SIZE, lib.UNITS[i].size()) << i;
    EXPECT_EQ(split.MEMBERS[i].NAME, lib.NAMES[i]) << i;
  }
  EXPECT_TRUE(UnitImage::LOOKSLIKELIBRARY(UnitImage::TPU6MEMBER, lib.BYTES_.data(), lib.BYTES_.size()));
  for (const BYTES& u : lib.UNITS) EXPECT_FALSE(UnitImage::LOOKSLIKELIBRARY(UnitImage::TPU6MEMBER, u.data(), u.size()));
  // A unit followed by bytes that are no unit is a unit with trailing bytes.
  BYTES tail = CONCAT({lib.UNITS[0], BYTES(100, 0x41)});
  EXPECT_FALSE(UnitImage::LOOKSLIKELIBRARY(UnitImage::TPU6MEMBER, tail.data(), tail.size()));
}

// A missing output directory is made, the folders above it too; a name that
// is no directory, or a folder that cannot be made, stops the run before any
// unit is documented.
TEST(BATCHRUN, TheOutputDirectoryIsMadeWhenMissing) {
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/demo.tpu", Fixture::DEMOUNIT());
  WRITEFILE(dir + "/plain", BYTES{'x'});
  struct CASE {
    std::string OUT;
    int EXITCODE;
    std::string ERROR;  // the error line, empty for none
  };
  const CASE cases[] = {
      {"new", 0, ""},
      {"deep/er/still", 0, ""},
      {"new", 0, ""},  // there now
      {"plain", Documenter::EXIT_BATCHOUTPUT, "tpulens: plain: not a directory"},
      {"plain/sub", Documenter::EXIT_BATCHOUTPUT, "tpulens: plain/sub: cannot create the output directory: Not a directory"},
  };
  for (const CASE& c : cases) {
    TestSupport::RUNRESULT r = RUNTPULENS(dir, "", {"-q", "--force", "-o", c.OUT, "demo.tpu"});
    EXPECT_EQ(r.EXITCODE, c.EXITCODE) << c.OUT << "\n" << r.ERR;
    if (c.ERROR.empty()) {
      EXPECT_TRUE(fs::is_regular_file(dir + "/" + c.OUT + "/DEMO.LST")) << c.OUT;
    } else {
      EXPECT_EQ(ERRORLINES(r.ERR), std::vector<std::string>{c.ERROR}) << c.OUT;
    }
  }
}

// A library is recognised by its extension or by its content; each member
// gets its own listing, the one DOCUMENT gives the member alone.
TEST(LIBRARYSPLIT, BatchDocumentsEveryMemberByExtensionOrByContent) {
  FIXTURELIB lib = MAKELIBRARY();
  for (const char* file : {"units.tpl", "UNITS.TPL", "units.dat"}) {
    std::string dir = TEMPDIR();
    WRITEFILE(dir + "/" + file, lib.BYTES_);
    // -o out does not exist yet: it is made.
    TERMINALRUN r = RUNONTERMINAL(dir, {"-d", "-o", "out", file});
    EXPECT_EQ(r.EXITCODE, 0) << file << "\n" << r.TERMINAL;
    const std::vector<std::string> lines = TERMINALLINES(r.TERMINAL);
    std::vector<std::string> want;
    for (const std::string& n : lib.NAMES) want.push_back(n + ".LST");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FILESIN(dir + "/out"), want) << file;
    for (std::size_t i = 0; i < lib.UNITS.size(); ++i) {
      EXPECT_TRUE(FILETEXT(dir + "/out/" + lib.NAMES[i] + ".LST") == LISTINGOF(lib.UNITS[i], true))
          << file << " member " << i + 1;
      std::string progress = "[1/1] " + std::string(file) + ": member " + std::to_string(i + 1) + " at offset " +
                             std::to_string(lib.OFFSETS[i]) + " (" + std::to_string(lib.UNITS[i].size()) +
                             " bytes), unit \"" + lib.NAMES[i] + "\"";
      EXPECT_NE(std::find(lines.begin(), lines.end(), progress), lines.end()) << r.TERMINAL;
    }
  }
}

// A unit with 30000 bytes of code: two of them make a library larger than
// any unit file.
BYTES BIGUNIT(const std::string& NAME) {
  // Builds the smallest dictionary that gives the unit its name, a four-slot hash table with the
  // unit's own entry in slot 1, and then adds the code. The tests of parallel jobs also use this
  // unit as their slow input, because its code makes a long listing when disassembled.
  Fixture::UNITBUILDER b;
  Fixture::START(b);
  Fixture::LL table = Fixture::HASHTABLE(b, 4);
  Fixture::SETSLOT(b, table, 1, Fixture::UNITENTRY(b, 0, NAME, 0, 0, true));
  Fixture::CODE(b, BYTES(30000, 0x90));
  return Fixture::FINISH(b);
}

TEST(LIBRARYSPLIT, ALibraryMayBeLargerThanAUnitFile) {
  // Three units of over 30000 bytes each come to more than 90000 bytes. A plain unit file of that
  // size is refused, so the limit of 65535 bytes must be applied to the members and not to the
  // library.
  const std::vector<BYTES> units = {BIGUNIT("BIG1"), BIGUNIT("BIG2"), BIGUNIT("BIG3")};
  BYTES lib = CONCAT(units);
  // The test would prove nothing if the fixture ever became small enough to pass as a unit file.
  ASSERT_GT(lib.size(), 65535u);
  for (const char* file : {"big.tpl", "big.bin"}) {
    std::string dir = TEMPDIR();
    WRITEFILE(dir + "/" + file, lib);
    TestSupport::RUNRESULT r = RUNTPULENS(dir, "", {"-q", file});
    EXPECT_EQ(r.EXITCODE, 0) << file << "\n" << r.ERR;
    // The library itself comes last because capital letters sort before small ones: 'B' is 42h and
    // 'b' is 62h.
    EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"BIG1.LST", "BIG2.LST", "BIG3.LST", file}));
    for (std::size_t i = 0; i < units.size(); ++i)
      EXPECT_TRUE(FILETEXT(dir + "/BIG" + std::to_string(i + 1) + ".LST") == LISTINGOF(units[i], false)) << file;
  }
}

// A damaged stretch as a case expects it: from the start of member AT (an
// index into the offsets; 3 = the end of the members, 4 = the end of the
// file) to the start of member END.
struct FAULTWANT {
  std::size_t AT, END;
  std::string PART;  // part of its text
};

// One way to damage the three-member library, with what the split must still find and what it must
// report.
struct MISMATCHCASE {
  const char* WHAT;
  // Changes a fresh copy of the library in place and may resize it. It gets the offsets of the
  // undamaged library, with the end of the last member as a fourth entry.
  std::function<void(BYTES&, const std::vector<uint32_t>&)> BREAK;
  std::vector<std::size_t> MEMBERS;  // the members found, as indexes into the offsets
  std::vector<FAULTWANT> FAULTS;
};

// A member whose header does not fit is reported with the bytes up to the
// next header that fits at a 16-byte boundary; the members after it are kept.
TEST(LIBRARYSPLIT, DamagedMembersAreSkippedToTheNextMemberThatFits) {
  const std::vector<BYTES> units = {Fixture::MINIMALUNIT("ALPHA"), Fixture::MINIMALUNIT("BETA"),
                                    Fixture::MINIMALUNIT("GAMMA")};
  std::vector<uint32_t> offsets;
  uint32_t at = 0;
  for (const BYTES& u : units) {
    offsets.push_back(at);
    at += static_cast<uint32_t>(u.size());
  }
  offsets.push_back(at);  // the end
  // Trace of "second signature": byte 3 of BETA turns TPU6 into TPUQ, so the split keeps members 0
  // and 2 and reports one stretch from BETA's start to GAMMA's. A fault that starts or ends at 3
  // or 4 tells the end of the members from the end of the file.
  const MISMATCHCASE cases[] = {
      {"first signature", [](BYTES& b, auto& o) { b[o[0] + 3] = '0'; }, {1, 2},
       {{0, 1, "member 1 at offset 0: signature \"TPU0\" is not \"TPU6\""}}},
      {"second signature", [](BYTES& b, auto& o) { b[o[1] + 3] = 'Q'; }, {0, 2}, {{1, 2, "signature \"TPUQ\""}}},
      {"unprintable signature", [](BYTES& b, auto& o) { b[o[2]] = 1; }, {0, 1}, {{2, 3, "signature \"\\x01PU6\""}}},
      {"field out of order", [](BYTES& b, auto& o) { PATCHWORD(b, o[1] + 14, 0x0041); }, {0, 2},
       {{1, 2, "header field UHCSG (0041h) lies before UHPRC"}}},
      {"dictionary inside the header", [](BYTES& b, auto& o) { PATCHWORD(b, o[0] + 10, 0x0020); }, {1, 2},
       {{0, 1, "UGHSH (0020h) lies inside the 64-byte header"}}},
      {"own entry outside the dictionary", [](BYTES& b, auto& o) { PATCHWORD(b, o[2] + 8, 0x0010); }, {0, 1},
       {{2, 3, "UDIRE (0010h) lies outside the dictionary area"}}},
      {"more than a unit holds",
       [](BYTES& b, auto& o) {
         // The two words alone add up to FFF0h + 0100h = 65776, more than the 65535 bytes of a
         // unit file, although each of them fits in 16 bits.
         PATCHWORD(b, o[1] + 28, 0xFFF0);
         PATCHWORD(b, o[1] + 30, 0x0100);
       },
       {0, 2}, {{1, 2, "more than a unit holds"}}},
      // The size says the member runs past the end: it is damaged too, and
      // the member inside its stretch is still found.
      {"code running past the end", [](BYTES& b, auto& o) { PATCHWORD(b, o[1] + 28, 0xF000); }, {0, 2},
       {{1, 2, "runs past the end of the file"}}},
      {"cut short", [](BYTES& b, auto& o) { b.resize(o[2] + 70); }, {0, 1}, {{2, 4, "runs past the end of the file"}}},
      {"two damaged members in a row",
       [](BYTES& b, auto& o) {
         // Two bad members next to each other make a single stretch. Its text describes the first
         // of them; BETA's damage gets no fault of its own, because the search simply passes over
         // it.
         b[o[0] + 3] = '9';
         b[o[1]] = 0;
       },
       {2}, {{0, 2, "member 1 at offset 0: signature \"TPU9\""}}},
      {"every member damaged",
       [](BYTES& b, auto& o) {
         // With no header left to resume at, the one stretch reaches the end of the file and the
         // member list is empty.
         for (int i = 0; i < 3; ++i) b[o[i] + 2] = 'X';
       },
       {}, {{0, 3, "member 1 at offset 0: signature \"TPX6\""}}},
      {"a few bytes too many", [](BYTES& b, auto&) { b.resize(b.size() + 5, 0); }, {0, 1, 2},
       {{3, 4, "the last 5 bytes are not a unit"}}},
      {"a block of zeros after the members", [](BYTES& b, auto&) { b.resize(b.size() + 200, 0); }, {0, 1, 2},
       {{3, 4, "member 4 at offset"}}},
  };
  for (const MISMATCHCASE& c : cases) {
    BYTES lib = CONCAT(units);
    c.BREAK(lib, offsets);
    // Index 4 is read from the library after BREAK has run, so cut or added bytes count. For "a
    // few bytes too many" the fault goes from offsets[3] to offsets[3] + 5; in rows that keep the
    // size, 3 and 4 are the same place.
    auto end = [&](std::size_t i) { return i < 4 ? offsets[i] : static_cast<uint32_t>(lib.size()); };
    UnitImage::LIBRARYSPLIT split = UnitImage::SPLITLIBRARY(UnitImage::TPU6MEMBER, lib.data(), lib.size());
    // The loop below indexes both lists together, so their sizes must agree first. The same holds
    // for the faults further down.
    ASSERT_EQ(split.MEMBERS.size(), c.MEMBERS.size()) << c.WHAT;
    for (std::size_t i = 0; i < c.MEMBERS.size(); ++i) {
      // The original offsets remain valid for the members found, because BREAK alters bytes or the
      // tail but never shifts a member.
      EXPECT_EQ(split.MEMBERS[i].OFFSET, offsets[c.MEMBERS[i]]) << c.WHAT;
      EXPECT_EQ(split.MEMBERS[i].NAME, std::vector<std::string>({"ALPHA", "BETA", "GAMMA"})[c.MEMBERS[i]]) << c.WHAT;
    }
    ASSERT_EQ(split.FAULTS.size(), c.FAULTS.size()) << c.WHAT;
    for (std::size_t i = 0; i < c.FAULTS.size(); ++i) {
      const UnitImage::LIBFAULT& f = split.FAULTS[i];
      EXPECT_EQ(f.AT, end(c.FAULTS[i].AT)) << c.WHAT;
      EXPECT_EQ(f.END, end(c.FAULTS[i].END)) << c.WHAT;
      EXPECT_NE(f.TEXT.find(c.FAULTS[i].PART), std::string::npos) << c.WHAT << ": " << f.TEXT;
    }
  }
}

// Only a header that fits, at a 16-byte boundary, ends a damaged stretch.
TEST(LIBRARYSPLIT, TheSearchAcceptsOnlyAlignedHeadersThatFit) {
  const BYTES alpha = Fixture::MINIMALUNIT("ALPHA");
  const BYTES beta = Fixture::MINIMALUNIT("BETA");
  // 160 is ten times 16, so the junk does not move what follows it off the 16-byte grid.
  BYTES junk(160, 0x55);
  // A signature with a header that does not fit, at a boundary.
  std::copy_n("TPU6", 4, junk.begin() + 32);
  // This damaged unit begins the stretch: its signature reads XPU6, so the search for the next
  // header starts here.
  BYTES broken = beta;
  broken[0] = 'X';
  // A whole unit 8 bytes off the boundary, then one on it.
  BYTES lib = CONCAT({alpha, broken, junk, BYTES(8, 0), beta, BYTES(8, 0), beta});
  UnitImage::LIBRARYSPLIT split = UnitImage::SPLITLIBRARY(UnitImage::TPU6MEMBER, lib.data(), lib.size());
  uint32_t damaged = static_cast<uint32_t>(alpha.size());
  // The last member is located from the end, so this offset needs no sum over the junk and padding
  // in front of it.
  uint32_t last = static_cast<uint32_t>(lib.size() - beta.size());
  ASSERT_EQ(split.MEMBERS.size(), 2u);
  EXPECT_EQ(split.MEMBERS[0].OFFSET, 0u);
  EXPECT_EQ(split.MEMBERS[1].OFFSET, last);
  ASSERT_EQ(split.FAULTS.size(), 1u);
  EXPECT_EQ(split.FAULTS[0].AT, damaged);
  EXPECT_EQ(split.FAULTS[0].END, last);
  // A member the search finds that runs past the end is a fault of its own.
  BYTES cut = CONCAT({alpha, broken, beta});
  // BETA keeps its header but loses its last 16 bytes, so it is good enough to end the search and
  // yet too short to be a member.
  cut.resize(cut.size() - 16);
  split = UnitImage::SPLITLIBRARY(UnitImage::TPU6MEMBER, cut.data(), cut.size());
  ASSERT_EQ(split.MEMBERS.size(), 1u);
  // Two faults and not one: the stretch of the broken unit ends where BETA's header is found, and
  // BETA then gets its own fault up to the end of the file.
  ASSERT_EQ(split.FAULTS.size(), 2u);
  uint32_t betaat = static_cast<uint32_t>(alpha.size() + broken.size());
  EXPECT_EQ(split.FAULTS[0].AT, damaged);
  EXPECT_EQ(split.FAULTS[0].END, betaat);
  EXPECT_EQ(split.FAULTS[1].AT, betaat);
  EXPECT_EQ(split.FAULTS[1].END, cut.size());
  // BETA is called member 2 although a damaged unit stands between it and ALPHA: the number is one
  // more than the members found so far, and skipped stretches are not counted.
  EXPECT_NE(split.FAULTS[1].TEXT.find("member 2 at offset " + std::to_string(betaat) + ": its areas add up to"),
            std::string::npos)
      << split.FAULTS[1].TEXT;
}

TEST(LIBRARYSPLIT, BatchDocumentsTheMembersAroundAFaultAndReportsTheSkippedBytes) {
  BYTES alpha = Fixture::MINIMALUNIT("ALPHA");
  BYTES beta = Fixture::MINIMALUNIT("BETA");
  BYTES gamma = Fixture::MINIMALUNIT("GAMMA");
  beta[3] = '9';
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/bad.tpl", CONCAT({alpha, beta, gamma, BYTES(100, 0)}));
  TERMINALRUN r = RUNONTERMINAL(dir, {"bad.tpl"});
  EXPECT_EQ(r.EXITCODE, Documenter::EXIT_BATCHINPUT);
  std::size_t at = alpha.size(), next = alpha.size() + beta.size(), tail = next + gamma.size();
  std::vector<std::string> want = {
      "tpulens: bad.tpl: member 2 at offset " + std::to_string(at) + ": signature \"TPU9\" is not \"TPU6\"; offsets " +
          std::to_string(at) + " to " + std::to_string(next - 1) + " (" + std::to_string(beta.size()) +
          " bytes) are skipped, the next member starts at offset " + std::to_string(next),
      "tpulens: bad.tpl: member 3 at offset " + std::to_string(tail) +
          ": signature \"\\x00\\x00\\x00\\x00\" is not \"TPU6\"; nothing from offset " + std::to_string(tail) +
          " on is documented"};
  std::vector<std::string> lines = TERMINALLINES(r.TERMINAL);
  std::vector<std::string> errors;
  for (const std::string& l : lines)
    if (l.rfind("tpulens: ", 0) == 0) errors.push_back(l);
  EXPECT_EQ(errors, want) << r.TERMINAL;
  // In file order: the first fault before the member after it.
  auto line = [&](const std::string& START) {
    return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(START, 0) == 0; }) -
           lines.begin();
  };
  EXPECT_EQ(lines.at(0), "[1/1] bad.tpl: library of 2 units, faults at offsets " + std::to_string(at) + " and " +
                             std::to_string(tail));
  EXPECT_LT(line("tpulens: bad.tpl: member 2"), line("[1/1] bad.tpl: member 2 at offset " + std::to_string(next)));
  EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"ALPHA.LST", "GAMMA.LST", "bad.tpl"}));
  EXPECT_TRUE(FILETEXT(dir + "/ALPHA.LST") == LISTINGOF(alpha, false));
  EXPECT_TRUE(FILETEXT(dir + "/GAMMA.LST") == LISTINGOF(gamma, false));
}

// The real library of the compiler's run-time units.
TEST(LIBRARYSPLIT, RealTurboLibrarySplitsIntoItsExtractedUnits) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  const std::string corpus = TestSupport::CORPUSDIR();
  const std::string libpath = corpus + "/libraries/TPU6_ExploitIngest_AncientStuff-RandomPascal_TURBO.TPL";
  struct MEMBER {
    const char* NAME;
    uint32_t OFFSET, SIZE;
  };
  const MEMBER want[] = {{"SYSTEM", 0, 30384},
                         {"OVERLAY", 30384, 3712},
                         {"CRT", 34096, 3968},
                         {"DOS", 38064, 5856},
                         {"PRINTER", 43920, 432}};
  BYTES lib = READFILE(libpath);
  ASSERT_EQ(lib.size(), 44352u);
  UnitImage::LIBRARYSPLIT split = UnitImage::SPLITLIBRARY(UnitImage::TPU6MEMBER, lib.data(), lib.size());
  EXPECT_TRUE(split.FAULTS.empty());
  ASSERT_EQ(split.MEMBERS.size(), std::size(want));
  std::vector<BYTES> extracted;
  for (std::size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(split.MEMBERS[i].NAME, want[i].NAME);
    EXPECT_EQ(split.MEMBERS[i].OFFSET, want[i].OFFSET) << want[i].NAME;
    EXPECT_EQ(split.MEMBERS[i].SIZE, want[i].SIZE) << want[i].NAME;
    extracted.push_back(
        READFILE(corpus + "/TPU6_ExploitIngest_AncientStuff-RandomPascal_TURBO_TPL_" + want[i].NAME + ".TPU"));
    BYTES member(lib.begin() + split.MEMBERS[i].OFFSET,
                 lib.begin() + split.MEMBERS[i].OFFSET + split.MEMBERS[i].SIZE);
    EXPECT_TRUE(member == extracted.back()) << want[i].NAME << " is not the extracted unit";
  }
  // Documented from the library as given, and from a copy of another name
  // that only its content shows to be a library.
  std::string dir = TEMPDIR();
  TestSupport::WRITEFILE(dir + "/turbo.units", lib);
  for (const std::string& input : {libpath, dir + "/turbo.units"}) {
    bool disasm = input == libpath;
    std::string out = TEMPDIR();
    std::vector<std::string> args = {"-q", "--output-dir=" + out, input};
    if (disasm) args.insert(args.begin(), "--disasm");
    TestSupport::RUNRESULT r = RUNTPULENS(out, "", args);
    EXPECT_EQ(r.EXITCODE, 0) << r.ERR;
    EXPECT_EQ(r.ERR, "");
    EXPECT_EQ(FILESIN(out), (std::vector<std::string>{"CRT.LST", "DOS.LST", "OVERLAY.LST", "PRINTER.LST",
                                                       "SYSTEM.LST"}));
    for (std::size_t i = 0; i < std::size(want); ++i)
      EXPECT_TRUE(FILETEXT(out + "/" + want[i].NAME + ".LST") == LISTINGOF(extracted[i], disasm))
          << input << ": " << want[i].NAME;
  }
}

// Libraries of the compiler versions that are not read (TP 4.0) are refused
// with one line naming the version, and nothing is documented; and no unit
// file of the corpus, of any version, is mistaken for a library.
TEST(LIBRARYSPLIT, EarlierVersionLibrariesAreRefusedAndUnitsAreNotLibraries) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  const std::string corpus = TestSupport::CORPUSDIR();
  std::vector<std::string> libs;
  for (const auto& e : fs::directory_iterator(corpus + "/libraries")) {
    std::string name = e.path().filename().string();
    if (name.rfind("TPU0_", 0) == 0 || name.rfind("TPU5_", 0) == 0) libs.push_back(e.path().string());
  }
  std::sort(libs.begin(), libs.end());
  ASSERT_FALSE(libs.empty());
  std::string dir = TEMPDIR();
  std::vector<std::string> args = {"-q"};
  args.insert(args.end(), libs.begin(), libs.end());
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "", args);
  EXPECT_EQ(r.EXITCODE, Documenter::EXIT_BATCHINPUT);
  EXPECT_EQ(FILESIN(dir), std::vector<std::string>{});
  std::vector<std::string> errors = ERRORLINES(r.ERR);
  ASSERT_EQ(errors.size(), libs.size()) << r.ERR;
  for (std::size_t i = 0; i < libs.size(); ++i) {
    BYTES b = READFILE(libs[i]);
    std::string sig(b.begin(), b.begin() + 4);
    std::string version = sig == "TPU0" ? "4.0" : "5.0";
    EXPECT_EQ(errors[i], "tpulens: " + libs[i] + ": a library of Turbo Pascal " + version +
                             " units (signature \"" + sig + "\"), which is not documented");
  }
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  for (const char* folder : {"other-versions", "tpu9", "tpuq"})
    for (const std::string& u : TestSupport::CORPUSUNITSIN(folder, UINT32_MAX)) units.push_back(u);
  for (const std::string& u : units) {
    BYTES b = READFILE(u);
    EXPECT_FALSE(UnitImage::LOOKSLIKELIBRARY(UnitImage::MEMBERFORMATOF(b.data(), b.size()), b.data(), b.size())) << u;
  }
}

// ---- listing names -------------------------------------------------------------

// The unit's own name comes from the file: whatever it holds, the listing
// lands in the output directory under a plain name.
TEST(BATCHNAMES, HostileUnitNamesStayInsideTheOutputDirectory) {
  struct CASE {
    std::string UNITNAME;
    std::string LISTING;
  };
  // Letters are upper-cased, and characters other than letters, digits and '_' become '_': "../X"
  // gives ___X, and the six characters "../../" give six underscores. A name without any letter or
  // digit, such as ".." or "/", is replaced by the input's file name, here HOSTILE. Names holding
  // a zero byte are given with their length, because a C string would end there.
  const CASE cases[] = {
      {"../X", "___X.LST"},
      {"a/b", "A_B.LST"},
      {"../../tmp/evil", "______TMP_EVIL.LST"},
      {"..", "HOSTILE.LST"},
      {"", "HOSTILE.LST"},
      {"/", "HOSTILE.LST"},
      {std::string("\x01\n\x1b", 3), "HOSTILE.LST"},
      {std::string("C\0RT", 4), "C_RT.LST"},
      {"Crt_2", "CRT_2.LST"},
  };
  for (const CASE& c : cases) {
    std::string dir = TEMPDIR();
    fs::create_directories(dir + "/in");
    // The output directory lies two levels deep, so a name that climbed up by "../" would land in
    // out/ or in dir itself, where the checks below would see it.
    fs::create_directories(dir + "/out/sub");
    BYTES img = Fixture::MINIMALUNIT(c.UNITNAME);
    WRITEFILE(dir + "/in/hostile.tpu", img);
    TestSupport::RUNRESULT r = RUNTPULENS(dir + "/out/sub", "", {"-q", "-o", ".", "../../in/hostile.tpu"});
    EXPECT_EQ(r.EXITCODE, 0) << c.LISTING << "\n" << r.ERR;
    EXPECT_EQ(FILESIN(dir + "/out/sub"), std::vector<std::string>{c.LISTING});
    // Together with the line before it and the two after it, this lists all four directories, so a
    // file written outside the output directory is noticed wherever among them it lands.
    EXPECT_EQ(FILESIN(dir + "/out"), std::vector<std::string>{"sub"}) << c.LISTING;
    EXPECT_EQ(FILESIN(dir + "/in"), std::vector<std::string>{"hostile.tpu"}) << c.LISTING;
    EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"in", "out"})) << c.LISTING;
    EXPECT_TRUE(FILETEXT(dir + "/out/sub/" + c.LISTING) == LISTINGOF(img, false)) << c.LISTING;
  }
  // Library members without a usable name are numbered after the library.
  std::string dir = TEMPDIR();
  // The numbers in the result are positions in the library: the first and third members have no
  // usable name and become LIB_1 and LIB_3, while OK keeps its own name and LIB_2 is not used.
  WRITEFILE(dir + "/lib.tpl",
            CONCAT({Fixture::MINIMALUNIT(".."), Fixture::MINIMALUNIT("OK"), Fixture::MINIMALUNIT("/")}));
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "", {"-q", "lib.tpl"});
  EXPECT_EQ(r.EXITCODE, 0) << r.ERR;
  EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"LIB_1.LST", "LIB_3.LST", "OK.LST", "lib.tpl"}));
}

// Two inputs of the same unit, and listings already on disk.
// A listing this run wrote is never replaced: a later unit of the same
// name gets NAME-2.LST (then -3, ...), with a warning; --force replaces
// only what was there before the run.
TEST(BATCHNAMES, ALaterListingOfTheSameNameIsNumbered) {
  const BYTES a = Fixture::MINIMALUNIT("SAME");
  const BYTES b = Fixture::MINIMALUNIT("same");  // same listing name, other banner
  const std::string la = LISTINGOF(a, false), lb = LISTINGOF(b, false);
  ASSERT_NE(la, lb);
  const std::string old = "old listing";
  struct CASE {
    const char* WHAT;
    std::vector<std::string> OLDFILES;  // there before the run, with the text "old listing"
    std::vector<std::string> ARGS;
    int EXIT;
    std::map<std::string, std::string> RESULT;  // the listings afterwards
    std::vector<std::string> ERRORS;
  };
  const std::string twice = "tpulens: warning: b.tpu: SAME.LST was already written by this run for a.tpu; "
                            "this one is written as SAME-2.LST";
  const CASE cases[] = {
      {"two inputs", {}, {"a.tpu", "b.tpu"}, 0, {{"SAME.LST", la}, {"SAME-2.LST", lb}}, {twice}},
      {"two inputs, forced", {}, {"--force", "a.tpu", "b.tpu"}, 0, {{"SAME.LST", la}, {"SAME-2.LST", lb}}, {twice}},
      {"three inputs", {}, {"a.tpu", "b.tpu", "a.tpu"}, 0,
       {{"SAME.LST", la}, {"SAME-2.LST", lb}, {"SAME-3.LST", la}},
       {twice, "tpulens: warning: a.tpu: SAME.LST was already written by this run for a.tpu; this one is written as "
               "SAME-3.LST"}},
      {"a numbered name there before", {"SAME-2.LST"}, {"a.tpu", "b.tpu"}, 5, {{"SAME.LST", la}, {"SAME-2.LST", old}},
       {twice, "tpulens: b.tpu: SAME-2.LST already exists (--force overwrites it)"}},
      {"a numbered name there before, forced", {"SAME.LST", "SAME-2.LST"}, {"--force", "a.tpu", "b.tpu"}, 0,
       {{"SAME.LST", la}, {"SAME-2.LST", lb}}, {twice}},
      {"listing on disk", {"SAME.LST"}, {"a.tpu", "b.tpu"}, 5, {{"SAME.LST", old}},
       {"tpulens: a.tpu: SAME.LST already exists (--force overwrites it)",
        "tpulens: b.tpu: SAME.LST already exists (--force overwrites it)"}},
      {"listing on disk, forced", {"SAME.LST"}, {"a.tpu", "--force"}, 0, {{"SAME.LST", la}}, {}},
      {"the input is named like its listing", {}, {"--force", "SAME.LST"}, 5, {{"SAME.LST", std::string(a.begin(), a.end())}},
       {"tpulens: SAME.LST: SAME.LST is one of the input files; it is not overwritten"}},
  };
  for (const CASE& c : cases) {
    for (const char* jobs : {"1", "4"}) {
      SCOPED_TRACE(std::string(c.WHAT) + ", -j " + jobs);
      std::string dir = TEMPDIR();
      WRITEFILE(dir + "/a.tpu", a);
      WRITEFILE(dir + "/b.tpu", b);
      for (const std::string& f : c.OLDFILES) WRITEFILE(dir + "/" + f, old);
      if (c.ARGS.back() == "SAME.LST") WRITEFILE(dir + "/SAME.LST", a);
      std::vector<std::string> args = c.ARGS;
      args.insert(args.begin(), {"-q", "-j", jobs});
      TestSupport::RUNRESULT r = RUNTPULENS(dir, "", args);
      EXPECT_EQ(r.EXITCODE, c.EXIT) << r.ERR;
      std::map<std::string, std::string> listings;
      for (const std::string& f : FILESIN(dir))
        if (f.find(".LST") != std::string::npos) listings[f] = FILETEXT(dir + "/" + f);
      EXPECT_TRUE(listings == c.RESULT);
      EXPECT_EQ(ERRORLINES(r.ERR), c.ERRORS);
    }
  }
}

// ---- standard output, progress, errors ------------------------------------------

TEST(BATCHOUTPUT, StdoutCarriesTheListingsAndNoFileIsWritten) {
  FIXTURELIB lib = MAKELIBRARY();
  const BYTES unit = Fixture::MINIMALUNIT("SOLO");
  struct CASE {
    const char* FILE;
    BYTES CONTENT;
    bool QUIET;
    std::string WANT;
  };
  std::string members;
  for (const BYTES& u : lib.UNITS) members += LISTINGOF(u, true);
  const CASE cases[] = {
      {"solo.tpu", unit, false, LISTINGOF(unit, true)},
      {"solo.tpu", unit, true, LISTINGOF(unit, true)},
      {"units.tpl", lib.BYTES_, false, members},
  };
  for (const CASE& c : cases) {
    std::string dir = TEMPDIR();
    WRITEFILE(dir + "/" + c.FILE, c.CONTENT);
    std::vector<std::string> args = {"--stdout", "-d", c.FILE};
    if (c.QUIET) args.insert(args.begin(), "-q");
    TestSupport::RUNRESULT r = RUNTPULENS(dir, "", args);
    EXPECT_EQ(r.EXITCODE, 0) << c.FILE << "\n" << r.ERR;
    EXPECT_TRUE(r.OUT == c.WANT) << c.FILE;
    EXPECT_EQ(FILESIN(dir), std::vector<std::string>{c.FILE});
    // Standard error is no terminal: no progress, and nothing went wrong.
    EXPECT_EQ(r.ERR, "");
  }
}

// On a terminal a batch shows one progress line for each unit, [k/N] and
// its name, each written over the one before, and none for the sections;
// errors, warnings and the summary take the progress line's place. When
// standard error is no terminal, or with -q, there is no progress at all.
TEST(BATCHOUTPUT, ProgressIsOneLineForEachUnitRewrittenOnATerminal) {
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/good.tpu", Fixture::MINIMALUNIT("GOOD"));
  WRITEFILE(dir + "/demo.tpu", Fixture::DEMOUNIT());
  TERMINALRUN t = RUNONTERMINAL(dir, {"-d", "-o", "out", "good.tpu", "gone.tpu", "demo.tpu"});
  EXPECT_EQ(t.EXITCODE, 3);
  EXPECT_EQ(t.TERMINAL.find("Formatting"), std::string::npos) << t.TERMINAL;
  EXPECT_EQ(TERMINALLINES(t.TERMINAL),
            (std::vector<std::string>{"[1/3] good.tpu: unit \"GOOD\"", "tpulens: gone.tpu: No such file or directory",
                                      "[3/3] demo.tpu: unit \"DEMO\"",
                                      "Summary: 2 units documented, 0 stopped by a Pointer Violation, 1 refused, "
                                      "2 listings written"}));
  // A progress line is rewritten in place: no line end until the error,
  // and the last one cleared before the summary.
  EXPECT_EQ(t.TERMINAL.rfind("\r\x1b[K[1/3] good.tpu: unit \"GOOD\"\r\x1b[Ktpulens: gone.tpu", 0), 0u) << t.TERMINAL;
  EXPECT_NE(t.TERMINAL.find("[3/3] demo.tpu: unit \"DEMO\"\r\x1b[KSummary: "), std::string::npos) << t.TERMINAL;
  // Cut to the terminal's width.
  TERMINALRUN narrow = RUNONTERMINAL(dir, {"-q", "--force", "-o", "out", "good.tpu"}, 12);
  EXPECT_EQ(narrow.TERMINAL, "");
  narrow = RUNONTERMINAL(dir, {"--force", "-o", "out", "good.tpu"}, 12);
  EXPECT_EQ(TERMINALLINES(narrow.TERMINAL), std::vector<std::string>{"[1/1] good."}) << narrow.TERMINAL;
  // No terminal: no progress.
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "", {"--force", "-o", "out", "good.tpu", "demo.tpu"});
  EXPECT_EQ(r.EXITCODE, 0);
  EXPECT_EQ(r.ERR, "Summary: 2 units documented, 0 stopped by a Pointer Violation, 0 refused, 2 listings written\n");
  EXPECT_EQ(r.OUT, "");
}

// Each failing input gives one line naming it, the other inputs are still
// documented, and the status tells the worst that happened.
TEST(BATCHOUTPUT, FailingInputsAreReportedAndTheOthersDocumented) {
  const BYTES good = Fixture::MINIMALUNIT("GOOD");
  const BYTES stops = STOPPINGUNIT();
  int rc = 0;
  const std::string partial = LISTINGOF(stops, false, &rc);
  ASSERT_EQ(rc, 1) << "the stopping fixture must meet the Pointer Violation";
  ASSERT_NE(partial.find("* Unit Header For: \"STOPS\""), std::string::npos);
  BYTES noname(16, 0);
  std::copy_n("TPU6", 4, noname.begin());
  PATCHWORD(noname, 8, 0xFFF0);  // the own entry lies beyond the file

  struct CASE {
    const char* WHAT;
    std::function<void(const std::string&)> SETUP;
    std::vector<std::string> ARGS;
    int EXIT;
    std::vector<std::string> ERRORS;
    std::vector<std::string> FILES;  // the directory afterwards
  };
  auto put = [](const char* NAME, BYTES B) { return [=](const std::string& D) { WRITEFILE(D + "/" + NAME, B); }; };
  const CASE cases[] = {
      {"missing file", [](const std::string&) {}, {"nothere.tpu", "good.tpu"}, 3,
       {"tpulens: nothere.tpu: No such file or directory"}, {"GOOD.LST", "good.tpu"}},
      {"empty file", put("empty.tpu", {}), {"empty.tpu", "good.tpu"}, 3,
       {"tpulens: empty.tpu: empty file (0 bytes)"}, {"GOOD.LST", "empty.tpu", "good.tpu"}},
      {"too large for any format", put("big.tpu", BYTES(65536, 0)), {"good.tpu", "big.tpu"}, 3,
       {"tpulens: big.tpu: 65536 bytes: a unit file holds at most 65535 bytes for Turbo Pascal 5.5, 327680 for 6.0 "
        "and 393216 for 7.0"},
       {"GOOD.LST", "big.tpu", "good.tpu"}},
      {"too large for its format", put("big7.tpu", CONCAT({BYTES{'T', 'P', 'U', 'Q'}, BYTES(393217 - 4, 0)})),
       {"good.tpu", "big7.tpu"}, 3,
       {"tpulens: big7.tpu: 393217 bytes: a Turbo Pascal 7.0 unit (\"TPUQ\") holds at most 393216 bytes"},
       {"GOOD.LST", "big7.tpu", "good.tpu"}},
      {"directory", [](const std::string& D) { fs::create_directory(D + "/adir"); }, {"adir", "good.tpu"}, 3,
       {"tpulens: adir: is a directory"}, {"GOOD.LST", "adir", "good.tpu"}},
      {"name unreadable", put("noname.tpu", noname), {"noname.tpu", "good.tpu"}, 1,
       {"tpulens: noname.tpu: Pointer Violation"}, {"GOOD.LST", "good.tpu", "noname.tpu"}},
      {"stop inside the listing", put("stops.tpu", stops), {"stops.tpu", "good.tpu"}, 1,
       {"tpulens: stops.tpu: Pointer Violation"}, {"GOOD.LST", "STOPS.LST", "good.tpu", "stops.tpu"}},
      {"worst status wins", put("stops.tpu", stops), {"gone.tpu", "stops.tpu", "good.tpu"}, 3,
       {"tpulens: gone.tpu: No such file or directory", "tpulens: stops.tpu: Pointer Violation"},
       {"GOOD.LST", "STOPS.LST", "good.tpu", "stops.tpu"}},
      {"output failure is worse", put("STOPS.LST", stops), {"good.tpu", "gone.tpu", "--force", "STOPS.LST"}, 5,
       {"tpulens: gone.tpu: No such file or directory",
        "tpulens: STOPS.LST: STOPS.LST is one of the input files; it is not overwritten"},
       {"GOOD.LST", "STOPS.LST", "good.tpu"}},
  };
  for (const CASE& c : cases) {
    std::string dir = TEMPDIR();
    WRITEFILE(dir + "/good.tpu", good);
    c.SETUP(dir);
    const std::vector<std::string> inputs = FILESIN(dir);
    for (bool quiet : {true, false}) {
      for (const std::string& f : FILESIN(dir))
        if (std::find(inputs.begin(), inputs.end(), f) == inputs.end()) fs::remove(dir + "/" + f);
      std::vector<std::string> args = c.ARGS;
      if (quiet) args.insert(args.begin(), "-q");
      TestSupport::RUNRESULT r = RUNTPULENS(dir, "", args);
      EXPECT_EQ(r.EXITCODE, c.EXIT) << c.WHAT << "\n" << r.ERR;
      EXPECT_EQ(ERRORLINES(r.ERR), c.ERRORS) << c.WHAT << "\n" << r.ERR;
      EXPECT_EQ(FILESIN(dir), c.FILES) << c.WHAT;
      EXPECT_TRUE(FILETEXT(dir + "/GOOD.LST") == LISTINGOF(good, false)) << c.WHAT;
      if (fs::exists(dir + "/STOPS.LST") && std::find(inputs.begin(), inputs.end(), "STOPS.LST") == inputs.end()) {
        EXPECT_TRUE(FILETEXT(dir + "/STOPS.LST") == partial) << c.WHAT;
      }
    }
  }
}

// "-" reads standard input to its end: one unit or a library, named after
// the unit as any other input.
TEST(BATCHSTDIN, StandardInputIsOneInputNamedAfterItsUnit) {
  FIXTURELIB lib = MAKELIBRARY();
  const BYTES unit = Fixture::MINIMALUNIT("Piped");
  const BYTES nameless = Fixture::MINIMALUNIT("..");
  auto text = [](const BYTES& B) { return std::string(B.begin(), B.end()); };
  struct CASE {
    const char* WHAT;
    std::string STDIN;
    std::vector<std::string> ARGS;
    int EXIT;
    std::map<std::string, std::string> LISTINGS;  // file -> its bytes
    std::vector<std::string> ERRORS;
  };
  std::map<std::string, std::string> members;
  for (std::size_t i = 0; i < lib.UNITS.size(); ++i) members[lib.NAMES[i] + ".LST"] = LISTINGOF(lib.UNITS[i], false);
  const CASE cases[] = {
      {"a unit", text(unit), {"-"}, 0, {{"PIPED.LST", LISTINGOF(unit, false)}}, {}},
      {"a unit, disassembled", text(unit), {"-d", "--", "-"}, 0, {{"PIPED.LST", LISTINGOF(unit, true)}}, {}},
      {"a library", text(lib.BYTES_), {"-"}, 0, members, {}},
      {"a unit without a usable name", text(nameless), {"-"}, 0, {{"UNIT.LST", LISTINGOF(nameless, false)}}, {}},
      {"beside a file", text(unit), {"a.tpu", "-"}, 0,
       {{"ALPHA.LST", LISTINGOF(Fixture::MINIMALUNIT("ALPHA"), false)}, {"PIPED.LST", LISTINGOF(unit, false)}}, {}},
      {"the same unit as a file", text(unit), {"piped.tpu", "-"}, 0,
       {{"PIPED.LST", LISTINGOF(unit, false)}, {"PIPED-2.LST", LISTINGOF(unit, false)}},
       {"tpulens: warning: standard input: PIPED.LST was already written by this run for piped.tpu; this one is "
        "written as PIPED-2.LST"}},
      {"nothing", "", {"-"}, 3, {}, {"tpulens: standard input: empty input (0 bytes)"}},
  };
  for (const CASE& c : cases) {
    std::string dir = TEMPDIR();
    WRITEFILE(dir + "/a.tpu", Fixture::MINIMALUNIT("ALPHA"));
    WRITEFILE(dir + "/piped.tpu", unit);
    std::vector<std::string> args = c.ARGS;
    args.insert(args.begin(), "-q");
    TestSupport::RUNRESULT r = RUNTPULENS(dir, c.STDIN, args);
    EXPECT_EQ(r.EXITCODE, c.EXIT) << c.WHAT << "\n" << r.ERR;
    EXPECT_EQ(ERRORLINES(r.ERR), c.ERRORS) << c.WHAT;
    std::vector<std::string> want = {"a.tpu", "piped.tpu"};
    for (const auto& [name, bytes] : c.LISTINGS) {
      want.push_back(name);
      EXPECT_TRUE(FILETEXT(dir + "/" + name) == bytes) << c.WHAT << ": " << name;
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(FILESIN(dir), want) << c.WHAT;
  }
}

TEST(BATCHSTDIN, StandardInputIsReadOnceAndNeverOverwritten) {
  // Named twice: a usage error, nothing read.
  std::string dir = TEMPDIR();
  const BYTES same = Fixture::MINIMALUNIT("SAME");
  TestSupport::RUNRESULT r = RUNTPULENS(dir, std::string(same.begin(), same.end()), {"-", "-"});
  EXPECT_EQ(r.EXITCODE, Documenter::EXIT_USAGE) << r.ERR;
  // The refusal comes while the arguments are read, so the unit waiting on standard input is not
  // documented even once.
  EXPECT_NE(r.ERR.find("standard input ('-') can be read only once"), std::string::npos) << r.ERR;
  EXPECT_EQ(FILESIN(dir), std::vector<std::string>{});
  // Standard input is the file SAME.LST (the harness writes its input
  // through the link): even with --force it is not replaced by its listing.
  WRITEFILE(dir + "/SAME.LST", same);
  // The link makes .stdin and SAME.LST one file under two names. The input is given as "-", so the
  // conflict can be seen only from the file that standard input is open on, not from a path.
  fs::create_hard_link(dir + "/SAME.LST", dir + "/.stdin");
  r = RUNTPULENS(dir, std::string(same.begin(), same.end()), {"-q", "--force", "-"});
  EXPECT_EQ(r.EXITCODE, Documenter::EXIT_BATCHOUTPUT) << r.ERR;
  EXPECT_EQ(ERRORLINES(r.ERR), std::vector<std::string>{
                                   "tpulens: standard input: SAME.LST is one of the input files; it is not overwritten"});
  EXPECT_TRUE(READFILE(dir + "/SAME.LST") == same);
}

// After more than one input, unless -q, the last line of standard error
// counts what the run did.
TEST(BATCHOUTPUT, ASummaryLineEndsARunOfSeveralInputs) {
  const BYTES stops = STOPPINGUNIT();
  BYTES noname(16, 0);
  std::copy_n("TPU6", 4, noname.begin());
  PATCHWORD(noname, 8, 0xFFF0);
  BYTES badlib = CONCAT({Fixture::MINIMALUNIT("ALPHA"), Fixture::MINIMALUNIT("BETA")});
  badlib.resize(badlib.size() + 200, 0);
  struct CASE {
    std::vector<std::string> ARGS;
    std::string SUMMARY;  // "" = none
  };
  const CASE cases[] = {
      {{"good.tpu", "stops.tpu", "gone.tpu", "good.tpu"},
       "Summary: 2 units documented, 1 stopped by a Pointer Violation, 1 refused, 3 listings written"},
      {{"noname.tpu", "good.tpu"}, "Summary: 1 unit documented, 1 stopped by a Pointer Violation, 0 refused, "
                                   "1 listing written"},
      {{"bad.tpl", "good.tpu", "adir"},
       "Summary: 3 units documented, 0 stopped by a Pointer Violation, 2 refused, 3 listings written"},
      {{"good.tpu", "-"}, "Summary: 2 units documented, 0 stopped by a Pointer Violation, 0 refused, "
                          "2 listings written"},
      {{"good.tpu"}, ""},
      {{"bad.tpl"}, ""},
      {{"-q", "good.tpu", "stops.tpu"}, ""},
  };
  for (const CASE& c : cases) {
    std::string dir = TEMPDIR();
    WRITEFILE(dir + "/good.tpu", Fixture::MINIMALUNIT("GOOD"));
    WRITEFILE(dir + "/stops.tpu", stops);
    WRITEFILE(dir + "/noname.tpu", noname);
    WRITEFILE(dir + "/bad.tpl", badlib);
    fs::create_directory(dir + "/adir");
    const BYTES piped = Fixture::MINIMALUNIT("PIPED");
    TestSupport::RUNRESULT r = RUNTPULENS(dir, std::string(piped.begin(), piped.end()), c.ARGS);
    std::vector<std::string> lines = SPLITLINES(r.ERR);
    std::size_t summaries = static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Summary: ", 0) == 0; }));
    if (c.SUMMARY.empty()) {
      EXPECT_EQ(summaries, 0u) << c.ARGS[0] << "\n" << r.ERR;
    } else {
      EXPECT_EQ(summaries, 1u) << r.ERR;
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), c.SUMMARY) << r.ERR;
    }
  }
}

// ---- archive scale ---------------------------------------------------------------

// The stat-family calls strace counts for one run of the program in DIR, or
// -1 when strace cannot trace here.
long STATCALLS(const std::string& DIR, const std::vector<std::string>& ARGS) {
  // Tries strace on a harmless command first. It may be missing or not allowed to trace, as in
  // some containers, and the caller then skips the test.
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) return -1;
  std::string out = DIR + "/.strace";
  // -f also counts threads and child processes, and -c writes a table of totals per system call in
  // place of a trace. The paths stand in single quotes for the shell, so they must not contain
  // one.
  std::string cmd = "cd '" + DIR + "' && strace -f -c -o '" + out + "' '" + std::string(TPULENS_BINARY) + "'";
  for (const std::string& a : ARGS) cmd += " '" + a + "'";
  cmd += " >/dev/null 2>&1";
  (void)std::system(cmd.c_str());
  long calls = 0;
  for (const std::string& line : SPLITLINES(FILETEXT(out))) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t end = line.find(' ', at);
      if (end == std::string::npos) end = line.size();
      // The table is padded with runs of blanks; the empty pieces between them are dropped.
      if (end > at) words.push_back(line.substr(at, end - at));
      at = end + 1;
    }
    // A row holds the time share, seconds, microseconds per call, calls, errors if there were any,
    // and the name. It therefore has five or six words, the count is the fourth and the name the
    // last. Searching for "stat" in the name takes in variants such as newfstatat and statx;
    // headings and rules do not match.
    if (words.size() < 5 || words.back().find("stat") == std::string::npos) continue;
    calls += std::stol(words[3]);
  }
  fs::remove(out);
  return calls;
}

// Each input is looked up once and each listing's target a few times,
// however many inputs there are: no input is compared with every other.
TEST(BATCHSCALE, StatCallsGrowLinearlyWithTheInputs) {
  std::string dir = TEMPDIR();
  fs::create_directory(dir + "/out");
  std::vector<std::string> args = {"-q", "--force", "-o", "out"};
  constexpr int UNITS = 150;
  for (int i = 0; i < UNITS; ++i) {
    std::string name = "U" + std::to_string(i);
    WRITEFILE(dir + "/" + name + ".TPU", Fixture::MINIMALUNIT(name));
    args.push_back(name + ".TPU");
  }
  // Every file named twice: the second listing is NAME-2.LST.
  std::vector<std::string> twice = args;
  twice.insert(twice.end(), args.begin() + 4, args.end());
  long calls = STATCALLS(dir, twice);
  if (calls < 0) GTEST_SKIP() << "strace cannot trace here";
  long inputs = 2 * UNITS;
  EXPECT_LE(calls, 5 * inputs + 50) << calls << " stat calls for " << inputs << " inputs";
  EXPECT_EQ(FILESIN(dir + "/out").size(), static_cast<std::size_t>(2 * UNITS));
  for (int i = 0; i < UNITS; i += 37) {
    std::string name = "U" + std::to_string(i);
    EXPECT_TRUE(FILETEXT(dir + "/out/" + name + ".LST") == LISTINGOF(Fixture::MINIMALUNIT(name), false)) << name;
    EXPECT_TRUE(FILETEXT(dir + "/out/" + name + "-2.LST") == LISTINGOF(Fixture::MINIMALUNIT(name), false)) << name;
  }
}

// ---- jobs side by side ----------------------------------------------------------

// Standard error with the section times and the output directory's name
// taken out, so that two runs can be compared line by line.
std::string COMPARABLE(const std::string& ERR, const std::string& OUTDIR) {
  std::string t;
  for (const std::string& line : SPLITLINES(ERR)) {
    std::string l = line;
    std::size_t at = l.find(", Finished in ");
    if (at != std::string::npos) l = l.substr(0, at) + ", Finished";
    // Each replacement also removes the slash that callers pass as part of OUTDIR: "out4/SAME.LST"
    // becomes "OUTSAME.LST". The search resumes on the new text, which ends because "OUT" in
    // capitals does not contain the name sought. OUTDIR must not be empty, since an empty string
    // is found at every position.
    for (std::size_t d = l.find(OUTDIR); d != std::string::npos; d = l.find(OUTDIR, d)) l.replace(d, OUTDIR.size(), "OUT");
    t += l + "\n";
  }
  return t;
}

// The files a run left in DIR, by name.
std::map<std::string, std::string> FILESWITHTEXT(const std::string& DIR) {
  // The map is sorted by name, so two directories compare equal whatever order their files were
  // written in.
  std::map<std::string, std::string> files;
  for (const std::string& f : FILESIN(DIR)) files[f] = FILETEXT(DIR + "/" + f);
  return files;
}

// RESULT keeps the run as it was, with the real directory name in its messages; ERR is the cleaned
// form meant for comparing two runs.
struct JOBSRUN {
  TestSupport::RUNRESULT RESULT;
  std::string ERR;                               // COMPARABLE
  std::map<std::string, std::string> LISTINGS;  // the output directory
};

// Runs tpulens with -j JOBS into a fresh output directory that holds the
// files EXISTING first; "OUT/" in an argument names that directory. SETUP
// runs in the child before the program starts.
JOBSRUN RUNWITHJOBS(const std::string& DIR, const std::string& JOBS, const std::vector<std::string>& ARGS,
                    const std::string& STDIN = std::string(),
                    const std::map<std::string, BYTES>& EXISTING = {},
                    const std::function<void()>& SETUP = [] {}) {
  // The directory is named after the number of jobs, out1 or out4, so both runs of a comparison
  // share the inputs in DIR while their listings stay apart. Removing it first makes a repeated
  // run with the same number start clean.
  std::string out = "out" + JOBS;
  fs::remove_all(DIR + "/" + out);
  fs::create_directory(DIR + "/" + out);
  for (const auto& [name, bytes] : EXISTING) WRITEFILE(DIR + "/" + out + "/" + name, bytes);
  std::vector<std::string> args = {"-j", JOBS, "-o", out};
  for (std::string a : ARGS) {
    // Keeps the slash and swaps the first three letters: with 4 jobs "OUT/DEMO.LST" becomes
    // "out4/DEMO.LST". This lets one argument list name a file in the directory of either run.
    if (a.rfind("OUT/", 0) == 0) a = out + a.substr(3);
    args.push_back(a);
  }
  JOBSRUN r;
  r.RESULT = TestSupport::RUNTPULENSWITH(DIR, STDIN, args, {}, SETUP);
  r.ERR = COMPARABLE(r.RESULT.ERR, out + "/");
  r.LISTINGS = FILESWITHTEXT(DIR + "/" + out);
  return r;
}

// Treats the run with one job as the reference and requires the same status, messages, standard
// output and files from the other.
void EXPECTSAMERUNS(const JOBSRUN& ONE, const JOBSRUN& MANY, const std::string& WHAT) {
  EXPECT_EQ(MANY.RESULT.EXITCODE, ONE.RESULT.EXITCODE) << WHAT;
  EXPECT_EQ(MANY.ERR, ONE.ERR) << WHAT;
  EXPECT_EQ(MANY.RESULT.OUT, ONE.RESULT.OUT) << WHAT;
  std::vector<std::string> names1, names4;
  for (const auto& f : ONE.LISTINGS) names1.push_back(f.first);
  for (const auto& f : MANY.LISTINGS) names4.push_back(f.first);
  // Ends the function when the names differ, as at(name) below would throw for a listing that is
  // missing.
  ASSERT_EQ(names4, names1) << WHAT;
  for (const auto& [name, text] : ONE.LISTINGS) EXPECT_TRUE(MANY.LISTINGS.at(name) == text) << WHAT << ": " << name;
}

// Whichever job ends first, the lines come in input order, a name used twice
// is refused for the later input, and --force lets the later input win.
TEST(BATCHJOBS, OutcomesDoNotDependOnWhichJobEndsFirst) {
  std::string dir = TEMPDIR();
  // The first SAME takes far longer to document than the second.
  WRITEFILE(dir + "/slow.tpu", BIGUNIT("SAME"));
  WRITEFILE(dir + "/fast.tpu", Fixture::MINIMALUNIT("same"));
  WRITEFILE(dir + "/stops.tpu", STOPPINGUNIT());
  BYTES noname(16, 0);
  std::copy_n("TPU6", 4, noname.begin());
  PATCHWORD(noname, 8, 0xFFF0);
  WRITEFILE(dir + "/noname.tpu", noname);
  BYTES damaged = CONCAT({Fixture::MINIMALUNIT("ALPHA"), Fixture::MINIMALUNIT("BETA"), Fixture::MINIMALUNIT("GAMMA")});
  damaged[Fixture::MINIMALUNIT("ALPHA").size() + 3] = '9';
  WRITEFILE(dir + "/damaged.tpl", damaged);
  WRITEFILE(dir + "/demo.tpu", Fixture::DEMOUNIT());
  const BYTES piped = Fixture::MINIMALUNIT("PIPED");
  const std::string stdin_(piped.begin(), piped.end());
  // A library's listing names are known only when it is done: a slow
  // member named SAME before a fast unit of that name.
  WRITEFILE(dir + "/slow.tpl", CONCAT({BIGUNIT("SAME"), Fixture::MINIMALUNIT("OTHER")}));
  struct CASE {
    const char* WHAT;
    std::vector<std::string> ARGS;
    std::string SAMEFROM;  // the file whose listing SAME.LST must be; "" when not checked
  };
  const CASE cases[] = {
      {"a name used twice", {"-d", "slow.tpu", "fast.tpu", "demo.tpu", "gone.tpu"}, "slow.tpu"},
      {"a library member's name used again", {"-d", "slow.tpl", "demo.tpu", "fast.tpu"}, ""},
      {"a name used twice, forced", {"-d", "--force", "slow.tpu", "fast.tpu", "demo.tpu"}, "slow.tpu"},
      {"every kind of outcome",
       {"slow.tpu", "stops.tpu", "noname.tpu", "damaged.tpl", "fast.tpu", "-", "adir", "demo.tpu", "slow.tpu"},
       "slow.tpu"},
      {"quiet", {"-q", "damaged.tpl", "slow.tpu", "fast.tpu", "stops.tpu"}, "slow.tpu"},
  };
  fs::create_directory(dir + "/adir");
  for (const CASE& c : cases) {
    JOBSRUN one = RUNWITHJOBS(dir, "1", c.ARGS, stdin_);
    JOBSRUN many = RUNWITHJOBS(dir, "4", c.ARGS, stdin_);
    EXPECTSAMERUNS(one, many, c.WHAT);
    bool disasm = c.ARGS[0] == "-d";
    ASSERT_TRUE(many.LISTINGS.count("SAME.LST")) << c.WHAT;
    if (!c.SAMEFROM.empty()) {
      EXPECT_TRUE(many.LISTINGS.at("SAME.LST") == LISTINGOF(READFILE(dir + "/" + c.SAMEFROM), disasm)) << c.WHAT;
    }
  }
  // The earlier input has the name and the later one the number, though
  // the later one was done first.
  JOBSRUN twice = RUNWITHJOBS(dir, "4", {"-q", "-d", "slow.tpu", "fast.tpu"});
  EXPECT_EQ(ERRORLINES(twice.RESULT.ERR),
            std::vector<std::string>{"tpulens: warning: fast.tpu: out4/SAME.LST was already written by this run for "
                                     "slow.tpu; this one is written as out4/SAME-2.LST"});
  EXPECT_EQ(twice.RESULT.EXITCODE, 0);
  EXPECT_TRUE(twice.LISTINGS.at("SAME-2.LST") == LISTINGOF(READFILE(dir + "/fast.tpu"), true));
}

// Listings that were there before the run, a target that is an input, and
// listings that cannot be written whole: with jobs that write their own
// listings the messages, the status and the files left are those of one
// job (no new file is left beside any of them).
TEST(BATCHJOBS, OldListingsInputsAsTargetsAndFailedWritesAsWithOneJob) {
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/slow.tpu", BIGUNIT("SAME"));
  WRITEFILE(dir + "/fast.tpu", Fixture::MINIMALUNIT("same"));
  WRITEFILE(dir + "/demo.tpu", Fixture::DEMOUNIT());
  const std::string earlier = "earlier listing";
  const std::map<std::string, BYTES> old = {{"SAME.LST", BYTES(earlier.begin(), earlier.end())},
                                            {"DEMO.LST", BYTES(earlier.begin(), earlier.end())}};
  // The interface texts and JSON documents, which the jobs write ahead too.
  const std::map<std::string, BYTES> oldjson = {{"SAME.JSON", BYTES(earlier.begin(), earlier.end())},
                                                {"DEMO.JSON", BYTES(earlier.begin(), earlier.end())}};
  const std::map<std::string, BYTES> oldint = {{"SAME.INT", BYTES(earlier.begin(), earlier.end())}};
  auto limited = [] {
    struct rlimit lim {};
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = 20000;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, SIG_IGN);
  };
  struct CASE {
    const char* WHAT;
    std::vector<std::string> ARGS;
    std::map<std::string, BYTES> EXISTING;
    bool LIMITED;
    int EXITCODE;
  };
  const CASE cases[] = {
      {"old listings", {"-d", "slow.tpu", "fast.tpu", "demo.tpu"}, old, false, Documenter::EXIT_BATCHOUTPUT},
      {"old listings, forced", {"-d", "--force", "slow.tpu", "fast.tpu", "demo.tpu"}, old, false, 0},
      {"an input as a target", {"--force", "fast.tpu", "OUT/DEMO.LST", "demo.tpu"}, {{"DEMO.LST", Fixture::DEMOUNIT()}},
       false, Documenter::EXIT_BATCHOUTPUT},
      {"too large", {"-d", "slow.tpu", "demo.tpu", "fast.tpu"}, {}, true, Documenter::EXIT_BATCHOUTPUT},
      {"too large, forced over old listings", {"-d", "--force", "slow.tpu", "demo.tpu", "fast.tpu"}, old, true,
       Documenter::EXIT_BATCHOUTPUT},
      {"old JSON documents", {"--json", "slow.tpu", "fast.tpu", "demo.tpu"}, oldjson, false, Documenter::EXIT_BATCHOUTPUT},
      {"JSON too large", {"--json", "-d", "slow.tpu", "demo.tpu", "fast.tpu"}, {}, true, Documenter::EXIT_BATCHOUTPUT},
      {"JSON too large, forced over old documents", {"--json", "-d", "--force", "slow.tpu", "demo.tpu", "fast.tpu"},
       oldjson, true, Documenter::EXIT_BATCHOUTPUT},
      {"interfaces, forced over an old one", {"-i", "--force", "slow.tpu", "demo.tpu"}, oldint, false, 0},
  };
  for (const CASE& c : cases) {
    std::function<void()> setup = [] {};
    if (c.LIMITED) setup = limited;
    JOBSRUN one = RUNWITHJOBS(dir, "1", c.ARGS, std::string(), c.EXISTING, setup);
    JOBSRUN many = RUNWITHJOBS(dir, "4", c.ARGS, std::string(), c.EXISTING, setup);
    EXPECTSAMERUNS(one, many, c.WHAT);
    EXPECT_EQ(one.RESULT.EXITCODE, c.EXITCODE) << c.WHAT << "\n" << one.RESULT.ERR;
    for (const auto& [name, text] : many.LISTINGS) EXPECT_NE(name[0], '.') << c.WHAT << ": " << name;
  }
}

// Listings of later inputs may be put in place while the run waits for a
// slow one; when the run stops at the slow one (here its warning, that it
// is numbered, cannot be written), none of them is left, as with one job.
TEST(BATCHJOBS, ARunStoppedByAnErrorLeavesNoListingOfTheInputsAfterIt) {
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/slow.tpu", BIGUNIT("SLOW"));
  WRITEFILE(dir + "/a.tpu", Fixture::MINIMALUNIT("A"));
  WRITEFILE(dir + "/b.tpu", Fixture::MINIMALUNIT("B"));
  WRITEFILE(dir + "/demo.tpu", Fixture::DEMOUNIT());
  auto fullstderr = [] {
    int fd = ::open("/dev/full", O_WRONLY);
    if (fd >= 0) ::dup2(fd, 2);
  };
  const std::vector<std::string> args = {"slow.tpu", "slow.tpu", "a.tpu", "b.tpu", "demo.tpu"};
  JOBSRUN one = RUNWITHJOBS(dir, "1", args, std::string(), {}, fullstderr);
  JOBSRUN many = RUNWITHJOBS(dir, "4", args, std::string(), {}, fullstderr);
  EXPECTSAMERUNS(one, many, "stopped");
  EXPECT_EQ(many.RESULT.EXITCODE, Platform::EXIT_CONSOLEIO);
  EXPECT_EQ(many.LISTINGS.size(), 1u);
  // Without the error, all five are written.
  JOBSRUN whole = RUNWITHJOBS(dir, "4", args);
  EXPECT_EQ(whole.RESULT.EXITCODE, 0);
  EXPECT_EQ(whole.LISTINGS.size(), 5u);
}

// The real units, libraries and failures with four jobs and with one.
TEST(BATCHJOBS, TheCorpusWithFourJobsMatchesOneJob) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  std::vector<std::string> inputs = TestSupport::CORPUSUNITS();
  for (const char* folder : {"tpu9", "tpuq"}) {
    std::vector<std::string> more = TestSupport::CORPUSUNITSIN(folder, 65535);
    if (more.size() > 30) more.resize(30);
    inputs.insert(inputs.end(), more.begin(), more.end());
  }
  std::vector<std::string> libraries;
  for (const auto& e : fs::directory_iterator(TestSupport::CORPUSDIR() + "/libraries"))
    if (e.path().extension() == ".TPL") libraries.push_back(e.path().string());
  std::sort(libraries.begin(), libraries.end());
  inputs.insert(inputs.end(), libraries.begin(), libraries.end());
  inputs.push_back("no-such-unit.tpu");
  // Every unit named twice: each second listing is refused.
  std::vector<std::string> args = {"-d"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  args.insert(args.end(), inputs.begin(), inputs.end());
  std::string dir = TEMPDIR();
  JOBSRUN one = RUNWITHJOBS(dir, "1", args);
  JOBSRUN many = RUNWITHJOBS(dir, "4", args);
  EXPECTSAMERUNS(one, many, "corpus");
  EXPECT_GE(one.LISTINGS.size(), TestSupport::CORPUSUNITS().size());
  EXPECT_NE(one.ERR.find("Summary: "), std::string::npos);
}

// The annotated listing, the interface and the JSON document with jobs side
// by side: the same files, lines and status as one job, the other units
// read through one resolver the jobs share.
TEST(BATCHJOBS, EveryModeWithFourJobsMatchesOneJob) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  std::vector<std::string> inputs = TestSupport::CORPUSUNITSIN("tpuq", 65535);
  if (inputs.size() > 24) inputs.resize(24);
  std::vector<std::string> top = TestSupport::CORPUSUNITS();
  if (top.size() > 12) top.resize(12);
  inputs.insert(inputs.end(), top.begin(), top.end());
  const std::string units = TestSupport::CORPUSDIR() + "/libraries/TPUQ_keskival_turbo-pascal-experiments_BIN_TURBO.TPL:" +
                            TestSupport::CORPUSDIR() + "/libraries/TPU6_ExploitIngest_AncientStuff-RandomPascal_TURBO.TPL";
  for (const std::vector<std::string>& mode : std::vector<std::vector<std::string>>{
           {"-a"}, {"-i"}, {"--json"}, {"--json", "-d"}}) {
    std::vector<std::string> args = mode;
    args.push_back("--units=" + units);
    args.insert(args.end(), inputs.begin(), inputs.end());
    std::string dir = TEMPDIR();
    JOBSRUN one = RUNWITHJOBS(dir, "1", args);
    JOBSRUN many = RUNWITHJOBS(dir, "4", args);
    EXPECTSAMERUNS(one, many, mode.front().c_str());
    EXPECT_GE(one.LISTINGS.size(), inputs.size() - 2) << mode.front();
  }
}

TEST(BATCHOUTPUT, AUnitFileOfTheLargestSizeIsDocumented) {
  // A unit followed by fill up to 65535 bytes: one unit with trailing bytes.
  BYTES max = CONCAT({Fixture::MINIMALUNIT("MAX"), BYTES(65535 - Fixture::MINIMALUNIT("MAX").size(), 0)});
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/max.tpu", max);
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "", {"-q", "max.tpu"});
  EXPECT_EQ(r.EXITCODE, 0) << r.ERR;
  EXPECT_TRUE(FILETEXT(dir + "/MAX.LST") == LISTINGOF(max, false));
}

}  // namespace
