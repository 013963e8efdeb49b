// Section framing and the line shapes: title blocks, byte lines, offsets,
// alignment, the progress line's timing text, and the unit header section.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>

#include "driver/documenter.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "platform/fatal.h"
#include "views/listing/sections.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"
#include "unitimage/hex.h"

namespace {

using namespace Documenter;
using TestSupport::CAPTURE;
using TestSupport::TEXTLINES;

// LEFT padded with blanks so that CAPTION starts at column COL.
using TestSupport::CAP;

std::vector<uint8_t> COUNTINGIMAGE(std::size_t N) {
  std::vector<uint8_t> img(N);
  for (std::size_t i = 0; i < N; ++i) img[i] = static_cast<uint8_t>(i);
  return img;
}

TEST(TITLEBLOCK, StaysOnThePageWhenExactlyEnoughLinesRemain) {
  for (int startline : {57, 58}) {
    std::string out = CAPTURE(COUNTINGIMAGE(16), [&](Documenter::REPORT& R) {
      for (int i = 1; i < startline; ++i) ListingWriter::NEWTXTLINE(R.W);
      PRINTTITLEBLK(R, "T", 1);
    });
    bool newpage = out.find('\f') != std::string::npos;
    EXPECT_EQ(newpage, startline == 58) << "title block started on line " << startline;
    EXPECT_NE(out.find("-------------\r\n- T\r\n-------------"), std::string::npos);
  }
}

// The same lines whether the listing is written at once or gathered (as a
// listing file is, where whole rows of bytes go into the buffer at once).
TEST(BYTELINES, LayoutsOfTheLineHelpers) {
  std::vector<uint8_t> img = COUNTINGIMAGE(64);
  for (bool gathered : {false, true}) {
    std::string out = CAPTURE(
        img,
        [](Documenter::REPORT& R) {
          R.F.NEXTLL = 0x10;
          PRINTWD(R, "first");
          PRINTWD(R, "second");
          PRINTLL(R, "link");
          PRINTSOLOBYTE(R, "solo");
          PRINTBYTES(R, 20, 8);
          ListingWriter::SETCOL(R.W, R.F.TABSTOP);
          ListingWriter::PUTTXT(R.W, "cap");
          PRINTOFFSET(R, 0x0010);
          PRINTCODEBYTES(R, 3, 16, 0x0010);
        },
        gathered);
    std::vector<std::string> lines = TEXTLINES(out);
    std::vector<std::string> want = {
        CAP("0010  10 11 ", "first"),
        CAP("0012  12 13 ", "second"),
        CAP("0014  14 15 ", "LL(link)"),
        CAP("0016  16 ", "solo"),
        "0017  17 18 19 1A 1B 1C 1D 1E ",
        "001F  1F 20 21 22 23 24 25 26 ",
        CAP("0027  27 28 29 2A ", "cap"),
        "002B  [+001B]: ",
        "002B  [+001B]: 2B 2C 2D ",
    };
    EXPECT_EQ(lines, want) << gathered;
  }
}

// A row that runs past the end of the image shows the bytes up to the end,
// then stops, whether rows go into the buffer whole or not; a row that
// would reach the margin is written byte by byte the same way.
TEST(BYTELINES, ARowPastTheImageEndStopsAfterItsLastByte) {
  std::vector<uint8_t> img = COUNTINGIMAGE(0x20);
  for (bool gathered : {false, true}) {
    bool stopped = false;
    std::string out = CAPTURE(
        img,
        [&](Documenter::REPORT& R) {
          R.F.NEXTLL = 0x1B;
          try {
            PRINTBYTES(R, 8, 8);
          } catch (const Platform::POINTERVIOLATION&) {
            stopped = true;
          }
          ListingWriter::NEWTXTLINE(R.W);
          R.F.NEXTLL = 0;
          ListingWriter::SETCOL(R.W, 70);
          PRINTBYTELIST(R, 6, 1);
          ListingWriter::PUTTXT(R.W, "|");
        },
        gathered);
    EXPECT_TRUE(stopped);
    std::vector<std::string> want = {"001B  1B 1C 1D 1E 1F ", std::string(69, ' ') + "00 01 02 03", "04 05 |"};
    EXPECT_EQ(TEXTLINES(out), want) << gathered;
  }
}

// A line of disassembly in one piece is the line written piece by piece,
// operands past the margin (an annotated line's comment) too, and is
// refused (nothing written) where a piece would reach the next column, the
// operands would be wider than a line (80 columns here), or a text holds a
// character below 27.
TEST(BYTELINES, ACodeLineInOnePieceIsTheLineInPieces) {
  struct CASE {
    std::string CODE, MNEM, OPS;
    bool WHOLE;  // written in one piece
  };
  const std::vector<CASE> cases = {
      {"B8 34 12", "MOV", "AX,1234h", true},
      {"", "", "", true},
      {std::string(23, 'C'), std::string(16, 'M'), std::string(24, 'O'), true},
      {std::string(24, 'C'), "NOP", "", false},
      {"90", std::string(17, 'M'), "", false},
      {"90", "NOP", std::string(25, 'O'), true},
      {"90", "NOP", std::string(80, 'O'), true},
      {"90", "NOP", std::string(81, 'O'), false},
      {"90", "NOP", std::string(200, 'O'), false},
      {"90", "NOP", std::string("A\001") + "B", false},
      {std::string("9\032"), "NOP", "", false},
      {"90", std::string("NO\000", 3), "AX", false},
      {"90", "NOP", std::string(23, 'O') + "\032", false},
  };
  std::vector<uint8_t> img = COUNTINGIMAGE(0x40);
  for (const CASE& c : cases) {
    for (bool gathered : {false, true}) {
      bool whole = false;
      std::string fast = CAPTURE(
          img,
          [&](Documenter::REPORT& R) {
            R.F.NEXTLL = 0x31;
            whole = PRINTCODELINE(R, 0x10, c.CODE, c.MNEM, c.OPS);
          },
          gathered);
      std::string pieces = CAPTURE(
          img,
          [&](Documenter::REPORT& R) {
            R.F.NEXTLL = 0x31;
            PRINTOFFSET(R, 0x10);
            ListingWriter::SETCOL(R.W, 16);
            ListingWriter::PUTTXT(R.W, c.CODE);
            ListingWriter::SETCOL(R.W, 39);
            ListingWriter::PUTTXT(R.W, c.MNEM);
            ListingWriter::SETCOL(R.W, 55);
            ListingWriter::PUTTXT(R.W, c.OPS);
            ListingWriter::NEWTXTLINE(R.W);
          },
          gathered);
      // Only a gathered listing (as a file is) takes the one piece.
      EXPECT_EQ(whole, gathered && c.WHOLE) << c.CODE << "|" << c.MNEM << "|" << c.OPS;
      EXPECT_EQ(fast, whole ? pieces : std::string()) << c.CODE << "|" << c.MNEM << "|" << c.OPS;
    }
  }
}

// BODY's listing, written as CAPTURE writes it; a Pointer Violation stop
// is marked, and a column move and a bar follow.
std::string CAPTUREMARKED(const std::vector<uint8_t>& IMG, const std::function<void(Documenter::REPORT&)>& BODY,
                          bool GATHERED) {
  return CAPTURE(
      IMG,
      [&](Documenter::REPORT& R) {
        try {
          BODY(R);
        } catch (const Platform::POINTERVIOLATION&) {
          ListingWriter::PUTTXT(R.W, "stop");
        }
        ListingWriter::SETCOL(R.W, 60);
        ListingWriter::PUTTXT(R.W, "|");
        ListingWriter::NEWTXTLINE(R.W);
      },
      GATHERED);
}

// Each case written in one piece and piece by piece (RUN(CASE, PIECES,
// GATHERED)) gives the same listing, gathered or not.
template <typename CASE, typename RUN>
void EXPECTONEPIECEASPIECES(const std::vector<CASE>& CASES, RUN R) {
  for (const CASE& c : CASES) {
    for (bool gathered : {false, true}) {
      std::string whole = R(c, false, gathered), pieces = R(c, true, gathered);
      EXPECT_EQ(whole, pieces) << c.WHAT << " " << gathered;
      EXPECT_FALSE(whole.empty()) << c.WHAT;
    }
  }
}

// A field's line (address, bytes, caption at the tab stop) is the same
// whether it goes into the buffer in one piece or piece by piece: a tab
// stop the bytes reach, a caption with a character below 27, a long one,
// one that crosses the margin, bytes past the image end, a line already
// begun.
TEST(BYTELINES, AFieldLineInOnePieceIsTheLineInPieces) {
  struct CASE {
    const char* WHAT;
    int KIND;  // 0 PRINTWD (2 bytes), 1 PRINTLG (4 bytes, a nil link), 2 PRINTSOLOBYTE
    std::string CAPTION;
    int16_t TABSTOP;
    uint32_t AT;
    bool BEGUN;  // text on the line before
  };
  const std::string longcap(70, 'L');
  const std::vector<CASE> cases = {
      {"word", 0, "caption", 36, 0x10, false},
      {"link", 1, "caption", 36, 0x20, false},
      {"byte", 2, "caption", 36, 0x10, false},
      {"empty caption", 0, "", 36, 0x10, false},
      {"tab stop at the bytes' end", 0, "c", 13, 0x10, false},
      {"tab stop inside the bytes", 0, "c", 10, 0x10, false},
      {"byte, tab stop at its end", 2, "c", 9, 0x10, false},
      {"control character", 0, std::string("a\032b"), 36, 0x10, false},
      {"line feed", 0, std::string("a\nb"), 36, 0x10, false},
      {"long caption", 0, longcap, 36, 0x10, false},
      {"caption to the margin", 0, std::string(44, 'M'), 36, 0x10, false},
      {"caption past the margin", 0, std::string(45, 'M'), 36, 0x10, false},
      {"bytes past the image end", 0, "caption", 36, 0x3F, false},
      {"a line begun", 0, "caption", 36, 0x10, true},
  };
  std::vector<uint8_t> img = COUNTINGIMAGE(0x40);
  for (int k = 0x20; k < 0x24; ++k) img[k] = 0;  // a nil link
  EXPECTONEPIECEASPIECES(cases, [&](const CASE& c, bool pieces, bool gathered) {
    return CAPTUREMARKED(
        img,
        [&](Documenter::REPORT& R) {
          R.F.TABSTOP = c.TABSTOP;
          R.F.NEXTLL = c.AT;
          if (c.BEGUN) ListingWriter::PUTTXT(R.W, "before");
          if (!pieces) {
            if (c.KIND == 0) PRINTWD(R, c.CAPTION);
            if (c.KIND == 1) PRINTLG(R, c.CAPTION);
            if (c.KIND == 2) PRINTSOLOBYTE(R, c.CAPTION);
            return;
          }
          PRINTADDRESS(R, R.F.NEXTLL);
          PRINTBYTELIST(R, c.KIND == 0 ? 2 : c.KIND == 1 ? 4 : 1, c.KIND == 2 ? 0 : 1);
          ListingWriter::SETCOL(R.W, R.F.TABSTOP);
          ListingWriter::PUTTXT(R.W, c.CAPTION);
        },
        gathered);
  });
}

// Rows of bytes, with or without the offset from a base, are the same in
// one piece as piece by piece: rows that fit, rows that cross the margin,
// a line begun, and rows that run past the image end.
TEST(BYTELINES, ARowInOnePieceIsTheRowInPieces) {
  struct CASE {
    const char* WHAT;
    bool OFFSETS;
    uint32_t AT, COUNT;
    uint16_t LIMIT;
    bool BEGUN;
  };
  const std::vector<CASE> cases = {
      {"rows", false, 0x10, 20, 8, false},   {"rows with offsets", true, 0x10, 20, 16, false},
      {"to the margin", false, 0x00, 48, 24, false}, {"past the margin", false, 0x00, 50, 25, false},
      {"offsets past the margin", true, 0x00, 40, 22, false}, {"a line begun", true, 0x10, 3, 16, true},
      {"past the image end", false, 0x38, 16, 8, false}, {"offsets past the image end", true, 0x3C, 8, 16, false},
  };
  std::vector<uint8_t> img = COUNTINGIMAGE(0x40);
  EXPECTONEPIECEASPIECES(cases, [&](const CASE& c, bool pieces, bool gathered) {
    return CAPTUREMARKED(
        img,
        [&](Documenter::REPORT& R) {
          R.F.NEXTLL = c.AT;
          if (c.BEGUN) ListingWriter::PUTTXT(R.W, "before");
          if (!pieces) {
            if (c.OFFSETS) {
              PRINTCODEBYTES(R, c.COUNT, c.LIMIT, 0x10);
            } else {
              PRINTBYTES(R, c.COUNT, c.LIMIT);
            }
            return;
          }
          for (uint32_t n = 0; n < c.COUNT; n += c.LIMIT) {
            if (c.OFFSETS) {
              PRINTOFFSET(R, 0x10);
            } else {
              PRINTADDRESS(R, R.F.NEXTLL);
            }
            PRINTBYTELIST(R, static_cast<uint16_t>(std::min<uint32_t>(c.LIMIT, c.COUNT - n)), 1);
          }
        },
        gathered);
  });
}

TEST(BYTELINES, AlignmentPrintsTheFillBytesWithTheirCaption) {
  std::vector<uint8_t> img = COUNTINGIMAGE(0x140);
  std::string out = CAPTURE(img, [](Documenter::REPORT& R) {
    R.F.NEXTLL = 0x131;
    BOUNDARYALIGN(R);
    R.F.NEXTLL = 0x140 - 16;
    BOUNDARYALIGN(R);  // already on a boundary: nothing
  });
  std::vector<std::string> want = {
      "0131  31 32 33 34 35 36 37 38 ",
      CAP("0139  39 3A 3B 3C 3D 3E 3F ", "Align to Paragraph Boundary"),
  };
  EXPECT_EQ(TEXTLINES(out), want);
}

TEST(BYTELINES, GlobalLinksNameTheirUnitWhenItCanBeFound) {
  Fixture::UNITBUILDER b;
  Fixture::START(b);
  Fixture::LL table = Fixture::HASHTABLE(b, 2);
  Fixture::LL other = Fixture::HERE(b) + 0x40;  // forward: the unit DOS below
  Fixture::LL own = Fixture::UNITENTRY(b, 0, "DEMO", other, 0, true);
  Fixture::SETSLOT(b, table, 0, own);
  Fixture::BYTES(b, std::vector<uint8_t>(other - Fixture::HERE(b), 0));
  Fixture::UNITENTRY(b, 0, "DOS", 0, own, false);
  Fixture::LL dosstub = static_cast<Fixture::LL>(other + 4 + 3);
  Fixture::LL links = Fixture::HERE(b);
  Fixture::LINK(b, Fixture::OWN(b, 0x0200));
  Fixture::LINK(b, Fixture::LGV{0x0010, dosstub});
  Fixture::LINK(b, Fixture::LGV{0x0010, 0x0777});  // a unit the list does not know
  Fixture::LINK(b, Fixture::NILLG);
  std::vector<uint8_t> img = Fixture::FINISH(b);
  std::string out = CAPTURE(img, [&](Documenter::REPORT& R) {
    R.F.NEXTLL = links;
    for (int i = 0; i < 4; ++i) PRINTLG(R, "type descriptor");
  });
  std::vector<std::string> lines = TEXTLINES(out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].substr(35), "LG(type descriptor in \"DEMO\" unit)");
  EXPECT_EQ(lines[1].substr(35), "LG(type descriptor in \"DOS\" unit)");
  EXPECT_EQ(lines[2].substr(35), "LG(type descriptor)");
  EXPECT_EQ(lines[3], CAP(UnitImage::HEXW(static_cast<uint16_t>(links + 12)) + "  00 00 00 00 ", "type descriptor"));
}

TEST(BYTELINES, CaptionsKeepAtMost255Characters) {
  // A caption of LONG 'n's: how many of them each helper shows, and whether
  // the text it closes the caption with is still there.
  struct CASE {
    const char* WHAT;
    std::size_t LONG;
    void (*PRINT)(Documenter::REPORT&, std::string_view);
    std::size_t SHOWN;
    const char* CLOSE;
  };
  auto lg = [](Documenter::REPORT& R, std::string_view S) { PRINTLG(R, S); };
  auto title = [](Documenter::REPORT& R, std::string_view S) { PRINTTITLEBLK(R, S, 1); };
  for (const CASE& c : {CASE{"word", 300, PRINTWD, 255, ""}, CASE{"word that fits", 255, PRINTWD, 255, ""},
                        CASE{"link", 300, PRINTLL, 252, ""}, CASE{"link that fits", 251, PRINTLL, 251, ")"},
                        CASE{"link one over", 252, PRINTLL, 252, ""}, CASE{"byte", 256, PRINTSOLOBYTE, 255, ""},
                        CASE{"global link", 300, lg, 252, ""}, CASE{"global link that fits", 251, lg, 251, ")"},
                        CASE{"title", 300, title, 253, "-------------"}}) {
    std::vector<uint8_t> img(64, 0);
    img[0x12] = 1;  // a global link at 0010 (of no unit the image lists)
    std::string out = CAPTURE(img, [&](Documenter::REPORT& R) {
      R.F.NEXTLL = 0x10;
      c.PRINT(R, std::string(c.LONG, 'n'));
    });
    // The writer cuts a long text into pieces on lines of their own.
    std::string text;
    for (const std::string& line : TEXTLINES(out)) text += line;
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), 'n')), c.SHOWN) << c.WHAT;
    std::size_t last = text.rfind('n');
    ASSERT_NE(last, std::string::npos) << c.WHAT;
    EXPECT_EQ(text.substr(last + 1), c.CLOSE) << c.WHAT;
  }
  // A link of no global unit is shown whole, as its caption.
  std::vector<uint8_t> zeros(64, 0);
  std::string out = CAPTURE(zeros, [](Documenter::REPORT& R) {
    R.F.NEXTLL = 0x10;
    PRINTLG(R, std::string(300, 'n'));
  });
  EXPECT_EQ(std::count(out.begin(), out.end(), 'n'), 300);
}

TEST(SHORTTEXTS, PiecesPastThe255thCharacterAreDropped) {
  SHORTTEXT t;
  ADDTEXT(t, std::string(250, 'a'));
  ADDDECIMAL(t, 1234);
  EXPECT_EQ(TEXTOF(t), std::string(250, 'a') + "1234");
  ADDTEXT(t, {"xy", "z"});
  EXPECT_EQ(TEXTOF(t), std::string(250, 'a') + "1234x");
  ADDHEXW(t, 0xABCD);
  ADDTEXT(t, "more");
  EXPECT_EQ(t.LEN, 255);
  // A cut counts from where its piece began.
  SHORTTEXT c;
  ADDTEXT(c, "Hash Table ");
  ADDTEXT(c, std::string(60, 'q'));
  CUTTEXT(c, 11, 44);
  EXPECT_EQ(TEXTOF(c), "Hash Table " + std::string(44, 'q'));
  CUTTEXT(c, 11, 50);  // shorter already: nothing
  EXPECT_EQ(c.LEN, 55);
  for (int64_t n : {int64_t{0}, int64_t{-7}, int64_t{65535}, INT64_MIN, INT64_MAX}) {
    SHORTTEXT d;
    ADDDECIMAL(d, n);
    EXPECT_EQ(TEXTOF(d), std::to_string(n));
  }
  SHORTTEXT a;
  auto writer = std::make_unique<ListingWriter::TEXTWRITER>();
  Documenter::REPORT r{*writer, nullptr, nullptr};
  r.F.WIDEADDRESSES = true;
  ADDADDRESS(r, a, 0x1ABCD);
  r.F.WIDEADDRESSES = false;
  ADDADDRESS(r, a, 0x1ABCD);
  ADDHEXW(a, 0x00F0);
  EXPECT_EQ(TEXTOF(a), "1ABCDABCD00F0");
}

TEST(PROGRESSLINE, ElapsedTimeText) {
  EXPECT_EQ(ELAPSEDTEXT(20507), ", Finished in   205.07 seconds");
  EXPECT_EQ(ELAPSEDTEXT(50), ", Finished in     0.50 seconds");
  EXPECT_EQ(ELAPSEDTEXT(5), ", Finished in     0.05 seconds");
  EXPECT_EQ(ELAPSEDTEXT(12345678), ", Finished in 123456.78 seconds");
}

// The header section of a unit whose interface hash table follows the
// 64-byte header directly.
TEST(HEADERSECTION, FieldByFieldThenTheUnknownTail) {
  std::vector<uint8_t> img = COUNTINGIMAGE(0x80);
  const char sig[4] = {'T', 'P', 'U', '6'};
  for (int i = 0; i < 4; ++i) img[i] = static_cast<uint8_t>(sig[i]);
  img[10] = 0x40;  // UGHSH = 0040
  img[11] = 0x00;
  std::string out = CAPTURE(img, [](Documenter::REPORT& R) { FORMATHEADER(R); });
  std::vector<std::string> want = {
      CAP("0000  54 50 55 36 ", "='TPU6'"),
      "0004  04 05 06 07 ",
      CAP("0008  08 09 ", "LL(Dict Entry-This Unit)"),
      CAP("000A  40 00 ", "LL(Interface Hash Table)"),
      CAP("000C  0C 0D ", "LL(PROC Map)"),
      CAP("000E  0E 0F ", "LL(CSeg Map)"),
      CAP("0010  10 11 ", "LL(DSeg Map-Typed CONSTs)"),
      CAP("0012  12 13 ", "LL(DSeg Map-Global VARs)"),
      CAP("0014  14 15 ", "LL(List of Donor Units)"),
      CAP("0016  16 17 ", "LL(List of Source Files)"),
      CAP("0018  18 19 ", "LL(Debug TRACE Step Controls)"),
      CAP("001A  1A 1B ", "LL(end NON-CODE part of Unit)"),
      CAP("001C  1C 1D ", "Size of Code in CSeg's"),
      CAP("001E  1E 1F ", "Size of CONST Data in DSeg's"),
      CAP("0020  20 21 ", "Size of Relocation List"),
      CAP("0022  22 23 ", "unknown function (VIRTUAL Methods?)"),
      CAP("0024  24 25 ", "Size of Global VARs in DSeg's"),
      CAP("0026  26 27 ", "LL(DEBUG Hash Table)"),
      CAP("0028  28 29 ", "Flags Overlay if non-zero ?"),
      "-------------",
      "- The Purpose of the data below is Unknown",
      "-------------",
      "002A  2A 2B 2C 2D 2E 2F 30 31 ",
      "0032  32 33 34 35 36 37 38 39 ",
      "003A  3A 3B 3C 3D 3E 3F ",
  };
  EXPECT_EQ(TEXTLINES(out), want);
}

TEST(HEADERSECTION, TheUnknownTailDependsOnTheInterfaceTable) {
  struct CASE {
    uint16_t UGHSH;
    uint16_t ENDLL;     // where the section leaves the cursor
    std::size_t LINES;  // listing lines
  };
  for (CASE c : {CASE{0x0020, 42, 19}, CASE{0x002A, 42, 19}, CASE{0x0050, 0x50, 19 + 3 + 5}}) {
    std::vector<uint8_t> img = COUNTINGIMAGE(0x60);
    img[10] = static_cast<uint8_t>(c.UGHSH);
    img[11] = 0;
    LL endll = 0;
    std::string out = CAPTURE(img, [&](Documenter::REPORT& R) {
      FORMATHEADER(R);
      endll = R.F.NEXTLL;
    });
    EXPECT_EQ(endll, c.ENDLL) << c.UGHSH;
    EXPECT_EQ(TEXTLINES(out).size(), c.LINES) << c.UGHSH;
  }
}

TEST(HEADERSECTION, ControlCharactersInTheSignatureAreActedOn) {
  std::vector<uint8_t> img = COUNTINGIMAGE(0x40);
  img[0] = 'A';
  img[1] = '\r';
  img[2] = 'B';
  img[3] = 'C';
  img[10] = 0x20;
  img[11] = 0;
  std::string out = CAPTURE(img, [](Documenter::REPORT& R) { FORMATHEADER(R); });
  // The carriage return takes the writer back to column 1 on the same line.
  EXPECT_EQ(TestSupport::LINES(out)[0], CAP("0000  41 0D 42 43 ", "='A\rBC'"));
}

}  // namespace
