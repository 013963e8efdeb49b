// The interface view against the compiler it imitates: small Pascal units,
// one for each kind of declaration and switch that the compiler's interface
// check value depends on, are compiled by Turbo Pascal 7.1 (tpc7, which runs
// TPC.EXE under DOSBox); the interface text tpulens writes for each is
// compiled again, and must compile and give back the unit's own check
// value: the compiler then sees the same interface. All units of a round
// are compiled in one DOSBox run, through a program that uses them all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/resolver.h"
#include "model/unit_model.h"
#include "tests/support/test_support.h"
#include "views/pascal/interface_text.h"

namespace {

namespace fs = std::filesystem;

// Where the compiler is: TPULENS_TP7_DIR, else beside the unit corpus.
std::string TP7DIR() {
  if (const char* env = std::getenv("TPULENS_TP7_DIR")) return env;
  return TestSupport::CORPUSDIR() + "/../tp7";
}

bool HAVEDOSBOX() { return std::system("command -v dosbox >/dev/null 2>&1") == 0; }

struct CASE {
  const char* WHAT;
  const char* INTERFACE;       // the text between "interface" and "implementation"
  const char* IMPLEMENTATION;  // and after it
  bool SYSTEMNOWHERE = false;  // the text is written with no other unit to be found
};

// Each case is a unit of its own, so that a difference shows which one it is.
const CASE CASES[] = {
    {"one declaration of each kind",
     "type\n"
     "  Color = (Red, Green, Blue);\n  Warm = Red..Green;\n  Colors = set of Color;\n  Letters = 'A'..'Z';\n"
     "  PRec = ^TRec;\n"
     "  TRec = record\n    A: Integer;\n    case Kind: Byte of\n      0: (X, Y: Word);\n      1: (L: Longint);\n  end;\n"
     "  TProc = procedure(X: Integer; var Y: Word);\n  TFunc = function(const S: String): Boolean;\n"
     "  TFile = file of TRec;\n  PObj = ^TObj;\n"
     "  TObj = object\n    F: Integer;\n    constructor Init(A: Integer);\n    destructor Done; virtual;\n"
     "    procedure Show; virtual;\n  private\n    G: Word;\n  end;\n"
     "  TChild = object(TObj)\n    procedure Show; virtual;\n  end;\n"
     "const\n  Primary: Colors = [Red, Blue];\n  Origin: TRec = (A: 1; Kind: 0; X: 2; Y: 3);\n  Pi2 = 6.2832;\n"
     "  Msg = 'it''s';\n"
     "var\n  Mode: Byte absolute $40:$49;\n  F: Text;\n  R: Real;\n"
     "procedure Untyped(var X; const Y);\nfunction Sum(const A: array of Integer): Longint;\n"
     "procedure Handler; interrupt;\nprocedure Last;\n",
     "constructor TObj.Init(A: Integer); begin end;\ndestructor TObj.Done; begin end;\n"
     "procedure TObj.Show; begin end;\nprocedure TChild.Show; begin end;\n"
     "procedure Untyped(var X; const Y); begin end;\n"
     "function Sum(const A: array of Integer): Longint; begin Sum := 0; end;\n"
     "procedure Handler; begin end;\nprocedure Last; begin end;\n"},
    {"own subranges and strings, not System's types of the same bounds",
     "type\n  B1 = 0..255;\n  C1 = #0..#255;\n  L1 = False..True;\n  S1 = -128..127;\n"
     "  AB = array[Byte] of Byte;\n  A0 = array[0..255] of Byte;\n  AC = array[Char] of Byte;\n"
     "  SB = set of 0..255;\n  S = String;\n  S255 = String[255];\n  S10 = String[10];\n",
     ""},
    {"a const or var keyword starts a new block",
     "const\n  A: Byte = 1;\n  B: Word = 2;\nconst\n  C: Byte = 3;\nvar\n  X: Byte;\n  Y: Word;\nvar\n  Z: Byte;\n", ""},
    {"variables and fields declared in one list share their unnamed type",
     "var\n  A, B: array[1..2] of Byte;\ntype\n  R = record\n    X, Y: array[1..3] of Byte;\n  end;\n", ""},
    {"switches the unit shows: unaligned data, 8087, overlays, 286 code",
     "{$N+,O+,G+,A-}\nvar\n  B: Byte;\n  D: Double;\n  W: Word;\nprocedure P(X: Double);\n",
     "procedure P(X: Double); begin end;\n"},
    {"an open string parameter ($P+)", "{$P+}\nprocedure P(var S: String);\nprocedure Q;\n",
     "procedure P(var S: String); begin end;\nprocedure Q; begin end;\n"},
    {"an assembler routine", "procedure P(X: Integer);\nprocedure Q;\n",
     "procedure P(X: Integer); assembler; asm end;\nprocedure Q; begin end;\n"},
    {"typed constants holding addresses",
     "uses Dos;\n"
     "type\n  O = object\n    X: Integer;\n    constructor Init;\n    procedure M; virtual;\n  end;\n"
     "procedure P;\nvar\n  V: Integer;\n"
     "const\n  A: Pointer = @P;\n  B: Pointer = @V;\n  C: Pointer = nil;\n  D: Pointer = @A;\n"
     "  E: Pointer = TypeOf(O);\n  F: Word = Ofs(TypeOf(O)^);\n  G: PChar = 'hello';\n  H: Byte = 2;\n"
     "  I: Pointer = @O.Init;\n  J: Pointer = @Dos.GetTime;\n  K: Pointer = Ptr($B800, $10);\n  L: Byte = 3;\n",
     "constructor O.Init; begin end;\nprocedure O.M; begin end;\nprocedure P; begin end;\n"},
    {"lines longer than the compiler reads",
     "const\n  S = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'+\n"
     "  'bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb'#13#10;\n"
     "  T: String[200] = 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'+\n"
     "  #1#2#3#4#5#6#7#8#9#10#11#12#13#14#15#16#17#18#19#20#21#22#23#24#25#26#27#28#29#30#31#127#128;\n"
     "procedure Long; inline($90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/\n"
     "  $90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90/$90);\n"
     "procedure Next;\n",
     "procedure Next; begin end;\n"},
    {"parameter modes",
     "procedure P(A: array of Integer; const B: array of Integer; var C: array of Integer; const D; var E;\n"
     "  F: String; const G: String; var H: String; I: Integer; const J: Integer);\nprocedure Q;\n",
     "procedure P; begin end;\nprocedure Q; begin end;\n"},
    {"System's standard types where System is nowhere",
     "var\n  S: String;\n  F: file;\n  T: Text;\n  O: PChar;\n  P: Pointer;\n  A: Real;\n  B: Boolean;\n"
     "  C: Char;\n  D: Double;\n  E: Extended;\n  G: Single;\n  H: Comp;\n  I: Integer;\n  J: Word;\n"
     "  K: Longint;\n  L: ShortInt;\n  M: Byte;\n  N: ByteBool;\n  Q: WordBool;\n  R: LongBool;\n"
     "const\n  Z: Word = 7;\n  Y: Boolean = True;\n  X: String[5] = 'abc';\n"
     "procedure W(var S: OpenString; var U; const V; Q: Longint);\nprocedure Last;\n",
     "procedure W(var S: OpenString; var U; const V; Q: Longint); begin end;\nprocedure Last; begin end;\n", true},
};

std::string UNITNAME(std::size_t I) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "R%02zu", I);
  return buf;
}

// Text with CR LF line ends, as DOS files have them.
std::string DOSTEXT(const std::string& TEXT) {
  std::string out;
  for (char c : TEXT) {
    if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
    out += c;
  }
  return out;
}

// Compiles every unit R00 ... of DIR in one run of the compiler (through a
// program that uses them all); returns the compiler's messages.
std::string COMPILEALL(const std::string& DIR, std::size_t COUNT) {
  std::string prog = "program P;\nuses ";
  for (std::size_t i = 0; i < COUNT; ++i) prog += (i == 0 ? "" : ", ") + UNITNAME(i);
  prog += ";\nbegin\nend.\n";
  TestSupport::WRITEFILE(DIR + "/P.PAS", DOSTEXT(prog));
  std::string cmd = "cd '" + DIR + "' && '" + TP7DIR() + "/tpc7' /M /Q P.PAS 2>&1";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

TEST(INTERFACECOMPILER, EachCaseCompilesBackToItsOwnCheckValue) {
  if (!fs::exists(TP7DIR() + "/tpc7") || !fs::exists(TP7DIR() + "/TURBO.TPL"))
    GTEST_SKIP() << "no Turbo Pascal 7.1 compiler at " << TP7DIR() << " (tpc7, TURBO.TPL)";
  if (!HAVEDOSBOX()) GTEST_SKIP() << "no dosbox, which tpc7 needs";
  const std::size_t count = std::size(CASES);
  std::string original = TestSupport::TEMPDIR(), written = TestSupport::TEMPDIR();
  for (std::size_t i = 0; i < count; ++i)
    TestSupport::WRITEFILE(original + "/" + UNITNAME(i) + ".PAS",
                           DOSTEXT("unit " + UNITNAME(i) + ";\ninterface\n" + CASES[i].INTERFACE + "implementation\n" +
                                   CASES[i].IMPLEMENTATION + "end.\n"));
  std::string messages = COMPILEALL(original, count);
  std::vector<uint16_t> checks(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string tpu = original + "/" + UNITNAME(i) + ".TPU";
    ASSERT_TRUE(fs::exists(tpu)) << CASES[i].WHAT << ": the case does not compile:\n" << messages;
    std::vector<uint8_t> bytes = TestSupport::READFILE(tpu);
    Model::UNITMODEL m = Model::BUILDMODEL(bytes.data(), static_cast<uint32_t>(bytes.size()));
    checks[i] = m.SIG;
    Model::RESOLVER r = Model::MAKERESOLVER(CASES[i].SYSTEMNOWHERE ? "" : TP7DIR() + "/TURBO.TPL", "");
    Documenter::INTERFACESOURCE src{tpu, CASES[i].SYSTEMNOWHERE ? written : original, ""};
    std::string text = Documenter::INTERFACETEXT(m, r, src);
    if (CASES[i].SYSTEMNOWHERE) {
      EXPECT_NE(text.find("standard types are named"), std::string::npos) << CASES[i].WHAT << ":\n" << text;
    }
    TestSupport::WRITEFILE(written + "/" + UNITNAME(i) + ".PAS", text);
  }
  messages = COMPILEALL(written, count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string tpu = written + "/" + UNITNAME(i) + ".TPU";
    std::string text = TestSupport::FILETEXT(written + "/" + UNITNAME(i) + ".PAS");
    if (!fs::exists(tpu)) {
      ADD_FAILURE() << CASES[i].WHAT << ": the written interface does not compile:\n" << messages << "\n" << text;
      continue;
    }
    std::vector<uint8_t> bytes = TestSupport::READFILE(tpu);
    uint16_t back = Model::IDENTITYOF(bytes.data(), static_cast<uint32_t>(bytes.size())).SIG;
    EXPECT_EQ(back, checks[i]) << CASES[i].WHAT << ": another check value, so another interface to the compiler:\n"
                               << text;
  }
}

// The units of the compiler's own library (but System, which is no unit
// one can compile): written from TURBO.TPL and compiled one by one (in the
// library they would stand in for their texts), each gives back its check
// value; the parameter names of their routines, which the library does
// not keep, come from the names the program knows for them.
TEST(INTERFACECOMPILER, TheCompilersLibraryUnitsCompileBackToTheirCheckValues) {
  if (!fs::exists(TP7DIR() + "/tpc7") || !fs::exists(TP7DIR() + "/TURBO.TPL"))
    GTEST_SKIP() << "no Turbo Pascal 7.1 compiler at " << TP7DIR() << " (tpc7, TURBO.TPL)";
  if (!HAVEDOSBOX()) GTEST_SKIP() << "no dosbox, which tpc7 needs";
  const std::string library = TP7DIR() + "/TURBO.TPL";
  Model::RESOLVER r = Model::MAKERESOLVER(library, "");
  std::size_t compiled = 0;
  for (Model::UNITMODEL& m : Model::READUNITFILE(library).UNITS) {
    std::string name = m.NAME;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name.empty() || name == "SYSTEM") continue;
    std::string dir = TestSupport::TEMPDIR();
    std::string text = Documenter::INTERFACETEXT(m, r, Documenter::INTERFACESOURCE{library, dir, library});
    TestSupport::WRITEFILE(dir + "/" + name + ".PAS", text);
    std::string cmd = "cd '" + dir + "' && '" + TP7DIR() + "/tpc7' /Q " + name + ".PAS >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << name << ": the written interface does not compile:\n" << text;
    std::string tpu = dir + "/" + name + ".TPU";
    if (!fs::exists(tpu)) continue;
    std::vector<uint8_t> bytes = TestSupport::READFILE(tpu);
    EXPECT_EQ(Model::IDENTITYOF(bytes.data(), static_cast<uint32_t>(bytes.size())).SIG, m.SIG) << name << ":\n" << text;
    ++compiled;
  }
  EXPECT_GE(compiled, 4u);  // Crt, Dos, Overlay, Printer
}

}  // namespace
