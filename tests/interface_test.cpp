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
#include "views/pascal/interface_text.h"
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

// The folders of the corpus with units of one format each.
struct FOLDER {
  const char* DIR;        // below the corpus ("" = the top level)
  const char* SIGNATURE;  // of its units, and of the libraries that go with them
};
const FOLDER FOLDERS[] = {{"", "TPU6"}, {"tpu9", "TPU9"}, {"tpuq", "TPUQ"}};

std::string FOLDERPATH(const FOLDER& F) {
  return TestSupport::CORPUSDIR() + (F.DIR[0] == 0 ? std::string() : std::string("/") + F.DIR);
}

std::string UPPER(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// The .TPU files of a folder, by its manifest.
std::vector<CORPUSUNIT> MANIFESTUNITS(const FOLDER& F) {
  std::vector<CORPUSUNIT> units;
  std::ifstream in(FOLDERPATH(F) + "/MANIFEST.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> c = SPLITTAB(line);
    if (c.size() < 11 || c[1] != F.SIGNATURE || c[0].find('/') != std::string::npos) continue;
    if (UPPER(fs::path(c[0]).extension().string()) != ".TPU") continue;
    units.push_back(CORPUSUNIT{FOLDERPATH(F) + "/" + c[0], UPPER(c[9]), c[10]});
  }
  return units;
}

// The libraries of the folder's format.
std::vector<std::string> LIBRARIES(const FOLDER& F) {
  std::vector<std::string> libs;
  std::string dir = TestSupport::CORPUSDIR() + "/libraries";
  if (!fs::is_directory(dir)) return libs;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(std::string(F.SIGNATURE) + "_", 0) == 0) libs.push_back(e.path().string());
  std::sort(libs.begin(), libs.end());
  return libs;
}

// A directory in which the folder's units are NAME.TPU (links; the first of
// a name), so that the units find each other by name, as a compiler would.
std::string UNITSDIR(const FOLDER& F) {
  static std::map<std::string, std::string> dirs;
  std::string& dir = dirs[F.DIR];
  if (!dir.empty()) return dir;
  dir = TestSupport::TEMPDIR();
  for (const CORPUSUNIT& u : MANIFESTUNITS(F)) {
    std::string link = dir + "/" + u.NAME + ".TPU";
    if (u.FILE.find("_TPL_") == std::string::npos && !fs::exists(link)) fs::create_symlink(u.FILE, link);
  }
  return dir;
}

std::string TEXTOF(Model::RESOLVER& R, Model::UNITMODEL& M, const std::string& FILE, const std::string& LIBRARY) {
  Documenter::INTERFACESOURCE src;
  src.FILE = FILE;
  src.HOMEDIR = fs::path(FILE).parent_path().string();
  src.HOMELIBRARY = LIBRARY;
  return Documenter::INTERFACETEXT(M, R, src);
}

struct WRITTEN {
  std::string FILE;  // the unit's file (the library for a member)
  std::string NAME;  // upper case
  std::string TEXT;
};

// The interfaces of the folder's units and of its libraries' units whose
// format the model reads.
std::vector<WRITTEN> CORPUSINTERFACES(const FOLDER& F) {
  std::string path = UNITSDIR(F);
  for (const std::string& l : LIBRARIES(F)) path += ":" + l;
  Model::RESOLVER r = Model::MAKERESOLVER(path, "");
  std::vector<WRITTEN> texts;
  for (const std::string& l : LIBRARIES(F))
    for (Model::UNITMODEL& m : Model::READUNITFILE(l).UNITS)
      if (!m.NAME.empty()) texts.push_back(WRITTEN{l, UPPER(m.NAME), TEXTOF(r, m, l, l)});
  for (const CORPUSUNIT& u : MANIFESTUNITS(F)) {
    if (u.FILE.find("_TPL_") != std::string::npos) continue;
    Model::FILEUNITS f = Model::READUNITFILE(u.FILE);
    if (f.UNITS.size() == 1 && !f.UNITS[0].NAME.empty())
      texts.push_back(WRITTEN{u.FILE, u.NAME, TEXTOF(r, f.UNITS[0], u.FILE, "")});
  }
  return texts;
}

std::string READTEXT(const std::string& PATH) {
  std::vector<uint8_t> b = TestSupport::READFILE(PATH);
  return std::string(b.begin(), b.end());
}

// The used units a written interface leaves out of its uses clause (they
// were not found), upper case.
std::set<std::string> LEFTOUT(const std::string& TEXT) {
  std::set<std::string> names;
  std::size_t at = TEXT.find("left out");
  if (at == std::string::npos || TEXT.find("\nimplementation") < at) return names;
  std::size_t end = TEXT.find('}', at);
  std::string list = TEXT.substr(at, end == std::string::npos ? std::string::npos : end - at);
  list = list.substr(list.find(':') + 1);
  std::stringstream ss(list);
  std::string item;
  while (std::getline(ss, item, ',')) {
    std::stringstream words(item);
    std::string name;
    if (words >> name) names.insert(UPPER(name));
  }
  return names;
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
    {"TPDATE", "*", "another version: in this build Date is a LongInt (MaxYear 3999), in the source a Word"},
    {"SPAWNO", "*", "another version: the source declares error-message constants the compiled unit lacks"},
    {"GADGETPATH", "*", "compiled with conditional symbols the source does not set (its OS/WINDOWS/DPMI branches)"},
    {"MNU", "*", "compiled with conditional symbols the source does not set (its OS/WINDOWS/DPMI branches)"},
    {"INPUT", "*", "compiled with conditional symbols the source does not set (its OS/WINDOWS/DPMI branches)"},
    {"TPOINTER", "*", "compiled with conditional symbols the source does not set (its OS/WINDOWS/DPMI branches)"},
    {"GADGETPRINTER", "*", "its index bounds lgEnglish..lgFrench are integer constants of unit LEVEL, written as 0..1"},
    {"TPHELP", "TYPE HELPTOGGLEARRAY: type ARRAY[ATTR1TOGGLE..XREFTOGGLE]OFBYTE in the source, ARRAY[#1..#5]OFBYTE written",
     "the bounds are character constants of an included file"},
    {"STREAMS", "TYPE TSTREAMRANKING: type ARRAY[1..NUMTYPES]OFTSTREAMTYPE in the source, ARRAY[1..4]OFTSTREAMTYPE written",
     "NumTypes is declared in an included file"},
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
    {"TPEDIT", "FLOAT", "REAL", "TPDEFINE.INC"},  {"TPENTRY", "DATE", "LONGINT", "TPDATE"},
    {"TPENTRY", "TIME", "LONGINT", "TPDATE"},     {"COLORSEL", "TPALETTE", "STRING", "VIEWS"},
    {"LANWINS", "WINCOLOR", "COLORWINDOWBASETYPE", "WINDOWS"},
};

// Turbo Pascal reads at most 127 characters of a line: every line of
// every interface of the corpus fits.
TEST(INTERFACE, EveryLineFitsTheCompilersLineLength) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << "no unit corpus at " << TestSupport::CORPUSDIR();
  std::size_t lines = 0;
  for (const FOLDER& folder : FOLDERS)
    for (const WRITTEN& w : CORPUSINTERFACES(folder)) {
      std::stringstream text(w.TEXT);
      for (std::string line; std::getline(text, line); ++lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        EXPECT_LE(line.size(), 127u) << w.FILE << ":\n" << line;
      }
    }
  EXPECT_GT(lines, 0u);
}

TEST(INTERFACE, MatchesTheSourcesOfTheCorpusUnits) {
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  std::set<std::string> knownseen;
  std::size_t compared = 0, declarations = 0, unread = 0, matched = 0, excused = 0;
  for (const FOLDER& folder : FOLDERS) {
    std::map<std::string, const WRITTEN*> byfile;
    std::vector<WRITTEN> texts = CORPUSINTERFACES(folder);
    for (const WRITTEN& w : texts) byfile[w.FILE] = &w;
    for (const CORPUSUNIT& u : MANIFESTUNITS(folder)) {
      std::string pas = u.FILE.substr(0, u.FILE.size() - 4) + ".PAS";
      if (!fs::exists(pas)) continue;
      if (byfile.count(u.FILE) == 0) {
        ++unread;  // a format the model does not read yet
        continue;
      }
      std::string source = READTEXT(pas);
      std::map<std::string, std::string> aliases;
      for (const KNOWNALIAS& a : KNOWNALIASES)
        if (u.NAME == a.UNIT) aliases[a.ALIAS] = a.TYPE;
      std::map<std::string, TestSupport::PASCALDECL> expect = TestSupport::INTERFACEDECLS(source, aliases);
      std::map<std::string, TestSupport::PASCALDECL> got = TestSupport::INTERFACEDECLS(byfile[u.FILE]->TEXT);
      ++compared;
      declarations += expect.size();
      bool wholeunit = false;
      for (const KNOWN& k : KNOWNMISMATCHES)
        wholeunit = wholeunit || (u.NAME == k.UNIT && std::string(k.DIFFERENCE) == "*");
      if (!wholeunit) matched += expect.size();
      bool incomplete = TestSupport::SOURCEINCOMPLETE(source);
      for (const std::string& d : TestSupport::DECLDIFFERENCES(expect, got)) {
        // What an included file declares is not in the source at hand.
        if (incomplete && (d.ends_with(": not in the source") || d.ends_with(": missing"))) {
          ++excused;
          continue;
        }
        // A used unit that was not found is left out of the clause.
        if (d.rfind("USES ", 0) == 0 && d.ends_with(": missing") &&
            LEFTOUT(byfile[u.FILE]->TEXT).count(d.substr(5, d.size() - 5 - 9)) != 0) {
          ++excused;
          continue;
        }
        bool known = false;
        for (const KNOWN& k : KNOWNMISMATCHES)
          if (u.NAME == k.UNIT && (d == k.DIFFERENCE || std::string(k.DIFFERENCE) == "*")) {
            known = true;
            knownseen.insert(std::string(k.UNIT) + " " + k.DIFFERENCE);
          }
        EXPECT_TRUE(known) << u.FILE << ": " << d;
      }
    }
  }
  for (const KNOWN& k : KNOWNMISMATCHES)
    EXPECT_EQ(knownseen.count(std::string(k.UNIT) + " " + k.DIFFERENCE), 1u)
        << "listed as known but not found: " << k.UNIT << ": " << k.DIFFERENCE;
  std::printf("compared %zu units with their sources, %zu declarations (%zu where the source is the unit's own); "
              "%zu differences in sources with include files or used units not found not counted; %zu units of formats not read yet\n",
              compared, declarations, matched, excused, unread);
}

}  // namespace

namespace {

// ---- Free Pascal ---------------------------------------------------------------------

bool HAVEFPC() { return std::system("fpc -iV >/dev/null 2>&1") == 0; }

// Units Free Pascal brings with it for this host.
const std::set<std::string> FPCUNITS = {"DOS", "CRT", "PRINTER", "STRINGS"};

// Written interfaces that Free Pascal does not compile, and why.
const std::map<std::string, std::string> KNOWNNOTCOMPILED = {
    {"SYSTEM",
     "the compiler's own SYSTEM unit: its built-in routines and types have no Pascal declaration, and "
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
  if (!TestSupport::HAVECORPUS()) GTEST_SKIP() << TestSupport::NOCORPUS();
  if (!HAVEFPC()) GTEST_SKIP() << "no fpc";
  for (const FOLDER& folder : FOLDERS) {
    // The first text of each name.
    std::map<std::string, std::string> texts;
    for (const WRITTEN& w : CORPUSINTERFACES(folder)) texts.emplace(w.NAME, w.TEXT);
    std::map<std::string, std::vector<std::string>> uses;
    for (const auto& [name, text] : texts)
      for (const auto& [key, d] : TestSupport::INTERFACEDECLS(text))
        if (d.KIND == "USES") uses[name].push_back(d.NAME);
    // A unit is at hand when Free Pascal has it, or when it is written and
    // every unit it uses is at hand.
    std::map<std::string, bool> athand;
    std::function<bool(const std::string&, int)> available = [&](const std::string& N, int DEPTH) {
      if (FPCUNITS.count(N) != 0) return true;
      // A text that leaves a used unit out (not found) is not at hand either.
      if (texts.count(N) == 0 || DEPTH > 20 || !LEFTOUT(texts[N]).empty()) return false;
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
    std::printf("%s: fpc compiled %zu interfaces; units not at hand for:%s\n", folder.SIGNATURE, compiled,
                list.c_str());
  }
}

}  // namespace

namespace {

// ---- single declarations, on a synthetic unit ------------------------------------------

using namespace Fixture;

// Starts the unit V (its own entry in the first of two interface slots);
// returns the interface table.
LL STARTV(UNITBUILDER& B) {
  LL table = 0;
  (void)STARTUNIT(B, table, 2, "V");
  return table;
}

// The interface text of the unit IMG, read as V.TPU, no other unit found.
std::string INTERFACEOFV(const std::vector<uint8_t>& IMG) {
  Model::UNITMODEL m = Model::BUILDMODEL(IMG.data(), static_cast<uint32_t>(IMG.size()));
  Model::RESOLVER r = Model::MAKERESOLVER("", "");
  return Documenter::INTERFACETEXT(m, r, Documenter::INTERFACESOURCE{"V.TPU", "", ""});
}

// A unit U whose interface holds one declaration of each form, its types
// its own (so that no other unit is needed), and one variable whose type
// lies in unit OTHER, which is nowhere to be found.
std::vector<uint8_t> FORMSUNIT() {
  UNITBUILDER b;
  LL table = 0;
  LL own = STARTUNIT(b, table, 2, "U");
  LL other = UNITENTRY(b, 0, "OTHER", 0, own, false, 0, 0x55);
  PATCHWORD(b, static_cast<LL>(own + 5 + 4), other);
  LGV otherid{0, static_cast<uint16_t>(other + 4 + 5)};
  LL chain = 0;
  auto link = [&](LL at) { chain = at; };
  // Types.
  LL integer = ORDINALDESC(b, 12, 5, 2, -32768, 32767, NILLG);
  LL longint = ORDINALDESC(b, 12, 13, 4, INT32_MIN, INT32_MAX, NILLG);
  LL chr = ORDINALDESC(b, 14, 0, 1, 0, 255, NILLG);
  LL boolean = ORDINALDESC(b, 13, 0, 1, 0, 1, NILLG);
  LL string = PAIRDESC(b, 9, 256, OWN(b, chr), NILLG);
  LL real = TYPEDESC(b, 11, 0, 6);
  LL color = HERE(b);
  ORDINALDESC(b, 15, 0, 1, 0, 2, OWN(b, color));
  LL colors = LINKDESC(b, 7, 32, OWN(b, color));
  LL warm = ORDINALDESC(b, 15, 0, 1, 0, 1, OWN(b, color));
  (void)LINKDESC(b, 7, 32, OWN(b, warm));
  // Constants.
  link(CONSTENTRY(b, chain, "NEG", OWN(b, longint), {0xFB, 0xFF, 0xFF, 0xFF}));
  link(CONSTENTRY(b, chain, "LETTER", OWN(b, chr), {'A', 0, 0, 0}));
  link(CONSTENTRY(b, chain, "FLAG", OWN(b, boolean), {1, 0, 0, 0}));
  link(CONSTENTRY(b, chain, "GREETING", OWN(b, string), {3, 'H', 'i', 13}));
  link(CONSTENTRY(b, chain, "HALF", OWN(b, real), {0x80, 0, 0, 0, 0, 0}));
  // The enumeration, its members, a subrange of it, a set of it and a set constant.
  link(TYPEENTRY(b, chain, "COLOR", OWN(b, color)));
  link(CONSTENTRY(b, chain, "RED", OWN(b, color), {0, 0, 0, 0}));
  link(CONSTENTRY(b, chain, "GREEN", OWN(b, color), {1, 0, 0, 0}));
  link(CONSTENTRY(b, chain, "BLUE", OWN(b, color), {2, 0, 0, 0}));
  link(TYPEENTRY(b, chain, "WARM", OWN(b, warm)));
  link(TYPEENTRY(b, chain, "COLORS", OWN(b, colors)));
  std::vector<uint8_t> primary(32, 0);
  primary[0] = 0x05;  // RED and BLUE
  link(CONSTENTRY(b, chain, "PRIMARY", OWN(b, colors), primary));
  // A record whose third field overlays the first two.
  LL c = VARENTRY(b, 0, "C", 8, 0, 0, OWN(b, longint));
  LL fb = VARENTRY(b, 0, "B", 8, 2, c, OWN(b, integer));
  LL fa = VARENTRY(b, 0, "A", 8, 0, fb, OWN(b, integer));
  LL pair = RECORDDESC(b, 4, 0, fa);
  link(TYPEENTRY(b, chain, "PAIR", OWN(b, pair)));
  // A typed constant of it, a variable, a variable of an unknown unit's type.
  link(VARENTRY(b, chain, "ORIGIN", 1, 0, 0, OWN(b, pair)));
  LL count = VARENTRY(b, chain, "COUNT", 0, 0, 0, OWN(b, integer));
  link(count);
  link(VARENTRY(b, chain, "SAME", 0x10, static_cast<uint16_t>(count + 4 + 5), b.OWNID, OWN(b, integer)));
  link(VARENTRY(b, chain, "MODE", 3, 0x49, 0x40, OWN(b, chr)));
  // A variable whose record type is reached only through an array.
  LL x = VARENTRY(b, 0, "X", 8, 0, 0, OWN(b, integer));
  LL cell = RECORDDESC(b, 2, 0, x);
  LL index = ORDINALDESC(b, 12, 0, 1, 1, 2, OWN(b, integer));
  LL grid = PAIRDESC(b, 1, 4, OWN(b, cell), OWN(b, index));
  link(VARENTRY(b, chain, "GRID", 0, 4, 0, OWN(b, grid)));
  link(VARENTRY(b, chain, "EXT", 0, 2, 0, LGV{0x1234, otherid.UNTID}));
  // An inline procedure and a function with its parameters' names.
  link(PROCENTRY(b, chain, "BEEP", 0x03, 2, 0, 0, 0, 0, NILLG, {}, {0xB0, 0x07}));
  link(PROCENTRY(b, chain, "TICK", 0x05, 8, 0, 0, 0, 0, NILLG, {}));
  LL add = PROCENTRY(b, chain, "ADD", 0x01, 4, 0, 0, 0, 0, OWN(b, integer),
                     {{OWN(b, integer), 2}, {OWN(b, integer), 6}, {NILLG, 6}});
  link(add);
  LL locals = HASHTABLE(b, 4);
  PATCHWORD(b, PROCSHSHAT(b, add), locals);
  SETSLOT(b, locals, 0, VARENTRY(b, 0, "X", 2, 12, add, OWN(b, integer)));
  SETSLOT(b, locals, 1, VARENTRY(b, 0, "Y", 6, 8, add, OWN(b, integer)));
  SETSLOT(b, locals, 2, VARENTRY(b, 0, "Z", 6, 4, add, NILLG));
  // A typed constant of an array of characters.
  LL chars = PAIRDESC(b, 1, 3, OWN(b, chr), OWN(b, ORDINALDESC(b, 12, 0, 1, 1, 3, OWN(b, integer))));
  link(VARENTRY(b, chain, "ABC", 1, 4, 0, OWN(b, chars)));
  SETSLOT(b, table, 1, chain);
  CONSTMAP(b, {{0, 7, 0, 0}});
  CONSTDATA(b, {1, 0, 2, 0, 'a', 'b', 13});
  return FINISH(b);
}

std::string FORMSTEXT() {
  std::vector<uint8_t> img = FORMSUNIT();
  Model::UNITMODEL m = Model::BUILDMODEL(img.data(), static_cast<uint32_t>(img.size()));
  Model::RESOLVER r = Model::MAKERESOLVER("", "");
  Documenter::INTERFACESOURCE src;
  src.FILE = "U.TPU";
  src.HOMEDIR = TestSupport::TEMPDIR();
  std::string text = Documenter::INTERFACETEXT(m, r, src);
  std::string plain;
  for (char ch : text)
    if (ch != '\r') plain += ch;
  return plain;
}

TEST(INTERFACE, WritesEachFormOfDeclaration) {
  std::string text = FORMSTEXT();
  const char* expected[] = {
      "  NEG = -5;\n",
      "  LETTER = 'A';\n",
      "  FLAG = True;\n",
      "  GREETING = 'Hi'#13;\n",
      "  HALF = 0.5;\n",
      "  COLOR = (RED, GREEN, BLUE);\n",
      "  WARM = RED..GREEN;\n",
      "  COLORS = set of COLOR;\n",
      "  PRIMARY = [RED, BLUE];\n",
      // The unit's own ordinal descriptors are subranges of its own (to
      // the compiler another type than System's Integer); a parameter or
      // result, which takes only a type's name, gets the standard name.
      ("  PAIR = record\n    case Integer of\n      0: (A: -32768..32767; B: -32768..32767);\n"
       "      1: (C: -2147483647-1..2147483647);\n  end;\n"),
      "  ORIGIN: PAIR = (A: 1; B: 2);\n",
      "  ABC: array[1..3] of #0..#255 = 'ab'#13;\n",
      "  COUNT: -32768..32767;\n",
      "  SAME: -32768..32767 absolute COUNT;\n",
      "  MODE: #0..#255 {$IFNDEF FPC}absolute $0040:$0049{$ENDIF};\n",
      "  GRID: array[1..2] of record\n    X: -32768..32767;\n  end;\n",
      "  EXT: { type at $1234 in unit OTHER, which was not read } Pointer;\n",
      "Not read:   unit OTHER (not found)",
      "{$IFNDEF FPC}\nprocedure BEEP; inline($B0/$07);\n{$ELSE}\nprocedure BEEP;\n{$ENDIF}\n",
      "{$IFDEF FPC}\nprocedure BEEP;\nbegin\nend;\n{$ENDIF}\n",
      "function ADD(X: Integer; var Y: Integer; var Z): Integer;\n",
      // Turbo Pascal takes interrupt on the interface heading only.
      "procedure TICK; {$IFNDEF FPC}interrupt;{$ENDIF}\n",
      "procedure TICK;\nbegin\nend;\n",
      "function ADD(X: Integer; var Y: Integer; var Z): Integer;\nbegin\nend;\n",
      "\nunit U;\n\ninterface\n",
      "\nend.\n",
  };
  for (const char* e : expected) EXPECT_NE(text.find(e), std::string::npos) << "missing:\n" << e << "\nin:\n" << text;
  // Only the unit that is missing is named as missing.
  EXPECT_EQ(text.find("Not read:   unit ?"), std::string::npos) << text;
  // Enumeration members are written in their type, not again as constants.
  EXPECT_EQ(text.find("RED ="), std::string::npos) << text;
  // Declaration order: constants, then the types, then ORIGIN, COUNT, the routines.
  EXPECT_LT(text.find("NEG ="), text.find("COLOR ="));
  EXPECT_LT(text.find("PAIR ="), text.find("ORIGIN:"));
  EXPECT_LT(text.find("COUNT:"), text.find("procedure BEEP"));
}

TEST(INTERFACE, FreePascalCompilesTheFormsOfDeclaration) {
  if (!HAVEFPC()) GTEST_SKIP() << "no fpc";
  std::string dir = TestSupport::TEMPDIR();
  fs::create_directories(dir + "/ppu");
  TestSupport::WRITEFILE(dir + "/u.pas", FORMSTEXT());
  EXPECT_TRUE(FPCCOMPILES(dir, "u")) << READTEXT(dir + "/u.log");
}

// Parameters are named only when the routine's scope holds every one of
// them with its mode and type; otherwise letters stand in, one each (the
// likeliest length of a name), A, B ... where the unit has no name of one
// letter that they would hide.
TEST(INTERFACE, ParameterNamesOnlyWhenTheScopeHoldsThemAll) {
  struct CASE {
    const char* WHAT;
    uint8_t YMODE;  // the scope's code for Y
    bool SECONDY;   // a second entry before Y takes its place
    const char* HEADING;
  };
  for (CASE c : {CASE{"all held", 6, false, "procedure P(X: Integer; var Y: Integer);"},
                 CASE{"mode differs", 2, false, "procedure P(A: Integer; var B: Integer);"},
                 CASE{"a local before Y", 6, true, "procedure P(A: Integer; var B: Integer);"}}) {
    UNITBUILDER b;
    LL table = STARTV(b);
    LL integer = ORDINALDESC(b, 12, 5, 2, -32768, 32767, NILLG);
    LL longint = ORDINALDESC(b, 12, 13, 4, INT32_MIN, INT32_MAX, NILLG);
    LL p = PROCENTRY(b, 0, "P", 0x01, 4, 0, 0, 0, 0, NILLG, {{OWN(b, integer), 2}, {OWN(b, integer), 6}});
    SETSLOT(b, table, 1, p);
    LL locals = HASHTABLE(b, 4);
    PATCHWORD(b, PROCSHSHAT(b, p), locals);
    SETSLOT(b, locals, 0, VARENTRY(b, 0, "X", 2, 8, p, OWN(b, integer)));
    if (c.SECONDY) SETSLOT(b, locals, 1, VARENTRY(b, 0, "T", 2, 0xFFFC, p, OWN(b, longint)));
    SETSLOT(b, locals, 2, VARENTRY(b, 0, "Y", c.YMODE, 6, p, OWN(b, integer)));
    std::string text = INTERFACEOFV(FINISH(b));
    EXPECT_NE(text.find(c.HEADING), std::string::npos) << c.WHAT << ":\n" << text;
  }
}

// A procedural type whose parameters are of that type itself: its text
// nests no deeper than the bound and stays small, however many parameters
// lead back to it.
TEST(INTERFACETEXT, AProceduralTypeThatTakesItselfEndsSmall) {
  UNITBUILDER b;
  LL table = STARTV(b);
  LL self = HERE(b);
  std::vector<PARAM> params(8, PARAM{OWN(b, self), 2});
  LL t = PROCDESC(b, NILLG, params);
  ASSERT_EQ(t, self);
  SETSLOT(b, table, 1, VARENTRY(b, 0, "HANDLER", 0, 0, 0, OWN(b, t)));
  std::string text = INTERFACEOFV(FINISH(b));
  EXPECT_NE(text.find("HANDLER: procedure(A: procedure(A: procedure("), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("nested too deeply to write"), std::string::npos) << text.substr(0, 2000);
  EXPECT_LT(text.size(), 16u * 1024u * 1024u);
}

// A typed constant of an integer type wider than eight bytes (a damaged
// unit): its value is that of its low eight bytes.
TEST(INTERFACETEXT, AWideIntegerConstantIsReadFromItsLowEightBytes) {
  UNITBUILDER b;
  LL table = STARTV(b);
  LL wide = ORDINALDESC(b, 12, 0, 10, 0, 1000, NILLG);
  SETSLOT(b, table, 1, VARENTRY(b, 0, "BIG", 1, 0, 0, OWN(b, wide)));
  CONSTMAP(b, {{0, 10, 0, 0}});
  CONSTDATA(b, {5, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
  std::string text = INTERFACEOFV(FINISH(b));
  EXPECT_NE(text.find("= 5;"), std::string::npos) << text;
}

// An object type without a name whose method takes that type itself: its
// text nests no deeper than the bound, method headings included (a
// damaged unit; before, every method heading started the count again and
// the writing ran out of stack).
TEST(INTERFACETEXT, AnUnnamedObjectWhoseMethodTakesItselfEndsSmall) {
  UNITBUILDER b;
  LL table = STARTV(b);
  LL methods = HASHTABLE(b, 1);
  LL obj = OBJECTDESC(b, 2, methods, 0, NILLG, 0, 0xFFFF, 0xFFFF, 0);
  LL m = PROCENTRY(b, 0, "M", 0x10, 4, 0, 0, 0, 0, NILLG, {PARAM{OWN(b, obj), 2}});
  SETSLOT(b, methods, 0, m);
  PATCHWORD(b, static_cast<LL>(obj + 6), m);  // the first member
  SETSLOT(b, table, 1, VARENTRY(b, 0, "X", 0, 0, 0, OWN(b, obj)));
  std::string text = INTERFACEOFV(FINISH(b));
  EXPECT_NE(text.find("procedure M(A: object"), std::string::npos) << text.substr(0, 2000);
  EXPECT_NE(text.find("nested too deeply to write"), std::string::npos) << text.substr(0, 2000);
  EXPECT_LT(text.size(), 1024u * 1024u);
}

// Parameters whose names the unit does not keep are given the letters no
// name of the unit has; where every letter is a name, P1, P2, ... The
// letters are worked out once for the text, not again for each parameter
// (a damaged unit with thousands of parameters took seconds).
TEST(INTERFACETEXT, LettersForNamelessParametersAreWorkedOutOnce) {
  UNITBUILDER b;
  LL table = STARTV(b);
  LL chain = 0;
  for (char c = 'A'; c <= 'Z'; ++c) chain = VARENTRY(b, chain, std::string(1, c), 0, 0, 0, NILLG);
  std::vector<PARAM> params(30, PARAM{NILLG, 6});
  chain = PROCENTRY(b, chain, "MANY", 0x01, 4, 0, 0, 0, 0, NILLG, params);
  SETSLOT(b, table, 1, chain);
  std::vector<uint8_t> img = FINISH(b);
  Model::UNITMODEL m = Model::BUILDMODEL(img.data(), static_cast<uint32_t>(img.size()));
  Model::RESOLVER r = Model::MAKERESOLVER("", "");
  Documenter::INTERFACEWORK work;
  std::string text = Documenter::INTERFACETEXT(m, r, Documenter::INTERFACESOURCE{"V.TPU", "", ""}, &work);
  EXPECT_NE(text.find("P1"), std::string::npos) << text;
  EXPECT_NE(text.find("P30"), std::string::npos) << text;
  EXPECT_EQ(work.LETTERSCANS, 1u);
}

// A TP 6.0 or 7.0 file cut short within its header: the text is written
// from what can be read (no switches from the flags it does not hold),
// never read past the file's end.
TEST(INTERFACETEXT, AFileCutWithinItsHeaderIsWrittenWithoutReadingPastIt) {
  for (const char* sig : {"TPU9", "TPUQ"}) {
    std::vector<uint8_t> img(sig, sig + 4);
    img.resize(22, 0);
    Model::UNITMODEL m = Model::BUILDMODEL(img.data(), static_cast<uint32_t>(img.size()));
    Model::RESOLVER r = Model::MAKERESOLVER("", "");
    std::string text;
    EXPECT_NO_THROW(text = Documenter::INTERFACETEXT(m, r, Documenter::INTERFACESOURCE{"CUT.TPU", "", ""}, nullptr))
        << sig;
    EXPECT_NE(text.find("interface"), std::string::npos) << sig << ":\n" << text;
  }
}

// Unnamed object types in a chain, each with five methods that take the
// next one (the shape of a crafted unit that took seconds): every object's
// text is made once for its place and written from there each time it
// stands in a heading, and each method's parameters are looked up once,
// so the work stays that of the types, not of the 5^6 headings written.
TEST(INTERFACETEXT, EachTypeStructureIsMadeOnceForItsPlace) {
  constexpr int OBJECTS = 7, METHODS = 5;
  UNITBUILDER b;
  LL table = STARTV(b);
  LGV next = NILLG;
  for (int k = OBJECTS - 1; k >= 0; --k) {
    LL member = 0;
    for (int i = METHODS - 1; i >= 0 && k < OBJECTS - 1; --i)
      member = PROCENTRY(b, 0, "M" + std::to_string(k) + std::to_string(i), 0x10, 4, 0, 0, 0, member, NILLG,
                         {PARAM{next, 2}});
    LL obj = OBJECTDESC(b, 2, HASHTABLE(b, 1), 0, NILLG, 0, 0xFFFF, 0xFFFF, 0);
    PATCHWORD(b, static_cast<LL>(obj + 6), static_cast<uint16_t>(member));
    next = OWN(b, obj);
  }
  SETSLOT(b, table, 1, VARENTRY(b, 0, "X", 0, 0, 0, next));
  std::vector<uint8_t> img = FINISH(b);
  Model::UNITMODEL m = Model::BUILDMODEL(img.data(), static_cast<uint32_t>(img.size()));
  Model::RESOLVER r = Model::MAKERESOLVER("", "");
  Documenter::INTERFACEWORK work;
  std::string text = Documenter::INTERFACETEXT(m, r, Documenter::INTERFACESOURCE{"V.TPU", "", ""}, &work);
  std::size_t headings = 0;
  for (std::size_t at = text.find("procedure M5"); at != std::string::npos; at = text.find("procedure M5", at + 1))
    ++headings;
  EXPECT_EQ(headings, 5u * 5u * 5u * 5u * 5u * 5u) << text.substr(0, 2000);  // the deepest methods, all written
  EXPECT_EQ(text.find("than is written"), std::string::npos);
  EXPECT_EQ(work.TYPEBODIES, static_cast<std::size_t>(OBJECTS));
  EXPECT_LE(work.PARAMLOOKUPS, static_cast<std::size_t>(OBJECTS * METHODS));
}

// Where System is nowhere, its standard types are named from their places
// in the System build whose check value the unit records (here TP 5.5's),
// values of them are read as such; a build the program does not know, or a
// place that holds no standard type, leaves a placeholder.
TEST(INTERFACETEXT, SystemsStandardTypesAreNamedByTheirPlacesWhenSystemIsNowhere) {
  struct CASE {
    uint16_t SIG;     // the check value recorded for System
    uint16_t AT;      // the place the variable's type link names
    const char* TEXT;
  };
  for (CASE c : {CASE{0xE961, 0x00C6, "  V: Integer;\n"}, CASE{0xE961, 0x0086, "  V: String;\n"},
                 CASE{0xE961, 0x0066, "  V: file;\n"}, CASE{0xE961, 0x0116, "  V: Char;\n"},
                 CASE{0xE961, 0x1234, "  V: { type at $1234 in unit SYSTEM not read } Pointer;\n"},
                 CASE{0x1234, 0x00C6, "  V: { type at $00C6 in unit SYSTEM, which was not read } Pointer;\n"}}) {
    UNITBUILDER b;
    LL table = 0;
    LL own = STARTUNIT(b, table, 3, "U");
    LL system = UNITENTRY(b, 0, "SYSTEM", 0, own, false, 0, c.SIG);
    PATCHWORD(b, static_cast<LL>(own + 5 + 4), system);
    uint16_t id = static_cast<uint16_t>(system + 4 + 6);
    SETSLOT(b, table, 1, VARENTRY(b, 0, "V", 0, 0, 0, LGV{c.AT, id}));
    SETSLOT(b, table, 2, VARENTRY(b, 0, "W", 1, 0, 0, LGV{0x00D6, id}));  // a Word typed constant
    CONSTMAP(b, {{0, 2, 0, 0}});
    CONSTDATA(b, {7, 0});
    std::string text;
    for (char ch : INTERFACEOFV(FINISH(b)))
      if (ch != '\r') text += ch;
    EXPECT_NE(text.find(c.TEXT), std::string::npos) << text;
    bool known = c.SIG == 0xE961;
    EXPECT_EQ(text.find("  W: Word = 7;\n") != std::string::npos, known) << text;
    EXPECT_EQ(text.find("its standard types are named as\n              in the System of check value E961") !=
                  std::string::npos,
              known)
        << text;
  }
}

// The names a unit's interface text writes, each in its own place.
struct NAMES {
  std::string UNIT = "U", USED = "D", CONST = "LIMIT", ENUM = "COLOR", MEMBER = "RED", RECORD = "PAIR",
              FIELD = "A", VAR = "COUNT", PROC = "RUN", PARAM = "X";
};

std::vector<uint8_t> NAMEDUNIT(const NAMES& N) {
  UNITBUILDER b;
  LL table = 0;
  LL own = STARTUNIT(b, table, 8, N.UNIT);
  LL used = UNITENTRY(b, 0, N.USED, 0, own, false, 0, 0);
  PATCHWORD(b, static_cast<LL>(own + 4 + N.UNIT.size() + 4), used);
  SETSLOT(b, table, 1, used);
  LL integer = ORDINALDESC(b, 12, 5, 2, -32768, 32767, NILLG);
  SETSLOT(b, table, 2, CONSTENTRY(b, 0, N.CONST, OWN(b, integer), {7, 0}));
  LL color = HERE(b);
  ORDINALDESC(b, 15, 0, 1, 0, 0, OWN(b, color));
  LL member = CONSTENTRY(b, 0, N.MEMBER, OWN(b, color), {0, 0, 0, 0});
  SETSLOT(b, table, 3, TYPEENTRY(b, member, N.ENUM, OWN(b, color)));
  LL pair = RECORDDESC(b, 2, 0, VARENTRY(b, 0, N.FIELD, 8, 0, 0, OWN(b, integer)));
  SETSLOT(b, table, 4, TYPEENTRY(b, 0, N.RECORD, OWN(b, pair)));
  SETSLOT(b, table, 5, VARENTRY(b, 0, N.VAR, 0, 0, 0, OWN(b, integer)));
  LL proc = PROCENTRY(b, 0, N.PROC, 0x01, 4, 0, 0, 0, 0, NILLG, {{OWN(b, integer), 2}});
  SETSLOT(b, table, 6, proc);
  LL locals = HASHTABLE(b, 2);
  PATCHWORD(b, PROCSHSHAT(b, proc), locals);
  SETSLOT(b, locals, 0, VARENTRY(b, 0, N.PARAM, 2, 4, proc, OWN(b, integer)));
  return FINISH(b);
}

// Names with control bytes (a damaged or crafted unit) reach the text only
// as character codes: no ESC sequence gets to a terminal, no CR or LF
// breaks a line, no brace opens or closes a comment. Clean names are
// written as they are, and the header says when a name was coded.
TEST(INTERFACETEXT, NamesWithControlBytesAreWrittenAsCharacterCodes) {
  struct CASE {
    const char* WHAT;
    std::function<void(NAMES&)> SET;
    std::vector<std::string> EXPECT;  // lines (CR removed) the text holds
    bool CODED = true;                // some name is written with character codes
  };
  // (The used unit D is not found: it is left out of the uses clause.)
  const std::string clean[] = {"\nunit U;\n",
                               "\n{ left out of the uses clause: D (not found) }\n",
                               "  LIMIT = 7;\n",
                               "  COLOR = (RED);\n",
                               "  PAIR = record\n",
                               "    A: -32768..32767;\n",
                               "  COUNT: -32768..32767;\n",
                               "procedure RUN(X: Integer);\n"};
  std::vector<CASE> cases = {
      {"clean names", [](NAMES&) {}, {std::begin(clean), std::end(clean)}, false},
      {"ESC in the unit's name", [](NAMES& n) { n.UNIT = "U\x1b[2J"; },
       {"{ Interface of unit U#27[2J, written", "\nunit U#27[2J;\n"}},
      {"ESC in a used unit", [](NAMES& n) { n.USED = "D\x1b]0;X\x07"; }, {"\n{ left out of the uses clause: D#27]0;X#7 (not found) }\n"}},
      {"CR and LF in a constant", [](NAMES& n) { n.CONST = "LI\r\nMIT"; }, {"  LI#13#10MIT = 7;\n"}},
      {"a NUL in an enumeration and its member",
       [](NAMES& n) {
         n.ENUM = std::string("CO\0LOR", 6);
         n.MEMBER = "R\x01" "ED";
       },
       {"  CO#0LOR = (R#1ED);\n"}},
      {"DEL and braces in a record and its field",
       [](NAMES& n) {
         n.RECORD = "PA\x7fIR";
         n.FIELD = "A}{";
       },
       {"  PA#127IR = record\n", "    A#125#123: -32768..32767;\n"}},
      {"a C1 control in a variable", [](NAMES& n) { n.VAR = "CO\x9b" "2J"; }, {"  CO#1552J: -32768..32767;\n"}},
      {"tab and ESC in a routine and its parameter",
       [](NAMES& n) {
         n.PROC = "R\tUN";
         n.PARAM = "\x1bX";
       },
       {"procedure R#9UN(#27X: Integer);\n"}},
  };
  for (const CASE& c : cases) {
    NAMES n;
    c.SET(n);
    std::string text = INTERFACEOFV(NAMEDUNIT(n));
    for (std::size_t i = 0; i < text.size(); ++i) {
      unsigned char u = static_cast<unsigned char>(text[i]);
      bool lineend = (u == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ||
                     (u == '\n' && i > 0 && text[i - 1] == '\r');
      if ((u < 0x20 && !lineend) || u >= 0x7F) {
        ADD_FAILURE() << c.WHAT << ": byte " << int(u) << " at " << i << " in:\n" << text;
        break;
      }
    }
    std::string plain;
    for (char ch : text)
      if (ch != '\r') plain += ch;
    for (const std::string& e : c.EXPECT)
      EXPECT_NE(plain.find(e), std::string::npos) << c.WHAT << ": missing\n" << e << "\nin:\n" << plain;
    EXPECT_EQ(plain.find("written as character codes (#27)") != std::string::npos, c.CODED) << c.WHAT << ":\n" << plain;
  }
}

}  // namespace

namespace {

// ---- the batch program's -i -------------------------------------------------------------

using namespace Fixture;

// Unit D exports type T (a subrange); unit APP uses D and has a variable V of type D.T.
struct PAIRUNITS {
  std::vector<uint8_t> D, APP;
};

PAIRUNITS USINGUNITS() {
  PAIRUNITS p;
  UNITBUILDER d;
  LL dtable = 0;
  LL downer = STARTUNIT(d, dtable, 2, "D");
  PATCHWORD(d, static_cast<LL>(downer + 4 + 1 + 2), 0x77);  // D's own check value
  LL t = ORDINALDESC(d, 12, 2, 1, 1, 9, NILLG);
  SETSLOT(d, dtable, 1, TYPEENTRY(d, 0, "T", OWN(d, t)));
  p.D = FINISH(d);

  UNITBUILDER a;
  LL atable = 0;
  LL own = STARTUNIT(a, atable, 4, "APP");
  LL du = UNITENTRY(a, 0, "D", 0, own, false, 0, 0x77);
  PATCHWORD(a, static_cast<LL>(own + 4 + 3 + 4), du);
  SETSLOT(a, atable, 1, du);
  SETSLOT(a, atable, 2, VARENTRY(a, 0, "V", 0, 0, 0, LGV{t, static_cast<uint16_t>(du + 4 + 1)}));
  p.APP = FINISH(a);
  return p;
}

std::string PLAIN(const std::string& S) {
  std::string t;
  for (char c : S)
    if (c != '\r') t += c;
  return t;
}

TEST(INTERFACE, BatchFindsUsedUnitsHomeInTheUnitsPathOrNotAtAll) {
  PAIRUNITS u = USINGUNITS();
  struct CASE {
    const char* WHAT;
    const char* DFILE;  // where D lies, relative to the run's directory ("" = nowhere)
    std::vector<std::string> EXTRA;
    const char* EXPECT;
  };
  std::vector<CASE> cases = {
      {"beside the unit", "src/D.TPU", {}, "  V: D.T;\n"},
      {"in a --units directory", "units/D.TPU", {"--units", "lib:units"}, "  V: D.T;\n"},
      {"in a --units library", "lib/MY.TPL", {"--units=lib/MY.TPL"}, "  V: D.T;\n"},
      {"in the compiler's library beside the unit", "src/TURBO.TPL", {}, "  V: D.T;\n"},
      {"in the compiler's library of a --units directory", "units/turbo.tpl", {"--units", "units"}, "  V: D.T;\n"},
      {"nowhere", "", {}, "  V: { type at $"},
  };
  for (const CASE& c : cases) {
    std::string dir = TestSupport::TEMPDIR();
    for (const char* sub : {"/src", "/units", "/lib"}) fs::create_directories(dir + sub);
    TestSupport::WRITEFILE(dir + "/src/APP.TPU", u.APP);
    std::string dfile = c.DFILE;
    if (UPPER(fs::path(dfile).extension().string()) == ".TPL") {
      std::vector<uint8_t> lib = MINIMALUNIT("FIRST");
      lib.insert(lib.end(), u.D.begin(), u.D.end());
      TestSupport::WRITEFILE(dir + "/" + dfile, lib);
    } else if (!dfile.empty()) {
      TestSupport::WRITEFILE(dir + "/" + dfile, u.D);
    }
    std::vector<std::string> args = {"-i", "--stdout"};
    args.insert(args.end(), c.EXTRA.begin(), c.EXTRA.end());
    args.push_back("src/APP.TPU");
    TestSupport::RUNRESULT r = TestSupport::RUNTPULENS(dir, "", args, {"PATH=/nonexistent"});
    EXPECT_EQ(r.EXITCODE, 0) << c.WHAT << ": " << r.ERR;
    std::string text = PLAIN(r.OUT);
    bool missing = dfile.empty();
    // A used unit that is not found is left out of the clause, with the reason.
    EXPECT_NE(text.find(missing ? "\n{ left out of the uses clause: D (not found) }\n" : "\nuses D;\n"),
              std::string::npos)
        << c.WHAT << ":\n" << text;
    EXPECT_NE(text.find(c.EXPECT), std::string::npos) << c.WHAT << ":\n" << text;
    EXPECT_EQ(text.find("Not read:   unit D (not found)") != std::string::npos, missing) << c.WHAT << ":\n" << text;
    EXPECT_EQ(TestSupport::FILESIN(dir), (std::vector<std::string>{"lib", "src", "units"}))
        << c.WHAT << ": nothing is written";
    for (const std::string& f : TestSupport::FILESIN(dir + "/src"))
      EXPECT_TRUE(fs::path(f).extension() == ".TPU" || fs::path(f).filename() == "TURBO.TPL")
          << c.WHAT << ": " << f << " is written";
  }
}

// A units path entry that does not exist stops the run before anything is
// read or written; a unit that is not found is named once on standard error
// in a run, by the first input that needed it, whatever the number of jobs.
TEST(INTERFACE, BatchNamesAMissingUnitsEntryAndEachUnitNotFoundOnce) {
  PAIRUNITS u = USINGUNITS();
  std::string dir = TestSupport::TEMPDIR();
  for (const char* sub : {"/a", "/b", "/c", "/units"}) fs::create_directories(dir + sub);
  for (const char* sub : {"a", "b", "c"}) TestSupport::WRITEFILE(dir + "/" + sub + "/APP.TPU", u.APP);
  TestSupport::RUNRESULT bad =
      TestSupport::RUNTPULENS(dir, "", {"-i", "-o", "out", "--units", "units:gone", "a/APP.TPU"}, {"PATH=/nonexistent"});
  EXPECT_EQ(bad.EXITCODE, 64);
  EXPECT_EQ(bad.ERR, "tpulens: --units: gone: No such file or directory\n");
  EXPECT_FALSE(fs::exists(dir + "/out")) << "nothing is done";
  // The three units share a name: the later ones are written as APP-2.INT
  // and APP-3.INT, which standard error says too.
  auto unfoundlines = [](const std::string& ERR) {
    std::string kept, line;
    for (std::size_t at = 0; at < ERR.size(); at += line.size()) {
      line = ERR.substr(at, ERR.find('\n', at) == std::string::npos ? std::string::npos : ERR.find('\n', at) - at + 1);
      if (line.find(" not found") != std::string::npos) kept += line;
    }
    return kept;
  };
  for (const char* jobs : {"1", "4"}) {
    fs::remove_all(dir + "/out");
    TestSupport::RUNRESULT r = TestSupport::RUNTPULENS(
        dir, "", {"-q", "-i", "--force", "-j", jobs, "-o", "out", "a/APP.TPU", "b/APP.TPU", "c/APP.TPU"},
        {"PATH=/nonexistent"});
    EXPECT_EQ(r.EXITCODE, 0) << jobs << " jobs: " << r.ERR;
    EXPECT_EQ(unfoundlines(r.ERR), "tpulens: warning: a/APP.TPU: unit D not found\n") << jobs << " jobs";
  }
  // Found beside the last input only: the first two name it, once.
  TestSupport::WRITEFILE(dir + "/c/D.TPU", u.D);
  TestSupport::RUNRESULT some = TestSupport::RUNTPULENS(
      dir, "", {"-q", "-i", "--force", "-j", "4", "-o", "out", "c/APP.TPU", "b/APP.TPU", "a/APP.TPU"},
      {"PATH=/nonexistent"});
  EXPECT_EQ(unfoundlines(some.ERR), "tpulens: warning: b/APP.TPU: unit D not found\n");
}

TEST(INTERFACE, BatchWritesNameIntUnderTheListingsRules) {
  PAIRUNITS u = USINGUNITS();
  std::string dir = TestSupport::TEMPDIR();
  fs::create_directories(dir + "/out");
  TestSupport::WRITEFILE(dir + "/APP.TPU", u.APP);
  TestSupport::WRITEFILE(dir + "/D.TPU", u.D);
  TestSupport::RUNRESULT first = TestSupport::RUNTPULENS(dir, "", {"-q", "-i", "-o", "out", "APP.TPU", "D.TPU"});
  EXPECT_EQ(first.EXITCODE, 0) << first.ERR;
  EXPECT_EQ(TestSupport::FILESIN(dir + "/out"), (std::vector<std::string>{"APP.INT", "D.INT"}));
  std::string written = READTEXT(dir + "/out/APP.INT");
  EXPECT_NE(PLAIN(written).find("  V: D.T;\n"), std::string::npos) << written;
  EXPECT_NE(PLAIN(READTEXT(dir + "/out/D.INT")).find("  T = 1..9;\n"), std::string::npos);
  // Not replaced without --force: exit 5 and the file as it was.
  TestSupport::CHECKREPLACEDONLYBYFORCE(dir, {"-q", "-i", "-o", "out", "APP.TPU"}, "out/APP.INT", written);
  // A TP 7.0 unit of the corpus: its interface too.
  std::string tpuq = TestSupport::CORPUSDIR() + "/other-versions/TPUQ_fribau2019_BSF-Mail_FOSSIL.TPU";
  if (fs::exists(tpuq)) {
    TestSupport::RUNRESULT q = TestSupport::RUNTPULENS(dir, "", {"-q", "-i", "-o", "out", tpuq});
    EXPECT_EQ(q.EXITCODE, 0) << q.ERR;
    EXPECT_NE(PLAIN(READTEXT(dir + "/out/FOSSIL.INT")).find("\nunit Fossil;\n"), std::string::npos);
    fs::remove(dir + "/out/FOSSIL.INT");
  }
  EXPECT_EQ(TestSupport::FILESIN(dir + "/out"), (std::vector<std::string>{"APP.INT", "D.INT"}));
}

}  // namespace
