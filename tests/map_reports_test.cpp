// The PROC map, CSeg map, DSeg map, donor and source-file list, and trace
// table sections, read from the listing of fixture units.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver/documenter.h"
#include "views/listing/print_helpers.h"
#include "views/listing/unit_lists.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/test_support.h"
#include "unitimage/hex.h"

namespace {

using namespace Fixture;

using TestSupport::CAP;

// The lines of the section whose title is TITLE: from the line after the
// title block up to the next title block (page breaks removed).
std::vector<std::string> SECTION(const std::string& LISTING, const std::string& TITLE) {
  std::vector<std::string> lines = TestSupport::TEXTLINES(LISTING);
  std::vector<std::string> out;
  bool in = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A title block is three lines: dashes, "- " plus the title, dashes. The test on i + 2 keeps
    // the look-ahead inside the vector, so a dashed line with fewer than two lines after it counts
    // as ordinary content.
    if (lines[i] == "-------------" && i + 2 < lines.size() && lines[i + 2] == "-------------") {
      if (in) break;
      if (lines[i + 1] == "- " + TITLE) {
        in = true;
        // Together with the loop's own increment this steps over the title and the closing dashes,
        // so the first line collected is the first one of the section body.
        i += 2;
        continue;
      }
    }
    if (in) out.push_back(lines[i]);
  }
  // A title that never occurs gives an empty vector, the same result as a section with no lines.
  // Tests that index into the result therefore check its size first.
  return out;
}

std::string LISTINGOF(const std::vector<uint8_t>& IMG) { return TestSupport::DOCUMENTED(IMG, false); }

std::string H(unsigned V) { return TestSupport::HEX4(V); }

// A unit with procedures: slot 0 without initialisation code, a method of
// an object type, a procedure in a second segment, an object file.
std::vector<uint8_t> PROCUNIT(bool INITCODE) {
  // The four segments have 8, 4, 3 and 6 bytes and so start at 0, 8, 0Ch and 0Fh from the code
  // base. The load addresses and byte counts expected by the tests below follow from these sizes.
  // INITCODE changes only the values in slot 0, not the length of anything, so both variants have
  // the same layout.
  UNITBUILDER b;
  START(b);
  LL ih = HASHTABLE(b, 4);
  LL own = UNITENTRY(b, 0, "U", 0, 0, true);
  LL obj = TYPEENTRY(b, 0, "SHAPE", NILLG);
  LL desc = OBJECTDESC(b, 2, 0, 0, NILLG, 0, 0xFFFF, 0xFFFF, obj);
  // The link position depends on the length of the name: 9 for the five letters of SHAPE, 10 for
  // the six of WIDGET further down. Renaming the type means changing this offset too.
  LINKTO(b, static_cast<LL>(obj + 9), desc);
  LL methods = HASHTABLE(b, 1);
  // The method table is built after the descriptor, so its position has to be patched into the
  // descriptor here.
  PATCHWORD(b, static_cast<LL>(desc + 4), methods);
  LL draw = PROCENTRY(b, 0, "DRAW", 0x11, 1 * 4, desc, 0, 0, 0, NILLG, {});
  SETSLOT(b, methods, 0, draw);
  LL run = PROCENTRY(b, 0, "RUN", 0x01, 2 * 4, 0, 0, 0, 0, NILLG, {});
  LL ext = PROCENTRY(b, 0, "EXT", 0x09, 3 * 4, 0, 0, 0, 0, NILLG, {});
  SETSLOT(b, ih, 0, own);
  SETSLOT(b, ih, 1, obj);
  SETSLOT(b, ih, 2, run);
  SETSLOT(b, ih, 3, ext);
  ENDDICTIONARY(b);
  // A slot holds a byte offset into the CSeg map, whose entries are 8 bytes, and an offset within
  // that segment. 18h is therefore segment 3, and its second word puts EXT two bytes into it. FFFF
  // FFFF marks slot 0 as having no initialisation code.
  PROCMAP(b, {INITCODE ? PROCSLOT{0x10, 0x0000} : PROCSLOT{0xFFFF, 0xFFFF}, {0x00, 0x0000}, {0x08, 0x0000},
              {0x18, 0x0002}});
  // The second number is the segment size and the third its share of the relocation area in bytes.
  // The shares 0, 8, 0 and 16 add up to 24, the three 8-byte entries given to RELOCS below, and
  // the sizes add up to the 21 code bytes.
  CSEGMAP(b, {{0, 8, 0, 0xFFFF}, {0, 4, 8, 0xFFFF}, {0, 3, 0, 0xFFFF}, {0, 6, 16, 0xFFFF}});
  SOURCES(b, {{4, 0, 0x70A4, 0x1867, "U.PAS"}, {5, 0, 0, 0, "EXT.OBJ"}});
  CODE(b, {0x55, 0x89, 0xE5, 0x5D, 0xCA, 0x02, 0x00, 0x90, 0x9A, 0, 0, 0, 0, 0xCB, 0xC3, 0x90, 0x90, 0x90, 0x90,
           0x90, 0xCB});
  RELOCS(b, {{0, 0x30, 0, 0, 1}, {0, 0x00, 0, 0, 2}, {0, 0x40, 0, 0, 3}}, {});
  return FINISH(b);
}

TEST(PROCMAPSECTION, EntriesInMapOrderWithAddressSizeAndName) {
  std::vector<uint8_t> img = PROCUNIT(false);
  std::vector<std::string> lines = SECTION(LISTINGOF(img), "PROC Map Table Begins Here (LL at 000C)");
  LL uhprc = static_cast<LL>(img[12] | (img[13] << 8));
  // Code begins at the next multiple of 16 after the non-code part, whose end is the little-endian
  // header word at 26. An end already on a boundary is left unchanged.
  LL code = static_cast<LL>(((img[26] | (img[27] << 8)) + 15) & 0xFFF0);
  std::vector<std::string> want = {
      "       Entry   CSeg  PROC  : Jump Byte   Name Of",
      "       Offset  Map^  Ofset : Addr Cnt   Procedure",
      "       ------  ----- ----- : ---- ----  ----------",
      CAP(H(uhprc) + "  [+0000]: FF FF FF FF ", "FFFF 0000  Not Used (No Unit Init Code)", 30),
      CAP(H(uhprc + 4) + "  [+0004]: 00 00 00 00 ", H(code) + " 0008  SHAPE.DRAW", 30),
      CAP(H(uhprc + 8) + "  [+0008]: 08 00 00 00 ", H(code + 8) + " 0004  RUN", 30),
      CAP(H(uhprc + 12) + "  [+000C]: 18 00 02 00 ", H(code + 0x11) + " 0004  EXT", 30),
  };
  // The byte count runs from the procedure's entry to the end of its segment: EXT starts at 0Fh +
  // 2 = 11h and has 6 - 2 = 4 bytes left.
  EXPECT_EQ(lines, want);
  std::vector<std::string> init = SECTION(LISTINGOF(PROCUNIT(true)), "PROC Map Table Begins Here (LL at 000C)");
  // Index 3 is the first entry after the three heading lines, and index 29 is caption column 30.
  // The code base of the first image still applies because both variants are equally long. Slot 0
  // now points to segment 2, at 8 + 4 = 0Ch with 3 bytes.
  EXPECT_EQ(init[3].substr(29), H(code + 0x0C) + " 0003  Unit Initialization Code");
}

TEST(PROCMAPSECTION, APageBreakRepeatsTheHeadingsAndTheCaptionColumnIsRestored) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 1);
  ENDDICTIONARY(b);
  PROCMAP(b, std::vector<PROCSLOT>(80, PROCSLOT{0xFFFF, 0xFFFF}));
  std::vector<uint8_t> img = FINISH(b);
  std::string listing = LISTINGOF(img);
  // This test needs the raw lines, since the form feed of a page break stays in front of the first
  // heading after it. SECTION works on lines from which page breaks are removed.
  std::vector<std::string> lines = TestSupport::LINES(listing);
  std::size_t headings = 0;
  for (const std::string& l : lines)
    if (l.find("Entry   CSeg  PROC  : Jump Byte   Name Of") != std::string::npos) {
      ++headings;
      EXPECT_TRUE(l == "       Entry   CSeg  PROC  : Jump Byte   Name Of" || l == "\f       Entry   CSeg  PROC  : Jump Byte   Name Of")
          << l;
    }
  EXPECT_EQ(headings, 3u);  // 80 entries: the first page, then two breaks
  // The next section's captions are at column 36 again.
  std::vector<std::string> src = SECTION(listing, "Source File List Begins Here (LL at 0016)");
  EXPECT_TRUE(src.empty());
  std::vector<std::string> end = SECTION(listing, "End Non-Code Part Of Unit (LL at 001A)");
  // The caption exists only when the non-code part needs padding, so this also checks that the
  // fixture does not end on a paragraph boundary. It must stop the test, because back() on an
  // empty vector is undefined.
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.back().find("Align to Paragraph Boundary"), 35u);
}

TEST(PROCMAPSECTION, BytesThatMakeNoWholeEntryArePrintedAsAPartialEntry) {
  std::vector<uint8_t> img = PROCUNIT(false);
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 1);
  ENDDICTIONARY(b);
  PROCMAP(b, {{0xFFFF, 0xFFFF}});
  BYTES(b, {0xAA, 0xBB});  // two bytes too many: the CSeg map starts after them
  // Header word 14 is the start of the CSeg map. Setting it behind the two extra bytes makes the
  // PROC map 6 bytes long: one whole 4-byte entry and a remainder of 2.
  SETHDR(b, 14, HERE(b));
  b.STAGE = 2;
  std::vector<uint8_t> partial = FINISH(b);
  std::vector<std::string> lines = SECTION(LISTINGOF(partial), "PROC Map Table Begins Here (LL at 000C)");
  ASSERT_EQ(lines.size(), 5u);
  // The remainder begins right after the single whole entry, 4 bytes into the map.
  LL at = static_cast<LL>((partial[12] | (partial[13] << 8)) + 4);
  EXPECT_EQ(lines[4], CAP(UnitImage::HEXW(at) + "  AA BB ", "Partial Entry", 30));
}

TEST(CSEGMAPSECTION, FilesLoadAddressesAndRelocationRanges) {
  std::vector<uint8_t> img = PROCUNIT(true);
  std::vector<std::string> lines = SECTION(LISTINGOF(img), "CSeg Map Table Begins Here (LL at 000E)");
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "       Entry   Turbo Segmt Relo  Trace : Source File   Load 1'st n'th");
  LL undnc = static_cast<LL>(img[26] | (img[27] << 8));
  LL code = static_cast<LL>((undnc + 15) & 0xFFF0);
  LL ulcod = static_cast<LL>(img[28] | (img[29] << 8));
  // The fixture has no constant data, so the relocation area directly follows the code, rounded up
  // to a paragraph: 21 bytes of code take up 20h.
  LL rbase = static_cast<LL>(code + ((ulcod + 15) & 0xFFF0));
  // No relocation entries: the line ends after the load address.
  EXPECT_EQ(lines[3].substr(15), "00 00 08 00 00 00 FF FF   U.PAS         " + H(code) + " ");
  // One entry: the same LL twice. Two: first and last.
  EXPECT_EQ(lines[4].substr(41), "U.PAS         " + H(code + 8) + " " + H(rbase) + " " + H(rbase));
  // Segment 3's relocation entries come after the 8 bytes of segment 1. The second address is
  // where its last entry starts, not where the area ends, hence 8 and 16 rather than 8 and 24.
  EXPECT_EQ(lines[6].substr(41), "EXT.OBJ       " + H(code + 0x0F) + " " + H(rbase + 8) + " " + H(rbase + 16));
}

// One object file per name, each with a segment of one byte.
std::vector<uint8_t> LONGNAMESUNIT(const std::vector<std::string>& NAMES) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 1);
  ENDDICTIONARY(b);
  PROCMAP(b, {{0xFFFF, 0xFFFF}});
  std::vector<MAPREC> segs;
  std::vector<SOURCE> files;
  for (const std::string& n : NAMES) {
    // One byte per segment puts file number i at code + i, which the tests use to compute the load
    // addresses.
    segs.push_back({0, 1, 0, 0xFFFF});
    files.push_back({5, 0, 0, 0, n});
  }
  CSEGMAP(b, segs);
  SOURCES(b, files);
  // The file offset 0 in this record selects the first name in the list, so the trace table has a
  // file name to print.
  TRACES(b, {{0, 0, 0, 1, 1, {1}}});
  CODE(b, std::vector<uint8_t>(NAMES.size(), 0xC3));
  return FINISH(b);
}

TEST(CSEGMAPSECTION, LongFileNamesArePrintedWholeAndPushTheLoadAddressOnlyPastItsColumn) {
  const std::vector<std::string> names = {"ABCDEFGH.OBJ", "ABCDEFGHI.OBJ", "LITCLAVIER.PAS", "DATA\\GRAPHX.PAS",
                                          "UNITS\\FILEOP.PAS", "ABCDEFGHIJKLMNOPQRSTUVWXYZ.OBJ"};
  std::vector<uint8_t> img = LONGNAMESUNIT(names);
  std::vector<std::string> lines = SECTION(LISTINGOF(img), "CSeg Map Table Begins Here (LL at 000E)");
  LL code = static_cast<LL>(((img[26] | (img[27] << 8)) + 15) & 0xFFF0);
  // Entry lines only (a page break may repeat the headings).
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("       ", 0) == 0 && l[7] != ' '; }),
              lines.end());
  // Six entries plus one continuation line for each of the three names of 15 or more characters.
  // The filter drops lines with exactly seven leading blanks, which the headings have;
  // continuation lines start with 55 blanks and are kept.
  ASSERT_EQ(lines.size(), 6u + 3);
  // Up to 14 characters the load address stays on the line, in column 56.
  EXPECT_EQ(lines[0].substr(41), "ABCDEFGH.OBJ  " + H(code) + " ");
  EXPECT_EQ(lines[1].substr(41), "ABCDEFGHI.OBJ " + H(code + 1) + " ");
  // A name of exactly 14 characters fills its field, so the address follows with no blank between
  // them.
  EXPECT_EQ(lines[2].substr(41), "LITCLAVIER.PAS" + H(code + 2) + " ");
  // From 15 characters on it goes to column 56 of a new line.
  for (std::size_t i = 3; i < names.size(); ++i) {
    EXPECT_EQ(lines[2 * i - 3].substr(41), names[i]);
    EXPECT_EQ(lines[2 * i - 2], std::string(55, ' ') + H(code + static_cast<unsigned>(i)) + " ");
  }
}

TEST(SOURCENAMES, TheTraceTableAndTheSegmentHeadingsNameTheWholeFile) {
  std::vector<uint8_t> img = LONGNAMESUNIT({"A.OBJ", "LITCLAVIER.PAS12"});
  std::string listing = LISTINGOF(img);
  std::vector<std::string> t = SECTION(listing, "Trace Table for Turbo Debugger is Next (LL at 0018)");
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[1].substr(35), "Src File: \"A.OBJ\"");
  LL code = static_cast<LL>(((img[26] | (img[27] << 8)) + 15) & 0xFFF0);
  std::vector<std::string> lines = TestSupport::TEXTLINES(listing);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "----  Code Segment at " + H(code + 1) + " Found In \"LITCLAVIER.PAS12\""),
            lines.end());
  // A trace record of the long-named file.
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 1);
  ENDDICTIONARY(b);
  SOURCES(b, {{4, 0, 0, 0, "A.PAS"}, {4, 0, 0, 0, "LITCLAVIER.PAS"}});
  // 13 is the byte offset of the second file entry. The first takes a flag byte, three words, a
  // length byte and the five characters of A.PAS: 1 + 6 + 1 + 5. A longer first name would move
  // it.
  TRACES(b, {{0, 13, 0, 1, 1, {1}}});
  std::vector<std::string> t2 = SECTION(LISTINGOF(FINISH(b)), "Trace Table for Turbo Debugger is Next (LL at 0018)");
  ASSERT_GE(t2.size(), 2u);
  EXPECT_EQ(t2[1].substr(35), "Src File: \"LITCLAVIER.PAS\"");
}

TEST(CSEGMAPSECTION, RelocationAreaStartsAfterEachAreaIsRounded) {
  // UNDNC 0C35, ULCOD 0101, ULTCON 0010: relocation entries from 0D60.
  EXPECT_EQ(static_cast<LL>(((0x0C35 + 15) & 0xFFF0) + ((0x0101 + 15) & 0xFFF0) + ((0x0010 + 15) & 0xFFF0)), 0x0D60);
  std::vector<uint8_t> img = PROCUNIT(true);
  // The enlarged areas must still lie inside the image: three 8-byte relocation entries from 0D60
  // end at 0D78, below 1000h.
  img.resize(0x1000, 0);
  auto W = [&](int at, uint16_t v) {
    img[at] = static_cast<uint8_t>(v);
    img[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  LL udbts = static_cast<LL>(img[24] | (img[25] << 8));
  W(26, 0x0C35);  // UNDNC, with no trace table: UDBTS moves with it
  W(24, 0x0C35);
  (void)udbts;
  W(28, 0x0101);
  W(30, 0x0010);
  std::string listing;
  TestSupport::DOCUMENT(img, false, listing);
  std::vector<std::string> lines = SECTION(listing, "CSeg Map Table Begins Here (LL at 000E)");
  ASSERT_GE(lines.size(), 5u);
  // Segment 1 is the first with a relocation entry, and it has just one, so the start of the area
  // appears as both first and last address.
  EXPECT_EQ(lines[4].substr(60), "0D60 0D60");
}

TEST(DSEGMAPSECTIONS, OwnersOfConstantBlocksAndVariableBlocks) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 2);
  LL t = TYPEENTRY(b, 0, "WIDGET", NILLG);
  LL desc = OBJECTDESC(b, 4, 0, 0, NILLG, 8, 8, 2, t);
  LINKTO(b, static_cast<LL>(t + 10), desc);
  SETSLOT(b, ih, 1, t);
  LL notobj = RECORDDESC(b, 2, 0, 0);
  ENDDICTIONARY(b);
  // The last number is the offset of the owner's descriptor, with 0 for none. The sizes 2, 8 and 1
  // add up to the 11 bytes of constant data supplied below.
  CONSTMAP(b, {{0, 2, 0, 0}, {0, 8, 0, desc}, {0, 1, 0, notobj}});
  VARMAP(b, {{0, 4, 0, 0}, {0, 2, 0, 0}, {0, 6, 0, 0}});
  CONSTDATA(b, std::vector<uint8_t>(11, 0x11));
  std::string listing = LISTINGOF(FINISH(b));
  std::vector<std::string> c = SECTION(listing, "CONST DSeg Map Begins Here (LL at 0010)");
  // Three heading lines, three entries and two empty lines between them, so the entries are at
  // indexes 3, 5 and 7. The variable map has the same layout.
  ASSERT_EQ(c.size(), 3u + 3 + 2);
  EXPECT_EQ(c[0], "       Entry   Turbo Segmt Relo   VMT ");
  EXPECT_EQ(c[3].substr(41), "Owned By ???");
  EXPECT_EQ(c[4], "");  // entries are separated by one empty line
  EXPECT_EQ(c[5].substr(41), "Owned By WIDGET");
  EXPECT_EQ(c[7].substr(41), "Owned By ???");
  std::vector<std::string> v = SECTION(listing, "Global VAR DSeg Map Begins Here (LL at 0012)");
  ASSERT_EQ(v.size(), 3u + 3 + 2);
  EXPECT_EQ(v[1], "       Offset  Work? Bytes  ???   ??? ");
  // The three variable blocks differ only in size and position, and the owner follows from the
  // position: the first is the interface, the second the implementation, and the third has no
  // known owner.
  EXPECT_EQ(v[3].substr(41), "Owner: INTERFACE");
  EXPECT_EQ(v[5].substr(41), "Owner: IMPLEMENTATION");
  EXPECT_EQ(v[7].substr(41), "Owner: ???");
  std::vector<std::string> data = SECTION(listing, "CONST Data Segments Follow");
  EXPECT_NE(std::find(data.begin(), data.end(), "      VMT Skeleton for \"WIDGET\""), data.end());
  EXPECT_NE(std::find(data.begin(), data.end(), "      VMT Skeleton for \"???\""), data.end());
}

TEST(LISTSECTIONS, DonorsAndSourceFilesWithTheirStamps) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 1);
  ENDDICTIONARY(b);
  // A donor entry is a word followed by a name with a length byte. The first takes 2 + 1 + 1 = 4
  // bytes, which is why the second is listed at offset 0004.
  DONORS(b, {{0x1234, "U"}, {0, "ABCDEFGH"}});
  SOURCES(b, {{4, 0, 0x70A4, 0x1867, "U.PAS"}, {5, 0, 0, 0, "FAST.OBJ"}, {3, 0, 0xFFFF, 0, "X.INC"}});
  std::vector<uint8_t> img = FINISH(b);
  std::string listing = LISTINGOF(img);
  std::vector<std::string> d = SECTION(listing, "Code/Data Donor Units Listed Here (LL at 0014)");
  LL urult = static_cast<LL>(img[20] | (img[21] << 8));
  std::vector<std::string> want = {
      CAP(H(urult) + "  34 12 ", "Offset=0000, TURBO Work?", 36),
      CAP(H(urult + 2) + "  01 55 ", "='U'", 36),
      CAP(H(urult + 4) + "  00 00 ", "Offset=0004, TURBO Work?", 36),
      CAP(H(urult + 6) + "  08 41 42 43 44 45 46 47 48 ", "='ABCDEFGH'", 36),
  };
  EXPECT_EQ(d, want);
  std::vector<std::string> s = SECTION(listing, "Source File List Begins Here (LL at 0016)");
  // An entry with stamps takes five lines. When time and date are both zero they share one line,
  // which leaves four. The entries therefore start at indexes 0, 5 and 9.
  ASSERT_EQ(s.size(), 5u + 4 + 5);
  EXPECT_EQ(s[0].substr(47), "Flag");
  EXPECT_EQ(s[1].substr(47), "TURBO Work?");
  EXPECT_EQ(s[2].substr(47), "Time-Stamp=14:05:08");
  EXPECT_EQ(s[3].substr(47), "Date-Stamp=03/07/1992");
  EXPECT_EQ(s[4].substr(47), "='U.PAS'");
  EXPECT_EQ(s[7].substr(6, 12), "00 00 00 00 ");
  EXPECT_EQ(s[7].substr(47), "NO Time, Date-Stamps");
  // One nonzero word is enough for both stamps to be printed, and the fields are shown as stored,
  // with no range check.
  EXPECT_EQ(s[11].substr(47), "Time-Stamp=31:63:62");
  EXPECT_EQ(s[12].substr(47), "Date-Stamp=00/00/1980");
}

TEST(LISTSECTIONS, StampFormats) {
  // The packed DOS time has 5 bits for hours, 6 for minutes and 5 for seconds in units of two:
  // 70A4h splits into 14, 5 and 4, and 4 * 2 gives 08.
  EXPECT_EQ(Documenter::FORMATTIME(0x70A4), "14:05:08");
  EXPECT_EQ(Documenter::FORMATTIME(0xFFFF), "31:63:62");
  EXPECT_EQ(Documenter::FORMATTIME(0x0000), "00:00:00");
  // The packed DOS date has 7 bits for years since 1980, 4 for the month and 5 for the day: 1867h
  // splits into 12, 3 and 7. FFFFh gives 1980 + 127 = 2107.
  EXPECT_EQ(Documenter::FORMATDATE(0x1867), "03/07/1992");
  EXPECT_EQ(Documenter::FORMATDATE(0x0000), "00/00/1980");
  EXPECT_EQ(Documenter::FORMATDATE(0xFFFF), "15/31/2107");
}

TEST(TRACESECTION, RecordsRowsAndLineNumbers) {
  UNITBUILDER b;
  LL ih;
  STARTUNIT(b, ih, 2);
  LL p = PROCENTRY(b, 0, "P", 0x01, 4, 0, 0, 0, 0, NILLG, {});
  SETSLOT(b, ih, 1, p);
  ENDDICTIONARY(b);
  SOURCES(b, {{4, 0, 0, 0, "U.PAS"}});
  // The fields are the procedure's entry (0 for the initialisation code), the byte offset of the
  // source file, the data bytes before the code, the first line, the number of lines and the line
  // bytes.
  TRACES(b, {
                {0, 0, 0, 12, 3, {1, 2, 3}},
                {p, 0, 5, 20, 0, {}},
                {p, 0x40, 0, 100, 8, {1, 2, 3, 4, 5, 6, 7, 8}},
                {p, 0, 0, 200, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                // An escape: line 307 has 200 bytes; its escape byte ends
                // the first row, its count byte starts the second.
                {p, 0, 0, 300, 9, {1, 0, 0, 0, 0, 0, 0, 0x80, 200, 1}},
            });
  std::vector<uint8_t> img = FINISH(b);
  std::vector<std::string> t = SECTION(LISTINGOF(img), "Trace Table for Turbo Debugger is Next (LL at 0018)");
  // Each record has five caption lines, then one row for every 8 line bytes or part of them, then
  // an empty line if there were any rows. The records start at indexes 0, 7, 12, 19 and 27.
  ASSERT_EQ(t.size(), 7u + 5 + 7 + 8 + 8);
  EXPECT_EQ(t[0].substr(35), "Unit Init Code Block");
  EXPECT_EQ(t[1].substr(35), "Src File: \"U.PAS\"");
  EXPECT_EQ(t[2].substr(35), "0 Data bytes precede Code");
  EXPECT_EQ(t[3].substr(35), "BEGIN Stmt at Line # 12");
  EXPECT_EQ(t[4].substr(35), "3 Lines of Code to Execute");
  EXPECT_EQ(t[5].substr(6, 9), "01 02 03 ");
  EXPECT_EQ(t[5].substr(35), "Code Bytes in Lines 12 Thru 14");
  EXPECT_EQ(t[6], "");
  // No line bytes: no empty line after the record.
  EXPECT_EQ(t[7].substr(35), "LL(P)");
  EXPECT_EQ(t[9].substr(35), "5 Data bytes precede Code");
  EXPECT_EQ(t[11].substr(35), "0 Lines of Code to Execute");
  EXPECT_EQ(t[12].substr(35), "LL(P)");
  EXPECT_EQ(t[13].substr(35), "Src File: \"???\"");  // no entry at offset 40h
  EXPECT_EQ(t[17].substr(35), "Code Bytes in Lines 100 Thru 107");
  EXPECT_EQ(t[18], "");
  EXPECT_EQ(t[24].substr(35), "Code Bytes in Lines 200 Thru 207");
  EXPECT_EQ(t[25].substr(35), "Code Bytes in Lines 208 Thru 208");
  EXPECT_EQ(t[32].substr(35), "Code Bytes in Lines 300 Thru 306");
  EXPECT_EQ(t[33].substr(6, 6), "C8 01 ");
  EXPECT_EQ(t[33].substr(35), "Code Bytes in Lines 307 Thru 308");
}

TEST(TRACESECTION, EndOfTheNonCodePartAlignsOnlyWhenNeeded) {
  for (int pad : {0, 3}) {
    UNITBUILDER b;
    LL ih;
    STARTUNIT(b, ih, 1);
    // Fills up so that the position modulo 16 becomes 0 for pad 0 and 13 for pad 3. From a
    // position ending in 5 with pad 3, the count is (11 + 13) % 16 = 8, and 5 + 8 = 13 leaves
    // three bytes to the boundary.
    BYTES(b, std::vector<uint8_t>(static_cast<std::size_t>(16 - HERE(b) % 16 + 16 - pad) % 16, 0));
    ENDDICTIONARY(b);
    std::vector<uint8_t> img = FINISH(b);
    std::vector<std::string> e = SECTION(LISTINGOF(img), "End Non-Code Part Of Unit (LL at 001A)");
    if (pad == 0) {
      EXPECT_TRUE(e.empty());
    } else {
      ASSERT_EQ(e.size(), 1u);
      EXPECT_EQ(e[0].substr(35), "Align to Paragraph Boundary");
      EXPECT_EQ(e[0].substr(6, 9), "00 00 00 ");
    }
  }
}

}  // namespace
