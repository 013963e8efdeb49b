// The interface view (tpulens -i): the written text against the units' own
// Pascal sources, Free Pascal compiling the texts, the forms of single
// declarations on small synthetic units, and the batch rules of NAME.INT.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "model/resolver.h"
#include "reports/interface_text.h"
#include "tests/fixture/unit_builder.h"
#include "tests/support/pascal_decls.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

// ---- the corpus set-up --------------------------------------------------------

struct CORPUSUNIT {
  std::string FILE;  // path of the .TPU
  std::string NAME;  // the unit's name by the manifest
  std::string NOTE;  // the manifest's note
};

std::vector<std::string> SPLITTAB(const std::string& LINE) {
  std::vector<std::string> cols;
  std::stringstream ss(LINE);
  std::string c;
  while (std::getline(ss, c, '\t')) cols.push_back(c);
  return cols;
}

// The top-level units of the corpus whose format the program reads.
std::vector<CORPUSUNIT> MANIFESTUNITS() {
  std::vector<CORPUSUNIT> units;
  std::ifstream in(TestSupport::CORPUSDIR() + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> c = SPLITTAB(line);
    if (c.size() < 11 || c[1] != "TPU6" || c[0].find('/') != std::string::npos) continue;
    units.push_back(CORPUSUNIT{TestSupport::CORPUSDIR() + "/" + c[0], c[9], c[10]});
  }
  return units;
}

std::string LIBRARYFILE() {
  return TestSupport::CORPUSDIR() + "/libraries/TPU6_ExploitIngest_AncientStuff-RandomPascal_TURBO.TPL";
}

// A directory in which every corpus unit is NAME.TPU (links), so that the
// units find each other by name, as a compiler would.
std::string UNITSDIR() {
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = TestSupport::TEMPDIR();
  for (const CORPUSUNIT& u : MANIFESTUNITS())
    if (u.FILE.find("_TURBO_TPL_") == std::string::npos) fs::create_symlink(u.FILE, dir + "/" + u.NAME + ".TPU");
  return dir;
}

std::string TEXTOF(Model::RESOLVER& R, Model::UNITMODEL& M, const std::string& FILE) {
  Documenter::INTERFACESOURCE src;
  src.FILE = FILE;
  src.HOMEDIR = fs::path(FILE).parent_path().string();
  return Documenter::INTERFACETEXT(M, R, src);
}

// The interfaces of every corpus unit and of the library's units, by unit name.
std::map<std::string, std::string> CORPUSINTERFACES() {
  Model::RESOLVER r = Model::MAKERESOLVER(UNITSDIR() + ":" + LIBRARYFILE(), "");
  std::map<std::string, std::string> texts;
  Model::READFILE& lib = Model::READUNITFILE(r, LIBRARYFILE());
  for (Model::UNITMODEL& m : lib.UNITS) texts[m.NAME] = TEXTOF(r, m, LIBRARYFILE());
  for (const CORPUSUNIT& u : MANIFESTUNITS()) {
    if (u.FILE.find("_TURBO_TPL_") != std::string::npos) continue;
    Model::READFILE& f = Model::READUNITFILE(r, UNITSDIR() + "/" + u.NAME + ".TPU");
    if (f.UNITS.size() == 1) texts[u.NAME] = TEXTOF(r, f.UNITS[0], u.FILE);
  }
  return texts;
}

std::string READTEXT(const std::string& PATH) {
  std::vector<uint8_t> b = TestSupport::READFILE(PATH);
  return std::string(b.begin(), b.end());
}

// ---- against the sources ----------------------------------------------------------

// Where the written interface and the unit's source are known to differ.
struct KNOWN {
  const char* UNIT;
  const char* DIFFERENCE;  // a line of DECLDIFFERENCES; "*" for all of the unit's
  const char* REASON;
};

const std::vector<KNOWN> KNOWNMISMATCHES = {
    {"JOY", "*", "the source beside the unit is a program (JOYSTICK.PAS), not this unit"},
    {"MOUSE", "*", "the source beside the unit is another mouse unit (A. Kalwa's) with other declarations"},
    {"FRACSURF", "*",
     "the source was matched by name elsewhere in the repository and is another version: it declares SIZE and "
     "SURFACE, the unit uses THREED and exports CLEARSURFACE"},
};

// Aliases that units outside the corpus declare (MATHLIB0, CALENDAR): a
// compiled unit records the type an alias stands for, not the alias, and
// without the declaring unit the alias cannot be told from its type.
struct KNOWNALIAS {
  const char* UNIT;
  const char* ALIAS;
  const char* TYPE;
  const char* DECLAREDBY;
};
const std::vector<KNOWNALIAS> KNOWNALIASES = {
    {"BONDAGE", "MYFLOAT", "SINGLE", "MATHLIB0"}, {"BONDAGE", "DATEINT", "LONGINT", "CALENDAR"},
    {"FRACSTUF", "FLOAT", "DOUBLE", "MATHLIB0"},  {"FRACSURF", "FLOAT", "DOUBLE", "MATHLIB0"},
    {"JULSTUF", "FLOAT", "DOUBLE", "MATHLIB0"},   {"MANDUTIL", "FLOAT", "SINGLE", "MATHLIB0"},
    {"MAPSTUFF", "FLOAT", "SINGLE", "MATHLIB0"},  {"THREED", "FLOAT", "DOUBLE", "MATHLIB0"},
};

TEST(INTERFACE, MatchesTheSourcesOfTheCorpusUnits) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << "no unit corpus at " << TestSupport::CORPUSDIR();
  std::map<std::string, std::string> texts = CORPUSINTERFACES();
  std::set<std::string> knownseen;
  std::size_t compared = 0, declarations = 0;
  for (const CORPUSUNIT& u : MANIFESTUNITS()) {
    std::string pas = u.FILE.substr(0, u.FILE.size() - 4) + ".PAS";
    if (!fs::exists(pas)) continue;
    std::string source = READTEXT(pas);
    ASSERT_EQ(texts.count(u.NAME), 1u) << u.FILE;
    std::map<std::string, std::string> aliases;
    for (const KNOWNALIAS& a : KNOWNALIASES)
      if (u.NAME == a.UNIT) aliases[a.ALIAS] = a.TYPE;
    std::map<std::string, TestSupport::PASCALDECL> expect = TestSupport::INTERFACEDECLS(source, aliases);
    std::map<std::string, TestSupport::PASCALDECL> got = TestSupport::INTERFACEDECLS(texts[u.NAME]);
    ++compared;
    declarations += expect.size();
    for (const std::string& d : TestSupport::DECLDIFFERENCES(expect, got)) {
      bool known = false;
      for (const KNOWN& k : KNOWNMISMATCHES)
        if (u.NAME == k.UNIT && (d == k.DIFFERENCE || std::string(k.DIFFERENCE) == "*")) {
          known = true;
          knownseen.insert(std::string(k.UNIT) + " " + k.DIFFERENCE);
        }
      EXPECT_TRUE(known) << u.NAME << ": " << d;
    }
  }
  for (const KNOWN& k : KNOWNMISMATCHES)
    EXPECT_EQ(knownseen.count(std::string(k.UNIT) + " " + k.DIFFERENCE), 1u)
        << "listed as known but not found: " << k.UNIT << ": " << k.DIFFERENCE;
  std::printf("compared %zu units with their sources, %zu declarations\n", compared, declarations);
}

}  // namespace

namespace {

// ---- Free Pascal ---------------------------------------------------------------------

bool HAVEFPC() { return std::system("fpc -iV >/dev/null 2>&1") == 0; }

// Units Free Pascal brings with it for this host.
const std::set<std::string> FPCUNITS = {"DOS", "CRT", "PRINTER", "STRINGS"};

// Written interfaces that Free Pascal does not compile, and why.
const std::map<std::string, std::string> KNOWNNOTCOMPILED = {
    {"SYSTEM", "the compiler's own SYSTEM unit: its built-in routines and types have no Pascal declaration, and "
               "a unit of that name cannot be compiled as an ordinary unit"},
};

// Compiles DIR/NAME.pas; the compiler's messages go to DIR/NAME.log.
bool FPCCOMPILES(const std::string& DIR, const std::string& NAME) {
  std::string cmd = "cd '" + DIR + "' && fpc -Mtp -FUppu -Fu. " + NAME + ".pas >" + NAME + ".log 2>&1";
  int rc = std::system(cmd.c_str());
  return rc != -1 && WIFEXITED(rc) && WEXITSTATUS(rc) == 0;
}

std::string LOWER(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

TEST(INTERFACE, FreePascalCompilesEveryInterfaceWhoseUnitsAreAtHand) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << "no unit corpus at " << TestSupport::CORPUSDIR();
  if (!HAVEFPC()) GTEST_SKIP() << "no fpc";
  std::map<std::string, std::string> texts = CORPUSINTERFACES();
  std::map<std::string, std::vector<std::string>> uses;
  for (const auto& [name, text] : texts)
    for (const auto& [key, d] : TestSupport::INTERFACEDECLS(text))
      if (d.KIND == "USES") uses[name].push_back(d.NAME);
  // A unit is at hand when Free Pascal has it, or when it is written and
  // every unit it uses is at hand.
  std::map<std::string, bool> athand;
  std::function<bool(const std::string&, int)> available = [&](const std::string& N, int DEPTH) {
    if (FPCUNITS.count(N) != 0) return true;
    if (texts.count(N) == 0 || DEPTH > 20) return false;
    auto a = athand.find(N);
    if (a != athand.end()) return a->second;
    bool ok = true;
    for (const std::string& u : uses[N]) ok = ok && available(u, DEPTH + 1);
    athand[N] = ok;
    return ok;
  };
  std::string dir = TestSupport::TEMPDIR();
  fs::create_directories(dir + "/ppu");
  for (const auto& [name, text] : texts)
    if (FPCUNITS.count(name) == 0 && name != "SYSTEM") TestSupport::WRITEFILE(dir + "/" + LOWER(name) + ".pas", text);
  std::size_t compiled = 0;
  std::vector<std::string> skipped;
  for (const auto& [name, text] : texts) {
    std::string where = dir;
    if (FPCUNITS.count(name) != 0 || name == "SYSTEM") {
      // The compiler's own units are compiled apart, so as not to stand in
      // for Free Pascal's in the other units.
      where = TestSupport::TEMPDIR();
      fs::create_directories(where + "/ppu");
      TestSupport::WRITEFILE(where + "/" + LOWER(name) + ".pas", text);
    } else if (!available(name, 0)) {
      skipped.push_back(name);
      continue;
    }
    bool ok = FPCCOMPILES(where, LOWER(name));
    auto known = KNOWNNOTCOMPILED.find(name);
    if (known != KNOWNNOTCOMPILED.end()) {
      EXPECT_FALSE(ok) << name << " is listed as not compiling (" << known->second << "), but it compiles";
      continue;
    }
    EXPECT_TRUE(ok) << name << ":\n" << READTEXT(where + "/" + LOWER(name) + ".log");
    compiled += ok ? 1 : 0;
  }
  std::string list;
  for (const std::string& s : skipped) list += " " + s;
  std::printf("fpc compiled %zu interfaces; units not at hand for:%s\n", compiled, list.c_str());
}

}  // namespace
