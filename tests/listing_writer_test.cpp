// The paginated listing file: page accounting, form feeds, the wrap rule,
// control characters inside text, column moves, and the quiet state.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "listing/listing_writer.h"
#include "tests/support/test_support.h"

namespace {

using namespace ListingWriter;

struct WRITERFIXTURE : ::testing::Test {
  std::string OUT;
  void SetUp() override {
    INITLISTINGWRITER();
    OPENTXTSTRING(&OUT, 60, 80);
  }
  void TearDown() override { INITLISTINGWRITER(); }
};

TEST_F(WRITERFIXTURE, SixtiethLineEndsWithFormFeedAndNextTextOpensPageTwo) {
  for (int i = 1; i <= 59; ++i) {
    PUTTXT("x");
    NEWTXTLINE();
  }
  EXPECT_EQ(LINESREMAINING, 1);
  PUTTXT("last");
  NEWTXTLINE();
  EXPECT_EQ(OUT.substr(OUT.size() - 7), "last\r\n\f");
  EXPECT_EQ(LINESREMAINING, 60);
  PUTTXT("first");
  EXPECT_EQ(OUT.substr(OUT.size() - 6), "\ffirst");
  EXPECT_EQ(COLUMNSUSED, 5);
}

TEST_F(WRITERFIXTURE, EmbeddedControlCharactersAreActedOn) {
  PUTTXT("abc\r\ndef");
  EXPECT_EQ(OUT, "abc\r\ndef");
  EXPECT_EQ(COLUMNSUSED, 3);
  EXPECT_EQ(LINESREMAINING, 59);
  // A line feed alone does not return the column; a carriage return does not
  // advance the line.
  PUTTXT("\n");
  EXPECT_EQ(COLUMNSUSED, 3);
  EXPECT_EQ(LINESREMAINING, 58);
  PUTTXT("\r");
  EXPECT_EQ(COLUMNSUSED, 0);
  EXPECT_EQ(LINESREMAINING, 58);
  // A form feed ending the text starts page accounting again.
  PUTTXT("zz\f");
  EXPECT_EQ(OUT.back(), '\f');
  EXPECT_EQ(LINESREMAINING, 60);
}

TEST_F(WRITERFIXTURE, LongTextIsCutIntoMarginWidePieces) {
  PUTTXT(std::string(200, 'a'));
  std::vector<std::string> lines = TestSupport::LINES(OUT);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].size(), 80u);
  EXPECT_EQ(lines[1].size(), 80u);
  EXPECT_EQ(lines[2].size(), 40u);
}

TEST_F(WRITERFIXTURE, TextIsNeverSplitToFitTheLine) {
  SETCOL(50);
  PUTTXT(std::string(40, 'b'));
  EXPECT_EQ(COLUMNSUSED, 89);
  EXPECT_EQ(TestSupport::LINES(OUT).size(), 1u);
  PUTTXT("c");
  std::vector<std::string> lines = TestSupport::LINES(OUT);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(49, ' ') + std::string(40, 'b'));
  EXPECT_EQ(lines[1], "c");
}

TEST_F(WRITERFIXTURE, SetColMovesForwardStartsNewLineBackwardAndIgnoresTheMargin) {
  PUTTXT(std::string(39, 'x'));
  SETCOL(36);
  EXPECT_EQ(OUT, std::string(39, 'x') + "\r\n" + std::string(35, ' '));
  EXPECT_EQ(COLUMNSUSED, 35);
  SETCOL(36);  // the current column: nothing
  EXPECT_EQ(COLUMNSUSED, 35);
  std::string before = OUT;
  SETCOL(80);
  SETCOL(200);
  EXPECT_EQ(OUT, before);
}

TEST_F(WRITERFIXTURE, NewPageAtColumnOneWritesOnlyAFormFeed) {
  NEWTXTPAGE();
  EXPECT_EQ(OUT, "\f");
  PUTTXT("x");
  NEWTXTPAGE();
  EXPECT_EQ(OUT, "\fx\r\n\f");
}

TEST_F(WRITERFIXTURE, NewPageAfterTheLastLineOfAPageLeavesAnEmptyPage) {
  for (int i = 1; i <= 59; ++i) NEWTXTLINE();
  PUTTXT("x");
  NEWTXTPAGE();
  EXPECT_EQ(OUT.substr(OUT.size() - 5), "x\r\n\f\f");
}

TEST_F(WRITERFIXTURE, CloseWritesEndOfFileAndLaterCallsWriteNothing) {
  PUTTXT("abc");
  NEWTXTPAGE();
  CLOSETXT();
  EXPECT_EQ(OUT, "abc\r\n\f\x1a");
  EXPECT_EQ(FILESTATUS, FILEQUIET);
  PUTTXT("more");
  NEWTXTLINE();
  NEWTXTPAGE();
  SETCOL(20);
  CLOSETXT();
  EXPECT_EQ(OUT, "abc\r\n\f\x1a");
  EXPECT_EQ(LINESREMAINING, 0);
  EXPECT_EQ(COLUMNSUSED, 0);
}

TEST(LISTINGWRITER, LimitsOutsideOneTo255TurnPagingAndWrappingOff) {
  for (int16_t limit : {int16_t(0), int16_t(256)}) {
    std::string out;
    INITLISTINGWRITER();
    OPENTXTSTRING(&out, limit, limit);
    for (int i = 0; i < 70; ++i) NEWTXTLINE();
    PUTTXT(std::string(300, 'a'));
    EXPECT_EQ(out.find('\f'), std::string::npos) << limit;
    EXPECT_EQ(TestSupport::LINES(out).back().size(), 300u) << limit;
    INITLISTINGWRITER();
  }
}

TEST(LISTINGWRITER, FailedCreateIsQuietAndWritesNothing) {
  INITLISTINGWRITER();
  OPENTXT("/nonexistent-directory/x.LST", 60, 80);
  EXPECT_EQ(FILESTATUS, FILEFAILURE);
  PUTTXT("abc");
  NEWTXTLINE();
  EXPECT_EQ(LINESREMAINING, 0);
  EXPECT_EQ(COLUMNSUSED, 0);
  CLOSETXT();
  EXPECT_EQ(FILESTATUS, FILEFAILURE);
  INITLISTINGWRITER();
}

TEST(LISTINGWRITER, WriteFailureOnAFullDeviceGoesQuiet) {
  INITLISTINGWRITER();
  OPENTXT("/dev/full", 60, 80);
  ASSERT_EQ(FILESTATUS, FILEACTIVE);
  for (int i = 0; i < 5000 && FILESTATUS == FILEACTIVE; ++i) {
    PUTTXT(std::string(70, 'x'));
    NEWTXTLINE();
  }
  EXPECT_EQ(FILESTATUS, FILEQUIET);
  EXPECT_EQ(LINESREMAINING, 0);
  PUTTXT("after");  // accepted, dropped
  CLOSETXT();
  EXPECT_EQ(FILESTATUS, FILEQUIET);
  INITLISTINGWRITER();
}

TEST(LISTINGWRITER, OpeningAgainClosesTheOpenFile) {
  std::string dir = TestSupport::TEMPDIR();
  INITLISTINGWRITER();
  OPENTXT(dir + "/A.LST", 60, 80);
  PUTTXT("first");
  OPENTXT(dir + "/B.LST", 60, 80);
  PUTTXT("second");
  CLOSETXT();
  std::vector<uint8_t> a = TestSupport::READFILE(dir + "/A.LST");
  std::vector<uint8_t> b = TestSupport::READFILE(dir + "/B.LST");
  EXPECT_EQ(std::string(a.begin(), a.end()), "first\x1a");
  EXPECT_EQ(std::string(b.begin(), b.end()), "second\x1a");
  INITLISTINGWRITER();
}

}  // namespace
