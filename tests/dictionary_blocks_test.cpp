// The blocks of the dictionary section: entries, type descriptors, hash
// tables and inline code, each at fixed positions of a hand-laid image.
#include <gtest/gtest.h>

#include <memory>

#include "views/listing/dictionary_report.h"
#include "model/survey.h"
#include "driver/documenter.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "tests/support/test_support.h"
#include "unitimage/hex.h"

namespace {

using namespace Documenter;
using TestSupport::CAPTURE;
using TestSupport::TEXTLINES;

using TestSupport::CAP;

// An image laid out by hand: bytes are poked at their LLs.
struct IMAGE {
  // The index into B is the LL itself. The constructor fills it with zeros, so any field a test
  // does not poke reads as 0; expected captions such as "(no backward link)" or "no parameter
  // list" rest on that fill.
  std::vector<uint8_t> B;
  explicit IMAGE(std::size_t N) : B(N, 0) {}
  // Stores a word low byte first, so W(0x12D, 0xFFFE) leaves FE at 012D and FF at 012E, the order
  // in which the listing shows them. The checked access of at() throws when a poke falls outside
  // the image instead of spoiling other memory.
  void W(uint16_t AT, uint16_t V) {
    B.at(AT) = static_cast<uint8_t>(V);
    B.at(AT + 1u) = static_cast<uint8_t>(V >> 8);
  }
  void BY(uint16_t AT, uint8_t V) { B.at(AT) = V; }
  // An entry head; returns the LL of its stub.
  uint16_t ENTRY(uint16_t AT, uint16_t HLINK, char DFORM, const std::string& NAME) {
    // The head is a link word, the kind character, a length byte and then the name, so the stub
    // starts 4 bytes plus the name's length after AT: COUNT at 0123 has its stub at 0123 + 4 + 5 =
    // 012C. Nothing is written to the stub; callers poke it through the returned LL. The length
    // has to fit in one byte, so a name may have at most 255 characters.
    W(AT, HLINK);
    BY(AT + 2u, static_cast<uint8_t>(DFORM));
    BY(AT + 3u, static_cast<uint8_t>(NAME.size()));
    for (std::size_t i = 0; i < NAME.size(); ++i) BY(static_cast<uint16_t>(AT + 4 + i), static_cast<uint8_t>(NAME[i]));
    return static_cast<uint16_t>(AT + 4 + NAME.size());
  }
  // Sets just the four header words these tests use, with UGHSH stored twice, at 10 and at 38. The
  // rest of the header stays 0.
  void HEADER(uint16_t UDIRE, uint16_t UGHSH, uint16_t UHPRC) {
    W(8, UDIRE);
    W(10, UGHSH);
    W(12, UHPRC);
    W(38, UGHSH);
  }
};

// Prints the block of kind TYP at AT (owner OWN, next location NEXT), with
// SURVEYED (ascending) as what the survey found.
std::vector<std::string> BLOCK(const IMAGE& IMG, uint16_t AT, uint16_t OWN, char TYP, uint16_t NEXT,
                               const std::vector<Model::SURVEYREC>& SURVEYED = {}) {
  // The first callback puts the survey into the model; the second points the report at a single
  // block and calls the printer for its kind. This way one block is tested without running a whole
  // listing.
  std::string out = TestSupport::CAPTUREWITH(IMG.B, [&](Model::UNITMODEL& M) { M.STRUCTURES.SURVEY = SURVEYED; },
                                             [&](Documenter::REPORT& R) {
    // NEXT bounds the blocks whose length is not in their own bytes, such as a constant's value,
    // so a test must pass the LL just behind the block. NEXTLL has to start at AT as well, since
    // the addresses in the expected lines begin there.
    R.D = Documenter::DICTCURSOR{Model::SURVEYREC{AT, OWN, TYP}, NEXT};
    R.F.NEXTLL = AT;
    switch (TYP) {
      case 'D': PRINTDICTENTRY(R); break;
      case 'T': PRINTTYPEENTRY(R); break;
      case 'H': PRINTHASHENTRY(R); break;
      default: PRINTINLINEENTRY(R); break;
    }
  });
  return TEXTLINES(out);
}

// A unit DEMO whose own entry is at 0040 (stub at 0048).
IMAGE DEMOBASE(std::size_t N = 0x400) {
  // The unit's own entry matters to the other tests: a type reference whose second word is 0048,
  // the stub of DEMO (0040 + 4 + 4), is captioned as being in the "DEMO" unit. No hash table is
  // laid out at 0060, so tests of hash tables build their own image.
  IMAGE img(N);
  img.HEADER(0x40, 0x60, static_cast<uint16_t>(N - 0x10));
  img.ENTRY(0x40, 0, 'Y', "DEMO");
  return img;
}

// The "READIT." prefix comes from the scope word in the stub, as the owner passed to BLOCK is 0.
// It also needs the survey to list 00F0 as an entry, which the second half shows by changing only
// that record's kind.
TEST(ENTRYBLOCK, LocalVariableOfAProcedure) {
  IMAGE img = DEMOBASE();
  img.ENTRY(0x100, 0, 'R', "BUF");
  img.ENTRY(0xF0, 0, 'S', "READIT");
  uint16_t s = img.ENTRY(0x123, 0x100, 'R', "COUNT");
  img.BY(s, 2);            // RH: value on the stack
  img.W(s + 1u, 0xFFFE);   // ROFS: BP-2
  img.W(s + 3u, 0x00F0);   // ROB: READIT
  img.W(s + 5u, 0x0200);   // RLG
  img.W(s + 7u, 0x0048);
  std::vector<std::string> want = {
      "-------------",
      "- Dictionary Entry For: \"READIT.COUNT\"",
      "-------------",
      CAP("0123  00 01 ", "LL(BUF)"),
      CAP("0125  52 ", "Type \"R\" -> VAR (VALUE on Stack)"),
      CAP("0126  05 43 4F 55 4E 54 ", "=\"COUNT\""),
      CAP("012C  02", "Local Variable on Stack"),
      CAP("012D  FE FF ", "allocation offset (BP-0002)"),
      CAP("012F  F0 00 ", "LL(containing Scope)"),
      CAP("0131  00 02 48 00 ", "LG(type descriptor in \"DEMO\" unit)"),
  };
  std::vector<Model::SURVEYREC> surveyed = {{0xF0, 0, 'D'}, {0x100, 0, 'D'}, {0x123, 0, 'D'}};
  EXPECT_EQ(BLOCK(img, 0x123, 0, 'D', 0x140, surveyed), want);
  // The same scope, had the survey not found it as an entry: no prefix.
  surveyed[0].LOCTYP = 'T';
  EXPECT_EQ(BLOCK(img, 0x123, 0, 'D', 0x140, surveyed)[1], "- Dictionary Entry For: \"COUNT\"");
}

TEST(ENTRYBLOCK, TitlesAndCaptionsByKind) {
  IMAGE img = DEMOBASE();
  // Named record type NODE (descriptor 0200) and its field NEXT.
  uint16_t q = img.ENTRY(0x1E0, 0, 'Q', "NODE");
  // A named type's stub holds the LL of its descriptor and then the stub of the unit it belongs
  // to, here 0200 in DEMO.
  img.W(q, 0x200);
  img.W(q + 2u, 0x48);
  img.BY(0x200, 2);
  uint16_t f = img.ENTRY(0x230, 0, 'R', "NEXT");
  // For code 8, a field, the qualifier is taken from the owner given to BLOCK (01E0, NODE) and not
  // from a scope word in the stub, which stays 0 here.
  img.BY(f, 8);
  // Object type LIST (descriptor 0280, OBJTNAME 0260) with method DONE.
  img.ENTRY(0x260, 0, 'Q', "LIST");
  img.BY(0x280, 3);
  img.W(0x280 + 18, 0x260);
  uint16_t m = img.ENTRY(0x2A0, 0, 'S', "DONE");
  img.BY(m, 0x10);
  // A method reaches its object's name in two steps: this word leads to the descriptor at 0280,
  // and the word 18 bytes into that leads to the entry LIST at 0260. Both links must be set for
  // the title "LIST.DONE".
  img.W(m + 3u, 0x280);
  // A typed constant with a containing scope it does not use.
  uint16_t c = img.ENTRY(0x2C0, 0, 'R', "TABLE");
  img.BY(c, 1);
  img.W(c + 3u, 0x2A0);
  // A variable whose scope has no name that can be formed: the prefix is dropped.
  uint16_t g = img.ENTRY(0x2E0, 0, 'R', "G");
  img.BY(g, 0);
  // FFFF lies far beyond this image of 0400h bytes, so the printer must give up the prefix without
  // reading there.
  img.W(g + 3u, 0xFFFF);
  // A value parameter above BP.
  uint16_t v = img.ENTRY(0x300, 0, 'R', "P");
  img.BY(v, 2);
  // The offset is read as a signed word: 0006 gives BP+0006 and a parameter, while FFFE in the
  // test above gives BP-0002 and a local variable.
  img.W(v + 1u, 0x0006);

  EXPECT_EQ(BLOCK(img, 0x230, 0x1E0, 'D', 0x250)[1], "- Dictionary Entry For: \"NODE.NEXT\"");
  EXPECT_EQ(BLOCK(img, 0x2A0, 0, 'D', 0x2C0)[1], "- Dictionary Entry For: \"LIST.DONE\"");
  EXPECT_EQ(BLOCK(img, 0x2C0, 0, 'D', 0x2E0)[1], "- Dictionary Entry For: \"TABLE\"");
  EXPECT_EQ(BLOCK(img, 0x2E0, 0, 'D', 0x300)[1], "- Dictionary Entry For: \"G\"");
  std::vector<std::string> p = BLOCK(img, 0x300, 0, 'D', 0x320);
  EXPECT_EQ(p[6].substr(35), "Parameter VALUE on Stack");
  EXPECT_EQ(p[7].substr(35), "allocation offset (BP+0006)");
  std::vector<std::string> t = BLOCK(img, 0x2C0, 0, 'D', 0x2E0);
  EXPECT_EQ(t[4].substr(35), "Type \"R\" -> Typed CONST");
  EXPECT_EQ(t[6].substr(35), "Typed CONST in DS");
  EXPECT_EQ(t[7].substr(35), "allocation offset (bytes)");
  EXPECT_EQ(t[8].substr(35), "offset to DSeg Map Entry");
  EXPECT_EQ(t[9], CAP("02CE  00 00 00 00 ", "type descriptor"));
}

TEST(ENTRYBLOCK, LongNamesAreCutInTheTitles) {
  // A method (name of 100 characters, 64 kept) of an object type whose name
  // has OBJ characters; the qualified name keeps 127 characters, also where
  // it follows the title's text or qualifies a field of the method.
  for (std::size_t obj : {std::size_t{200}, std::size_t{100}, std::size_t{40}}) {
    // The longest name, 200 characters at 0100, ends at 01CB, and the method's 100 characters at
    // 0240 end at 02A7, so neither runs into the next block laid out.
    IMAGE img = DEMOBASE();
    img.ENTRY(0x100, 0, 'Q', std::string(obj, 'O'));
    img.BY(0x200, 3);
    img.W(0x200 + 18, 0x100);
    uint16_t m = img.ENTRY(0x240, 0, 'S', std::string(100, 'M'));
    img.BY(m, 0x10);
    img.W(m + 3u, 0x200);
    uint16_t f = img.ENTRY(0x300, 0, 'R', "NEXT");
    img.BY(f, 8);
    // The title's text, which the writer cuts into lines of 80 characters.
    auto title = [](const std::vector<std::string>& LINES) {
      // Joins the lines between the two dashed rules, so the comparison does not depend on where a
      // long title was broken.
      std::string t;
      for (std::size_t i = 1; i < LINES.size() && LINES[i] != "-------------"; ++i) t += LINES[i];
      return t;
    };
    // The method's name is cut to 64 first and the joined name to 127 after that. With 200 O's no
    // M is left, with 100 there are 26 M's after the dot, and with 40 the whole 105 characters
    // fit. The field's ".NEXT" is added after the cut and so is never lost.
    std::string qualified = (std::string(obj, 'O') + "." + std::string(64, 'M')).substr(0, 127);
    EXPECT_EQ(title(BLOCK(img, 0x240, 0, 'D', 0x2C0)), "- Dictionary Entry For: \"" + qualified + "\"") << obj;
    EXPECT_EQ(title(BLOCK(img, 0x300, 0x240, 'D', 0x320)), "- Dictionary Entry For: \"" + qualified + ".NEXT\"") << obj;
  }
}

TEST(ENTRYBLOCK, SubprogramFlagTexts) {
  struct CASE {
    uint8_t TCOD;
    const char* TEXT;
  };
  // The texts add up from bits: 01h FAR, 02h INLINE, 08h EXTERNAL, and 10h for a method, which 20h
  // turns into a constructor and 40h into a destructor. So 13h is 10h + 02h + 01h,
  // "Method+FAR+INLINE". With both 20h and 40h the kind is doubtful ("Method?"), and without 10h
  // they give no text, as 60h shows. Only a byte of 00h is a nested PROC.
  for (CASE k : {CASE{0x00, "Nested PROC"}, CASE{0x04, ""}, CASE{0x01, "FAR"}, CASE{0x13, "Method+FAR+INLINE"},
                 CASE{0x19, "Method+EXTERNAL+FAR"}, CASE{0x31, "Constructor+FAR"},
                 CASE{0x50, "Destructor"}, CASE{0x70, "Method?"}, CASE{0x60, ""}, CASE{0x0B, "EXTERNAL+FAR+INLINE"}}) {
    IMAGE img = DEMOBASE();
    uint16_t s = img.ENTRY(0x100, 0, 'S', "P");
    img.BY(s, k.TCOD);
    std::vector<std::string> lines = BLOCK(img, 0x100, 0, 'D', 0x140);
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[6], CAP("0105  " + UnitImage::HEXB(k.TCOD), k.TEXT)) << int(k.TCOD);
    // Bit 02h also changes the meaning of the word after the flags: a count of inline bytes when
    // it is set, otherwise an offset in the PROC map.
    EXPECT_EQ(lines[7].substr(35), (k.TCOD & 2) ? "INLINE Code Bytes" : "offset in PROC Map");
  }
}

TEST(ENTRYBLOCK, SubprogramStubCaptionsFollowTheirValues) {
  IMAGE img = DEMOBASE();
  uint16_t s = img.ENTRY(0x100, 0, 'S', "P");
  img.BY(s, 0x11);
  std::vector<std::string> zero = BLOCK(img, 0x100, 0, 'D', 0x140);
  img.W(s + 3u, 0x80);
  img.W(s + 5u, 0x90);
  // In the VMT word both 0 and FFFF mean that the method is not virtual, so want0 and want1 have
  // the same third caption. Any real offset, such as the 0008 poked at the end, is captioned as
  // one.
  img.W(s + 7u, 0xFFFF);
  img.W(s + 9u, 0xA0);
  std::vector<std::string> set = BLOCK(img, 0x100, 0, 'D', 0x140);
  std::vector<std::string> want0 = {"no containing scope", "no local Hash Table", "not a VIRTUAL Method",
                                    "no successor Methods"};
  std::vector<std::string> want1 = {"LL(containing scope)", "LL(local scope Hash Table)", "not a VIRTUAL Method",
                                    "LL(Next Method for Object)"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(zero[8 + i].substr(35), want0[i]);
    EXPECT_EQ(set[8 + i].substr(35), want1[i]);
  }
  img.W(s + 7u, 0x0008);
  EXPECT_EQ(BLOCK(img, 0x100, 0, 'D', 0x140)[10].substr(35), "Method PTR offset in VMT");
}

TEST(ENTRYBLOCK, NameBytesPushTheCaptionToTheNextLineOnceTheyPassItsColumn) {
  IMAGE img = DEMOBASE();
  // The address takes 6 columns and each byte 3, so 16 bytes reach column 54, past the caption's
  // column 36. The 6 bytes of "ABCDE" end at column 24 and leave room on the same line.
  img.ENTRY(0x100, 0, 'T', "ABCDEFGHIJKLMNO");  // 15 characters: 16 name bytes on one line
  std::vector<std::string> lines = BLOCK(img, 0x100, 0, 'D', 0x120);
  EXPECT_EQ(lines[5], "0103  0F 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F ");
  EXPECT_EQ(lines[6], CAP("", "=\"ABCDEFGHIJKLMNO\""));
  EXPECT_EQ(lines[7], CAP("0113  00 00 ", "unknown purpose"));
  img.ENTRY(0x200, 0, 'T', "ABCDE");
  EXPECT_EQ(BLOCK(img, 0x200, 0, 'D', 0x220)[5], CAP("0203  05 41 42 43 44 45 ", "=\"ABCDE\""));
}

TEST(ENTRYBLOCK, UnknownKindShowsTheArrowOnlyAndLeavesItsStub) {
  IMAGE img = DEMOBASE();
  img.ENTRY(0x100, 0, 'Z', "Q");
  // The listing stops at the name although the next location is 0120: with an unknown kind the
  // length of the stub is unknown too, and no bytes of it are claimed.
  std::vector<std::string> want = {
      "-------------", "- Dictionary Entry For: \"Q\"", "-------------",
      CAP("0100  00 00 ", "(no backward link)"), CAP("0102  5A ", "Type \"Z\" -> "), CAP("0103  01 51 ", "=\"Q\""),
  };
  EXPECT_EQ(BLOCK(img, 0x100, 0, 'D', 0x120), want);
}

TEST(ENTRYBLOCK, ConstantValueRunsToTheNextLocation) {
  IMAGE img = DEMOBASE();
  uint16_t s = img.ENTRY(0x100, 0, 'P', "K");
  // The value starts behind the 4-byte type reference, at 0109, and runs to the next location at
  // 0113. That makes 10 bytes, printed eight to a line with the caption on the last line only.
  for (int i = 0; i < 10; ++i) img.BY(static_cast<uint16_t>(s + 4 + i), static_cast<uint8_t>(0xA0 + i));
  std::vector<std::string> lines = BLOCK(img, 0x100, 0, 'D', static_cast<uint16_t>(s + 14));
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[6], CAP("0105  00 00 00 00 ", "type descriptor"));
  EXPECT_EQ(lines[7], "0109  A0 A1 A2 A3 A4 A5 A6 A7 ");
  EXPECT_EQ(lines[8], CAP("0111  A8 A9 ", "Constant Value"));
  // An empty value, and one whose next location lies inside the entry.
  for (uint16_t next : {static_cast<uint16_t>(s + 4), static_cast<uint16_t>(0x102)}) {
    // In the second case 0102 lies before the value's start at 0109, so the length would be
    // negative; it has to count as empty. Both cases still print the caption, on a line without
    // address or bytes.
    std::vector<std::string> e = BLOCK(img, 0x100, 0, 'D', next);
    ASSERT_EQ(e.size(), 8u);
    EXPECT_EQ(e[7], CAP("", "Constant Value"));
  }
}

TEST(TYPEBLOCK, RecordOwnedByItsNamedType) {
  IMAGE img = DEMOBASE();
  img.ENTRY(0x1E0, 0, 'Q', "NODE");
  img.BY(0x200, 2);
  img.W(0x202, 8);
  img.W(0x204, 0x210);
  img.W(0x206, 0x230);
  std::vector<std::string> want = {
      "-------------",
      "- Type Descriptor For: \"NODE\"",
      "-------------",
      CAP("0200  02 00 ", "Type=Record"),
      CAP("0202  08 00 ", "Storage Width (bytes)"),
      CAP("0204  10 02 ", "LL(Field List Hash Table)"),
      CAP("0206  30 02 ", "LL(Dict Entry of 1st Field)"),
  };
  // The descriptor holds no name of its own, so the title comes from the owner 01E0. The two LLs
  // in it are only shown, not followed: nothing is laid out at 0210 or 0230.
  EXPECT_EQ(BLOCK(img, 0x200, 0x1E0, 'T', 0x208), want);
}

TEST(TYPEBLOCK, ProcedureTypesAndTheirParameters) {
  IMAGE img = DEMOBASE();
  img.ENTRY(0x100, 0, 'S', "F");
  // Three parameters: value, address, unknown passing code.
  img.BY(0x200, 6);
  img.W(0x204, 0x300);
  img.W(0x206, 0x48);
  img.W(0x208, 3);
  // Each parameter takes 5 bytes, a 4-byte type reference and then the passing code, so the codes
  // are at 020E, 0213 and 0218. Three of them from 020A end at 0219, the next location passed to
  // BLOCK.
  img.BY(0x20A + 4, 2);
  img.BY(0x20F + 4, 6);
  img.BY(0x214 + 4, 9);
  std::vector<std::string> lines = BLOCK(img, 0x200, 0x100, 'T', 0x219);
  std::vector<std::string> want = {
      "-------------",
      "- Type Descriptor For: \"F\"",
      "-------------",
      CAP("0200  06 00 ", "Type=Procedure"),
      CAP("0202  00 00 ", "Storage Width (bytes)"),
      CAP("0204  00 03 48 00 ", "LG(Function Result Type in \"DEMO\" unit)"),
      CAP("0208  03 00 ", "3 Formal Parameters"),
      CAP("020A  00 00 00 00 ", "Parm 1 TypDesc"),
      CAP("020E  02", "Pass VALUE on Stack"),
      CAP("020F  00 00 00 00 ", "Parm 2 TypDesc"),
      CAP("0213  06", "Pass ADDRESS on Stack"),
      CAP("0214  00 00 00 00 ", "Parm 3 TypDesc"),
      CAP("0218  09", "**** NEW CODE VALUE ***"),
  };
  EXPECT_EQ(lines, want);
  // One parameter: no plural. None: the count line says so.
  img.W(0x208, 1);
  EXPECT_EQ(BLOCK(img, 0x200, 0x100, 'T', 0x20F)[6].substr(35), "1 Formal Parameter");
  // Both words of the result type must be 0 for the caption that procedures have no function
  // result.
  img.W(0x204, 0);
  img.W(0x206, 0);
  img.W(0x208, 0);
  std::vector<std::string> none = BLOCK(img, 0x200, 0x100, 'T', 0x20A);
  ASSERT_EQ(none.size(), 7u);
  EXPECT_EQ(none[5], CAP("0204  00 00 00 00 ", "Procedures have no Function Result"));
  EXPECT_EQ(none[6], CAP("0208  00 00 ", "no parameter list"));
}

TEST(TYPEBLOCK, TypeCaptionsByCodeAndModifier) {
  struct CASE {
    uint8_t TYP, TMOD;
    const char* CAPTION;
  };
  for (CASE k : {CASE{0, 0, "un-typed"}, CASE{10, 0, "Single"}, CASE{10, 2, "Extended"}, CASE{10, 4, "Double"},
                 CASE{10, 6, "Comp"}, CASE{10, 8, "8087-Floating?"}, CASE{11, 0, "Real"},
                 CASE{12, 0, "un-named byte integer"}, CASE{12, 1, "ShortInt"}, CASE{12, 2, "Byte"},
                 CASE{12, 3, "unknown integer type"}, CASE{12, 4, "un-named word integer"}, CASE{12, 5, "Integer"},
                 CASE{12, 6, "Word"}, CASE{12, 12, "un-named double-word integer"}, CASE{12, 13, "LongInt"},
                 CASE{12, 14, "unknown integer type"}, CASE{13, 0, "Boolean"}, CASE{14, 0, "Char"},
                 CASE{15, 0, "enumeration"}, CASE{16, 0, "unknown type code"}, CASE{200, 0, "unknown type code"}}) {
    IMAGE img = DEMOBASE();
    img.BY(0x200, k.TYP);
    img.BY(0x201, k.TMOD);
    std::vector<std::string> lines = BLOCK(img, 0x200, 0, 'T', 0x220);
    EXPECT_EQ(lines[3].substr(35), std::string("Type=") + k.CAPTION) << int(k.TYP) << "/" << int(k.TMOD);
    // Codes without variant fields end after the width line.
    bool ordinal = k.TYP >= 12 && k.TYP <= 15;
    // Five lines are the title's three, the type and the width. The ordinal codes 12 to 15 print
    // three more. The next location, 0220, leaves bytes over in every case, so the count shows
    // that the type code decides how much is printed.
    EXPECT_EQ(lines.size(), ordinal ? 8u : 5u) << int(k.TYP);
  }
}

TEST(TYPEBLOCK, ObjectTypeIsNamedAfterItsOwnEntryWithoutAnOwner) {
  IMAGE img = DEMOBASE();
  img.ENTRY(0x100, 0, 'Q', "SHAPE");
  img.BY(0x200, 3);
  img.W(0x20E, 0xFFFF);
  img.W(0x210, 0xFFFF);
  // This is the word 18 bytes into the descriptor, through which an object type finds its own
  // entry. It names the title when the owner is 0, and the last line as well. After the code is
  // changed to 8 the word is still set but no longer used.
  img.W(0x212, 0x100);
  std::vector<std::string> lines = BLOCK(img, 0x200, 0, 'T', 0x214);
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[1], "- Type Descriptor For: \"SHAPE\"");
  EXPECT_EQ(lines[7], CAP("0208  00 00 00 00 ", "nothing inherited"));
  EXPECT_EQ(lines[9], CAP("020E  FF FF ", "there is no VMT"));
  EXPECT_EQ(lines[10], CAP("0210  FF FF ", "Object has no VIRTUAL Methods"));
  EXPECT_EQ(lines[11], CAP("0212  00 01 ", "LL(Dict Entry (SHAPE))"));
  // An unnamed descriptor of another code has the bare title.
  img.BY(0x200, 8);
  EXPECT_EQ(BLOCK(img, 0x200, 0, 'T', 0x208)[1], "- Type Descriptor");
}

TEST(HASHBLOCK, InterfaceTableWithOneUsedSlot) {
  IMAGE img(0x200);
  img.HEADER(0x100, 0x40, 0x1F0);
  // The first word is the table's size in bytes less 2, so 6 means 8 bytes, or four slots from
  // 0042. The table is titled INTERFACE because its LL, 0040, is the one in the header.
  img.W(0x40, 6);
  img.W(0x44, 0x150);
  img.ENTRY(0x150, 0, 'Y', "ABC");
  std::vector<std::string> want = {
      "-------------", "- Hash Table - INTERFACE Dictionary", "-------------",
      CAP("0040  06 00 ", "Bytes in Hash Table - 2"), "----", "0042  00 00 ", CAP("0044  50 01 ", "LL(ABC)"),
      "0046  00 00 00 00 ",
  };
  EXPECT_EQ(BLOCK(img, 0x40, 0x100, 'H', 0x48), want);
}

TEST(HASHBLOCK, RunsOfEmptySlotsAreFourToALine) {
  IMAGE img(0x300);
  img.HEADER(0x100, 0x40, 0x2F0);
  img.ENTRY(0x200, 0, 'Y', "OWNER");
  img.W(0x80, 18);  // ten slots
  // The names are the slot numbers counted from 0: 0082 + 4 is slot 2 and 0082 + 14 is slot 7. The
  // slots between them, 3 to 6, are a run of exactly four and fill one line, while the runs before
  // and after are cut short by a used slot or the table's end.
  img.W(0x82 + 4, 0x250);
  img.W(0x82 + 14, 0x260);
  img.ENTRY(0x250, 0, 'Y', "TWO");
  img.ENTRY(0x260, 0, 'Y', "SEVEN");
  std::vector<std::string> want = {
      "-------------", "- Hash Table Owned By: \"OWNER\"", "-------------",
      CAP("0080  12 00 ", "Bytes in Hash Table - 2"), "----", "0082  00 00 00 00 ", CAP("0086  50 02 ", "LL(TWO)"),
      "0088  00 00 00 00 00 00 00 00 ", CAP("0090  60 02 ", "LL(SEVEN)"), "0092  00 00 00 00 ",
  };
  EXPECT_EQ(BLOCK(img, 0x80, 0x200, 'H', 0x96), want);
  // An anonymous owner: no qualifier; a table of one slot.
  img.W(0x80, 0);
  std::vector<std::string> one = BLOCK(img, 0x80, 0, 'H', 0x84);
  EXPECT_EQ(one[1], "- Hash Table ");
  EXPECT_EQ(one.back(), "0082  00 00 ");
}

TEST(INLINEBLOCK, SeventeenBytesOnTwoLines) {
  IMAGE img = DEMOBASE();
  uint16_t s = img.ENTRY(0x100, 0, 'S', "FAST");
  img.BY(s, 0x03);
  // For an INLINE routine this word is the byte count, and it agrees with the next location, 0200
  // + 17 = 0211. Inline code is printed sixteen bytes to a line, unlike a constant's eight, and
  // has no captions.
  img.W(s + 1u, 17);
  for (int i = 0; i < 17; ++i) img.BY(static_cast<uint16_t>(0x200 + i), static_cast<uint8_t>(0x90 + i));
  std::vector<std::string> want = {
      "-------------",
      "- INLINE Code Bytes FOR: \"FAST\"",
      "-------------",
      "0200  90 91 92 93 94 95 96 97 98 99 9A 9B 9C 9D 9E 9F ",
      "0210  A0 ",
  };
  EXPECT_EQ(BLOCK(img, 0x200, 0x100, 'I', 0x211), want);
}

}  // namespace
