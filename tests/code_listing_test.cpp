// The object code, data area and relocation sections: what each element
// shows in either mode, the source-line markers, and the groups of
// relocation entries.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"
#include "unitimage/hex.h"

namespace {

using namespace Fixture;

using TestSupport::CAP;

std::string H(unsigned V) { return TestSupport::HEX4(V); }

// The lines between the first line equal to FROM and the first line
// starting with UPTO after it.
std::vector<std::string> BETWEEN(const std::string& LISTING, const std::string& FROM, const std::string& UPTO) {
  std::vector<std::string> lines = TestSupport::TEXTLINES(LISTING);
  std::vector<std::string> out;
  auto it = std::find(lines.begin(), lines.end(), FROM);
  if (it == lines.end()) return out;
  ++it;
  if (it != lines.end() && *it == "-------------") ++it;  // the rest of a title block
  for (; it != lines.end() && it->rfind(UPTO, 0) != 0; ++it) out.push_back(*it);
  return out;
}

bool HAS(const std::vector<std::string>& LINES, const std::string& L) {
  return std::find(LINES.begin(), LINES.end(), L) != LINES.end();
}

std::string LISTINGOF(const std::vector<uint8_t>& IMG, bool DISASM) { return TestSupport::DOCUMENTED(IMG, DISASM); }

LL CODESTARTOF(const std::vector<uint8_t>& IMG) { return static_cast<LL>(((IMG[26] | (IMG[27] << 8)) + 15) & 0xFFF0); }

TEST(OBJECTCODE, DemoUnitDisassembledWithMarkersPreambleAndPrivateCode) {
  std::vector<uint8_t> img = DEMOUNIT();
  std::string listing = LISTINGOF(img, true);
  LL code = CODESTARTOF(img);
  std::vector<std::string> reset = BETWEEN(listing, "----  Code Segment at " + H(code) + " Found In \"DEMO.PAS\"", "----");
  std::vector<std::string> want = {
      "",
      "      Code For PROC \"RESET\" starts at " + H(code),
      "",
      "; ------------> Code From Line: 101  (\"BEGIN\" Statement)",
      CAP(CAP(H(code) + "  [+0000]: 55 ", "PUSH", 39), "BP", 55),
      CAP(CAP(H(code + 1) + "  [+0001]: 89 E5 ", "MOV", 39), "BP,SP", 55),
      "; ------------> Code From Line: 102",
      CAP(CAP(H(code + 3) + "  [+0003]: 31 C0 ", "XOR", 39), "AX,AX", 55),
      CAP(CAP(H(code + 5) + "  [+0005]: A3 0000 ", "MOV", 39), "[0000h],AX", 55),
      "; ------------> Code From Line: 103  (\"END\" Statement)",
      CAP(CAP(H(code + 8) + "  [+0008]: 5D ", "POP", 39), "BP", 55),
      CAP(CAP(H(code + 9) + "  [+0009]: CB ", "RETF", 39), "", 55),
      "",
      "",
      "",
  };
  EXPECT_EQ(reset, want);
  std::vector<std::string> lines = TestSupport::TEXTLINES(listing);
  // The string constant before AREA is dumped although code is disassembled.
  EXPECT_TRUE(HAS(lines, "      (Preamble Data Begins at " + H(code + 10) + ")"));
  EXPECT_TRUE(HAS(lines, H(code + 10) + "  [+0000]: 05 41 72 65 61 3A "));
  // The escaped line count gives one marker for its 144 bytes.
  auto m108 = std::find(lines.begin(), lines.end(), "; ------------> Code From Line: 108");
  auto m109 = std::find(lines.begin(), lines.end(), "; ------------> Code From Line: 109  (\"END\" Statement)");
  ASSERT_TRUE(m108 != lines.end() && m109 != lines.end());
  EXPECT_EQ(m109 - m108 - 1, 48);
  // A line without code has no marker; the line after it has its number.
  EXPECT_FALSE(HAS(lines, "; ------------> Code From Line: 132"));
  EXPECT_TRUE(HAS(lines, "; ------------> Code From Line: 133  (\"END\" Statement)"));
  EXPECT_TRUE(HAS(lines, "      Code For Unit Initialization starts at " + H(code + 0x113)));
  // The object file: private code disassembled without caption or markers,
  // then the public procedure.
  std::vector<std::string> fast =
      BETWEEN(listing, "----  Code Segment at " + H(code + 0x11D) + " Found In \"FAST.OBJ\"", "----");
  ASSERT_GE(fast.size(), 12u);
  EXPECT_EQ(fast[1], "      (PRIVATE Code or Data Begins at " + H(code + 0x11D) + ")");
  EXPECT_EQ(fast[3], CAP(CAP(H(code + 0x11D) + "  [+0000]: FC ", "CLD", 39), "", 55));
  EXPECT_EQ(fast[4], CAP(CAP(H(code + 0x11E) + "  [+0001]: F3> AB ", "REP STOSW", 39), "", 55));
  EXPECT_TRUE(HAS(fast, "      Code For PUBLIC \"FASTFILL\" starts at " + H(code + 0x121)));
  // Emulated floating point: the interrupt and the operation after it.
  EXPECT_TRUE(HAS(lines, CAP(CAP(H(code + 0x16) + "  [+000C]: CD 3B ", "INT", 39), "3Bh ; F-P Emulator Linkage", 55)));
  EXPECT_TRUE(HAS(lines, CAP(CAP(H(code + 0x18) + "  [+000E]: 46 08 ", "EMU_FILD", 39),
                             "[WORD PTR BP+08h] ; Emulated Operation", 55)));
}

TEST(OBJECTCODE, DumpModeRestartsRowsAtEveryElementAndHasNoMarkers) {
  std::vector<uint8_t> img = DEMOUNIT();
  std::string listing = LISTINGOF(img, false);
  std::vector<std::string> lines = TestSupport::TEXTLINES(listing);
  LL code = CODESTARTOF(img);
  for (const std::string& l : lines) EXPECT_EQ(l.find("; ------------> Code From Line"), std::string::npos);
  // AREA starts at offset 6 of its segment: its first row starts there.
  EXPECT_TRUE(HAS(lines, "      Code For PROC \"AREA\" starts at " + H(code + 0x10)));
  EXPECT_TRUE(HAS(lines, H(code + 0x10) + "  [+0006]: 55 89 E5 83 EC 08 CD 3B 46 08 CD 3B 46 06 CD 3A "));
  // The private code of the object file is dumped too.
  EXPECT_TRUE(HAS(lines, H(code + 0x11D) + "  [+0000]: FC F3 AB C3 "));
  EXPECT_TRUE(HAS(lines, "----  END OF ALL OBJECT CODE"));
}

// A unit of one segment of three procedures, traced with a record whose
// first byte is an escape.
std::vector<uint8_t> SHAREDSEGMENT(bool WITHTRACE) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 4);
  LL p = PROCENTRY(b, 0, "P", 0x01, 1 * 4, 0, 0, 0, 0, NILLG, {});
  LL q = PROCENTRY(b, 0, "Q", 0x01, 2 * 4, 0, 0, 0, 0, NILLG, {});
  SETSLOT(b, ih, 1, p);
  SETSLOT(b, ih, 2, q);
  ENDDICTIONARY(b);
  // Slot 0 without code sorts last and is never listed.
  PROCMAP(b, {{0xFFFF, 0xFFFF}, {0, 0}, {0, 4}});
  CSEGMAP(b, {{0, 8, 0, static_cast<uint16_t>(WITHTRACE ? 0 : 0xFFFF)}});
  SOURCES(b, {{4, 0, 0, 0, "U.PAS"}});
  if (WITHTRACE) TRACES(b, {{p, 0, 0, 10, 2, {0x80, 4, 4}}});
  CODE(b, {0x90, 0x90, 0x90, 0xC3, 0x90, 0x90, 0x90, 0xC3});
  return FINISH(b);
}

TEST(OBJECTCODE, AWalkOfTheSegmentsRecordPrintsLaterElementsWhichTheStopperThenSkips) {
  std::vector<uint8_t> img = SHAREDSEGMENT(true);
  std::string listing = LISTINGOF(img, true);
  std::vector<std::string> lines = TestSupport::TEXTLINES(listing);
  LL code = CODESTARTOF(img);
  // P's walk covers both lines: all 8 bytes of the segment.
  EXPECT_TRUE(HAS(lines, "; ------------> Code From Line: 10"));  // no BEGIN remark after an escape
  EXPECT_TRUE(HAS(lines, "; ------------> Code From Line: 11  (\"END\" Statement)"));
  EXPECT_TRUE(HAS(lines, "      Code For PROC \"P\" starts at " + H(code)));
  // Q starts at a byte already shown: no caption, no bytes.
  for (const std::string& l : lines) EXPECT_EQ(l.find("Code For PROC \"Q\""), std::string::npos);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("RET ") != std::string::npos; }), 2);
  // Without a trace record both are listed, without markers.
  std::vector<uint8_t> untraced = SHAREDSEGMENT(false);
  std::vector<std::string> pl = TestSupport::TEXTLINES(LISTINGOF(untraced, true));
  EXPECT_TRUE(HAS(pl, "      Code For PROC \"Q\" starts at " + H(CODESTARTOF(untraced) + 4)));
  for (const std::string& l : pl) EXPECT_EQ(l.find("Code From Line"), std::string::npos);
}

TEST(OBJECTCODE, ASegmentWithoutSubprogramsIsShownWholeAsItsPreamble) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 1);
  ENDDICTIONARY(b);
  PROCMAP(b, {{0xFFFF, 0xFFFF}});
  CSEGMAP(b, {{0, 5, 0, 0xFFFF}, {0, 3, 0, 0xFFFF}});
  SOURCES(b, {{4, 0, 0, 0, "U.PAS"}, {5, 0, 0, 0, "X.OBJ"}});
  CODE(b, {1, 2, 3, 4, 5, 0x90, 0x90, 0xCB});
  std::vector<uint8_t> img = FINISH(b);
  for (bool disasm : {false, true}) {
    std::string listing = LISTINGOF(img, disasm);
    std::vector<std::string> lines = TestSupport::TEXTLINES(listing);
    LL code = CODESTARTOF(img);
    EXPECT_TRUE(HAS(lines, "      (Preamble Data Begins at " + H(code) + ")"));
    EXPECT_TRUE(HAS(lines, H(code) + "  [+0000]: 01 02 03 04 05 "));
    EXPECT_TRUE(HAS(lines, "      (PRIVATE Code or Data Begins at " + H(code + 5) + ")"));
  }
}

TEST(OBJECTCODE, NoCodeSegmentsNoSection) {
  std::string listing = LISTINGOF(MINIMALUNIT("U"), true);
  EXPECT_EQ(listing.find("Object Code Begins Here"), std::string::npos);
  EXPECT_EQ(listing.find("END OF ALL OBJECT CODE"), std::string::npos);
}

TEST(DATAAREAS, BlocksCaptionsRowsAndAlignment) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 2);
  LL t = TYPEENTRY(b, 0, "KNOB", NILLG);
  LL desc = OBJECTDESC(b, 4, 0, 0, NILLG, 8, 16, 2, t);
  LINKTO(b, static_cast<LL>(t + 8), desc);
  SETSLOT(b, ih, 1, t);
  ENDDICTIONARY(b);
  CONSTMAP(b, {{0, 17, 0, 0}, {0, 3, 0, 0}, {0, 8, 0, desc}});
  std::vector<uint8_t> data(28);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
  CONSTDATA(b, data);
  std::vector<uint8_t> img = FINISH(b);
  std::vector<std::string> d = BETWEEN(LISTINGOF(img, false), "- CONST Data Segments Follow", "-------------");
  LL start = static_cast<LL>(((img[26] | (img[27] << 8)) + 15) & 0xFFF0);
  std::vector<std::string> want = {
      "",
      "      Data Area Begins at " + H(start),
      "",
      H(start) + "  A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF ",
      H(start + 16) + "  B0 ",
      "",
      "      Data Area Begins at " + H(start + 17),
      "",
      H(start + 17) + "  B1 B2 B3 ",
      "",
      "      VMT Skeleton for \"KNOB\"",
      "",
      H(start + 20) + "  B4 B5 B6 B7 B8 B9 BA BB ",
      "",
      "----  END OF ALL DATA SEGMENTS",
      "",
      CAP(H(start + 28) + "  00 00 00 00 ", "Align to Paragraph Boundary", 36),
  };
  EXPECT_EQ(d, want);
}

// A unit with relocation entries in three code segments and two constant
// blocks.
std::vector<uint8_t> RELOUNIT(std::size_t CODERELOS) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 1);
  ENDDICTIONARY(b);
  PROCMAP(b, {{0xFFFF, 0xFFFF}});
  std::vector<RELO> code;
  const uint8_t flags[5] = {0x00, 0x40, 0xB0, 0xE0, 0xC8};
  for (std::size_t i = 0; i < CODERELOS; ++i)
    code.push_back(RELO{static_cast<uint8_t>(i == 4 ? 0x55 : (i % 2) * 4), flags[i % 5], static_cast<uint16_t>(i),
                        0, static_cast<uint16_t>(i)});
  uint16_t first = static_cast<uint16_t>(CODERELOS > 1 ? 8 : 8 * CODERELOS);
  CSEGMAP(b, {{0, 0x0F3, first, 0xFFFF}, {0, 0x00, 0, 0xFFFF},
              {0, 0x00, static_cast<uint16_t>(8 * CODERELOS - first), 0xFFFF}});
  CONSTMAP(b, {{0, 6, 0, 0}, {0, 10, 0, 0}, {0, 4, 8, 0}});
  DONORS(b, {{0, "U"}, {0, "SYSTEM"}});
  CODE(b, std::vector<uint8_t>(0x0F3, 0x90));
  CONSTDATA(b, std::vector<uint8_t>(20, 0));
  RELOCS(b, code, {RELO{0, 0x30, 0, 0, 2}});
  return FINISH(b);
}

TEST(RELOCATIONS, GroupsCaptionsAndClassification) {
  std::vector<uint8_t> img = RELOUNIT(5);
  std::string listing = LISTINGOF(img, false);
  std::vector<std::string> r = BETWEEN(listing, "- Relocation Data Table Follows", "-------------");
  LL code = CODESTARTOF(img);
  LL uhcsg = static_cast<LL>(img[14] | (img[15] << 8));
  LL uhdst = static_cast<LL>(img[16] | (img[17] << 8));
  LL rstart = static_cast<LL>(code + 0x100 + 0x20);
  std::vector<std::string> want = {
      "",
      "      Relocation Data For CSeg Map Entry at " + H(uhcsg) + " (Segment Load Addr = " + H(code) + ")",
      "",
      "      Un Fl  Map  E-Adr Patch : Ptch Type Refers",
      "      it ag Ofset Ofset Ofset : Size  Map To Unit",
      "      -- -- ----- ----- ----- : ---- ---- --------",
      CAP(CAP(CAP(H(rstart) + "  00 00 00 00 00 00 00 00 ", "WORD", 33), "PROC", 38), "U", 43),
      "",
      "      Relocation Data For CSeg Map Entry at " + H(uhcsg + 16) + " (Segment Load Addr = " + H(code + 0xF3) + ")",
      "",
      "      Un Fl  Map  E-Adr Patch : Ptch Type Refers",
      "      it ag Ofset Ofset Ofset : Size  Map To Unit",
      "      -- -- ----- ----- ----- : ---- ---- --------",
      CAP(CAP(CAP(H(rstart + 8) + "  04 40 01 00 00 00 01 00 ", "WORD", 33), "CSeg", 38), "SYSTEM", 43),
      CAP(CAP(CAP(H(rstart + 16) + "  00 B0 02 00 00 00 02 00 ", "FPTR", 33), "DATA", 38), "U", 43),
      CAP(CAP(CAP(H(rstart + 24) + "  04 E0 03 00 00 00 03 00 ", "SEG ", 33), "CONS", 38), "SYSTEM", 43),
      CAP(CAP(CAP(H(rstart + 32) + "  55 C8 04 00 00 00 04 00 ", "????", 33), "??? ", 38), "???", 43),
      "",
      CAP(H(rstart + 40) + "  00 00 00 00 00 00 00 00 ", "Align to Paragraph Boundary", 36),
      "",
      "      Relocation Data For CONST DSeg Map Entry at " + H(uhdst + 16) + " (Segment Load Addr = " +
          H(((code + 0xF3 + 15) & 0xFFF0) + 16) + ")",
      "",
      "      Un Fl  Map  E-Adr Patch : Ptch Type Refers",
      "      it ag Ofset Ofset Ofset : Size  Map To Unit",
      "      -- -- ----- ----- ----- : ---- ---- --------",
      CAP(CAP(CAP(H(rstart + 48) + "  00 30 00 00 00 00 02 00 ", "FPTR", 33), "PROC", 38), "U", 43),
      "",
      "----  END OF ALL RELOCATION TABLES",
      "",
      CAP(H(rstart + 56) + "  00 00 00 00 00 00 00 00 ", "Align to Paragraph Boundary", 36),
  };
  EXPECT_EQ(r, want);
  // The load address of the third block: code end 0BF3 in the example
  // rounds to 0C00, plus the blocks of 6 and 10 bytes.
  EXPECT_EQ(((0x0BF3 + 15) & 0xFFF0) + 6 + 10, 0x0C10);
}

TEST(RELOCATIONS, APageBreakInAGroupRepeatsItsHeadings) {
  std::vector<uint8_t> img = RELOUNIT(120);
  std::string listing = LISTINGOF(img, false);
  std::vector<std::string> lines = TestSupport::LINES(listing);
  std::size_t headings = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("Un Fl  Map  E-Adr Patch : Ptch Type Refers") == std::string::npos) continue;
    ++headings;
    // Repeated headings stand at the top of a page.
    if (lines[i][0] == '\f') {
      EXPECT_NE(lines[i + 3].find("  "), std::string::npos);
    }
  }
  EXPECT_GE(headings, 4u);  // two groups of code, one of constants, and at least one repeat
}

}  // namespace
