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
