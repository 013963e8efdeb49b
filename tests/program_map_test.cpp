// tpulens --map over the programs built by Turbo Pascal 7 with the
// compiler's own maps beside them (/work/shared/exe), and over small
// synthetic programs for what must be refused or cannot be told.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/test_support.h"

namespace {

using TestSupport::FILETEXT;
using TestSupport::RUNTPULENS;
using TestSupport::TEMPDIR;

const std::string EXEDIR = std::string(TPULENS_CORPUS) + "/../exe";
const std::string TURBOTPL = std::string(TPULENS_CORPUS) + "/../tp7/TURBO.TPL";

#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t SAMPLEEVERY = 6;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t SAMPLEEVERY = 6;
#else
constexpr std::size_t SAMPLEEVERY = 1;
#endif
#else
constexpr std::size_t SAMPLEEVERY = 1;
#endif

struct PUBLIC {
  uint16_t SEG, OFS;
  std::string NAME;
  bool operator<(const PUBLIC& O) const { return std::tie(SEG, OFS, NAME) < std::tie(O.SEG, O.OFS, O.NAME); }
};

struct MAPFILE {
  std::vector<std::string> SEGROWS;  // the segment table's rows
  std::vector<std::string> SEGNAMES, SEGCLASSES;
  std::vector<uint32_t> SEGSTARTS;
  std::vector<PUBLIC> PUBLICS;
  std::vector<std::pair<std::string, std::vector<std::string>>> LINES;  // heading, rows
  std::string ENTRY;
};

MAPFILE PARSEMAP(const std::string& TEXT) {
  MAPFILE m;
  std::istringstream in(TEXT);
  std::string l;
  static const std::regex seg(R"(^ ([0-9A-F]{5})H ([0-9A-F]{5})H ([0-9A-F]{5})H (\S+)\s+(\S+)$)");
  static const std::regex pub(R"(^ ([0-9A-F]{4}):([0-9A-F]{4})       (.*)$)");
  std::smatch g;
  bool inlines = false;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (std::regex_match(l, g, seg)) {
      m.SEGROWS.push_back(l);
      m.SEGSTARTS.push_back(static_cast<uint32_t>(std::stoul(g[1].str(), nullptr, 16)));
      m.SEGNAMES.push_back(g[4].str());
      m.SEGCLASSES.push_back(g[5].str());
    } else if (!inlines && std::regex_match(l, g, pub)) {
      m.PUBLICS.push_back(PUBLIC{static_cast<uint16_t>(std::stoul(g[1].str(), nullptr, 16)),
                                 static_cast<uint16_t>(std::stoul(g[2].str(), nullptr, 16)), g[3].str()});
    } else if (l.rfind("Line numbers for ", 0) == 0) {
      inlines = true;
      m.LINES.emplace_back(l, std::vector<std::string>{});
    } else if (l.rfind("Program entry point at ", 0) == 0) {
      m.ENTRY = l;
    } else if (inlines && !l.empty()) {
      m.LINES.back().second.push_back(l);
    }
  }
  return m;
}

struct PROGRAM {
  std::string EXE, MAP;
};

std::vector<PROGRAM> PROGRAMS() {
  std::vector<PROGRAM> out;
  std::error_code ec;
  std::vector<std::filesystem::path> dirs;
  for (const auto& repo : std::filesystem::directory_iterator(EXEDIR, ec))
    if (repo.is_directory())
      for (const auto& d : std::filesystem::directory_iterator(repo.path(), ec))
        if (d.is_directory()) dirs.push_back(d.path());
  std::sort(dirs.begin(), dirs.end());
  for (const auto& d : dirs)
    for (const auto& f : std::filesystem::directory_iterator(d, ec)) {
      std::string n = f.path().string();
      if (n.size() > 4 && n.substr(n.size() - 4) == ".EXE") {
        std::string map = n.substr(0, n.size() - 4) + ".MAP";
        if (std::filesystem::exists(map)) out.push_back(PROGRAM{n, map});
      }
    }
  return out;
}

// The maps of PROGS made by one run per group of programs whose output
// names differ; by program.
std::map<std::string, std::string> MAPSOF(const std::vector<PROGRAM>& PROGS, const std::string& OUT) {
  std::vector<std::vector<std::string>> groups;
  std::vector<std::set<std::string>> stems;
  std::map<std::string, std::string> where;
  for (const PROGRAM& p : PROGS) {
    std::string stem = std::filesystem::path(p.EXE).stem().string();
    std::size_t g = 0;
    while (g < groups.size() && stems[g].count(stem) != 0) ++g;
    if (g == groups.size()) groups.emplace_back(), stems.emplace_back();
    groups[g].push_back(p.EXE);
    stems[g].insert(stem);
    where[p.EXE] = OUT + "/" + std::to_string(g) + "/" + stem + ".MAP";
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    std::vector<std::string> args{"-q", "--units", TURBOTPL, "--map", "-o", OUT + "/" + std::to_string(g)};
    args.insert(args.end(), groups[g].begin(), groups[g].end());
    TestSupport::RUNRESULT r = RUNTPULENS(OUT, "", args);
    EXPECT_EQ(r.EXITCODE, 0) << r.ERR;
  }
  return where;
}

bool HAVEPROGRAMS() { return std::filesystem::is_directory(EXEDIR) && std::filesystem::exists(TURBOTPL); }

// Every routine and initialisation part of the compiler's maps that lies in
// a unit's segment, and the typed constants and variables of units, named at
// the compiler's seg:ofs; nothing named wrongly; the segment tables, the
// line numbers of the units and the entry points the same.
TEST(ProgramMap, TheCompilersMapsOfTheProgramsAreMatched) {
  if (!HAVEPROGRAMS()) GTEST_SKIP() << "no programs with maps in " << EXEDIR << " or no " << TURBOTPL;
  std::vector<PROGRAM> all = PROGRAMS(), progs;
  for (std::size_t i = 0; i < all.size(); i += SAMPLEEVERY) progs.push_back(all[i]);
  ASSERT_FALSE(progs.empty());
  std::string out = TEMPDIR();
  std::map<std::string, std::string> ours = MAPSOF(progs, out);
  std::size_t codeexpected = 0, coderight = 0, codewrong = 0, dataexpected = 0, dataright = 0, datawrong = 0;
  std::size_t segtables = 0, lines = 0;
  std::vector<std::string> why;
  // The compiler's DATA publics of each program, and every data name ours
  // gives anywhere (the names the units declare).
  std::vector<std::pair<std::set<PUBLIC>, std::set<PUBLIC>>> datapublics;
  std::set<std::string> unitdatanames;
  for (const PROGRAM& p : progs) {
    MAPFILE t = PARSEMAP(FILETEXT(p.MAP));
    MAPFILE o = PARSEMAP(FILETEXT(ours[p.EXE]));
    if (o.SEGROWS == t.SEGROWS)
      ++segtables;
    else
      why.push_back(p.EXE + ": segment table differs");
    EXPECT_EQ(o.ENTRY, t.ENTRY) << p.EXE;
    // The program's own segment and DATA, by paragraph.
    std::set<uint16_t> unitsegs;
    uint16_t data = 0;
    for (std::size_t i = 0; i < t.SEGNAMES.size(); ++i) {
      if (t.SEGCLASSES[i] == "CODE" && i > 0) unitsegs.insert(static_cast<uint16_t>(t.SEGSTARTS[i] >> 4));
      if (t.SEGCLASSES[i] == "DATA") data = static_cast<uint16_t>(t.SEGSTARTS[i] >> 4);
    }
    std::set<PUBLIC> theirs(t.PUBLICS.begin(), t.PUBLICS.end()), mine(o.PUBLICS.begin(), o.PUBLICS.end());
    // DATA names of the program itself are those at places ours leaves
    // unnamed; a unit's are at places ours names (any name).
    std::set<std::pair<uint16_t, uint16_t>> ourdata;
    for (const PUBLIC& x : mine)
      if (x.SEG == data) ourdata.insert({x.SEG, x.OFS});
    for (const PUBLIC& x : theirs) {
      if (unitsegs.count(x.SEG) != 0 && x.SEG != data) {
        ++codeexpected;
        if (mine.count(x) != 0)
          ++coderight;
        else
          why.push_back(p.EXE + ": missing " + x.NAME);
      }
    }
    datapublics.emplace_back();
    for (const PUBLIC& x : theirs)
      if (x.SEG == data) datapublics.back().first.insert(x);
    for (const PUBLIC& x : mine)
      if (x.SEG == data) datapublics.back().second.insert(x), unitdatanames.insert(x.NAME);
    for (const PUBLIC& x : mine) {
      if (x.SEG == 0) continue;
      if (x.SEG == data) {
        ++dataexpected;
        if (theirs.count(x) != 0) {
          ++dataright;
        } else {
          ++datawrong;
          why.push_back(p.EXE + ": wrong data " + x.NAME);
        }
      } else if (theirs.count(x) == 0) {
        ++codewrong;
        why.push_back(p.EXE + ": wrong code " + x.NAME);
      }
    }
    // The units' line numbers (the program's own have no source to give them).
    std::vector<std::pair<std::string, std::vector<std::string>>> tl;
    std::string progseg = t.SEGNAMES.empty() ? "" : " segment " + t.SEGNAMES[0];
    for (const auto& b : t.LINES)
      if (b.first.size() < progseg.size() || b.first.substr(b.first.size() - progseg.size()) != progseg) tl.push_back(b);
    if (tl == o.LINES)
      ++lines;
    else
      why.push_back(p.EXE + ": line numbers differ");
  }
  // Of the compiler's DATA publics by a unit's name, at least 99 % named.
  std::size_t unitdata = 0, unitdataright = 0;
  for (const auto& [t, o] : datapublics)
    for (const PUBLIC& x : t)
      if (unitdatanames.count(x.NAME) != 0) {
        ++unitdata;
        unitdataright += o.count(x);
      }
  EXPECT_GE(unitdataright * 100, unitdata * 99);
  std::string first;
  for (std::size_t i = 0; i < why.size() && i < 20; ++i) first += why[i] + "\n";
  EXPECT_EQ(coderight, codeexpected) << first;
  EXPECT_EQ(codewrong, 0u) << first;
  EXPECT_EQ(datawrong, 0u) << first;
  EXPECT_EQ(segtables, progs.size()) << first;
  EXPECT_EQ(lines, progs.size()) << first;
  std::cout << progs.size() << " programs: " << coderight << "/" << codeexpected << " unit routines, " << dataright << "/"
            << dataexpected << " data names right, " << unitdataright << "/" << unitdata << " of the map's by a unit's name, " << segtables << " segment tables, " << lines << " line tables equal\n";
}

}  // namespace

namespace {

// A program whose own units are not at hand: the segment table keeps every
// segment's extent (the unknown ones named after their paragraph, with the
// reason in the heading), System is named with its data; with no library
// at all only the main block is.
TEST(ProgramMap, AProgramWithoutItsUnitsKeepsItsSegmentsAndSystem) {
  std::string exe = EXEDIR + "/own/P06DEAD/P06DEAD.EXE";
  if (!HAVEPROGRAMS() || !std::filesystem::exists(exe)) GTEST_SKIP() << "no " << exe << " or no " << TURBOTPL;
  MAPFILE t = PARSEMAP(FILETEXT(EXEDIR + "/own/P06DEAD/P06DEAD.MAP"));
  std::string dir = TEMPDIR();
  std::filesystem::copy_file(exe, dir + "/P06DEAD.EXE");
  for (bool library : {true, false}) {
    std::vector<std::string> args{"-q", "--force", "--map", "P06DEAD.EXE"};
    if (library) args.insert(args.begin(), {"--units", TURBOTPL});
    TestSupport::RUNRESULT r = RUNTPULENS(dir, "", args, {"PATH=/nonexistent"});
    ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
    std::string text = FILETEXT(dir + "/P06DEAD.MAP");
    MAPFILE o = PARSEMAP(text);
    ASSERT_EQ(o.SEGSTARTS, t.SEGSTARTS);
    for (std::size_t i = 0; i < t.SEGROWS.size(); ++i) {
      // Start, stop and length columns (without System, DATA's length is
      // said to be a guess).
      bool guessed = !library && t.SEGNAMES[i] == "DATA";
      EXPECT_EQ(o.SEGROWS[i].substr(0, guessed ? 7 : 21), t.SEGROWS[i].substr(0, guessed ? 7 : 21))
          << (library ? "with" : "without") << " TURBO.TPL";
      bool ownunit = t.SEGNAMES[i] == "OwnUtil" || t.SEGNAMES[i] == "OwnDead";
      if (ownunit || (!library && t.SEGNAMES[i] == "System")) {
        char want[16];
        std::snprintf(want, sizeof want, "?%04X", t.SEGSTARTS[i] >> 4);
        EXPECT_EQ(o.SEGNAMES[i], want);
        EXPECT_NE(text.find(std::string("Segment ") + want), std::string::npos);
      } else if (i > 0) {
        EXPECT_EQ(o.SEGNAMES[i], t.SEGNAMES[i]);
      }
    }
    EXPECT_NE(text.find("Unit not at hand"), std::string::npos);
    EXPECT_EQ(text.find("The length of DATA is taken up to the stack") != std::string::npos, !library);
    std::set<PUBLIC> theirs(t.PUBLICS.begin(), t.PUBLICS.end());
    std::set<std::string> names;
    for (const PUBLIC& p : o.PUBLICS) {
      EXPECT_EQ(theirs.count(p), 1u) << p.NAME;
      names.insert(p.NAME);
    }
    for (const char* n : {"Input", "Output", "ExitProc", "InOutRes"}) EXPECT_EQ(names.count(n), library ? 1u : 0u) << n;
    if (!library) {
      EXPECT_EQ(o.PUBLICS.size(), 1u);
    }
  }
}

// A program file in the MZ format, as the tests build it: HEADERPARAS
// paragraphs of header with the relocation table at 1Ch (or at 40h with a
// newer format's header at NEWAT), then IMAGE.
std::vector<uint8_t> MZFILE(const std::vector<uint8_t>& IMAGE, const std::vector<std::pair<uint16_t, uint16_t>>& RELOCS,
                            const std::string& NEWSIG = "", uint16_t EXTRAPAGES = 0) {
  uint32_t table = NEWSIG.empty() ? 0x1C : 0x40;
  uint32_t header = (table + 4 * static_cast<uint32_t>(RELOCS.size()) + 15) / 16 * 16;
  std::vector<uint8_t> f(header, 0);
  f.insert(f.end(), IMAGE.begin(), IMAGE.end());
  uint32_t newat = static_cast<uint32_t>(f.size());
  if (!NEWSIG.empty()) f.insert(f.end(), {static_cast<uint8_t>(NEWSIG[0]), static_cast<uint8_t>(NEWSIG[1]), 0, 0});
  auto put = [&](uint32_t at, uint32_t v) {
    f[at] = static_cast<uint8_t>(v);
    f[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  uint32_t size = static_cast<uint32_t>(f.size());
  f[0] = 'M';
  f[1] = 'Z';
  put(2, size % 512);
  put(4, (size + 511) / 512 + EXTRAPAGES);
  put(6, static_cast<uint32_t>(RELOCS.size()));
  put(8, header / 16);
  put(0x18, table);
  for (std::size_t i = 0; i < RELOCS.size(); ++i) {
    put(table + 4 * static_cast<uint32_t>(i), RELOCS[i].second);
    put(table + 4 * static_cast<uint32_t>(i) + 2, RELOCS[i].first);
  }
  if (!NEWSIG.empty()) {
    put(0x3C, newat);
    put(0x3E, 0);
  }
  return f;
}

// What is not a real-mode program built by Turbo Pascal is refused with a
// line that says why (exit status 3), and nothing is written.
TEST(ProgramMap, WhatCannotBeMappedIsRefused) {
  std::vector<uint8_t> image(64, 0x90);
  image[0x10] = 0x02;  // a far pointer's segment word: paragraph 2
  image[0x11] = 0x00;
  struct CASE {
    const char* NAME;
    std::vector<uint8_t> FILE;
    const char* WHY;
  } cases[] = {
      {"WIN.EXE", MZFILE(image, {{0, 0x10}}, "NE"), "a NE program (protected mode or Windows)"},
      {"PE.EXE", MZFILE(image, {{0, 0x10}}, "PE"), "a PE program (protected mode or Windows)"},
      {"TEXT.EXE", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}, "not a DOS program"},
      {"SHORT.EXE", MZFILE(image, {{0, 0x10}}, "", 8), "does not fit the file"},
      {"NORELOC.EXE", MZFILE(image, {}), "no relocated words"},
      {"EMPTY.EXE", std::vector<uint8_t>{}, "empty"},
  };
  std::string dir = TEMPDIR();
  for (const CASE& c : cases) {
    TestSupport::WRITEFILE(dir + "/" + c.NAME, c.FILE);
    TestSupport::RUNRESULT r = RUNTPULENS(dir, "", {"--map", c.NAME});
    EXPECT_EQ(r.EXITCODE, 3) << c.NAME;
    EXPECT_NE(r.ERR.find(std::string("tpulens: ") + c.NAME + ": "), std::string::npos) << r.ERR;
    EXPECT_NE(r.ERR.find(c.WHY), std::string::npos) << c.NAME << ": " << r.ERR;
    std::string stem = std::string(c.NAME).substr(0, std::string(c.NAME).size() - 4);
    EXPECT_FALSE(std::filesystem::exists(dir + "/" + stem + ".MAP")) << c.NAME;
  }
  // A program with a relocated word but no unit at hand is mapped: its one
  // segment, DATA at the paragraph the word holds.
  TestSupport::WRITEFILE(dir + "/TINY.EXE", MZFILE(image, {{0, 0x10}}));
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "", {"-q", "--map", "TINY.EXE"}, {"PATH=/nonexistent"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  MAPFILE m = PARSEMAP(FILETEXT(dir + "/TINY.MAP"));
  ASSERT_EQ(m.SEGNAMES.size(), 4u);
  EXPECT_EQ(m.SEGNAMES[0], "TINY");
  EXPECT_EQ(m.SEGSTARTS[1], 0x20u);
  EXPECT_EQ(m.SEGNAMES[1], "DATA");
}

// The options that go with --map, and those that do not.
TEST(ProgramMap, OptionsOfTheMapAreChecked) {
  std::string dir = TEMPDIR();
  struct CASE {
    std::vector<std::string> ARGS;
    const char* WHY;
  } cases[] = {
      {{"--symbols", "A.EXE"}, "--symbols and --base go with --map"},
      {{"--map", "--base=1000", "A.EXE"}, "--base goes with --symbols"},
      {{"--map", "--symbols", "--base=12345", "A.EXE"}, "invalid load segment '12345'"},
      {{"--map", "--symbols", "--base=xyz", "A.EXE"}, "invalid load segment 'xyz'"},
      {{"--map", "-i", "A.EXE"}, "--map excludes"},
      {{"-m", "-a", "A.EXE"}, "--map excludes"},
      {{"--map", "--symbols", "--stdout", "A.EXE"}, "excludes --stdout"},
  };
  for (const CASE& c : cases) {
    TestSupport::RUNRESULT r = RUNTPULENS(dir, "", c.ARGS);
    EXPECT_EQ(r.EXITCODE, 64) << c.WHY;
    EXPECT_NE(r.ERR.find(c.WHY), std::string::npos) << r.ERR;
  }
}

}  // namespace
