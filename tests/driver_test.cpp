// The program as users run it: the dialogue with piped answers, the search
// for the unit file, the console echo, the listing it leaves, and its exit
// codes.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/batch.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"

namespace {

using TestSupport::READFILE;
using TestSupport::RUNTPULENS;
using TestSupport::TEMPDIR;
using TestSupport::WRITEFILE;

bool EXISTS(const std::string& P) { return std::filesystem::exists(P); }

// The bytes are copied one for one, so NUL bytes, CR LF pairs and a closing 1Ah stay in the
// string. A listing can then be compared whole, or from its end, as ordinary text.
std::string TEXT(const std::vector<uint8_t>& B) { return std::string(B.begin(), B.end()); }

TEST(DIALOGUE, DocumentsALowerCaseFileAndEchoesSignatureAndName) {
  std::string dir = TEMPDIR();
  // The name inside the unit differs from the file's name, so each later check shows which of the
  // two was used: the echo and the banner take REALNAME, the listing's file name takes UNITNAME.
  std::vector<uint8_t> img = Fixture::MINIMALUNIT("REALNAME");
  WRITEFILE(dir + "/unitname.tpu", img);
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "unitname\nn\n");
  EXPECT_EQ(r.EXITCODE, 0) << r.ERR;
  EXPECT_NE(r.OUT.find("Enter Name of Unit to Document: "), std::string::npos);
  EXPECT_NE(r.OUT.find("Do You Want Dis-Assembly of Code? [Y|N] "), std::string::npos);
  EXPECT_NE(r.OUT.find("Unit Header=\"TPU6\"\n"), std::string::npos);
  EXPECT_NE(r.OUT.find("Unit Name=\"REALNAME\"\n"), std::string::npos);
  EXPECT_NE(r.OUT.find("Formatting Unit Header, Finished in "), std::string::npos);
  // No escape sequences when the console is not a terminal.
  EXPECT_EQ(r.OUT.find('\x1b'), std::string::npos);
  // The listing is named after the typed name; its banner after the unit's own.
  ASSERT_TRUE(EXISTS(dir + "/UNITNAME.LST"));
  std::string listing = TEXT(READFILE(dir + "/UNITNAME.LST"));
  std::string expected;
  // The expected listing is made from the same image by TestSupport::DOCUMENT, with false standing
  // for the answer n. The program's file must equal it byte for byte, so the dialogue may add
  // nothing to a listing.
  ASSERT_EQ(TestSupport::DOCUMENT(img, false, expected), 0);
  EXPECT_EQ(listing, expected);
  // A backward search that starts at position 0 can match only there, so the result 0 means that
  // the listing begins with this text. The same idiom is used on the batch output below.
  EXPECT_EQ(listing.rfind("==============================================\r\n"
                          "* Unit Header For: \"REALNAME\"\r\n"
                          "==============================================\r\n"
                          "0000  54 50 55 36 ",
                          0),
            0u);
}

TEST(DIALOGUE, TheDisassemblyAnswerIsItsFirstCharacterAndIsAskedAgainUntilValid) {
  std::string dir = TEMPDIR();
  std::vector<uint8_t> img = Fixture::DEMOUNIT();
  WRITEFILE(dir + "/DEMO.TPU", img);
  // After the name come three answers: an empty line, x, and "yes please". The first two are not
  // accepted, so the question appears three times, and only the y of the last one counts.
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "demo\n\nx\nyes please\n");
  EXPECT_EQ(r.EXITCODE, 0) << r.ERR;
  std::size_t asked = 0;
  // Each search starts one past the previous match, so every appearance of the prompt is counted
  // once. Counting the output is the only way to see the repeated question, because the answers
  // are not echoed back by the pipe.
  for (std::size_t p = r.OUT.find("[Y|N]"); p != std::string::npos; p = r.OUT.find("[Y|N]", p + 1)) ++asked;
  EXPECT_EQ(asked, 3u);
  std::string withcode;
  TestSupport::DOCUMENT(img, true, withcode);
  EXPECT_EQ(TEXT(READFILE(dir + "/DEMO.LST")), withcode);
  // This run uses the same directory and so meets the DEMO.LST of the run before. The comparison
  // below needs that listing to be replaced by the one for the answer No.
  r = RUNTPULENS(dir, "demo\r\nNo\r\n");  // CR LF line ends read alike
  EXPECT_EQ(r.EXITCODE, 0);
  std::string dumped;
  TestSupport::DOCUMENT(img, false, dumped);
  EXPECT_EQ(TEXT(READFILE(dir + "/DEMO.LST")), dumped);
}

TEST(DIALOGUE, NamesAreCutToEightCharactersAndUpperCased) {
  std::string dir = TEMPDIR();
  // The file exists only under the first eight letters of the typed name, in upper case. The run
  // can find it only if the name is cut before the search, not just when the listing is named.
  WRITEFILE(dir + "/MYLONGUN.TPU", Fixture::MINIMALUNIT("X"));
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "mylongunitname\nN\n");
  EXPECT_EQ(r.EXITCODE, 0);
  EXPECT_TRUE(EXISTS(dir + "/MYLONGUN.LST"));
}

// A typed extension is taken as typed (the 8 characters are the name's);
// the listing is named after the name alone.
TEST(DIALOGUE, ATypedExtensionIsKeptAndTheListingIsNamedAfterTheName) {
  struct CASE {
    const char* TYPED;
    const char* FILE;     // on disk
    const char* LISTING;  // written, or "" when the unit is not found
    const char* NOTFOUND; // the not-found line's file name
  };
  for (CASE c : {CASE{"strutil.tpu", "STRUTIL.TPU", "STRUTIL.LST", ""}, CASE{"a.tpu", "A.TPU", "A.LST", ""},
                 CASE{"totfast.tpp", "TOTFAST.TPP", "TOTFAST.LST", ""},
                 CASE{"TotFast.Tpp", "totfast.tpp", "TOTFAST.LST", ""},
                 CASE{"winunit.TPW", "WINUNIT.TPW", "WINUNIT.LST", ""},
                 CASE{"mylongunitname.tpu", "MYLONGUN.TPU", "MYLONGUN.LST", ""},
                 CASE{"strutil.", "STRUTIL.TPU", "STRUTIL.LST", ""},
                 CASE{"a.tpp", "A.TPU", "", "A.TPP"}, CASE{"nope.tpu", "A.TPU", "", "NOPE.TPU"},
                 CASE{"a", "A.TPP", "", "A.TPU"}}) {
    std::string dir = TEMPDIR();
    std::vector<uint8_t> img = Fixture::MINIMALUNIT("REALNAME");
    WRITEFILE(dir + "/" + c.FILE, img);
    TestSupport::RUNRESULT r = RUNTPULENS(dir, std::string(c.TYPED) + "\nn\n");
    std::vector<std::string> listings;
    for (const std::string& f : TestSupport::FILESIN(dir))
      if (f.size() > 4 && f.substr(f.size() - 4) == ".LST") listings.push_back(f);
    if (*c.LISTING == 0) {
      EXPECT_EQ(r.EXITCODE, 3) << c.TYPED;
      EXPECT_NE(r.OUT.find(std::string("File \"") + c.NOTFOUND + "\" Not Found!\n"), std::string::npos)
          << c.TYPED << ": " << r.OUT;
      EXPECT_TRUE(listings.empty()) << c.TYPED;
      continue;
    }
    EXPECT_EQ(r.EXITCODE, 0) << c.TYPED << ": " << r.ERR;
    ASSERT_EQ(listings, std::vector<std::string>{c.LISTING}) << c.TYPED;
    std::string expected;
    ASSERT_EQ(TestSupport::DOCUMENT(img, false, expected), 0);
    EXPECT_EQ(TEXT(READFILE(dir + "/" + c.LISTING)), expected) << c.TYPED;
  }
}

TEST(DIALOGUE, NotFoundIsOneLineAndExitThreeWithNoListing) {
  std::string dir = TEMPDIR();
  struct CASE {
    const char* INPUT;
    const char* LINE;
  };
  for (CASE c : {CASE{"nope\nn\n", "File \"NOPE.TPU\" Not Found!\n"}, CASE{"\nn\n", "File \".TPU\" Not Found!\n"},
                 CASE{"x.bak\nn\n", "File \"X.BAK\" Not Found!\n"}}) {
    TestSupport::RUNRESULT r = RUNTPULENS(dir, c.INPUT);
    EXPECT_EQ(r.EXITCODE, 3) << c.INPUT;  // nothing documented
    EXPECT_NE(r.OUT.find(c.LINE), std::string::npos) << r.OUT;
    EXPECT_EQ(r.OUT.find("Unit Header="), std::string::npos);
  }
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".LST") ++files;
  EXPECT_EQ(files, 0u);
}

TEST(DIALOGUE, EndOfInputAtEitherPromptIsARunTimeError) {
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/DEMO.TPU", Fixture::MINIMALUNIT("DEMO"));
  // The three inputs end at different places: before the name, before the second answer, and after
  // an answer that is not valid, when the question is put again. DEMO.TPU exists, so the absent
  // listing is due to the input and not to the search.
  for (const char* input : {"", "demo\n", "demo\nq\n"}) {
    TestSupport::RUNRESULT r = RUNTPULENS(dir, input);
    EXPECT_EQ(r.EXITCODE, 2) << "input: " << input;
    EXPECT_NE(r.ERR.find("end of input"), std::string::npos) << r.ERR;
  }
  EXPECT_FALSE(EXISTS(dir + "/DEMO.LST"));
}

TEST(SEARCH, CurrentDirectoryFirstThenPathExactBeforeAnyCase) {
  std::string dir = TEMPDIR();
  std::string p1 = dir + "/p1";
  std::string p2 = dir + "/p2";
  std::string work = dir + "/work";
  for (const std::string& d : {p1, p2, work}) std::filesystem::create_directory(d);
  WRITEFILE(p1 + "/unit.tpu", Fixture::MINIMALUNIT("INP1LOWER"));
  WRITEFILE(p2 + "/UNIT.TPU", Fixture::MINIMALUNIT("INP2EXACT"));
  std::string path = "PATH=" + p1 + ":" + p2;
  struct STEP {
    const char* INPUT;
    const char* NAME;
  };
  // Without a file in the current directory the first PATH directory wins,
  // with its case-insensitive match.
  TestSupport::RUNRESULT r = RUNTPULENS(work, "unit\nn\n", {}, {path});
  EXPECT_NE(r.OUT.find("Unit Name=\"INP1LOWER\""), std::string::npos) << r.OUT;
  // In one directory the exact name is taken before another case.
  WRITEFILE(p1 + "/UNIT.TPU", Fixture::MINIMALUNIT("INP1EXACT"));
  r = RUNTPULENS(work, "unit\nn\n", {}, {path});
  EXPECT_NE(r.OUT.find("Unit Name=\"INP1EXACT\""), std::string::npos) << r.OUT;
  // The current directory comes before PATH.
  WRITEFILE(work + "/Unit.Tpu", Fixture::MINIMALUNIT("INWORK"));
  r = RUNTPULENS(work, "unit\nn\n", {}, {path});
  EXPECT_NE(r.OUT.find("Unit Name=\"INWORK\""), std::string::npos) << r.OUT;
  // An extension given is searched as given (the listing is named after
  // the name without it); a lone dot means .TPU; a directory typed with the
  // name is not used for the search, and the listing is written in the
  // current directory.
  WRITEFILE(work + "/OTH.BAK", Fixture::MINIMALUNIT("BACKUP"));
  r = RUNTPULENS(work, "oth.bak\nn\n", {}, {path});
  EXPECT_NE(r.OUT.find("Unit Name=\"BACKUP\""), std::string::npos) << r.OUT;
  EXPECT_TRUE(EXISTS(work + "/OTH.LST"));
  r = RUNTPULENS(work, "unit.\nn\n", {}, {path});
  EXPECT_NE(r.OUT.find("Unit Name=\"INWORK\""), std::string::npos) << r.OUT;
  r = RUNTPULENS(work, "../unit\nn\n", {}, {path});
  EXPECT_NE(r.OUT.find("Unit Name=\"INWORK\""), std::string::npos) << r.OUT;
  EXPECT_TRUE(EXISTS(work + "/UNIT.LST"));
  EXPECT_FALSE(EXISTS(dir + "/UNIT.LST"));
}

TEST(SEARCH, SizeLimitsHiddenFilesAndDirectories) {
  std::string dir = TEMPDIR();
  std::vector<uint8_t> unit = Fixture::MINIMALUNIT("BIG");
  std::vector<uint8_t> max = unit;
  // The added zeros follow a complete unit, so only the size differs between the cases: 65535
  // bytes is accepted and one byte more is not.
  max.resize(65535, 0);
  WRITEFILE(dir + "/MAX.TPU", max);
  std::vector<uint8_t> over = unit;
  over.resize(65536, 0);
  WRITEFILE(dir + "/OVER.TPU", over);
  WRITEFILE(dir + "/EMPTY.TPU", std::vector<uint8_t>{});
  std::filesystem::create_directory(dir + "/DIRNAME.TPU");
  std::filesystem::create_directory(dir + "/sub");
  // This file has exactly the name that an empty answer leads to. It lies in a directory of its
  // own, and the run with the empty answer is started there.
  WRITEFILE(dir + "/sub/.TPU", unit);
  struct CASE {
    const char* INPUT;
    bool FOUND;
  };
  for (CASE c : {CASE{"max\nn\n", true}, CASE{"over\nn\n", false}, CASE{"empty\nn\n", false},
                 CASE{"dirname\nn\n", false}}) {
    TestSupport::RUNRESULT r = RUNTPULENS(dir, c.INPUT);
    // The left side is true when the message is absent, so it can be compared directly with FOUND.
    EXPECT_EQ(r.OUT.find("Not Found!") == std::string::npos, c.FOUND) << c.INPUT << r.OUT;
  }
  TestSupport::RUNRESULT r = RUNTPULENS(dir + "/sub", "\nn\n");
  EXPECT_NE(r.OUT.find("File \".TPU\" Not Found!"), std::string::npos) << r.OUT;
  // A read-only file is documented like any other.
  ::chmod((dir + "/MAX.TPU").c_str(), 0444);
  r = RUNTPULENS(dir, "max\nn\n");
  EXPECT_EQ(r.EXITCODE, 0) << r.ERR;
  EXPECT_TRUE(EXISTS(dir + "/MAX.LST"));
}

TEST(SEARCH, AFileFoundButNotDocumentedIsNamedWithItsReasonOnStandardError) {
  std::string dir = TEMPDIR();
  std::vector<uint8_t> over = Fixture::MINIMALUNIT("OVER");
  over.resize(65536, 0);
  WRITEFILE(dir + "/OVER.TPU", over);
  std::vector<uint8_t> over9 = {'T', 'P', 'U', '9'};
  over9.resize(327681, 0);
  WRITEFILE(dir + "/OVER9.TPU", over9);
  WRITEFILE(dir + "/EMPTY.TPU", std::vector<uint8_t>{});
  std::filesystem::create_directory(dir + "/DIRNAME.TPU");
  std::filesystem::create_directory(dir + "/sub");
  WRITEFILE(dir + "/sub/.TPU", Fixture::MINIMALUNIT("HIDDEN"));
  std::filesystem::create_directory(dir + "/p");
  std::filesystem::create_directory(dir + "/p/INPATH.TPU");
  struct CASE {
    const char* INPUT;
    const char* RUNIN;  // below DIR
    const char* NOTFOUND;
    const char* ERR;
  };
  for (CASE c : {
           CASE{"empty\nn\n", "", "File \"EMPTY.TPU\" Not Found!\n", "tpulens: EMPTY.TPU: empty file (0 bytes)\n"},
           CASE{"over\nn\n", "", "File \"OVER.TPU\" Not Found!\n",
                "tpulens: OVER.TPU: 65536 bytes: a Turbo Pascal 5.5 unit (\"TPU6\") holds at most 65535 bytes\n"},
           CASE{"over9\nn\n", "", "File \"OVER9.TPU\" Not Found!\n",
                "tpulens: OVER9.TPU: 327681 bytes: a Turbo Pascal 6.0 unit (\"TPU9\") holds at most 327680 bytes\n"},
           CASE{"dirname\nn\n", "", "File \"DIRNAME.TPU\" Not Found!\n", "tpulens: DIRNAME.TPU: is a directory\n"},
           // Found along PATH: named as it was found.
           CASE{"inpath\nn\n", "/sub", "File \"INPATH.TPU\" Not Found!\n", "tpulens: P/INPATH.TPU: is a directory\n"},
           // Nothing of that name, or only a hidden file: the line alone.
           CASE{"nothing\nn\n", "", "File \"NOTHING.TPU\" Not Found!\n", ""},
           CASE{"\nn\n", "/sub", "File \".TPU\" Not Found!\n", ""},
       }) {
    TestSupport::RUNRESULT r = RUNTPULENS(dir + c.RUNIN, c.INPUT, {}, {"PATH=" + dir + "/p"});
    std::string err = c.ERR;
    std::size_t p = err.find("P/");
    if (p != std::string::npos) err.replace(p, 2, dir + "/p/");
    EXPECT_EQ(r.EXITCODE, 3) << c.INPUT;  // nothing documented
    EXPECT_NE(r.OUT.find(c.NOTFOUND), std::string::npos) << r.OUT;
    EXPECT_EQ(r.ERR, err) << c.INPUT;
  }
  EXPECT_FALSE(EXISTS(dir + "/OVER.LST"));
  EXPECT_FALSE(EXISTS(dir + "/EMPTY.LST"));
}

// The dialogue warns of a file whose signature is that of no Turbo Pascal
// unit and documents it as before; batch mode refuses it.
TEST(SIGNATURES, AnUnknownSignatureIsWarnedOfInTheDialogueAndRefusedInBatchMode) {
  struct CASE {
    std::string SIG;
    bool WARNED;
  };
  for (const CASE& c : {CASE{std::string("MZ\x90\0", 4), true}, CASE{"TPUX", true}, CASE{"tpu6", true},
                        CASE{"TPU6", false}, CASE{"TPU9", false}, CASE{"TPUQ", false}}) {
    std::string dir = TEMPDIR();
    std::vector<uint8_t> img = Fixture::MINIMALUNIT("OTHER");
    std::copy(c.SIG.begin(), c.SIG.end(), img.begin());
    WRITEFILE(dir + "/OTHER.TPU", img);
    std::string shown;
    for (unsigned char u : c.SIG)
      shown += (u >= 0x20 && u < 0x7F) ? std::string(1, static_cast<char>(u)) : "\\x" + TestSupport::HEX4(u).substr(2);
    std::string warning = c.WARNED ? "tpulens: warning: OTHER.TPU: signature \"" + shown +
                                         "\" is not that of a Turbo Pascal unit; it is read as a TPU6 unit (Turbo "
                                         "Pascal 5.5), so the listing may be wrong\n"
                                   : "";
    std::string expected;
    int rc = TestSupport::DOCUMENT(img, false, expected);
    // Standard error goes where standard output goes, so that the order shows.
    auto merged = [] { ::dup2(1, 2); };
    TestSupport::RUNRESULT r = TestSupport::RUNTPULENSWITH(dir, "other\nn\n", {}, {}, merged);
    EXPECT_EQ(r.EXITCODE, rc) << shown;
    std::size_t echo = r.OUT.find("Unit Header=");
    ASSERT_NE(echo, std::string::npos) << r.OUT;
    if (c.WARNED) {
      EXPECT_EQ(r.OUT.find(warning), echo - warning.size()) << r.OUT;
    } else {
      EXPECT_EQ(r.OUT.find("warning"), std::string::npos) << r.OUT;
    }
    EXPECT_EQ(TEXT(READFILE(dir + "/OTHER.LST")), expected) << shown;
    // Batch mode refuses a file that is no unit, and writes nothing for it.
    std::filesystem::remove(dir + "/OTHER.LST");
    r = TestSupport::RUNTPULENSWITH(dir, "", {"--force", "OTHER.TPU"}, {}, merged);
    if (c.WARNED) {
      EXPECT_EQ(r.EXITCODE, Documenter::EXIT_BATCHINPUT) << shown;
      EXPECT_EQ(r.OUT, "tpulens: OTHER.TPU: not a Turbo Pascal unit (its signature is \"" + shown + "\")\n") << shown;
      EXPECT_FALSE(EXISTS(dir + "/OTHER.LST")) << shown;
    } else {
      EXPECT_EQ(r.EXITCODE, rc) << shown;
      // No terminal: no progress line, only the stop, if any.
      EXPECT_EQ(r.OUT, rc == 1 ? "tpulens: OTHER.TPU: Pointer Violation\n" : "") << r.OUT;
      EXPECT_EQ(TEXT(READFILE(dir + "/OTHER.LST")), expected) << shown;
    }
  }
}

TEST(SIGNATURES, HelpNamesTheCompilersOfTheFormats) {
  TestSupport::RUNRESULT r = RUNTPULENS(TEMPDIR(), "", {"--help"});
  EXPECT_EQ(r.EXITCODE, 0);
  EXPECT_NE(r.OUT.find("Turbo Pascal 5.5 (TPU6), 6.0 (TPU9) and 7.0 (TPUQ)"), std::string::npos) << r.OUT;
  // This does not conflict with the line above: there 6.0 follows a comma, so the words "Turbo
  // Pascal 6" never stand together.
  EXPECT_EQ(r.OUT.find("Turbo Pascal 6"), std::string::npos) << r.OUT;
}

TEST(DIALOGUE, ANameWithAControlCharacterIsRefusedAndNothingIsTouched) {
  std::string dir = TEMPDIR();
  std::vector<uint8_t> unit = Fixture::MINIMALUNIT("AB");
  WRITEFILE(dir + "/AB", unit);
  WRITEFILE(dir + "/AB.TPU", unit);
  struct CASE {
    std::string INPUT;
    std::string ERR;
  };
  const std::string end = "; nothing is documented\n";
  for (const CASE& c : {
           CASE{std::string("AB\0\nn\n", 6), "tpulens: the unit name typed, \"AB\\x00\", holds a control character (\\x00 at position 3)" + end},
           CASE{"A\tB\nn\n", "tpulens: the unit name typed, \"A\\x09B\", holds a control character (\\x09 at position 2)" + end},
           CASE{"\x1b[2J\nn\n", "tpulens: the unit name typed, \"\\x1B[2J\", holds a control character (\\x1B at position 1)" + end},
           CASE{"ab\x7f\nn\n", "tpulens: the unit name typed, \"ab\\x7F\", holds a control character (\\x7F at position 3)" + end},
           CASE{"ab\rx\nn\n", "tpulens: the unit name typed, \"ab\\x0Dx\", holds a control character (\\x0D at position 3)" + end},
       }) {
    TestSupport::RUNRESULT r = RUNTPULENS(dir, c.INPUT);
    EXPECT_EQ(r.EXITCODE, 2);
    EXPECT_EQ(r.ERR, c.ERR);
    // Refused before the second question.
    EXPECT_EQ(r.OUT.find("[Y|N]"), std::string::npos) << r.OUT;
  }
  EXPECT_EQ(READFILE(dir + "/AB"), unit);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.path().filename().string()[0] != '.';
  EXPECT_EQ(files, 2u);
  // Bytes of 80h and above are no control characters: the name is searched.
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "\xC4\nn\n");
  EXPECT_EQ(r.EXITCODE, 3);  // searched, not found
  EXPECT_NE(r.OUT.find("File \"\xC4.TPU\" Not Found!"), std::string::npos) << r.OUT;
}

TEST(DIALOGUE, AnswersAreReadUpToABoundedLine) {
  std::string dir = TEMPDIR();
  WRITEFILE(dir + "/MYLONGUN.TPU", Fixture::MINIMALUNIT("X"));
  struct CASE {
    std::string INPUT;
    int EXITCODE;
  };
  // Eight letters and 247 more make 255, the longest line accepted. The CR of a CR LF end is not
  // counted, while one more x gives 256 and exit code 2. The same bound holds for the second
  // answer.
  const std::string longest = "mylongun" + std::string(247, 'x');  // 255 characters
  for (const CASE& c : {CASE{longest + "\nn\n", 0}, CASE{longest + "\r\nn\r\n", 0}, CASE{longest + "x\nn\n", 2},
                        CASE{"mylongun\n" + std::string(255, 'n') + "\n", 0},
                        CASE{"mylongun\n" + std::string(256, 'n') + "\n", 2},
                        // A huge line: refused once the bound is passed, not held.
                        CASE{"mylongun" + std::string(16u << 20, 'x') + "\nn\n", 2}}) {
    TestSupport::RUNRESULT r = RUNTPULENS(dir, c.INPUT);
    // The size labels a failure instead of the input itself, which can be over 16 million
    // characters long.
    EXPECT_EQ(r.EXITCODE, c.EXITCODE) << c.INPUT.size();
    if (c.EXITCODE == 2)
      EXPECT_EQ(r.ERR, "tpulens: run-time error: a line typed at the console is longer than 255 characters\n");
    else
      EXPECT_EQ(r.ERR, "");
  }
}

TEST(STOPS, PointerViolationKeepsTheListingWrittenSoFar) {
  std::string dir = TEMPDIR();
  // The unit's own entry is out of the file: the stop comes at the echo,
  // before any listing exists.
  std::vector<uint8_t> img = Fixture::MINIMALUNIT("DEMO");
  // Bytes 8 and 9 hold the link to the unit's own entry, low byte first. F0 FF gives FFF0h, far
  // past the end of this small image.
  img[8] = 0xF0;
  img[9] = 0xFF;
  WRITEFILE(dir + "/BAD.TPU", img);
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "bad\nn\n");
  EXPECT_EQ(r.EXITCODE, 1);
  EXPECT_NE(r.ERR.find("Pointer Violation"), std::string::npos);
  EXPECT_FALSE(EXISTS(dir + "/BAD.LST"));
  // A file cut inside its header: the header lines that exist are listed,
  // then the stop; the listing is closed.
  std::vector<uint8_t> cut = Fixture::MINIMALUNIT("DEMO");
  // The file now ends at 001Fh, so the header word at 001Eh is the last one complete. The link set
  // next is 19h. An entry keeps its name's length 3 bytes in, at 1Ch, which is still inside the
  // file, so the echo gets an empty name and the run reaches the listing.
  cut.resize(0x20);
  cut[8] = 25;  // the name's length byte is ULCOD's low byte, 0
  cut[9] = 0x00;
  WRITEFILE(dir + "/CUT.TPU", cut);
  r = RUNTPULENS(dir, "cut\nn\n");
  EXPECT_EQ(r.EXITCODE, 1);
  ASSERT_TRUE(EXISTS(dir + "/CUT.LST"));
  std::string listing = TEXT(READFILE(dir + "/CUT.LST"));
  EXPECT_NE(listing.find("001E  00 00 "), std::string::npos);
  // The address of the first missing byte is the listing's last text.
  EXPECT_EQ(listing.substr(listing.size() - 7), "0020  \x1a");
}

TEST(STOPS, ArgumentsAreNotTakenByTheDialogue) {
  std::string dir = TEMPDIR();
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "", {"--bogus-option"});
  EXPECT_NE(r.EXITCODE, 0);
  EXPECT_FALSE(r.ERR.empty());
}

// TP 4.0 and 5.0 units are refused in both modes: one line on standard
// error naming the compiler, exit 3, no listing. Any other signature is
// still documented.
TEST(DIALOGUE, EarlierUnitFormatsAreRefusedInBothModes) {
  struct CASE {
    const char* SIGNATURE;
    const char* COMPILER;
  };
  for (CASE c : {CASE{"TPU0", "Turbo Pascal 4.0"}, CASE{"TPU5", "Turbo Pascal 5.0"}}) {
    std::string dir = TEMPDIR();
    std::vector<uint8_t> img = Fixture::MINIMALUNIT("OLD");
    std::copy(c.SIGNATURE, c.SIGNATURE + 4, img.begin());
    WRITEFILE(dir + "/OLD.TPU", img);
    TestSupport::RUNRESULT d = RUNTPULENS(dir, "old\nn\n");
    TestSupport::RUNRESULT b = RUNTPULENS(dir, "", {"OLD.TPU"});
    // Both runs go through the same checks. The wording is searched for inside the line, while the
    // count of line feeds requires that line to be the only one on standard error.
    for (const TestSupport::RUNRESULT* r : {&d, &b}) {
      EXPECT_EQ(r->EXITCODE, 3) << c.SIGNATURE;
      std::string want = std::string("a ") + c.COMPILER + " unit (signature \"" + c.SIGNATURE + "\")";
      EXPECT_NE(r->ERR.find(want), std::string::npos) << r->ERR;
      EXPECT_EQ(std::count(r->ERR.begin(), r->ERR.end(), '\n'), 1) << r->ERR;
    }
    EXPECT_FALSE(EXISTS(dir + "/OLD.LST")) << c.SIGNATURE;
  }
  std::string dir = TEMPDIR();
  std::vector<uint8_t> img = Fixture::MINIMALUNIT("NEW");
  // An unknown signature is the counterpart to the two refused ones: it ends with exit code 0 and
  // leaves a listing.
  std::copy_n("TPUX", 4, img.begin());
  WRITEFILE(dir + "/NEW.TPU", img);
  EXPECT_EQ(RUNTPULENS(dir, "new\nn\n").EXITCODE, 0);
  EXPECT_TRUE(EXISTS(dir + "/NEW.LST"));
}

}  // namespace
