// TP 6.0 and 7.0 units against the Pascal sources beside them in the corpus:
// every procedure and function the source's interface part declares has its
// dictionary block under that name, and every source-line marker with a
// BEGIN remark points at a line of the main source that holds BEGIN (or ASM,
// for an assembler routine). Sources that cannot be the compiled version
// are left out: those with conditional compilation ({$IF...}) for the
// declarations, those whose line count differs from the unit's line map
// for the markers. And the units of every format with their sources: a
// routine is "interface" exactly when the source's interface declares it.
// Skipped when the corpus is not there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include "model/unit_model.h"
#include "tests/support/test_support.h"
#include "unitimage/image_access.h"

namespace {

std::string UPPER(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// The source with comments and string literals blanked out; line ends kept.
std::string CODEONLY(const std::string& SRC) {
  std::string out;
  std::size_t i = 0;
  auto skipto = [&](const std::string& END) {
    std::size_t j = SRC.find(END, i);
    std::size_t stop = j == std::string::npos ? SRC.size() : j + END.size();
    for (; i < stop; ++i)
      if (SRC[i] == '\n') out.push_back('\n');
    out.push_back(' ');
  };
  while (i < SRC.size()) {
    if (SRC[i] == '{') {
      skipto("}");
    } else if (SRC.compare(i, 2, "(*") == 0) {
      i += 2;
      skipto("*)");
    } else if (SRC.compare(i, 2, "//") == 0) {
      skipto("\n");
      out.push_back('\n');
    } else if (SRC[i] == '\'') {
      ++i;
      skipto("'");
    } else {
      out.push_back(SRC[i++]);
    }
  }
  return out;
}

std::vector<std::string> LINESOF(const std::string& TEXT) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(TEXT);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The names the interface part declares as routines (methods too).
std::vector<std::string> INTERFACEROUTINES(const std::string& CODE) {
  std::string up = UPPER(CODE);
  std::smatch m;
  std::regex intf("\\bINTERFACE\\b"), impl("\\bIMPLEMENTATION\\b");
  if (!std::regex_search(up, m, intf)) return {};
  std::size_t from = static_cast<std::size_t>(m.position(0) + m.length(0));
  std::string rest = up.substr(from);
  if (!std::regex_search(rest, m, impl)) return {};
  std::string part = rest.substr(0, static_cast<std::size_t>(m.position(0)));
  std::vector<std::string> names;
  std::regex decl("\\b(PROCEDURE|FUNCTION|CONSTRUCTOR|DESTRUCTOR)\\s+([A-Z_][A-Z_0-9]*)");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), decl); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[2]);
  return names;
}

// The lines the main source contributes by the unit's line map (TPUQ), or
// -1 when the format has no line map.
long MAINSOURCELINES(const std::vector<uint8_t>& IMG) {
  UnitImage::UNITIMAGE view{IMG.data(), static_cast<uint32_t>(IMG.size())};
  view.FMT = UnitImage::FORMATOFSIGNATURE(IMG.data());
  if (UnitImage::FIELDAT(&view, UnitImage::HF_ULINE) == UnitImage::NOFIELD) return -1;
  UnitImage::UNITHEADER h = UnitImage::GETHEADER(&view);
  long lines = 0;
  for (uint32_t at = h.ULINE; at + UnitImage::LINEMAPRECSIZE <= h.UDBTS; at += UnitImage::LINEMAPRECSIZE)
    if (UnitImage::GETWORD(&view, at) == 0) lines += UnitImage::GETWORD(&view, at + 4);
  return lines;
}

std::string MAINSOURCENAME(const std::vector<uint8_t>& IMG) {
  UnitImage::UNITIMAGE view{IMG.data(), static_cast<uint32_t>(IMG.size())};
  view.FMT = UnitImage::FORMATOFSIGNATURE(IMG.data());
  return UnitImage::GETSTRING(&view, static_cast<UnitImage::LL>(UnitImage::GETHEADER(&view).USRCF + 7));
}

TEST(SOURCES, InterfaceRoutinesHaveEntriesAndBeginMarkersPointAtBegin) {
  std::vector<std::string> units = TestSupport::CORPUSUNITSIN("tpu9", UINT32_MAX);
  for (const std::string& p : TestSupport::CORPUSUNITSIN("tpuq", UINT32_MAX)) units.push_back(p);
  if (units.empty()) GTEST_SKIP() << TestSupport::NOCORPUS("no TPU9/TPUQ units");
  std::size_t declared = 0, markers = 0, sources = 0;
  for (const std::string& path : units) {
    std::filesystem::path pas = std::filesystem::path(path).replace_extension(".PAS");
    if (!std::filesystem::exists(pas)) continue;
    std::vector<uint8_t> srcbytes = TestSupport::READFILE(pas.string());
    std::string src(srcbytes.begin(), srcbytes.end());
    std::vector<uint8_t> img = TestSupport::READFILE(path);
    std::string listing;
    ASSERT_EQ(TestSupport::DOCUMENT(img, true, listing), 0) << path;
    ++sources;

    if (UPPER(src).find("{$IF") == std::string::npos) {
      std::set<std::string> titled;
      const std::string title = "Dictionary Entry For: \"";
      for (std::size_t at = listing.find(title); at != std::string::npos; at = listing.find(title, at + 1)) {
        std::size_t from = at + title.size();
        std::string t = UPPER(listing.substr(from, listing.find('"', from) - from));
        titled.insert(t.substr(t.rfind('.') == std::string::npos ? 0 : t.rfind('.') + 1));
      }
      for (const std::string& name : INTERFACEROUTINES(CODEONLY(src))) {
        ++declared;
        EXPECT_TRUE(titled.count(name)) << path << ": no dictionary block for " << name;
      }
    }

    std::vector<std::string> lines = LINESOF(src);
    long mapped = MAINSOURCELINES(img);
    if (mapped >= 0 && mapped != static_cast<long>(lines.size())) continue;
    std::string main = "\"" + MAINSOURCENAME(img) + "\"";
    bool inmain = false;
    std::regex begin("\\b(BEGIN|ASM)\\b");
    for (const std::string& l : LINESOF(listing)) {
      if (l.rfind("----  Code Segment at ", 0) == 0)
        inmain = l.size() >= main.size() && l.compare(l.size() - main.size(), main.size(), main) == 0;
      const std::string mark = "; ------------> Code From Line: ";
      if (!inmain || l.rfind(mark, 0) != 0 || l.find("(\"BEGIN\" Statement)") == std::string::npos) continue;
      ++markers;
      std::size_t n = std::stoul(l.substr(mark.size()));
      ASSERT_TRUE(n >= 1 && n <= lines.size()) << path << ": " << l;
      EXPECT_TRUE(std::regex_search(UPPER(lines[n - 1]), begin)) << path << ": line " << n << ": " << lines[n - 1];
    }
  }
  // The corpus holds sources for both checks; none of them may be empty.
  EXPECT_GT(sources, 0u);
  EXPECT_GT(declared, 0u);
  EXPECT_GT(markers, 0u);
  std::cout << sources << " units with sources, " << declared << " interface routines, " << markers
            << " BEGIN markers checked\n";
}

// A routine is "interface" exactly when the source's interface declares it,
// whatever its flag 01h says: that flag is far, which the {$F+} routines of
// the implementation have too (FILEOPS's CLEANUP, say). Units of every
// format whose source is beside them; methods are left out (their names
// are those of other objects' methods too).
TEST(SOURCES, RoutinesAreInterfaceExactlyWhenTheSourcesInterfaceDeclaresThem) {
  std::vector<std::string> units = TestSupport::CORPUSUNITS();
  for (const char* folder : {"tpu9", "tpuq"})
    for (const std::string& p : TestSupport::CORPUSUNITSIN(folder, UINT32_MAX)) units.push_back(p);
  if (units.empty()) GTEST_SKIP() << "no unit corpus under " << TestSupport::CORPUSDIR();
  std::size_t interface = 0, farimplementation = 0;
  for (const std::string& path : units) {
    std::filesystem::path pas = std::filesystem::path(path).replace_extension(".PAS");
    if (!std::filesystem::exists(pas)) continue;
    std::vector<uint8_t> srcbytes = TestSupport::READFILE(pas.string());
    std::string src(srcbytes.begin(), srcbytes.end());
    if (UPPER(src).find("{$IF") != std::string::npos) continue;
    std::vector<std::string> declared = INTERFACEROUTINES(CODEONLY(src));
    std::set<std::string> names(declared.begin(), declared.end());
    if (names.empty()) continue;
    std::vector<uint8_t> img = TestSupport::READFILE(path);
    Model::UNITMODEL m = Model::BUILDMODEL(img.data(), static_cast<uint32_t>(img.size()));
    // Only a source of the version compiled: it declares every routine
    // the interface table lists.
    bool same = true;
    for (uint32_t at : m.INTERFACE) {
      const Model::ENTRY* e = Model::FINDENTRY(m, at);
      if (e != nullptr && e->KIND == Model::EK_ROUTINE) same = same && names.count(UPPER(e->NAME)) != 0;
    }
    if (!same) continue;
    for (const auto& [at, e] : m.ENTRIES) {
      if (e.KIND != Model::EK_ROUTINE || e.FLAGS.METHOD) continue;
      bool insource = names.count(UPPER(e.NAME)) != 0;
      EXPECT_EQ(e.FLAGS.INTERFACE, insource) << path << ": " << e.NAME;
      interface += e.FLAGS.INTERFACE ? 1 : 0;
      farimplementation += e.FLAGS.FAR && !insource ? 1 : 0;
    }
  }
  EXPECT_GT(interface, 0u);
  EXPECT_GT(farimplementation, 0u);
  std::cout << interface << " interface routines, " << farimplementation << " far routines of implementations\n";
}

}  // namespace
