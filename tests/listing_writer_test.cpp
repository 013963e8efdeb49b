// The paginated listing file: page accounting, form feeds, the wrap rule,
// control characters inside text, column moves, the quiet state, and the
// safe creation and replacement of the listing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "listing/listing_writer.h"
#include "platform/short_copy.h"
#include "tests/support/test_support.h"

namespace {

using namespace ListingWriter;
using TestSupport::FILESIN;
using TestSupport::FILETEXT;

struct WRITERFIXTURE : ::testing::Test {
  std::unique_ptr<TEXTWRITER> WP = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *WP;
  std::string OUT;
  void SetUp() override {
    INITLISTINGWRITER(W);
    OPENTXTSTRING(W, &OUT, 60, 80);
  }
  void TearDown() override { INITLISTINGWRITER(W); }
};

TEST_F(WRITERFIXTURE, SixtiethLineEndsWithFormFeedAndNextTextOpensPageTwo) {
  for (int i = 1; i <= 59; ++i) {
    PUTTXT(W, "x");
    NEWTXTLINE(W);
  }
  EXPECT_EQ(W.LINESREMAINING, 1);
  PUTTXT(W, "last");
  NEWTXTLINE(W);
  EXPECT_EQ(OUT.substr(OUT.size() - 7), "last\r\n\f");
  EXPECT_EQ(W.LINESREMAINING, 60);
  PUTTXT(W, "first");
  EXPECT_EQ(OUT.substr(OUT.size() - 6), "\ffirst");
  EXPECT_EQ(W.COLUMNSUSED, 5);
}

TEST_F(WRITERFIXTURE, EmbeddedControlCharactersAreActedOn) {
  PUTTXT(W, "abc\r\ndef");
  EXPECT_EQ(OUT, "abc\r\ndef");
  EXPECT_EQ(W.COLUMNSUSED, 3);
  EXPECT_EQ(W.LINESREMAINING, 59);
  // A line feed alone does not return the column; a carriage return does not
  // advance the line.
  PUTTXT(W, "\n");
  EXPECT_EQ(W.COLUMNSUSED, 3);
  EXPECT_EQ(W.LINESREMAINING, 58);
  PUTTXT(W, "\r");
  EXPECT_EQ(W.COLUMNSUSED, 0);
  EXPECT_EQ(W.LINESREMAINING, 58);
  // A form feed ending the text starts page accounting again.
  PUTTXT(W, "zz\f");
  EXPECT_EQ(OUT.back(), '\f');
  EXPECT_EQ(W.LINESREMAINING, 60);
}

TEST_F(WRITERFIXTURE, LongTextIsCutIntoMarginWidePieces) {
  PUTTXT(W, std::string(200, 'a'));
  std::vector<std::string> lines = TestSupport::LINES(OUT);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 80u);
  EXPECT_EQ(lines[1].size(), 80u);
  EXPECT_EQ(lines[2].size(), 40u);
}

TEST_F(WRITERFIXTURE, TextIsNeverSplitToFitTheLine) {
  SETCOL(W, 50);
  PUTTXT(W, std::string(40, 'b'));
  EXPECT_EQ(W.COLUMNSUSED, 89);
  EXPECT_EQ(TestSupport::LINES(OUT).size(), 1u);
  PUTTXT(W, "c");
  std::vector<std::string> lines = TestSupport::LINES(OUT);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(49, ' ') + std::string(40, 'b'));
  EXPECT_EQ(lines[1], "c");
}

// A text of words is cut at the margin as PUTTXT cuts it, except that a
// cut inside a word moves back to the blank before it.
TEST(LISTINGWRITER, WordsAreNeverCutAtTheMargin) {
  const std::string before = "; OTURTLE CSeg 0030+0008 before ";  // 32 characters
  const std::string name = "OTURTLE.TURTLEOBJ.POINT";
  struct CASE {
    int16_t COLUMN;  // where the text starts
    std::string TEXT;
    std::vector<std::string> LINES;  // empty: as PUTTXT writes it
  };
  const std::string pad54(54, ' ');
  const std::string fill40(40, 'x');
  for (const CASE& c : std::vector<CASE>{
           // Short, or cut between words, or one word longer than a line:
           // as PUTTXT.
           {55, before + name, {}},
           {55, std::string(80, 'y') + " " + name, {}},
           {1, std::string(200, 'z'), {}},
           {55, fill40 + "\r" + before + name + fill40, {}},
           // Cut inside the name: the line ends before it.
           {55, fill40 + before + name, {pad54 + fill40 + before.substr(0, before.size() - 1), name}},
           {1, fill40 + before + name + " " + std::string(70, 'q') + " " + name,
            {fill40 + before.substr(0, before.size() - 1), name, std::string(70, 'q'), name}},
           // A list is broken after its last item that fits whole.
           {55, "; Views PROC 0030+0000, Views PROC 0038+0000, Views PROC 0050+0000, Menus PROC 0070+0000",
            {pad54 + "; Views PROC 0030+0000, Views PROC 0038+0000, Views PROC 0050+0000,", "Menus PROC 0070+0000"}},
       }) {
    std::string words, plain;
    for (std::string* out : {&words, &plain}) {
      auto w = std::make_unique<TEXTWRITER>();
      INITLISTINGWRITER(*w);
      OPENTXTSTRING(*w, out, 60, 80, true);
      SETCOL(*w, c.COLUMN);
      if (out == &words) PUTWORDS(*w, c.TEXT);
      else PUTTXT(*w, c.TEXT);
      PUTTXT(*w, "next");
      CLOSETXT(*w);
    }
    if (c.LINES.empty()) {
      EXPECT_EQ(words, plain) << c.TEXT;
      continue;
    }
    std::vector<std::string> want = c.LINES;
    want.back() += "next\x1a";
    EXPECT_EQ(TestSupport::LINES(words), want) << c.TEXT;
  }
}

// With LF line ends the same calls give the same lines, without the CR
// of each line end, the form feeds of the page breaks and the end byte.
TEST(LISTINGWRITER, LFLinesAreTheListingWithoutCarriageReturnsFormFeedsAndEndByte) {
  auto script = [](TEXTWRITER& W) {
    for (int i = 1; i <= 130; ++i) {
      PUTTXT(W, "line " + std::to_string(i));
      SETCOL(W, 36);
      PUTTXT(W, "caption");
      NEWTXTLINE(W);
    }
    PUTTXT(W, std::string(200, 'w'));
    SETCOL(W, 10);
    PUTTXT(W, "after a move back");
    NEWTXTPAGE(W);
    PUTTXT(W, "new page");
    NEWTXTPAGE(W);
    NEWTXTPAGE(W);
    PUTWORDS(W, std::string(60, 'v') + " " + std::string(30, 'u'));
    ENDLINE(W);
    CLOSETXT(W);
  };
  for (bool gathered : {false, true}) {
    std::string crlf, lf;
    for (bool unix : {false, true}) {
      auto w = std::make_unique<TEXTWRITER>();
      INITLISTINGWRITER(*w);
      USELFLINES(*w, unix);
      OPENTXTSTRING(*w, unix ? &lf : &crlf, 60, 80, gathered);
      script(*w);
    }
    ASSERT_EQ(crlf.back(), '\x1a');
    EXPECT_GE(std::count(crlf.begin(), crlf.end(), '\f'), 4);
    std::string stripped;
    for (char ch : crlf.substr(0, crlf.size() - 1))
      if (ch != '\r' && ch != '\f') stripped.push_back(ch);
    EXPECT_EQ(lf, stripped) << gathered;
    EXPECT_EQ(lf.find_first_of(std::string("\r\f\x1a")), std::string::npos);
  }
}

TEST_F(WRITERFIXTURE, SetColMovesForwardStartsNewLineBackwardAndIgnoresTheMargin) {
  PUTTXT(W, std::string(39, 'x'));
  SETCOL(W, 36);
  EXPECT_EQ(OUT, std::string(39, 'x') + "\r\n" + std::string(35, ' '));
  EXPECT_EQ(W.COLUMNSUSED, 35);
  SETCOL(W, 36);  // the current column: nothing
  EXPECT_EQ(W.COLUMNSUSED, 35);
  std::string before = OUT;
  SETCOL(W, 80);
  SETCOL(W, 200);
  EXPECT_EQ(OUT, before);
}

TEST_F(WRITERFIXTURE, NewPageAtColumnOneWritesOnlyAFormFeed) {
  NEWTXTPAGE(W);
  EXPECT_EQ(OUT, "\f");
  PUTTXT(W, "x");
  NEWTXTPAGE(W);
  EXPECT_EQ(OUT, "\fx\r\n\f");
}

TEST_F(WRITERFIXTURE, NewPageAfterTheLastLineOfAPageLeavesAnEmptyPage) {
  for (int i = 1; i <= 59; ++i) NEWTXTLINE(W);
  PUTTXT(W, "x");
  NEWTXTPAGE(W);
  EXPECT_EQ(OUT.substr(OUT.size() - 5), "x\r\n\f\f");
}

TEST_F(WRITERFIXTURE, CloseWritesEndOfFileAndLaterCallsWriteNothing) {
  PUTTXT(W, "abc");
  NEWTXTPAGE(W);
  CLOSETXT(W);
  EXPECT_EQ(OUT, "abc\r\n\f\x1a");
  EXPECT_EQ(W.FILESTATUS, FILEQUIET);
  PUTTXT(W, "more");
  NEWTXTLINE(W);
  NEWTXTPAGE(W);
  SETCOL(W, 20);
  CLOSETXT(W);
  EXPECT_EQ(OUT, "abc\r\n\f\x1a");
  EXPECT_EQ(W.LINESREMAINING, 0);
  EXPECT_EQ(W.COLUMNSUSED, 0);
}

TEST(LISTINGWRITER, LimitsOutsideOneTo255TurnPagingAndWrappingOff) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  for (int16_t limit : {int16_t(0), int16_t(256)}) {
    std::string out;
    INITLISTINGWRITER(W);
    OPENTXTSTRING(W, &out, limit, limit);
    for (int i = 0; i < 70; ++i) NEWTXTLINE(W);
    PUTTXT(W, std::string(300, 'a'));
    EXPECT_EQ(out.find('\f'), std::string::npos) << limit;
    EXPECT_EQ(TestSupport::LINES(out).back().size(), 300u) << limit;
    INITLISTINGWRITER(W);
  }
}

TEST(LISTINGWRITER, AMoveFarAcrossAnUnwrappedLineWritesOnlyBlanks) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  std::string out;
  INITLISTINGWRITER(W);
  OPENTXTSTRING(W, &out, 0, 0);
  PUTTXT(W, "a");
  SETCOL(W, 300);
  PUTTXT(W, "b");
  SETCOL(W, 1000);
  PUTTXT(W, "c");
  EXPECT_EQ(out, "a" + std::string(298, ' ') + "b" + std::string(699, ' ') + "c");
  EXPECT_EQ(W.COLUMNSUSED, 1000);
  INITLISTINGWRITER(W);
}

// One script of writer calls, given to a string read as it is written, to a
// gathered string and to a file: the three texts, and the feedback after
// every call, are the same. The script crosses the 64 KiB buffer with
// short and long pieces, line and page ends, control characters and moves
// back and forth, at four page shapes (one with a margin narrower than the
// longest text that goes straight into the buffer).
TEST(LISTINGWRITER, GatheredStringsAndFilesGetTheTextOfAStringWrittenAtOnce) {
  struct SHAPE {
    int16_t LINES, COLUMNS;
  };
  for (SHAPE shape : {SHAPE{60, 80}, SHAPE{0, 0}, SHAPE{3, 10}, SHAPE{20, 40}}) {
    std::string dir = TestSupport::TEMPDIR();
    std::string immediate, gathered;
    auto writers = std::make_unique<ListingWriter::TEXTWRITER[]>(3);
    ListingWriter::TEXTWRITER &alone = writers[0], &gathering = writers[1], &tofile = writers[2];
    OPENTXTSTRING(alone, &immediate, shape.LINES, shape.COLUMNS);
    OPENTXTSTRING(gathering, &gathered, shape.LINES, shape.COLUMNS, true);
    OPENTXT(tofile, dir + "/U.LST", shape.LINES, shape.COLUMNS);
    uint32_t seed = 12345;
    auto next = [&](uint32_t N) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % N;
    };
    // Now and then a punctuation mark, a control character, or another
    // character below 27 that is text like any other.
    static constexpr char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 :,.-\r\n\f\x1a\x01";
    for (int step = 0; step < 60000; ++step) {
      std::function<void(TEXTWRITER&)> call;
      uint32_t kind = step % 20000 == 19999 ? 0 : next(100);
      if (kind < 50) {
        // Now and then a text larger than the buffer, without control
        // characters (which would cut it into pieces).
        bool large = step % 20000 == 19999;
        std::size_t size = large ? 70000 : next(10) == 0 ? next(200) : next(20);
        std::string text;
        for (std::size_t i = 0; i < size; ++i)
          text.push_back(LETTERS[!large && next(200) == 0 ? 36 + next(10) : next(36)]);
        call = [text](TEXTWRITER& W) { PUTTXT(W, text); };
      } else if (kind < 85) {
        int16_t col = static_cast<int16_t>(next(20) == 0 ? 1 + next(400) : 1 + next(90));
        call = [col](TEXTWRITER& W) { SETCOL(W, col); };
      } else if (kind < 98) {
        call = [](TEXTWRITER& W) { NEWTXTLINE(W); };
      } else {
        call = [](TEXTWRITER& W) { NEWTXTPAGE(W); };
      }
      call(alone);
      call(gathering);
      call(tofile);
      for (const ListingWriter::TEXTWRITER* w : {&gathering, &tofile}) {
        ASSERT_EQ(w->LINESREMAINING, alone.LINESREMAINING) << step;
        ASSERT_EQ(w->COLUMNSREMAINING, alone.COLUMNSREMAINING) << step;
        ASSERT_EQ(w->COLUMNSUSED, alone.COLUMNSUSED) << step;
        ASSERT_EQ(w->FILESTATUS, alone.FILESTATUS) << step;
      }
    }
    CLOSETXT(alone);
    CLOSETXT(gathering);
    CLOSETXT(tofile);
    EXPECT_GT(immediate.size(), 3u * ListingWriter::FLUSHAT) << shape.COLUMNS;
    EXPECT_TRUE(gathered == immediate) << shape.COLUMNS;
    EXPECT_TRUE(FILETEXT(dir + "/U.LST") == immediate) << shape.COLUMNS;
  }
}

// Room taken straight in the buffer gives what the same text in pieces
// gives, and is refused where those pieces would not all go straight there:
// up to the margin, in a string read as it is written, on a quiet writer.
TEST(LISTINGWRITER, RoomInTheBufferIsGivenOnlyWhereTheTextInPiecesWouldGoThere) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  struct CASE {
    int16_t START;   // column the text starts at
    std::size_t N;   // its length
    bool GATHERED;   // the string gets the text in large pieces
    bool GIVEN;      // room is given
  };
  const CASE cases[] = {
      {1, 48, true, true},  {30, 49, true, true}, {30, 50, true, false},
      {79, 1, true, false}, {1, 48, false, false},
  };
  for (const CASE& c : cases) {
    std::string viaroom, viapieces;
    INITLISTINGWRITER(W);
    OPENTXTSTRING(W, &viapieces, 60, 80, c.GATHERED);
    SETCOL(W, c.START);
    for (std::size_t i = 0; i < c.N; i += 3) {
      PUTTXT(W, std::string(std::min<std::size_t>(2, c.N - i), 'A'));
      if (i + 2 < c.N) SETCOL(W, static_cast<int16_t>(W.CURRENTCOLUMN + 1));
    }
    const int32_t used = W.COLUMNSUSED, remaining = W.COLUMNSREMAINING;
    CLOSETXT(W);
    INITLISTINGWRITER(W);
    OPENTXTSTRING(W, &viaroom, 60, 80, c.GATHERED);
    SETCOL(W, c.START);
    char* room = TAKEROOM(W, c.N);
    EXPECT_EQ(room != nullptr, c.GIVEN) << c.START << " " << c.N;
    if (room != nullptr) {
      for (std::size_t i = 0; i < c.N; ++i) room[i] = i % 3 == 2 ? ' ' : 'A';
      USEROOM(W, c.N);
      EXPECT_EQ(W.COLUMNSUSED, used);
      EXPECT_EQ(W.COLUMNSREMAINING, remaining);
      CLOSETXT(W);
      EXPECT_EQ(viaroom, viapieces);
    }
    INITLISTINGWRITER(W);
  }
  EXPECT_EQ(TAKEROOM(W, 1), nullptr);  // quiet
}

// The test for text below 27 reads short text in overlapping loads: every
// length up to three loads, with such a character at each place or none.
TEST(LISTINGWRITER, TextBelow27IsFoundAtEveryPlaceOfEveryLength) {
  for (std::size_t n = 0; n <= 24; ++n) {
    const std::string plain(n, 'A');
    EXPECT_FALSE(ListingWriter::ANYBELOW27IN(plain)) << n;
    for (std::size_t at = 0; at < n; ++at) {
      for (unsigned char c : {0, 26, 27, 127, 128, 0x9A, 0xFF}) {
        std::string t = plain;
        t[at] = static_cast<char>(c);
        EXPECT_EQ(ListingWriter::ANYBELOW27IN(t), c < 27) << n << " " << at << " " << int(c);
      }
    }
  }
}

// Short texts are copied in overlapping moves of fixed sizes: every length
// a listing's text has, at every alignment, copies exactly its bytes and
// writes nothing before or after them.
TEST(SHORTCOPY, WritesExactlyItsBytesAtEveryLengthAndAlignment) {
  std::string from(300, '\0');
  for (std::size_t i = 0; i < from.size(); ++i) from[i] = static_cast<char>('!' + i % 90);
  for (std::size_t n = 0; n <= 255; ++n)
    for (std::size_t at : {0, 1, 7, 13}) {
      std::string to(at + n + 16, '#');
      Platform::COPYSHORT(to.data() + at, from.data() + (n % 5), n);
      EXPECT_EQ(to, std::string(at, '#') + from.substr(n % 5, n) + std::string(16, '#')) << n << " " << at;
    }
}

TEST(LISTINGWRITER, FailedCreateIsQuietAndWritesNothing) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  INITLISTINGWRITER(W);
  OPENTXT(W, "/nonexistent-directory/x.LST", 60, 80);
  EXPECT_EQ(W.FILESTATUS, FILEFAILURE);
  EXPECT_EQ(LISTINGFAULT(W), "cannot create /nonexistent-directory/x.LST: No such file or directory");
  PUTTXT(W, "abc");
  NEWTXTLINE(W);
  EXPECT_EQ(W.LINESREMAINING, 0);
  EXPECT_EQ(W.COLUMNSUSED, 0);
  CLOSETXT(W);
  EXPECT_EQ(W.FILESTATUS, FILEFAILURE);
  INITLISTINGWRITER(W);
  EXPECT_EQ(LISTINGFAULT(W), "");
}

// Writes lines of 70 characters until the writer goes quiet (at most 5000).
void WRITEUNTILQUIET(TEXTWRITER& W) {
  for (int i = 0; i < 5000 && W.FILESTATUS == FILEACTIVE; ++i) {
    PUTTXT(W, std::string(70, 'x'));
    NEWTXTLINE(W);
  }
}

// Files may grow to LIMIT bytes while it lives; a write past that fails
// (EFBIG) instead of raising SIGXFSZ.
struct FILESIZELIMIT {
  struct rlimit OLD {};
  void (*OLDHANDLER)(int);
  explicit FILESIZELIMIT(rlim_t LIMIT) {
    ::getrlimit(RLIMIT_FSIZE, &OLD);
    OLDHANDLER = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = OLD;
    lim.rlim_cur = LIMIT;
    ::setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FILESIZELIMIT() {
    ::setrlimit(RLIMIT_FSIZE, &OLD);
    std::signal(SIGXFSZ, OLDHANDLER);
  }
};

// A write that fails leaves no file cut short under the listing's name and
// an earlier listing as it was, whether the new file had a name or not.
TEST(LISTINGWRITER, AFailedWriteGoesQuietAndLeavesNoFileCutShort) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  struct CASE {
    bool EARLIER;  // a listing of that name exists before
    bool UNNAMED;  // the new file may have no name
    const char* FAULTEND;
  };
  for (CASE c : {CASE{false, true, ": File too large (nothing is left under that name)"},
                 CASE{false, false, ": File too large (nothing is left under that name)"},
                 CASE{true, true, ": File too large (the " /* name */},
                 CASE{true, false, ": File too large (the " /* name */}}) {
    SCOPED_TRACE(std::string(c.EARLIER ? "earlier listing" : "new name") + (c.UNNAMED ? ", unnamed" : ", named"));
    std::string dir = TestSupport::TEMPDIR();
    std::string target = dir + "/U.LST";
    if (c.EARLIER) TestSupport::WRITEFILE(target, std::string("earlier listing"));
    INITLISTINGWRITER(W);
    Platform::SETUNNAMEDOUTPUT(c.UNNAMED);
    {
      FILESIZELIMIT limit(100000);
      OPENTXT(W, target, 60, 80);
      ASSERT_EQ(W.FILESTATUS, FILEACTIVE);
      WRITEUNTILQUIET(W);
    }
    Platform::SETUNNAMEDOUTPUT(true);
    EXPECT_EQ(W.FILESTATUS, FILEQUIET);
    EXPECT_EQ(W.LINESREMAINING, 0);
    PUTTXT(W, "after");  // accepted, dropped
    CLOSETXT(W);
    EXPECT_EQ(W.FILESTATUS, FILEQUIET);
    EXPECT_EQ(LISTINGFAULT(W).rfind("cannot write " + target + c.FAULTEND, 0), 0u) << LISTINGFAULT(W);
    if (c.EARLIER) {
      EXPECT_EQ(FILETEXT(target), "earlier listing");
      EXPECT_EQ(FILESIN(dir), std::vector<std::string>{"U.LST"});
    } else {
      // No new file is left, under the name or beside it.
      EXPECT_EQ(FILESIN(dir), std::vector<std::string>{});
    }
    INITLISTINGWRITER(W);
  }
}

TEST(LISTINGWRITER, AListingIsNeverWrittenThroughALinkIntoAnyOtherFileOrOntoAProtectedOne) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  std::string dir = TestSupport::TEMPDIR();
  std::string outside = dir + "/outside.txt";
  std::string unit = dir + "/UNIT.TPU";
  TestSupport::WRITEFILE(outside, std::string("outside"));
  TestSupport::WRITEFILE(unit, std::string("unit bytes"));
  Platform::OUTPUTRULES rules;
  Platform::FILEID unitid{};
  ASSERT_TRUE(Platform::FILEIDOF(unit, unitid));
  rules.PROTECTED.emplace(unitid, "the unit file UNIT.TPU");
  struct CASE {
    const char* NAME;
    std::function<void(const std::string&)> MAKE;
    const char* FAULT;  // what follows the target's name
  };
  std::vector<CASE> cases = {
      {"LINKOUT.LST", [&](const std::string& t) { std::filesystem::create_symlink(outside, t); },
       " is a symbolic link; nothing is written through it"},
      {"LINKUNIT.LST", [&](const std::string& t) { std::filesystem::create_symlink(unit, t); },
       " is a symbolic link; nothing is written through it"},
      {"DANGLING.LST", [&](const std::string& t) { std::filesystem::create_symlink(dir + "/nothing", t); },
       " is a symbolic link; nothing is written through it"},
      {"HARD.LST", [&](const std::string& t) { std::filesystem::create_hard_link(unit, t); },
       " is the same file as the unit file UNIT.TPU; it is not overwritten"},
      {"DIR.LST", [&](const std::string& t) { std::filesystem::create_directory(t); }, " is a directory"},
      {"FIFO.LST", [&](const std::string& t) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); },
       " is not a regular file"},
  };
  for (const CASE& c : cases) {
    std::string target = dir + "/" + c.NAME;
    c.MAKE(target);
    INITLISTINGWRITER(W);
    OPENTXT(W, target, 60, 80, rules);
    EXPECT_EQ(W.FILESTATUS, FILEFAILURE) << c.NAME;
    EXPECT_EQ(LISTINGFAULT(W), target + c.FAULT);
    PUTTXT(W, "listing text");
    CLOSETXT(W);
    INITLISTINGWRITER(W);
  }
  EXPECT_EQ(FILETEXT(outside), "outside");
  EXPECT_EQ(FILETEXT(unit), "unit bytes");
  EXPECT_FALSE(std::filesystem::exists(dir + "/nothing"));
  EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"DANGLING.LST", "DIR.LST", "FIFO.LST", "HARD.LST", "LINKOUT.LST",
                                                    "LINKUNIT.LST", "UNIT.TPU", "outside.txt"}));
}

TEST(LISTINGWRITER, AnEarlierListingIsReplacedWholeWhenTheNewOneIsClosed) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  std::string dir = TestSupport::TEMPDIR();
  std::string target = dir + "/U.LST";
  std::string other = dir + "/kept-copy";
  TestSupport::WRITEFILE(target, std::string("earlier listing"));
  // A second name of the earlier listing: not written through either.
  std::filesystem::create_hard_link(target, other);
  INITLISTINGWRITER(W);
  OPENTXT(W, target, 60, 80);
  ASSERT_EQ(W.FILESTATUS, FILEACTIVE);
  PUTTXT(W, std::string(70000, 'n'));  // more than the writer holds back
  EXPECT_EQ(FILETEXT(target), "earlier listing");
  CLOSETXT(W);
  EXPECT_EQ(LISTINGFAULT(W), "");
  std::string expected;
  OPENTXTSTRING(W, &expected, 60, 80);
  PUTTXT(W, std::string(70000, 'n'));
  CLOSETXT(W);
  EXPECT_EQ(FILETEXT(target), expected);
  EXPECT_EQ(FILETEXT(other), "earlier listing");
  EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"U.LST", "kept-copy"}));
  // Without leave to replace, the earlier file stays.
  Platform::OUTPUTRULES keep;
  keep.REPLACE = false;
  OPENTXT(W, target, 60, 80, keep);
  EXPECT_EQ(W.FILESTATUS, FILEFAILURE);
  EXPECT_EQ(LISTINGFAULT(W), target + " already exists");
  INITLISTINGWRITER(W);
}

// A listing that replaces another many times over (more often than old
// files are held to be let go later) leaves the last text, no other file
// beside it, and, once the replaced files are let go, no file open.
TEST(LISTINGWRITER, ReplacedListingsAreLetGoWithoutAFileLeftOpen) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  auto openfiles = [] {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.is_symlink() ? 1 : 0;
    return n;
  };
  if (!std::filesystem::exists("/proc/self/fd")) GTEST_SKIP() << "no /proc/self/fd";
  std::string dir = TestSupport::TEMPDIR();
  std::string target = dir + "/R.LST";
  Platform::RELEASEREPLACED();
  const std::size_t before = openfiles();
  for (int i = 0; i < 300; ++i) ASSERT_EQ(SAVELISTING(W, target, "text " + std::to_string(i), Platform::OUTPUTRULES{}), "");
  Platform::RELEASEREPLACED();
  EXPECT_EQ(FILETEXT(target), "text 299");
  EXPECT_EQ(FILESIN(dir), std::vector<std::string>{"R.LST"});
  EXPECT_EQ(openfiles(), before);
  // Letting go again starts over: a later replacement is let go too.
  ASSERT_EQ(SAVELISTING(W, target, "once more", Platform::OUTPUTRULES{}), "");
  Platform::RELEASEREPLACED();
  EXPECT_EQ(FILETEXT(target), "once more");
  EXPECT_EQ(openfiles(), before);
}

TEST(LISTINGWRITER, SavedListingsFollowTheSameRules) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  std::string dir = TestSupport::TEMPDIR();
  std::string target = dir + "/S.LST";
  Platform::OUTPUTRULES keep;
  keep.REPLACE = false;
  EXPECT_EQ(SAVELISTING(W, target, "first", keep), "");
  EXPECT_EQ(SAVELISTING(W, target, "second", keep), target + " already exists");
  EXPECT_EQ(FILETEXT(target), "first");
  EXPECT_EQ(SAVELISTING(W, target, "third", Platform::OUTPUTRULES{}), "");
  EXPECT_EQ(FILETEXT(target), "third");
  std::filesystem::create_symlink(dir + "/elsewhere", dir + "/L.LST");
  EXPECT_EQ(SAVELISTING(W, dir + "/L.LST", "x", Platform::OUTPUTRULES{}),
            dir + "/L.LST is a symbolic link; nothing is written through it");
  EXPECT_FALSE(std::filesystem::exists(dir + "/elsewhere"));
  {
    FILESIZELIMIT limit(10);
    EXPECT_EQ(SAVELISTING(W, target, "fourth, too long", Platform::OUTPUTRULES{}),
              "cannot write " + target + ": File too large (the " + target + " that was there is left as it was)");
  }
  EXPECT_EQ(FILETEXT(target), "third");
  // A new file that cannot be written whole is not left at all.
  {
    FILESIZELIMIT limit(10);
    EXPECT_EQ(SAVELISTING(W, dir + "/N.LST", "fifth, too long", Platform::OUTPUTRULES{}),
              "cannot write " + dir + "/N.LST: File too large (nothing is left under that name)");
  }
  EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"L.LST", "S.LST"}));
}

// A listing written ahead to a new file and put in place later gives the
// same answer, and leaves the same files, as one saved at once: for every
// way a target can be refused, fail or be replaced. Where no new file can
// be made, nothing is written ahead and nothing is left.
TEST(LISTINGWRITER, APreparedListingIsPlacedAsASavedOneWouldBe) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  struct CASE {
    const char* WHAT;
    std::function<void(const std::string& DIR)> SETUP;
    bool REPLACE;
    rlim_t SIZELIMIT;  // 0: none
    const char* NAME = "U.LST";
  };
  const std::string body(5000, 'x');
  const CASE cases[] = {
      {"a new name", [](const std::string&) {}, false, 0},
      {"an old listing, replaced", [](const std::string& D) { TestSupport::WRITEFILE(D + "/U.LST", std::string("old")); },
       true, 0},
      {"an old listing, kept", [](const std::string& D) { TestSupport::WRITEFILE(D + "/U.LST", std::string("old")); },
       false, 0},
      {"a link", [](const std::string& D) { std::filesystem::create_symlink(D + "/elsewhere", D + "/U.LST"); }, true, 0},
      {"a directory", [](const std::string& D) { std::filesystem::create_directory(D + "/U.LST"); }, true, 0},
      {"a protected file", [](const std::string& D) { TestSupport::WRITEFILE(D + "/U.LST", std::string("input")); },
       true, 0},
      {"too large, new", [](const std::string&) {}, true, 1000},
      {"too large over an old listing",
       [](const std::string& D) { TestSupport::WRITEFILE(D + "/U.LST", std::string("old")); }, true, 1000},
      {"no such directory", [](const std::string&) {}, true, 0, "missing/U.LST"},
  };
  // With new files that have no name, and with hidden names from the start.
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    Platform::SETUNNAMEDOUTPUT(unnamed);
    for (const CASE& c : cases) {
      std::string answers[2];
      std::map<std::string, std::string> left[2];
      for (int way = 0; way < 2; ++way) {
        std::string dir = TestSupport::TEMPDIR();
        c.SETUP(dir);
        std::string target = dir + "/" + c.NAME;
        Platform::OUTPUTRULES rules;
        rules.REPLACE = c.REPLACE;
        if (std::string(c.WHAT) == "a protected file")
          rules.PROTECTED.emplace(Platform::DESCRIBEPATH(target).ID, "the input U.LST");
        {
          std::unique_ptr<FILESIZELIMIT> limit;
          if (c.SIZELIMIT != 0) limit = std::make_unique<FILESIZELIMIT>(c.SIZELIMIT);
          if (way == 0) {
            answers[way] = SAVELISTING(W, target, body + "\x1a", rules);
          } else {
            INITLISTINGWRITER(W);
            PREPAREDLISTING p;
            if (!OPENTXTAHEAD(W, target, p, 60, 80)) {
              EXPECT_EQ(std::string(c.NAME), "missing/U.LST") << c.WHAT;
              EXPECT_EQ(W.FILESTATUS, FILEQUIET) << c.WHAT;
              answers[way] = answers[0];
            } else {
              PUTCTL(W, body);
              CLOSETXT(W);
              answers[way] = PLACELISTING(p, rules);
              // Placed or not, nothing is left to remove.
              EXPECT_TRUE(p.FILE.TEMPPATH.empty()) << c.WHAT;
            }
          }
        }
        for (std::size_t d = answers[way].find(dir); d != std::string::npos; d = answers[way].find(dir))
          answers[way].replace(d, dir.size(), "DIR");
        for (const std::string& f : FILESIN(dir))
          left[way][f] = std::filesystem::is_regular_file(dir + "/" + f) ? FILETEXT(dir + "/" + f) : "(not a file)";
        // No new file is left beside the target.
        for (const auto& f : left[way]) EXPECT_NE(f.first[0], '.') << c.WHAT << ": " << f.first;
      }
      EXPECT_EQ(answers[1], answers[0]) << c.WHAT;
      EXPECT_TRUE(left[1] == left[0]) << c.WHAT;
    }
  }
  Platform::SETUNNAMEDOUTPUT(true);
}

// Listings written ahead are removed by a signal too, each of them, whether
// they have hidden names or none.
TEST(LISTINGWRITER, ASignalRemovesEveryListingWrittenAhead) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    std::string dir = TestSupport::TEMPDIR();
    TestSupport::WRITEFILE(dir + "/KEPT.LST", std::string("earlier listing"));
    pid_t pid = ::fork();
    if (pid == 0) {
      Platform::SETUNNAMEDOUTPUT(unnamed);
      PREPAREDLISTING a, b, c;
      bool ok = true;
      for (auto [name, p] : {std::pair{"/A.LST", &a}, std::pair{"/B.LST", &b}, std::pair{"/KEPT.LST", &c}}) {
        ok = ok && OPENTXTAHEAD(W, dir + name, *p, 60, 80);
        PUTTXT(W, name);
        CLOSETXT(W);
      }
      // One is put in place before the signal.
      if (!ok || !PLACELISTING(b, Platform::OUTPUTRULES{}).empty()) ::_exit(3);
      OPENTXT(W, dir + "/OPEN.LST", 60, 80);
      PUTTXT(W, "being written");
      ::raise(SIGTERM);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(FILESIN(dir), (std::vector<std::string>{"B.LST", "KEPT.LST"}));
    EXPECT_EQ(FILETEXT(dir + "/KEPT.LST"), "earlier listing");
  }
}

TEST(LISTINGWRITER, ASignalThatEndsTheProgramRemovesTheNewFile) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
    std::string dir = TestSupport::TEMPDIR();
    std::string target = dir + "/U.LST";
    TestSupport::WRITEFILE(target, std::string("earlier listing"));
    pid_t pid = ::fork();
    if (pid == 0) {
      // Half of them with a hidden name from the start.
      Platform::SETUNNAMEDOUTPUT(sig == SIGTERM || sig == SIGPIPE);
      INITLISTINGWRITER(W);
      OPENTXT(W, target, 60, 80);
      PUTTXT(W, std::string(100000, 'x'));
      ::raise(sig);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig;
    EXPECT_EQ(FILETEXT(target), "earlier listing");
    EXPECT_EQ(FILESIN(dir), std::vector<std::string>{"U.LST"}) << sig;
  }
}

TEST(LISTINGWRITER, OpeningAgainClosesTheOpenFile) {
  auto writer = std::make_unique<TEXTWRITER>();
  TEXTWRITER& W = *writer;
  std::string dir = TestSupport::TEMPDIR();
  INITLISTINGWRITER(W);
  OPENTXT(W, dir + "/A.LST", 60, 80);
  PUTTXT(W, "first");
  OPENTXT(W, dir + "/B.LST", 60, 80);
  PUTTXT(W, "second");
  CLOSETXT(W);
  std::vector<uint8_t> a = TestSupport::READFILE(dir + "/A.LST");
  std::vector<uint8_t> b = TestSupport::READFILE(dir + "/B.LST");
  EXPECT_EQ(std::string(a.begin(), a.end()), "first\x1a");
  EXPECT_EQ(std::string(b.begin(), b.end()), "second\x1a");
  INITLISTINGWRITER(W);
}

}  // namespace
