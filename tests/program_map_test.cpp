// tpulens --map over the programs built by Turbo Pascal 7 with the
// compiler's own maps beside them (/work/shared/exe), and over small
// synthetic programs for what must be refused or cannot be told.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "model/program_placement.h"
#include "model/program_source.h"
#include "model/resolver.h"
#include "support/json_value.h"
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

// What comparing maps with the compiler's counts.
struct COMPARISON {
  std::size_t PROGRAMS = 0, CODEEXPECTED = 0, CODERIGHT = 0, CODEWRONG = 0, DATANAMED = 0, DATARIGHT = 0, DATAWRONG = 0;
  std::size_t SEGTABLES = 0, LINES = 0, ENTRIES = 0;
  std::vector<std::string> WHY;
  // The compiler's DATA publics of each program and ours, and every data
  // name ours gives anywhere (the names the units declare).
  std::vector<std::pair<std::set<PUBLIC>, std::set<PUBLIC>>> DATAPUBLICS;
  std::set<std::string> UNITDATANAMES;
};

// Compares our map O of program NAME with the compiler's T.
void COMPAREMAP(const std::string& NAME, const MAPFILE& T, const MAPFILE& O, COMPARISON& C) {
  ++C.PROGRAMS;
  if (O.SEGROWS == T.SEGROWS)
    ++C.SEGTABLES;
  else
    C.WHY.push_back(NAME + ": segment table differs");
  if (O.ENTRY == T.ENTRY)
    ++C.ENTRIES;
  else
    C.WHY.push_back(NAME + ": entry point differs");
  // The units' segments and DATA, by paragraph.
  std::set<uint16_t> unitsegs;
  uint16_t data = 0;
  for (std::size_t i = 0; i < T.SEGNAMES.size(); ++i) {
    if (T.SEGCLASSES[i] == "CODE" && i > 0) unitsegs.insert(static_cast<uint16_t>(T.SEGSTARTS[i] >> 4));
    if (T.SEGCLASSES[i] == "DATA") data = static_cast<uint16_t>(T.SEGSTARTS[i] >> 4);
  }
  std::set<PUBLIC> theirs(T.PUBLICS.begin(), T.PUBLICS.end()), mine(O.PUBLICS.begin(), O.PUBLICS.end());
  for (const PUBLIC& x : theirs) {
    if (unitsegs.count(x.SEG) == 0 || x.SEG == data) continue;
    ++C.CODEEXPECTED;
    if (mine.count(x) != 0)
      ++C.CODERIGHT;
    else
      C.WHY.push_back(NAME + ": missing " + x.NAME);
  }
  C.DATAPUBLICS.emplace_back();
  for (const PUBLIC& x : theirs)
    if (x.SEG == data) C.DATAPUBLICS.back().first.insert(x);
  for (const PUBLIC& x : mine) {
    if (x.SEG == 0) continue;
    if (x.SEG == data) {
      C.DATAPUBLICS.back().second.insert(x);
      C.UNITDATANAMES.insert(x.NAME);
      ++C.DATANAMED;
      if (theirs.count(x) != 0) {
        ++C.DATARIGHT;
      } else {
        ++C.DATAWRONG;
        C.WHY.push_back(NAME + ": wrong data " + x.NAME);
      }
    } else if (theirs.count(x) == 0) {
      ++C.CODEWRONG;
      C.WHY.push_back(NAME + ": wrong code " + x.NAME);
    }
  }
  // The units' line numbers (the program's own have no source to give them).
  std::vector<std::pair<std::string, std::vector<std::string>>> tl;
  std::string progseg = T.SEGNAMES.empty() ? "" : " segment " + T.SEGNAMES[0];
  for (const auto& b : T.LINES)
    if (b.first.size() < progseg.size() || b.first.substr(b.first.size() - progseg.size()) != progseg) tl.push_back(b);
  if (tl == O.LINES)
    ++C.LINES;
  else
    C.WHY.push_back(NAME + ": line numbers differ");
}

// Every routine and initialisation part in a unit's segment named at the
// compiler's seg:ofs, nothing named wrongly, at least 99 % of the DATA
// names of units; the segment tables, line numbers and entry points equal.
void EXPECTMATCHED(const COMPARISON& C) {
  std::size_t unitdata = 0, unitdataright = 0;
  for (const auto& [t, o] : C.DATAPUBLICS)
    for (const PUBLIC& x : t)
      if (C.UNITDATANAMES.count(x.NAME) != 0) {
        ++unitdata;
        unitdataright += o.count(x);
      }
  std::string first;
  for (std::size_t i = 0; i < C.WHY.size() && i < 20; ++i) first += C.WHY[i] + "\n";
  EXPECT_EQ(C.CODERIGHT, C.CODEEXPECTED) << first;
  EXPECT_EQ(C.CODEWRONG, 0u) << first;
  EXPECT_EQ(C.DATAWRONG, 0u) << first;
  EXPECT_GE(unitdataright * 100, unitdata * 99) << first;
  EXPECT_EQ(C.SEGTABLES, C.PROGRAMS) << first;
  EXPECT_EQ(C.LINES, C.PROGRAMS) << first;
  EXPECT_EQ(C.ENTRIES, C.PROGRAMS) << first;
  std::cout << C.PROGRAMS << " programs: " << C.CODERIGHT << "/" << C.CODEEXPECTED << " unit routines, " << C.DATARIGHT
            << "/" << C.DATANAMED << " data names right, " << unitdataright << "/" << unitdata
            << " of the map's by a unit's name, " << C.SEGTABLES << " segment tables, " << C.LINES
            << " line tables equal\n";
}

TEST(ProgramMap, TheCompilersMapsOfTheProgramsAreMatched) {
  if (!HAVEPROGRAMS()) GTEST_SKIP() << "no programs with maps in " << EXEDIR << " or no " << TURBOTPL;
  std::vector<PROGRAM> all = PROGRAMS(), progs;
  for (std::size_t i = 0; i < all.size(); i += SAMPLEEVERY) progs.push_back(all[i]);
  ASSERT_FALSE(progs.empty());
  std::string out = TEMPDIR();
  std::map<std::string, std::string> ours = MAPSOF(progs, out);
  COMPARISON c;
  for (const PROGRAM& p : progs) COMPAREMAP(p.EXE, PARSEMAP(FILETEXT(p.MAP)), PARSEMAP(FILETEXT(ours[p.EXE])), c);
  EXPECTMATCHED(c);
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
      {{"--map", "-"}, "--map reads program files, not standard input"},
  };
  for (const CASE& c : cases) {
    TestSupport::RUNRESULT r = RUNTPULENS(dir, "", c.ARGS);
    EXPECT_EQ(r.EXITCODE, 64) << c.WHY;
    EXPECT_NE(r.ERR.find(c.WHY), std::string::npos) << r.ERR;
  }
}

}  // namespace

namespace {

const std::string TP7DIR = std::string(TPULENS_CORPUS) + "/../tp7";

// Small programs for the compiler to build: a unit used in part (routines
// and typed constants dropped), objects with virtual methods, nested
// routines, {$N+,E+}, and a unit overlaid.
const std::pair<const char*, const char*> SOURCES[] = {
    {"TPART.PAS",
     "unit TPart;\r\ninterface\r\nprocedure UsedOne;\r\nprocedure NotUsed;\r\nfunction Twice(X: Integer): Integer;\r\n"
     "var Shared: Integer;\r\nconst Table: array[1..3] of Word = (1, 2, 3);\r\nimplementation\r\n"
     "procedure UsedOne; begin Shared := Shared + 1; end;\r\nprocedure NotUsed; begin Shared := 0; end;\r\n"
     "function Twice(X: Integer): Integer; begin Twice := X * 2; end;\r\nbegin Shared := Table[2]; end.\r\n"},
    {"TOBJ.PAS",
     "unit TObj;\r\ninterface\r\ntype\r\n  PShape = ^TShape;\r\n  TShape = object\r\n    Size: Integer;\r\n"
     "    constructor Init(S: Integer);\r\n    function Area: Integer; virtual;\r\n    destructor Done; virtual;\r\n"
     "  end;\r\n  TSquare = object(TShape)\r\n    function Area: Integer; virtual;\r\n  end;\r\n"
     "function MakeSquare(S: Integer): PShape;\r\nimplementation\r\n"
     "constructor TShape.Init(S: Integer); begin Size := S; end;\r\nfunction TShape.Area: Integer; begin Area := 0; end;\r\n"
     "destructor TShape.Done; begin end;\r\nfunction TSquare.Area: Integer; begin Area := Size * Size; end;\r\n"
     "function MakeSquare(S: Integer): PShape;\r\nvar P: ^TSquare;\r\nbegin New(P, Init(S)); MakeSquare := P; end;\r\nend.\r\n"},
    {"TFPU.PAS",
     "{$N+,E+}\r\nunit TFpu;\r\ninterface\r\nfunction Mean(A, B: Double): Double;\r\nimplementation\r\n"
     "function Mean(A, B: Double): Double;\r\n  function Half(X: Double): Double; begin Half := X / 2; end;\r\n"
     "begin Mean := Half(A + B); end;\r\nend.\r\n"},
    {"TUSE.PAS",
     "unit TUse;\r\ninterface\r\nuses TPart;\r\nfunction Thrice: Integer;\r\nimplementation\r\n"
     "function Thrice: Integer; begin Thrice := Twice(Shared) + Shared; end;\r\nend.\r\n"},
    {"TMAIN.PAS",
     "{$N+,E+}\r\nprogram TMain;\r\nuses TPart, TUse, TObj, TFpu;\r\nvar S: PShape;\r\nbegin\r\n  UsedOne;\r\n"
     "  WriteLn(Twice(Shared) + Thrice);\r\n  S := MakeSquare(3);\r\n  WriteLn(S^.Area);\r\n  WriteLn(Mean(1.0, 2.0):0:2);\r\nend.\r\n"},
    {"TOVL.PAS",
     "{$O+,F+}\r\nunit TOvl;\r\ninterface\r\nprocedure Hello;\r\nfunction Add(A, B: Integer): Integer;\r\n"
     "implementation\r\nprocedure Hello; begin WriteLn('hello'); end;\r\n"
     "function Add(A, B: Integer): Integer; begin Add := A + B; end;\r\nend.\r\n"},
    {"TOVLP.PAS",
     "{$F+,O+}\r\nprogram TOvlP;\r\nuses Overlay, TOvl;\r\n{$O TOvl}\r\nbegin\r\n  OvrInit('TOVLP.OVR');\r\n"
     "  Hello;\r\n  WriteLn(Add(1, 2));\r\nend.\r\n"},
};

// One compile: the folder under the run's directory, the source, TPC's options.
struct COMPILE {
  const char* FOLDER;
  const char* SOURCE;
  const char* OPTIONS;
};

// Runs the compiles in DIR (drive D:) in one run of the compiler under
// DOSBox; the compiler's messages are in LOG.
void RUNCOMPILER(const std::string& DIR, const std::vector<COMPILE>& COMPILES, std::string& LOG) {
  std::string c = DIR + "/tpc";
  std::filesystem::create_directories(c);
  std::filesystem::copy_file(TP7DIR + "/TPC.EXE", c + "/TPC.EXE");
  std::filesystem::copy_file(TP7DIR + "/TURBO.TPL", c + "/TURBO.TPL");
  std::string bat;
  for (const COMPILE& k : COMPILES)
    bat += std::string("cd \\") + k.FOLDER + "\r\nc:\\tpc.exe /Tc:\\ " + k.OPTIONS + " " + k.SOURCE + " > " + k.SOURCE + ".OUT\r\n";
  bat += "exit\r\n";
  TestSupport::WRITEFILE(c + "/RUN.BAT", bat);
  TestSupport::WRITEFILE(DIR + "/dosbox.conf", std::string("[cpu]\ncore=dynamic\ncycles=max\n"));
  std::string cmd = "cd '" + DIR + "' && SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 dosbox -conf dosbox.conf "
                    "-noconsole -c 'mount c " + c + "' -c 'mount d " + DIR + "' -c 'd:' -c 'c:\\RUN.BAT' > dosbox.log 2>&1";
  (void)std::system(cmd.c_str());
  LOG = FILETEXT(DIR + "/dosbox.log");
  for (const COMPILE& k : COMPILES) {
    std::string out = DIR + "/" + k.FOLDER + "/" + k.SOURCE + ".OUT";
    if (std::filesystem::exists(out)) LOG += FILETEXT(out);
  }
}

bool HAVECOMPILER() {
  return std::filesystem::exists(TP7DIR + "/TPC.EXE") && std::filesystem::exists(TP7DIR + "/TURBO.TPL") &&
         std::system("command -v dosbox > /dev/null 2>&1") == 0;
}

// Programs the compiler builds here are mapped as its own maps show them;
// without the overlay file the stub is named and its routines are not.
TEST(ProgramMap, ProgramsTheCompilerBuildsAreMatched) {
  if (!HAVECOMPILER()) GTEST_SKIP() << "needs dosbox and the compiler in " << TP7DIR;
  std::string dir = TEMPDIR();
  for (const char* d : {"/src", "/alt", "/mix", "/alt2", "/mix2", "/twin"}) std::filesystem::create_directories(dir + d);
  // Two units of the same code (only their names and variables differ).
  for (const char* u : {"TWINA", "TWINB"})
    TestSupport::WRITEFILE(dir + "/twin/" + u + ".PAS",
                           std::string("unit ") + u + ";\r\ninterface\r\nvar X" + u + ": Integer;\r\nprocedure Run" + u +
                               ";\r\nimplementation\r\nprocedure Run" + u + "; begin X" + u + " := X" + u +
                               " * 3 + 1; end;\r\nend.\r\n");
  TestSupport::WRITEFILE(dir + "/twin/TTWIN.PAS",
                         std::string("program TTwin;\r\nuses TwinA, TwinB;\r\nbegin RunTwinA; RunTwinB; end.\r\n"));
  for (const auto& [name, text] : SOURCES) TestSupport::WRITEFILE(dir + "/src/" + name, std::string(text));
  // Another build of TPart: the same interface, one routine's code changed.
  std::string part = std::string(SOURCES[0].second);
  part.replace(part.find("Shared := Shared + 1"), 20, "Shared := Shared + 2");
  TestSupport::WRITEFILE(dir + "/alt/TPART.PAS", part);
  // And one whose interface has a variable more, its code the same.
  std::string iface = std::string(SOURCES[0].second);
  iface.replace(iface.find("var Shared: Integer;"), 20, "var Shared, More: Integer;");
  TestSupport::WRITEFILE(dir + "/alt2/TPART.PAS", iface);
  std::string log;
  RUNCOMPILER(dir,
              {{"src", "TMAIN.PAS", "/M /GD"}, {"src", "TOVLP.PAS", "/M /GD"}, {"alt", "TPART.PAS", ""}, {"alt2", "TPART.PAS", ""},
               {"twin", "TTWIN.PAS", "/M /GD"}},
              log);
  for (const char* f : {"/src/TMAIN.EXE", "/src/TOVLP.EXE", "/alt/TPART.TPU", "/alt2/TPART.TPU", "/twin/TTWIN.EXE"})
    ASSERT_TRUE(std::filesystem::exists(dir + f)) << f << " not built:\n" << log;
  std::filesystem::create_directories(dir + "/ours");
  TestSupport::RUNRESULT r =
      RUNTPULENS(dir, "", {"-q", "--units", TP7DIR + "/TURBO.TPL", "--map", "-o", "ours",
                           "src/TMAIN.EXE", "src/TOVLP.EXE"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  COMPARISON c;
  for (const char* p : {"TMAIN", "TOVLP"})
    COMPAREMAP(p, PARSEMAP(FILETEXT(dir + "/src/" + p + ".MAP")), PARSEMAP(FILETEXT(dir + "/ours/" + p + ".MAP")), c);
  EXPECTMATCHED(c);
  MAPFILE tmain = PARSEMAP(FILETEXT(dir + "/ours/TMAIN.MAP"));
  std::set<std::string> names;
  for (const PUBLIC& p : tmain.PUBLICS) names.insert(p.NAME);
  for (const char* n : {"UsedOne", "Twice", "MakeSquare", "Mean", "Shared", "Table"}) EXPECT_EQ(names.count(n), 1u) << n;
  EXPECT_EQ(names.count("NotUsed"), 0u);
  // Without the overlay file.
  std::filesystem::remove(dir + "/src/TOVLP.OVR");
  r = RUNTPULENS(dir, "", {"-q", "--force", "--units", TP7DIR + "/TURBO.TPL", "--map", "-o", "ours", "src/TOVLP.EXE"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  std::string text = FILETEXT(dir + "/ours/TOVLP.MAP");
  MAPFILE o = PARSEMAP(text);
  EXPECT_NE(std::find(o.SEGNAMES.begin(), o.SEGNAMES.end(), "TOvl"), o.SEGNAMES.end());
  EXPECT_NE(text.find("Segment TOvl "), std::string::npos);
  EXPECT_NE(text.find("no .OVR file"), std::string::npos);
  names.clear();
  for (const PUBLIC& p : o.PUBLICS) names.insert(p.NAME);
  EXPECT_EQ(names.count("Hello") + names.count("Add"), 0u);
  EXPECT_EQ(names.count("Output"), 1u);
  // With the other build of TPart: its segment is named with the reason,
  // nothing of it is named, the other units are.
  for (const char* f : {"TMAIN.EXE", "TUSE.TPU", "TOBJ.TPU", "TFPU.TPU"}) {
    std::filesystem::copy_file(dir + "/src/" + f, dir + "/mix/" + f);
    std::filesystem::copy_file(dir + "/src/" + f, dir + "/mix2/" + f);
  }
  std::filesystem::copy_file(dir + "/alt/TPART.TPU", dir + "/mix/TPART.TPU");
  r = RUNTPULENS(dir, "", {"-q", "--units", TP7DIR + "/TURBO.TPL", "--map", "-o", "mix", "mix/TMAIN.EXE"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  text = FILETEXT(dir + "/mix/TMAIN.MAP");
  o = PARSEMAP(text);
  EXPECT_NE(std::find(o.SEGNAMES.begin(), o.SEGNAMES.end(), "TPart"), o.SEGNAMES.end());
  EXPECT_NE(text.find("Segment TPart "), std::string::npos) << text;
  EXPECT_NE(text.find("Build differs: its blocks match "), std::string::npos) << text;
  names.clear();
  for (const PUBLIC& p : o.PUBLICS) names.insert(p.NAME);
  for (const char* n : {"UsedOne", "Twice", "Shared", "Table"}) EXPECT_EQ(names.count(n), 0u) << n;
  for (const char* n : {"MakeSquare", "Mean", "Output"}) EXPECT_EQ(names.count(n), 1u) << n;
  // With the TPart of another interface: TUse was compiled against the
  // first, so TPart's data is not named; its code, the same, is.
  std::filesystem::copy_file(dir + "/alt2/TPART.TPU", dir + "/mix2/TPART.TPU");
  r = RUNTPULENS(dir, "", {"-q", "--units", TP7DIR + "/TURBO.TPL", "--map", "-o", "mix2", "mix2/TMAIN.EXE"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  text = FILETEXT(dir + "/mix2/TMAIN.MAP");
  EXPECT_NE(text.find("TUse was compiled against another interface of TPart"), std::string::npos) << text;
  MAPFILE theirs = PARSEMAP(FILETEXT(dir + "/src/TMAIN.MAP"));
  std::set<PUBLIC> compiler(theirs.PUBLICS.begin(), theirs.PUBLICS.end());
  names.clear();
  for (const PUBLIC& p : PARSEMAP(text).PUBLICS) {
    names.insert(p.NAME);
    EXPECT_EQ(compiler.count(p), 1u) << p.NAME;
  }
  for (const char* n : {"Shared", "Table"}) EXPECT_EQ(names.count(n), 0u) << n;
  for (const char* n : {"UsedOne", "Twice", "Thrice", "MakeSquare"}) EXPECT_EQ(names.count(n), 1u) << n;
  // Units of the same code: what cannot be told apart is said, and no
  // routine of one is given the other's name or place.
  r = RUNTPULENS(dir, "", {"-q", "--units", TP7DIR + "/TURBO.TPL", "--map", "-o", "twinours", "twin/TTWIN.EXE"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  MAPFILE twins = PARSEMAP(FILETEXT(dir + "/twin/TTWIN.MAP"));
  std::set<PUBLIC> twincompiler;
  for (const PUBLIC& p : twins.PUBLICS) twincompiler.insert(p);
  text = FILETEXT(dir + "/twinours/TTWIN.MAP");
  bool apart = true;
  for (const PUBLIC& p : PARSEMAP(text).PUBLICS) EXPECT_EQ(twincompiler.count(p), 1u) << p.NAME << "\n" << text;
  for (const char* n : {"RunTwinA", "RunTwinB"}) apart = apart && text.find(n) != std::string::npos;
  EXPECT_TRUE(apart || text.find("not told apart") != std::string::npos) << text;
  EXPECT_EQ(text.find("Build differs"), std::string::npos) << text;
}

}  // namespace

namespace {

// The JSON document and the symbol list of a program say what its map says:
// the same segments and publics, file offsets where the bytes are, the
// symbols' segments moved by the load segment.
TEST(ProgramMap, TheJsonDocumentAndTheSymbolsAgreeWithTheMap) {
  const std::string folder = EXEDIR + "/own/P08OVL";
  if (!HAVEPROGRAMS() || !std::filesystem::exists(folder + "/P08OVL.EXE")) GTEST_SKIP() << "no " << folder << " or no " << TURBOTPL;
  std::string dir = TEMPDIR();
  TestSupport::RUNRESULT r = RUNTPULENS(dir, "", {"-q", "--units", TURBOTPL, "--map", folder + "/P08OVL.EXE"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  r = RUNTPULENS(dir, "", {"-q", "--units", TURBOTPL, "--map", "--json", "--symbols", "--base=2000", folder + "/P08OVL.EXE"});
  ASSERT_EQ(r.EXITCODE, 0) << r.ERR;
  MAPFILE m = PARSEMAP(FILETEXT(dir + "/P08OVL.MAP"));
  // --stdout writes the same map.
  TestSupport::RUNRESULT out = RUNTPULENS(dir, "", {"-q", "--units", TURBOTPL, "--map", "--stdout", folder + "/P08OVL.EXE"});
  EXPECT_EQ(out.EXITCODE, 0) << out.ERR;
  EXPECT_EQ(out.OUT, FILETEXT(dir + "/P08OVL.MAP"));
  TestSupport::JSONVALUE doc;
  ASSERT_EQ(TestSupport::PARSEJSON(FILETEXT(dir + "/P08OVL.JSON"), doc), "");
  std::vector<uint8_t> exe = TestSupport::READFILE(folder + "/P08OVL.EXE");
  uint32_t header = (exe[8] | (exe[9] << 8)) * 16u;
  const TestSupport::JSONVALUE* segs = doc.GET("segments");
  ASSERT_NE(segs, nullptr);
  ASSERT_EQ(segs->A.size() + 3, m.SEGNAMES.size());
  for (std::size_t i = 0; i < segs->A.size(); ++i) {
    EXPECT_EQ(segs->A[i].GET("name")->S, m.SEGNAMES[i]);
    EXPECT_EQ(static_cast<uint32_t>(segs->A[i].GET("start")->N), m.SEGSTARTS[i]);
    EXPECT_EQ(static_cast<uint32_t>(segs->A[i].GET("file_offset")->N), header + m.SEGSTARTS[i]);
  }
  const TestSupport::JSONVALUE* pubs = doc.GET("publics");
  ASSERT_NE(pubs, nullptr);
  ASSERT_EQ(pubs->A.size(), m.PUBLICS.size());
  std::size_t overlaid = 0;
  std::istringstream sym(FILETEXT(dir + "/P08OVL.SYM"));
  for (std::size_t i = 0; i < m.PUBLICS.size(); ++i) {
    const TestSupport::JSONVALUE& p = pubs->A[i];
    EXPECT_EQ(p.GET("name")->S, m.PUBLICS[i].NAME);
    EXPECT_EQ(static_cast<uint16_t>(p.GET("segment")->N), m.PUBLICS[i].SEG);
    EXPECT_EQ(static_cast<uint16_t>(p.GET("offset")->N), m.PUBLICS[i].OFS);
    const TestSupport::JSONVALUE* at = p.GET("file_offset");
    bool inovr = p.GET("in_overlay_file")->B;
    overlaid += inovr ? 1 : 0;
    if (at->KIND == TestSupport::JSONVALUE::NUMBER && !inovr) {
      EXPECT_EQ(static_cast<uint32_t>(at->N), header + m.PUBLICS[i].SEG * 16u + m.PUBLICS[i].OFS) << m.PUBLICS[i].NAME;
    }
    std::string name, place;
    ASSERT_TRUE(static_cast<bool>(sym >> name >> place));
    char want[16];
    std::snprintf(want, sizeof want, "%04X:%04X", (m.PUBLICS[i].SEG + 0x2000) & 0xFFFF, m.PUBLICS[i].OFS);
    EXPECT_EQ(place, want) << name;
    if (m.PUBLICS[i].NAME == "@") {
      EXPECT_EQ(name.substr(name.size() - 2), ".@");
    } else {
      EXPECT_EQ(name, m.PUBLICS[i].NAME);
    }
  }
  std::string rest;
  EXPECT_FALSE(static_cast<bool>(sym >> rest));
  EXPECT_GT(overlaid, 0u);  // the overlaid routines, in the .OVR
  // The document is one of the schema's, when Python can check it.
  if (std::system("python3 -c 'import jsonschema' > /dev/null 2>&1") == 0) {
    std::string cmd = "python3 -c 'import json, sys, jsonschema; jsonschema.validate(json.load(open(sys.argv[1])), "
                      "json.load(open(sys.argv[2])))' " + dir + "/P08OVL.JSON " + TPULENS_SOURCE "/man/tpulens-map.schema.json";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

}  // namespace

namespace {

// The program's name and uses clause, as the map needs them, from sources
// with comments, a heading naming files, and none.
TEST(ProgramMap, TheSourcesHeadingGivesTheNameAndTheUnits) {
  struct CASE {
    const char* TEXT;
    const char* NAME;
    std::vector<std::string> USES;
  } cases[] = {
      {"program Demo;\r\nuses Crt, Dos;\r\nbegin end.", "Demo", {"CRT", "DOS"}},
      {"{ a tool } (* by me *) // now\r\nPROGRAM Tool(Input, Output); USES {$IFDEF X} Graph, {$ENDIF} objects;", "Tool",
       {"GRAPH", "OBJECTS"}},
      {"uses Crt; begin end.", "PROGRAM", {"CRT"}},
      {"begin writeln('uses x;') end.", "PROGRAM", {}},
      {"", "PROGRAM", {}},
      {"program", "PROGRAM", {}},
  };
  for (const CASE& c : cases) {
    Model::PROGRAMHEADING h = Model::READPROGRAMHEADING(c.TEXT);
    EXPECT_EQ(h.NAME, c.NAME) << c.TEXT;
    EXPECT_EQ(h.USES, c.USES) << c.TEXT;
  }
}

// Damaged programs (bytes changed, cut short, overlay stubs with counts and
// offsets that lead nowhere) are placed without reading outside anything
// and in bounded time: the placement returns, and what it names lies in
// the program.
TEST(ProgramMap, DamagedProgramsArePlacedWithinTheirBytes) {
  const std::string exe = EXEDIR + "/own/P08OVL/P08OVL.EXE";
  if (!HAVEPROGRAMS() || !std::filesystem::exists(exe)) GTEST_SKIP() << "no " << exe << " or no " << TURBOTPL;
  std::vector<Model::PLACEUNIT> units;
  std::vector<std::string> files{TURBOTPL};
  for (const std::string& f : TestSupport::FILESIN(EXEDIR + "/own/P08OVL"))
    if (f.size() > 4 && f.substr(f.size() - 4) == ".TPU") files.push_back(EXEDIR + "/own/P08OVL/" + f);
  for (const std::string& f : files) {
    Model::FILEUNITS fu = Model::READUNITFILE(f);
    for (Model::UNITMODEL& m : fu.UNITS) {
      auto mp = std::make_shared<const Model::UNITMODEL>(std::move(m));
      Model::STRUCTURE st;
      Model::READSTRUCTURE(mp->IMAGE, st);
      units.push_back(Model::PLACEFACTSOF(mp, st, f));
    }
  }
  std::vector<uint8_t> good = TestSupport::READFILE(exe);
  std::mt19937 rng(26);
  for (int k = 0; k < 40; ++k) {
    std::vector<uint8_t> bad = good;
    if (k % 4 == 3) {
      bad.resize(bad.size() * static_cast<std::size_t>(1 + k % 7) / 8);
    } else {
      for (int i = 0; i < 1 + k % 5; ++i) {
        std::size_t at = std::uniform_int_distribution<std::size_t>(0, bad.size() - 1)(rng);
        bad[at] = static_cast<uint8_t>(rng());
      }
      // An overlay stub's entry count and overlay offset made large.
      if (k % 4 == 1) {
        for (std::size_t p = 0; p + 16 < bad.size(); ++p) {
          if (bad[p] == 0xCD && bad[p + 1] == 0x3F && bad[p + 2] == 0 && bad[p + 3] == 0) {
            bad[p + 12] = 0xFF;
            bad[p + 7] = 0x7F;
          }
        }
      }
    }
    UnitImage::EXEREAD e = UnitImage::READEXE(bad.data(), bad.size());
    if (!e.WHY.empty()) continue;
    Model::PROGRAMINPUT in;
    in.EXE = &e.EXE;
    in.UNITS = units;
    in.PROGRAMNAME = "P08OVL";
    in.OVERLAY = TestSupport::READFILE(EXEDIR + "/own/P08OVL/P08OVL.OVR");
    if (k % 2 == 0) in.OVERLAY.resize(in.OVERLAY.size() / 2);
    Model::PROGRAMMAP m = Model::PLACEPROGRAM(in);
    for (const Model::MAPSEGMENT& s : m.SEGMENTS) EXPECT_LE(s.START, e.EXE.IMAGE.size()) << k;
    for (const Model::MAPPUBLIC& p : m.PUBLICS) {
      if (p.FILEAT >= 0 && !p.INOVERLAY) {
        EXPECT_LT(static_cast<std::size_t>(p.FILEAT), bad.size()) << k << " " << p.NAME;
      }
    }
  }
}

}  // namespace
