// The signature patterns of the units a program was built from, applied to
// the program by the tests' matcher, name every unit routine of the
// compiler's map at the place the map gives it. Uses the programs of
// ../shared/exe (each with its units and the compiler's detailed map) and
// the compiler's library ../shared/tp7/TURBO.TPL; skipped without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <map>
#include <memory>

#include "model/reloc_target.h"
#include "model/resolver.h"
#include "tests/support/dos_program.h"
#include "tests/support/pat_matcher.h"
#include "tests/support/test_support.h"
#include "unitimage/library.h"
#include "views/pat/pat_text.h"

namespace {

namespace fs = std::filesystem;
using TestSupport::PATLINE;

std::string UPPER(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// The pattern lines of a unit: its bytes, where it was read from.
struct UNITPATTERNS {
  std::string NAME;  // as stored
  std::vector<PATLINE> LINES;
};

UNITPATTERNS PATTERNSOF(const uint8_t* BYTES, uint32_t SIZE, Model::RESOLVER& R, const std::string& HOME,
                        const std::string& LIBRARY) {
  Model::UNITMODEL m = Model::BUILDMODEL(BYTES, SIZE, Model::MP_ALL);
  Documenter::PATTEXTRESULT p = Documenter::PATTEXT(m, Model::NAMERELOCATIONS(m, R, HOME, LIBRARY));
  UNITPATTERNS u;
  u.NAME = m.NAME;
  std::string why;
  EXPECT_TRUE(TestSupport::PARSEPAT(p.TEXT, u.LINES, why)) << m.NAME << ": " << why;
  EXPECT_EQ(p.LEFTOUT, 0u) << m.NAME;
  return u;
}

// What the check of one program found.
struct TALLY {
  std::size_t EXPECTED = 0, FOUND = 0, TWINS = 0, INSIDE = 0, LEADONLY = 0, PROGRAMS = 0, OVERLAID = 0;
  std::vector<std::string> MISSED, WRONG;
};

// A name a match gives to a place.
struct NAMED {
  TestSupport::PATMATCH MATCH;
  std::string NAME;
};

// A place to match in: the bytes and the range of a segment's code.
struct CODERANGE {
  const std::vector<uint8_t>* BYTES;
  std::size_t FROM, END;
};

// The program of folder DIR: STEM.EXE beside STEM.MAP.
void CHECKPROGRAM(const fs::path& DIR, const std::string& stem, const std::map<std::string, UNITPATTERNS>& LIBRARY,
                  Model::RESOLVER& R, TALLY& T) {
  std::vector<uint8_t> exe = TestSupport::READFILE((DIR / (stem + ".EXE")).string());
  TestSupport::COMPILERMAP map;
  if (!TestSupport::READCOMPILERMAP(TestSupport::FILETEXT((DIR / (stem + ".MAP")).string()), map)) return;
  std::vector<uint8_t> image = TestSupport::MZLOADIMAGE(exe);
  ASSERT_FALSE(image.empty()) << stem;
  std::vector<uint8_t> ovr;
  if (fs::exists(DIR / (stem + ".OVR"))) ovr = TestSupport::READFILE((DIR / (stem + ".OVR")).string());
  // The units of the folder, else those of the library, by name.
  std::map<std::string, UNITPATTERNS> own;
  for (const fs::directory_entry& e : fs::directory_iterator(DIR)) {
    if (UPPER(e.path().extension().string()) != ".TPU") continue;
    std::vector<uint8_t> b = TestSupport::READFILE(e.path().string());
    UNITPATTERNS u = PATTERNSOF(b.data(), static_cast<uint32_t>(b.size()), R, DIR.string(), std::string());
    own[UPPER(u.NAME)] = std::move(u);
  }
  auto unitnamed = [&](const std::string& NAME) -> const UNITPATTERNS* {
    auto o = own.find(UPPER(NAME));
    if (o != own.end()) return &o->second;
    auto l = LIBRARY.find(UPPER(NAME));
    return l != LIBRARY.end() ? &l->second : nullptr;
  };
  // Each unit segment's code: in the image, or for an overlaid unit (its
  // stub: CD 3F 00 00, the code's offset in the .OVR and its size) in the
  // overlay file.
  std::vector<PATLINE> lines;
  std::vector<const UNITPATTERNS*> used;
  std::vector<std::pair<CODERANGE, const TestSupport::MAPSEGMENT*>> ranges;
  uint32_t codeend = 0;
  bool first = true;
  for (const TestSupport::MAPSEGMENT& s : map.SEGMENTS) {
    if (s.CLASS != "CODE") continue;
    codeend = std::max(codeend, s.START + s.LENGTH);
    if (first) {
      first = false;  // the program's own code
      continue;
    }
    const UNITPATTERNS* u = s.LENGTH > 0 ? unitnamed(s.NAME) : nullptr;
    if (u == nullptr || s.START + s.LENGTH > image.size()) continue;
    const uint8_t* at = image.data() + s.START;
    if (s.LENGTH >= 0x20 && at[0] == 0xCD && at[1] == 0x3F && at[2] == 0 && at[3] == 0) {
      uint32_t ofs = static_cast<uint32_t>(at[4] | at[5] << 8 | at[6] << 16 | at[7] << 24);
      uint32_t size = static_cast<uint32_t>(at[8] | at[9] << 8);
      if (ovr.empty() || ofs > ovr.size() || size > ovr.size() - ofs) continue;
      ranges.push_back({CODERANGE{&ovr, ofs, ofs + size}, &s});
      ++T.OVERLAID;
    } else {
      ranges.push_back({CODERANGE{&image, s.START, s.START + s.LENGTH}, &s});
    }
    if (std::find(used.begin(), used.end(), u) == used.end()) used.push_back(u);
  }
  for (const UNITPATTERNS* u : used) lines.insert(lines.end(), u->LINES.begin(), u->LINES.end());
  // Every line over all code of the program, and over each overlay's code.
  std::vector<TestSupport::PATMATCH> matches = TestSupport::MATCHPAT(lines, image.data(), 0, std::min<std::size_t>(codeend, image.size()));
  std::map<std::pair<const std::vector<uint8_t>*, std::size_t>, std::vector<NAMED>> named;
  for (const TestSupport::PATMATCH& m : matches)
    for (const TestSupport::PATNAMEAT& p : m.LINE->PUBLICS) named[{&image, m.AT + p.OFFSET}].push_back({m, p.NAME});
  for (const auto& [r, s] : ranges) {
    if (r.BYTES != &ovr) continue;
    for (const TestSupport::PATMATCH& m : TestSupport::MATCHPAT(lines, ovr.data(), r.FROM, r.END))
      for (const TestSupport::PATNAMEAT& p : m.LINE->PUBLICS) named[{&ovr, m.AT + p.OFFSET}].push_back({m, p.NAME});
  }
  ++T.PROGRAMS;
  // Each public of the map in a unit's code segment: named there by a line
  // that names it. Any other name there comes from a line that the format
  // cannot tell from one that names it (the same leading bytes and CRC
  // part), from a shorter line that matches inside the routine's block
  // (which a matcher that knows where the routines end drops), or from a
  // line of no CRC part, whose leading bytes alone the routine's bytes
  // (its data and code) happen to hold.
  for (const TestSupport::MAPPUBLIC& p : map.PUBLICS) {
    uint32_t address = p.SEGMENT * 16 + p.OFFSET;
    for (const auto& [r, s] : ranges) {
      bool stub = r.BYTES == &ovr;
      if (p.SEGMENT * 16 != s->START || (!stub && (address < r.FROM || address >= r.END))) continue;
      std::size_t at = stub ? r.FROM + p.OFFSET : address;
      std::string want = unitnamed(s->NAME)->NAME + "." + (p.NAME == "@" ? std::string("initialization") : p.NAME);
      ++T.EXPECTED;
      const auto& here = named[{r.BYTES, at}];
      std::vector<TestSupport::PATMATCH> right;
      for (const NAMED& n : here)
        if (n.NAME == want) right.push_back(n.MATCH);
      if (right.empty()) {
        T.MISSED.push_back(stem + ": " + want + " at " + std::to_string(at));
        continue;
      }
      ++T.FOUND;
      for (const NAMED& n : here) {
        if (n.NAME == want) continue;
        const PATLINE& l = *n.MATCH.LINE;
        bool twin = std::any_of(right.begin(), right.end(), [&](const TestSupport::PATMATCH& M) {
          const PATLINE& r = *M.LINE;
          return r.LEAD == l.LEAD && r.FIXED == l.FIXED && r.CRCCOUNT == l.CRCCOUNT && r.CRC == l.CRC;
        });
        bool inside = std::any_of(right.begin(), right.end(), [&](const TestSupport::PATMATCH& M) {
          return l.LENGTH < M.LINE->LENGTH && n.MATCH.AT >= M.AT && n.MATCH.AT + l.LENGTH <= M.AT + M.LINE->LENGTH;
        });
        if (twin) {
          ++T.TWINS;
        } else if (inside) {
          ++T.INSIDE;
        } else if (l.CRCCOUNT == 0) {
          ++T.LEADONLY;
        } else {
          T.WRONG.push_back(stem + ": " + n.NAME + " at " + want + "'s place");
        }
      }
    }
  }
}

TEST(PatPrograms, PatternsNameTheUnitRoutinesOfTheCompilersMapAtTheirPlaces) {
  const fs::path exe = fs::path(TPULENS_CORPUS).parent_path() / "exe";
  const fs::path tpl = fs::path(TPULENS_CORPUS).parent_path() / "tp7" / "TURBO.TPL";
  if (!fs::is_directory(exe) || !fs::exists(tpl))
    GTEST_SKIP() << "the programs and the compiler's library are looked for in " << exe << " and " << tpl;
  auto start = std::chrono::steady_clock::now();
  Model::RESOLVER R = Model::MAKERESOLVER(tpl.string(), std::string());
  std::vector<uint8_t> lib = TestSupport::READFILE(tpl.string());
  const UnitImage::MEMBERFORMAT& format = UnitImage::MEMBERFORMATOF(lib.data(), lib.size());
  std::map<std::string, UNITPATTERNS> library;
  for (const UnitImage::LIBMEMBER& m : UnitImage::SPLITLIBRARY(format, lib.data(), lib.size()).MEMBERS) {
    UNITPATTERNS u = PATTERNSOF(lib.data() + m.OFFSET, m.SIZE, R, tpl.parent_path().string(), tpl.string());
    library[UPPER(u.NAME)] = std::move(u);
  }
  ASSERT_EQ(library.size(), 5u);
  std::vector<std::pair<fs::path, std::string>> programs;
  for (const fs::directory_entry& repo : fs::directory_iterator(exe))
    if (repo.is_directory())
      for (const fs::directory_entry& d : fs::directory_iterator(repo.path()))
        if (d.is_directory())
          for (const fs::directory_entry& f : fs::directory_iterator(d.path()))
            if (f.path().extension() == ".MAP" && fs::exists(fs::path(f.path()).replace_extension(".EXE")))
              programs.emplace_back(d.path(), f.path().stem().string());
  std::sort(programs.begin(), programs.end());
  // TPULENS_PROGRAM_SAMPLE=N (the sanitizer builds' runs, ten times slower):
  // every N-th program, and all of own/, the programs written to exercise
  // the units' forms (nested routines, objects, a unit used in part,
  // overlays).
  const char* sample = std::getenv("TPULENS_PROGRAM_SAMPLE");
  std::size_t every = sample != nullptr && std::atoi(sample) > 1 ? static_cast<std::size_t>(std::atoi(sample)) : 1;
  std::size_t chosen = 0;
  TALLY t;
  for (std::size_t i = 0; i < programs.size(); ++i) {
    if (i % every != 0 && programs[i].first.parent_path().filename() != "own") continue;
    ++chosen;
    CHECKPROGRAM(programs[i].first, programs[i].second, library, R, t);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "programs " << t.PROGRAMS << " of " << programs.size() << ", unit routines of the maps " << t.EXPECTED << ", named " << t.FOUND
            << ", in overlays " << t.OVERLAID << " segments; other names there from indistinguishable lines " << t.TWINS
            << ", from shorter lines inside the routine " << t.INSIDE << ", from leading bytes alone " << t.LEADONLY << "; " << seconds << " s\n";
  EXPECT_EQ(t.PROGRAMS, chosen);
  EXPECT_GT(t.OVERLAID, 0u);
  EXPECT_EQ(t.FOUND, t.EXPECTED);
  for (std::size_t i = 0; i < t.MISSED.size() && i < 10; ++i) ADD_FAILURE() << "not named: " << t.MISSED[i];
  for (std::size_t i = 0; i < t.WRONG.size() && i < 10; ++i) ADD_FAILURE() << "named wrongly: " << t.WRONG[i];
  EXPECT_TRUE(t.WRONG.empty()) << t.WRONG.size() << " wrong names";
}

}  // namespace
