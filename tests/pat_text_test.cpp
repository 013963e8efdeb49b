// The signature patterns of a unit (tpulens --pat): the lines written from
// small synthetic models (relocated bytes, the CRC part, short blocks,
// names the format cannot carry, tail bytes), the CRC, and the batch rules
// of NAME.PAT on fixture units and a library.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/fixture/unit_builder.h"
#include "tests/support/pat_matcher.h"
#include "tests/support/test_support.h"
#include "views/pat/pat_text.h"

namespace {

namespace fs = std::filesystem;

// A model made of code blocks: each with its bytes, its relocation entries
// and the routines whose entry points it holds.
struct RELO {
  uint16_t AT;
  uint8_t KIND;        // bits 5-4 of the flag byte: 0 near, 1 offset, 2 segment, 3 far pointer
  const char* TARGET;  // the name NAMERELOCATIONS gave, nullptr: none
};
struct ROUTINE {
  uint16_t ENTRY;
  const char* NAME;  // nullptr: a slot without a name
  bool INTERFACE = true;
  bool METHOD = false;
};
struct BLOCKPLAN {
  std::vector<uint8_t> CODE;
  std::vector<RELO> RELOS;
  std::vector<ROUTINE> ROUTINES;
};

struct SYNTHETIC {
  std::vector<uint8_t> BYTES;
  Model::UNITMODEL M;
  Model::RELOCNAMES NAMES;
};

// The blocks lie back to back from offset 16 of the file; slot 0 is the
// initialization part only when a ROUTINE of the first block is named
// "initialization". CUTAT (when not 0): the file ends there.
void BUILD(SYNTHETIC& S, const std::vector<BLOCKPLAN>& BLOCKS, uint32_t CUTAT = 0) {
  Model::UNITMODEL& m = S.M;
  m.NAME = "SYN";
  m.PROCSLOTSIZE = 8;
  m.PROCMAP.push_back(Model::PROCSLOT{});  // slot 0: no initialization part unless given
  S.BYTES.assign(16, 0);
  uint32_t entryat = 0x1000;
  int32_t relocs = 0;
  for (std::size_t j = 0; j < BLOCKS.size(); ++j) {
    const BLOCKPLAN& b = BLOCKS[j];
    Model::CMAPREFREC c{};
    c.CMNDXC = static_cast<int16_t>(j);
    c.CMSEGL = static_cast<uint32_t>(S.BYTES.size());
    c.CMSEGS = static_cast<uint16_t>(b.CODE.size());
    c.CMNDXR = relocs;
    c.CMCNTR = relocs + static_cast<int32_t>(b.RELOS.size()) - 1;
    relocs += static_cast<int32_t>(b.RELOS.size());
    for (const RELO& r : b.RELOS) {
      Model::RELOCATION e;
      e.CODE = true;
      e.SLOT = static_cast<uint32_t>(j);
      e.BASE = c.CMSEGL;
      e.E.RLOFLG = static_cast<uint8_t>(r.KIND << 4);
      e.E.RLOOFS = r.AT;
      m.STRUCTURES.RELOCATIONS.push_back(e);
      S.NAMES.OF.push_back(r.TARGET == nullptr ? -1 : static_cast<int32_t>(S.NAMES.NAMES.size()));
      if (r.TARGET != nullptr) S.NAMES.NAMES.push_back(r.TARGET);
    }
    for (const ROUTINE& r : b.ROUTINES) {
      bool init = r.NAME != nullptr && std::string(r.NAME) == "initialization";
      uint16_t slot = init ? 0 : static_cast<uint16_t>(m.PROCMAP.size());
      if (!init) m.PROCMAP.push_back(Model::PROCSLOT{});
      m.PROCMAP[slot] = Model::PROCSLOT{static_cast<uint16_t>(8 * j), r.ENTRY};
      if (r.NAME == nullptr || init) continue;
      Model::ENTRY e;
      e.AT = entryat++;
      e.KIND = Model::EK_ROUTINE;
      e.NAME = r.NAME;
      e.PROCMAP = static_cast<uint16_t>(8 * slot);
      e.FLAGS.INTERFACE = r.INTERFACE;
      m.ENTRIES[e.AT] = e;
    }
    m.STRUCTURES.XREF.PMAPC.push_back(c);
    S.BYTES.insert(S.BYTES.end(), b.CODE.begin(), b.CODE.end());
  }
  m.STRUCTURES.XREF.NMAPC = static_cast<int16_t>(BLOCKS.size());
  Model::INDEXMODEL(m);
  if (CUTAT != 0) S.BYTES.resize(CUTAT);
  m.IMAGE.BYT = S.BYTES.data();
  m.IMAGE.SIZ = static_cast<uint32_t>(S.BYTES.size());
}

// N bytes counting up from FIRST.
std::vector<uint8_t> RUN(std::size_t N, uint8_t FIRST = 0) {
  std::vector<uint8_t> v(N);
  for (std::size_t i = 0; i < N; ++i) v[i] = static_cast<uint8_t>(FIRST + i);
  return v;
}

std::string DOTS(std::size_t N) { return std::string(2 * N, '.'); }

// The hex text of BYTES[FROM, UPTO).
std::string HEXOF(const std::vector<uint8_t>& BYTES, std::size_t FROM, std::size_t UPTO) {
  std::string s;
  for (std::size_t i = FROM; i < UPTO; ++i) s += TestSupport::HEX4(BYTES[i]).substr(2);
  return s;
}

std::vector<std::string> LINESOF(const std::string& TEXT) {
  std::vector<std::string> v;
  for (std::size_t at = 0; at < TEXT.size();) {
    std::size_t eol = TEXT.find("\r\n", at);
    if (eol == std::string::npos) eol = TEXT.size();
    v.push_back(TEXT.substr(at, eol - at));
    at = eol + 2;
  }
  return v;
}

TEST(PATCRC, IsTheSwappedX25CrcOfTheBytes) {
  // The X.25 check value of "123456789" is 906Eh; lines carry it swapped.
  const std::string digits = "123456789";
  const auto* b = reinterpret_cast<const uint8_t*>(digits.data());
  EXPECT_EQ(Documenter::PATCRC16(b, digits.size()), 0x6E90);
  EXPECT_EQ(Documenter::PATCRC16(b, 0), 0);
  // The writer's table against the matcher's bit by bit, on every length
  // the CRC part can have.
  std::vector<uint8_t> bytes = RUN(255, 0x37);
  for (std::size_t n = 1; n <= bytes.size(); n += 7)
    EXPECT_EQ(Documenter::PATCRC16(bytes.data(), n), TestSupport::BITWISEPATCRC(bytes.data(), n)) << n;
}

TEST(PATTEXT, WritesEachBlockAsTheFormatSays) {
  std::vector<uint8_t> a = RUN(40, 0x10);        // relocations in the leading bytes and after them
  std::vector<uint8_t> shortcode = {0xB4, 0x0E, 0xCD, 0x10, 0xCB};
  std::vector<uint8_t> longcode = RUN(400, 1);   // more fixed bytes than the CRC takes
  std::vector<uint8_t> two = RUN(48, 0x80);      // two routines, data in front
  std::vector<uint8_t> none = RUN(20, 0x40);     // no entry point: no line
  SYNTHETIC s;
  BUILD(s, {BLOCKPLAN{a, {{3, 0, "SYN.Helper"}, {10, 3, "SYSTEM.WriteStr"}, {36, 2, "DOS DATA 0000+0002"}}, {{0, "Draw"}}},
            BLOCKPLAN{shortcode, {}, {{0, "initialization"}}},
            BLOCKPLAN{longcode, {{0x1F, 1, nullptr}}, {{0, "Fill"}}},
            BLOCKPLAN{two, {}, {{0x10, "Inner", false}, {4, nullptr, false}, {0x20, "Shape.Show", true, true}}},
            BLOCKPLAN{none, {}, {}}});
  s.M.ENTRIES.rbegin()->second.FLAGS.METHOD = true;
  Documenter::PATTEXTRESULT p = Documenter::PATTEXT(s.M, s.NAMES);
  EXPECT_EQ(p.LINES, 4u);
  EXPECT_EQ(p.LEFTOUT, 0u);
  struct CASE {
    const char* WHAT;
    std::string LINE;
  };
  const CASE cases[] = {
      {"patched bytes as .., near and segment words 2 bytes, a far pointer 4; the CRC part ends at a patched byte",
       HEXOF(a, 0, 3) + DOTS(2) + HEXOF(a, 5, 10) + DOTS(4) + HEXOF(a, 14, 32) + " 04 " +
           TestSupport::HEX4(TestSupport::BITWISEPATCRC(a.data() + 32, 4)) +
           " 0028 :0000 SYN.Draw ^0003 SYN.Helper ^000A SYSTEM.WriteStr ^0024 DOS_DATA_0000+0002"},
      {"a block shorter than 32 bytes: the rest .., no CRC part; the initialization part public",
       HEXOF(shortcode, 0, 5) + DOTS(27) + " 00 0000 0005 :0000 SYN.initialization"},
      {"at most FFh bytes in the CRC part; a reference without a name is left out",
       HEXOF(longcode, 0, 0x1F) + DOTS(1) + " 00 0000 0190 :0000 SYN.Fill"},
  };
  std::vector<std::string> lines = LINESOF(p.TEXT);
  ASSERT_EQ(lines.size(), 5u) << p.TEXT;
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(lines[i], cases[i].LINE) << cases[i].WHAT;
  EXPECT_EQ(lines[4], "---");
  // The long block's mask starts at 1Fh: its CRC part is empty. Without that
  // relocation it would take FFh bytes.
  SYNTHETIC full;
  BUILD(full, {BLOCKPLAN{longcode, {}, {{0, "Fill"}}}});
  EXPECT_EQ(LINESOF(Documenter::PATTEXT(full.M, full.NAMES).TEXT)[0],
            HEXOF(longcode, 0, 32) + " FF " + TestSupport::HEX4(TestSupport::BITWISEPATCRC(longcode.data() + 32, 255)) +
                " 0190 :0000 SYN.Fill");
  // Entry points in offset order; a routine outside the interface, a
  // method, and a slot without a name are local.
  EXPECT_EQ(lines[3], HEXOF(two, 0, 32) + " 10 " + TestSupport::HEX4(TestSupport::BITWISEPATCRC(two.data() + 32, 16)) +
                          " 0030 :0004@ SYN_PROC_0020+0000_at_CSeg_0018+0004 :0010@ SYN.Inner :0020@ SYN.Shape.Show");
  // The matcher reads every line back and finds each block at its place.
  std::vector<TestSupport::PATLINE> parsed;
  std::string why;
  ASSERT_TRUE(TestSupport::PARSEPAT(p.TEXT, parsed, why)) << why;
  ASSERT_EQ(parsed.size(), 4u);
  for (const TestSupport::PATLINE& l : parsed) {
    std::vector<TestSupport::PATMATCH> at = TestSupport::MATCHPAT({l}, s.BYTES.data(), 0, s.BYTES.size());
    EXPECT_FALSE(at.empty()) << l.TEXT;
  }
}

TEST(PATTEXT, NamesCarryNoBlanksOrBytesALineCannotHold) {
  EXPECT_EQ(Documenter::PATNAME("VMT of DEMO.TSHAPE+4"), "VMT_of_DEMO.TSHAPE+4");
  EXPECT_EQ(Documenter::PATNAME(std::string("A\x1B" "B\x7F" "\xE9", 5)), "A\\x1BB\\x7F\\xE9");
  EXPECT_EQ(Documenter::PATNAME(std::string("N\0M", 3)), "N\\x00M");
  EXPECT_EQ(Documenter::PATNAME(""), "?");
  SYNTHETIC s;
  BUILD(s, {BLOCKPLAN{RUN(8), {{2, 0, "OTHER CSeg 0010+0003 in OTHER.Run+3"}}, {{0, "Bad Name\t"}}}});
  std::vector<TestSupport::PATLINE> parsed;
  std::string why;
  Documenter::PATTEXTRESULT p = Documenter::PATTEXT(s.M, s.NAMES);
  ASSERT_TRUE(TestSupport::PARSEPAT(p.TEXT, parsed, why)) << why << "\n" << p.TEXT;
  ASSERT_EQ(parsed.size(), 1u);
  EXPECT_EQ(parsed[0].PUBLICS.at(0).NAME, "SYN.Bad_Name\\x09");
  EXPECT_EQ(parsed[0].REFERENCES.at(0).NAME, "OTHER_CSeg_0010+0003_in_OTHER.Run+3");
}

TEST(PATTEXT, TailBytesTellApartBlocksOfTheSamePattern) {
  // Two blocks alike but for byte 130h (and a relocated place), and a third
  // alike in everything the bytes fix: no tail byte tells it from the first.
  std::vector<uint8_t> one = RUN(0x140), other = one, same = one;
  other[0x130] ^= 0xFF;
  other[0x134] ^= 0xFF;
  same[0x138] ^= 0xFF;  // a patched byte in both
  RELO patched{0x138, 1, nullptr};
  SYNTHETIC s;
  BUILD(s, {BLOCKPLAN{one, {patched}, {{0, "One"}}}, BLOCKPLAN{other, {patched}, {{0, "Other"}}},
            BLOCKPLAN{same, {patched}, {{0, "Same"}}}, BLOCKPLAN{std::vector<uint8_t>(0x40, 0x5A), {}, {{0, "Apart"}}}});
  std::vector<std::string> lines = LINESOF(Documenter::PATTEXT(s.M, s.NAMES).TEXT);
  ASSERT_EQ(lines.size(), 5u);
  auto tail = [](const std::string& L) { return L.find(" (") == std::string::npos ? std::string() : L.substr(L.find(" (")); };
  EXPECT_EQ(tail(lines[0]), " (0130) 30 (0134) 34");
  EXPECT_EQ(tail(lines[1]), " (0130) CF (0134) CB");
  EXPECT_EQ(tail(lines[2]), " (0130) 30 (0134) 34");
  EXPECT_EQ(tail(lines[3]), "");
  // Applied to the blocks, the tail bytes keep Other off the others' places.
  std::vector<TestSupport::PATLINE> parsed;
  std::string why;
  ASSERT_TRUE(TestSupport::PARSEPAT(Documenter::PATTEXT(s.M, s.NAMES).TEXT, parsed, why)) << why;
  for (const TestSupport::PATMATCH& m : TestSupport::MATCHPAT(parsed, s.BYTES.data(), 0, s.BYTES.size())) {
    const std::string& name = m.LINE->PUBLICS[0].NAME;
    std::size_t block = (m.AT - 16) / 0x140;
    EXPECT_EQ(m.AT, 16 + block * 0x140) << name;
    EXPECT_EQ(name == "SYN.Other", block == 1) << name << " at block " << block;
  }
}

TEST(PATTEXT, BlocksThatCannotBeReadWholeAreLeftOut) {
  // The second block's code runs past the end of the file; the third one's
  // relocation entries are not all there (the list was cut).
  SYNTHETIC s;
  BUILD(s, {BLOCKPLAN{RUN(8), {}, {{0, "Kept"}}}, BLOCKPLAN{RUN(8), {}, {{0, "Cut"}}}}, 16 + 8 + 4);
  Documenter::PATTEXTRESULT p = Documenter::PATTEXT(s.M, s.NAMES);
  EXPECT_EQ(p.LINES, 1u);
  EXPECT_EQ(p.LEFTOUT, 1u);
  EXPECT_NE(p.TEXT.find("SYN.Kept"), std::string::npos);
  EXPECT_EQ(p.TEXT.find("SYN.Cut"), std::string::npos);
  SYNTHETIC r;
  BUILD(r, {BLOCKPLAN{RUN(8), {{2, 0, "X.Y"}, {4, 0, "X.Z"}}, {{0, "Short"}}}});
  r.M.STRUCTURES.RELOCATIONS.pop_back();
  p = Documenter::PATTEXT(r.M, r.NAMES);
  EXPECT_EQ(p.LINES, 0u);
  EXPECT_EQ(p.LEFTOUT, 1u);
  EXPECT_EQ(p.TEXT, "---\r\n");
}

TEST(PATTEXT, DamagedUnitsGiveWellFormedLines) {
  // Real units with bytes flipped, cut off or appended: the text stays in
  // the format, each line's leading bytes are those of a block that lies in
  // the file, and what is left out is counted.
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  for (const char* folder : {"tpu9", "tpuq"}) {
    std::vector<std::string> later = TestSupport::CORPUSUNITSIN(folder, 40000);
    units.insert(units.end(), later.begin(), later.end());
  }
  if (units.empty()) GTEST_SKIP() << "no unit corpus at " << TestSupport::CORPUSDIR();
  std::size_t lines = 0, leftout = 0;
  for (std::size_t u = 0; u < units.size(); u += 8) {
    std::vector<uint8_t> img = TestSupport::READFILE(units[u]);
    std::mt19937 rng(static_cast<uint32_t>(img.size()));
    for (int k = 0; k < 8; ++k) {
      std::vector<uint8_t> m = TestSupport::MUTATE(img, rng, k);
      Model::UNITMODEL model = Model::BUILDMODEL(m.data(), static_cast<uint32_t>(m.size()), Model::MP_ALL);
      Model::RELOCNAMES names;
      names.OF.assign(model.STRUCTURES.RELOCATIONS.size(), -1);
      Documenter::PATTEXTRESULT p = Documenter::PATTEXT(model, names);
      std::vector<TestSupport::PATLINE> parsed;
      std::string why;
      ASSERT_TRUE(TestSupport::PARSEPAT(p.TEXT, parsed, why)) << units[u] << " mutant " << k << ": " << why;
      ASSERT_EQ(parsed.size(), p.LINES);
      std::set<const TestSupport::PATLINE*> found;
      for (const TestSupport::PATMATCH& at : TestSupport::MATCHPAT(parsed, m.data(), 0, m.size())) found.insert(at.LINE);
      EXPECT_EQ(found.size(), parsed.size()) << units[u] << " mutant " << k;
      lines += p.LINES;
      leftout += p.LEFTOUT;
    }
  }
  EXPECT_GT(lines, 0u);
  EXPECT_GT(leftout, 0u);
}

// ---- the batch rules of NAME.PAT ---------------------------------------------

std::string READTEXT(const std::string& PATH) { return TestSupport::FILETEXT(PATH); }

TEST(PATFILES, BatchWritesNamePatUnderTheListingsRules) {
  std::string dir = TestSupport::TEMPDIR();
  TestSupport::WRITEFILE(dir + "/DEMO.TPU", Fixture::DEMOUNIT());
  std::vector<uint8_t> lib = Fixture::MINIMALUNIT("ALPHA");
  std::vector<uint8_t> demo = Fixture::DEMOUNIT();
  lib.insert(lib.end(), demo.begin(), demo.end());
  fs::create_directories(dir + "/lib");
  TestSupport::WRITEFILE(dir + "/lib/UNITS.TPL", lib);
  TestSupport::RUNRESULT first = TestSupport::RUNTPULENS(dir, "", {"-q", "--pat", "-o", "out", "DEMO.TPU"});
  ASSERT_EQ(first.EXITCODE, 0) << first.ERR;
  EXPECT_EQ(TestSupport::FILESIN(dir + "/out"), (std::vector<std::string>{"DEMO.PAT"}));
  std::string written = READTEXT(dir + "/out/DEMO.PAT");
  std::vector<TestSupport::PATLINE> parsed;
  std::string why;
  ASSERT_TRUE(TestSupport::PARSEPAT(written, parsed, why)) << why << "\n" << written;
  // One line per code block with an entry point; the demo's routines and
  // its initialization part each named once; FASTFILL's entry inside its
  // block, after the code of a routine without a name of its own.
  std::vector<std::string> names;
  for (const TestSupport::PATLINE& l : parsed)
    for (const TestSupport::PATNAMEAT& n : l.PUBLICS) names.push_back(n.NAME + (n.LOCAL ? "@" : "") + "+" + std::to_string(n.OFFSET));
  EXPECT_EQ(names, (std::vector<std::string>{"DEMO.RESET+0", "DEMO.AREA+6", "DEMO.TSHAPE.INIT@+0", "DEMO.TSHAPE.DRAW@+0",
                                             "DEMO.TSHAPE.DONE@+0", "DEMO.HELPER@+0", "DEMO.initialization+0",
                                             "DEMO.FASTFILL+4"}));
  // --stdout gives the same bytes.
  TestSupport::RUNRESULT out = TestSupport::RUNTPULENS(dir, "", {"-q", "--pat", "--stdout", "DEMO.TPU"});
  EXPECT_EQ(out.EXITCODE, 0) << out.ERR;
  EXPECT_EQ(out.OUT, written);
  // Not replaced without --force: exit 5 and the file as it was.
  TestSupport::CHECKREPLACEDONLYBYFORCE(dir, {"-q", "--pat", "-o", "out", "DEMO.TPU"}, "out/DEMO.PAT", written);
  // A library: a file per member, the one with no code holds the end line
  // alone; a name two inputs share is numbered for the later one.
  TestSupport::RUNRESULT l = TestSupport::RUNTPULENS(dir, "", {"-q", "--pat", "-o", "libout", "lib/UNITS.TPL"});
  EXPECT_EQ(l.EXITCODE, 0) << l.ERR;
  EXPECT_EQ(TestSupport::FILESIN(dir + "/libout"), (std::vector<std::string>{"ALPHA.PAT", "DEMO.PAT"}));
  EXPECT_EQ(READTEXT(dir + "/libout/ALPHA.PAT"), "---\r\n");
  EXPECT_EQ(READTEXT(dir + "/libout/DEMO.PAT"), written);
  TestSupport::RUNRESULT twice = TestSupport::RUNTPULENS(dir, "", {"-q", "--pat", "-o", "out2", "lib/UNITS.TPL", "DEMO.TPU"});
  EXPECT_EQ(twice.EXITCODE, 0);
  EXPECT_NE(twice.ERR.find("already written by this run for lib/UNITS.TPL; this one is written as out2/DEMO-2.PAT"),
            std::string::npos)
      << twice.ERR;
  EXPECT_EQ(READTEXT(dir + "/out2/DEMO.PAT"), written);
  EXPECT_EQ(READTEXT(dir + "/out2/DEMO-2.PAT"), written);
  // Usage errors: --pat with another kind of output.
  for (const char* other : {"-i", "--json", "-a"}) {
    TestSupport::RUNRESULT u = TestSupport::RUNTPULENS(dir, "", {"--pat", other, "DEMO.TPU"});
    EXPECT_EQ(u.EXITCODE, 64) << other;
    EXPECT_NE(u.ERR.find("exclude each other"), std::string::npos) << u.ERR;
  }
}

}  // namespace
