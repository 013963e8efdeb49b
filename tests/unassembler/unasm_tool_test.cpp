// The unasm tool, run as a program on small temporary files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "unassembler/code_line.h"
#include "unassembler/unassembler.h"

namespace {

// Runs the program at UNASM_BINARY through the shell on small files and compares its exit status,
// standard output and standard error with exact expected text. A test writes its input with
// WRITEFILE, passes the quoted path to UNASM, gets a RUN back, and usually splits the output with
// LINES before comparing. Temporary names are shared by the whole process, so two runs in one
// process must not overlap, and each test removes the input it made. The two CodeLine tests at the
// end start no program: they fill an OBJARG by hand and call the formatting functions directly.
struct RUN {
  // The exit code, or -1 when the shell did not exit normally; no test expects -1, so such a run
  // fails its comparison.
  int STATUS;
  std::string OUT;
  std::string ERR;
};

// S in single quotes, for the shell.
std::string QUOTED(const std::string& S) {
  // Blanks, dollar signs and backslashes stay literal between single quotes. S must not itself
  // contain a single quote, which would end the quoting early.
  std::string R(1, '\'');
  R += S;
  R += '\'';
  return R;
}

// The process id keeps test programs running side by side apart. Within one process the same NAME
// gives the same path, so every UNASM call reuses "out" and "err".
std::string TEMPPATH(const std::string& NAME) {
  return testing::TempDir() + "unasm_" + std::to_string(getpid()) + "_" + NAME;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string READALL(const std::string& PATH) {
  std::ifstream F(PATH, std::ios::binary);
  std::ostringstream S;
  S << F.rdbuf();
  return S.str();
}

// The stream closes on return, so the bytes are in the file before the caller starts the tool. The
// caller has to remove the file.
std::string WRITEFILE(const std::string& NAME, const std::vector<uint8_t>& BYTES) {
  const std::string PATH = TEMPPATH(NAME);
  std::ofstream F(PATH, std::ios::binary);
  F.write(reinterpret_cast<const char*>(BYTES.data()), static_cast<std::streamsize>(BYTES.size()));
  return PATH;
}

// Runs unasm with ARGS (already quoted for the shell).
RUN UNASM(const std::string& ARGS, const std::string& INPUT = "") {
  const std::string OUT = TEMPPATH("out"), ERR = TEMPPATH("err");
  std::string COMMAND = QUOTED(UNASM_BINARY);
  COMMAND += ' ';
  COMMAND += ARGS;
  COMMAND += " >";
  COMMAND += QUOTED(OUT);
  COMMAND += " 2>";
  COMMAND += QUOTED(ERR);
  // Without INPUT nothing is redirected, and the tool inherits the standard input of the test
  // program.
  if (!INPUT.empty()) {
    COMMAND += " <";
    COMMAND += QUOTED(INPUT);
  }
  const int RAW = std::system(COMMAND.c_str());
  // Both files are read into R here, before the removals below.
  RUN R{WIFEXITED(RAW) ? WEXITSTATUS(RAW) : -1, READALL(OUT), READALL(ERR)};
  std::remove(OUT.c_str());
  std::remove(ERR.c_str());
  return R;
}

// getline drops the newline, so a missing final newline goes unnoticed here; tests that care
// compare OUT whole. Empty text gives no lines at all, not one empty line.
std::vector<std::string> LINES(const std::string& TEXT) {
  std::vector<std::string> OUT;
  std::istringstream S(TEXT);
  for (std::string L; std::getline(S, L);) OUT.push_back(L);
  return OUT;
}

TEST(UnasmTool, LinesUseTheListingColumns) {
  // Four instructions of 3, 2, 3 and 2 bytes. The bytes after CD 35 are decoded as the operand of
  // an emulated floating-point operation, so 06 is a ModR/M byte there and not PUSH ES.
  const std::string FILE = WRITEFILE("columns.bin", {0xB8, 0x34, 0x12, 0xCD, 0x35, 0x06, 0x34, 0x12, 0xEB, 0xF6});
  const RUN R = UNASM("--org 100 " + QUOTED(FILE));
  std::remove(FILE.c_str());
  ASSERT_EQ(R.STATUS, 0) << R.ERR;
  EXPECT_EQ(R.ERR, "");
  const std::vector<std::string> L = LINES(R.OUT);
  ASSERT_EQ(L.size(), 4u) << R.OUT;
  EXPECT_EQ(L[0], "0100           B8 1234                MOV             AX,1234h");
  EXPECT_EQ(L[1], "0103           CD 35                  INT             35h ; F-P Emulator Linkage");
  EXPECT_EQ(L[2], "0105           06 1234                EMU_FLD         [DWORD PTR +1234h] ; Emulated Operation");
  // The jump target is relative to the origin: 010A - 0Ah = 0100h.
  EXPECT_EQ(L[3], "0108           EB F6                  JMP             SHORT 0100h");
  // Columns 16, 39 and 55 (indices 15, 38 and 54) start the three texts.
  for (const std::string& S : L) {
    // Searching from index 4, just after the four offset digits, also proves that indices 4 to 14
    // are blank.
    EXPECT_EQ(S.find_first_not_of(' ', 4), 15u);
    EXPECT_EQ(S.substr(37, 2).front(), ' ');
    EXPECT_NE(S[38], ' ');
    EXPECT_EQ(S[53], ' ');
    EXPECT_NE(S[54], ' ');
  }
}

TEST(UnasmTool, LongCodeTextPushesTheMnemonicToANewLine) {
  const std::string FILE = WRITEFILE(
      "long.bin", {0x67, 0x66, 0x26, 0xC7, 0x84, 0x98, 0x78, 0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0xC3});
  const RUN R = UNASM("--cpu=386 " + QUOTED(FILE));
  std::remove(FILE.c_str());
  ASSERT_EQ(R.STATUS, 0) << R.ERR;
  const std::vector<std::string> L = LINES(R.OUT);
  ASSERT_EQ(L.size(), 3u) << R.OUT;
  // The code text is cut at 32 characters, so only 89 is left of the immediate 89ABCDEF. It still
  // runs past index 38, where the mnemonic belongs, hence the line break.
  EXPECT_EQ(L[0], "0000           67| 66| 26: C7 84 98 12345678 89");
  // The 38 blanks put the mnemonic in its usual column. The first operand is cut at 32 characters
  // too, which costs the displacement 12345678 its last digit.
  EXPECT_EQ(L[1], std::string(38, ' ') + "MOV             [ES: DWORD PTR EAX+EBX*4+1234567,89ABCDEFh");
  // The cut texts do not change the decoded length: 14 bytes were consumed, so RET is at 000E.
  EXPECT_EQ(L[2], "000E           C3                     RET             ");
}

TEST(UnasmTool, ProcessorOptionGatesInstructions) {
  const std::string FILE = WRITEFILE("cpu.bin", {0x66, 0x40});
  const RUN R86 = UNASM(QUOTED(FILE));
  const RUN R386 = UNASM("--cpu 386 " + QUOTED(FILE));
  std::remove(FILE.c_str());
  ASSERT_EQ(R86.STATUS, 0);
  ASSERT_EQ(R386.STATUS, 0);
  // Without --cpu the 386 prefix 66h is no instruction: it becomes a data byte, shown as its ASCII
  // character f, and 40h is decoded on its own.
  EXPECT_EQ(LINES(R86.OUT), (std::vector<std::string>{"0000           66                     DB              'f'",
                                                       "0001           40                     INC             AX"}));
  EXPECT_EQ(LINES(R386.OUT), (std::vector<std::string>{"0000           66| 40                 INC             EAX"}));
}

TEST(UnasmTool, ReadsStandardInput) {
  const std::string FILE = WRITEFILE("stdin.bin", {0x90});
  const RUN R = UNASM("-", FILE);
  std::remove(FILE.c_str());
  ASSERT_EQ(R.STATUS, 0) << R.ERR;
  // Comparing the whole output also checks the final newline and the blanks that pad a mnemonic
  // without operands.
  EXPECT_EQ(R.OUT, "0000           90                     NOP             \n");
}

TEST(UnasmTool, OffsetsWrapAndInstructionsStopAtTheWrap) {
  // MOV AX,1234h at FFFE: its immediate runs out at the wrap, and the last
  // byte is decoded on its own at 0000.
  const std::string FILE = WRITEFILE("wrap.bin", {0xB8, 0x34, 0x12});
  const RUN R = UNASM("--org FFFEh " + QUOTED(FILE));
  std::remove(FILE.c_str());
  ASSERT_EQ(R.STATUS, 0) << R.ERR;
  // 12h is an ADC opcode that needs a ModR/M byte, and no byte follows it, so it is listed as
  // data.
  EXPECT_EQ(LINES(R.OUT), (std::vector<std::string>{"FFFE           B8 34                  MOV             AX",
                                                     "0000           12                     DB              012h"}));
}

TEST(UnasmTool, FilesBeyond64KiBAreDecodedInWindows) {
  std::vector<uint8_t> BYTES(65536 + 3, 0x90);
  BYTES[65535] = 0xCD;  // INT 35h across the window boundary: cut at FFFF
  BYTES[65536] = 0x35;
  const std::string FILE = WRITEFILE("big.bin", BYTES);
  const RUN R = UNASM(QUOTED(FILE));
  std::remove(FILE.c_str());
  ASSERT_EQ(R.STATUS, 0) << R.ERR;
  const std::vector<std::string> L = LINES(R.OUT);
  // 65535 NOPs, the cut INT and one XOR make 65537 lines. The XOR takes 35h and the last two NOP
  // bytes, because the second window decodes 35h as a fresh opcode and not as the interrupt
  // number.
  ASSERT_EQ(L.size(), 65537u);
  EXPECT_EQ(L[65534], "FFFE           90                     NOP             ");
  EXPECT_EQ(L[65535], "FFFF           CD                     INT             ");
  EXPECT_EQ(L[65536], "0000           35 9090                XOR             AX,9090h");
}

// Raw code is relocated by nothing: a far pointer's bytes carry no marks.
TEST(UnasmTool, FarPointersCarryNoRelocationMarks) {
  const std::string FILE = WRITEFILE("far.bin", {0x9A, 0x78, 0x56, 0x34, 0x12, 0xEA, 0x00, 0x01, 0x00, 0xF0});
  const RUN R = UNASM(QUOTED(FILE));
  std::remove(FILE.c_str());
  ASSERT_EQ(R.STATUS, 0) << R.ERR;
  // Memory holds the offset word first, then the segment word, each low byte first. The code text
  // keeps that order, while the operand shows segment:offset.
  EXPECT_EQ(LINES(R.OUT), (std::vector<std::string>{"0000           9A 5678 1234           CALL            1234h:5678h",
                                                     "0005           EA 0100 F000           JMP             F000h:0100h"}));
}

// --skip leaves out a header (the next byte is at the origin, as ndisasm's
// -e), --length decodes at most that many bytes after it.
TEST(UnasmTool, SkipAndLengthDecodePartOfTheFile) {
  const std::string FILE = WRITEFILE("part.bin", {0xAA, 0xBB, 0xCC, 0x90, 0xB8, 0x34, 0x12, 0xC3});
  struct CASE {
    std::string ARGS;
    std::vector<std::string> LINES;
  };
  // The NOP line without its offset, which each case puts in front.
  const std::string NOP = "           90                     NOP             ";
  // 3, 0x3 and 3h all skip the same three bytes. A length of 2 leaves 90 B8, so the MOV loses its
  // immediate. Skipping all 8 bytes or more gives empty output and still status 0, and a length
  // beyond the end stops at the end.
  for (const CASE& c : std::vector<CASE>{
           {"--skip=3", {"0000" + NOP, "0001           B8 1234                MOV             AX,1234h",
                         "0004           C3                     RET             "}},
           {"--skip 0x3 --length=1 --org 100", {"0100" + NOP}},
           {"--skip=3h --length 2", {"0000" + NOP, "0001           B8                     MOV             AX"}},
           {"--length=0", {}},
           {"--skip=8", {}},
           {"--skip=1000000", {}},
           {"--skip=7 --length=1000", {"0000           C3                     RET             "}},
       }) {
    const RUN R = UNASM(c.ARGS + " " + QUOTED(FILE));
    EXPECT_EQ(R.STATUS, 0) << c.ARGS << ": " << R.ERR;
    EXPECT_EQ(LINES(R.OUT), c.LINES) << c.ARGS;
    EXPECT_EQ(R.ERR, "") << c.ARGS;
  }
  // Standard input is read past the skipped bytes alike.
  const RUN R = UNASM("--skip=3 --length=1 -", FILE);
  EXPECT_EQ(R.OUT, "0000" + NOP + "\n");
  std::remove(FILE.c_str());
}

TEST(UnasmTool, AnOutputThatCannotBeWrittenExits5) {
  // On Linux /dev/full can be opened, but writes to it fail as if the disk were full.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string FILE = WRITEFILE("full.bin", {0x90});
  // UNASM cannot be used here, since it sends standard output to a file of its own.
  const int RAW = std::system((QUOTED(UNASM_BINARY) + " " + QUOTED(FILE) + " >/dev/full 2>/dev/null").c_str());
  std::remove(FILE.c_str());
  EXPECT_TRUE(WIFEXITED(RAW));
  EXPECT_EQ(WEXITSTATUS(RAW), 5);
}

TEST(UnasmTool, HelpAndVersion) {
  EXPECT_EQ(UNASM("-h").OUT, UNASM("--help").OUT);
  const RUN HELP = UNASM("--help");
  EXPECT_EQ(HELP.STATUS, 0);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(HELP.OUT.rfind("Usage: unasm ", 0), 0u) << HELP.OUT;
  EXPECT_NE(HELP.OUT.find("--cpu"), std::string::npos);
  EXPECT_NE(HELP.OUT.find("--org"), std::string::npos);
  EXPECT_NE(HELP.OUT.find("--skip=N"), std::string::npos);
  EXPECT_NE(HELP.OUT.find("--length=N"), std::string::npos);
  EXPECT_NE(HELP.OUT.find("window"), std::string::npos);
  EXPECT_EQ(HELP.ERR, "");
  const RUN VERSION = UNASM("--version");
  EXPECT_EQ(VERSION.STATUS, 0);
  EXPECT_EQ(VERSION.OUT.rfind("unasm ", 0), 0u) << VERSION.OUT;
}

TEST(UnasmTool, MissingFileExits3) {
  const RUN R = UNASM(QUOTED(TEMPPATH("does-not-exist.bin")));
  EXPECT_EQ(R.STATUS, 3);
  EXPECT_EQ(R.OUT, "");
  EXPECT_EQ(LINES(R.ERR).size(), 1u) << R.ERR;
  EXPECT_EQ(R.ERR.rfind("unasm: ", 0), 0u) << R.ERR;
}

TEST(UnasmTool, DirectoryIsUnreadable) {
  // A directory can often be opened for reading and fails only at the read, so this reaches a
  // different failure from the missing file, with the same status.
  const RUN R = UNASM(QUOTED(testing::TempDir()));
  EXPECT_EQ(R.STATUS, 3) << R.ERR;
  EXPECT_EQ(LINES(R.ERR).size(), 1u) << R.ERR;
}

TEST(UnasmTool, BadUsageExits64) {
  const std::string FILE = WRITEFILE("usage.bin", {0x90});
  const std::string F = QUOTED(FILE);
  // F exists and is readable, so only the arguments can cause the failure. The origin is
  // hexadecimal, so 10000 is one past FFFF. A bare --skip takes the file name as its number, and
  // the twenty nines do not fit in 64 bits.
  const std::vector<std::string> BAD = {"", "--cpu 8088 " + F, "--cpu", "--org 10000 " + F,
                                       "--org xyz " + F, "--frobnicate " + F, F + " " + F,
                                       "--skip " + F, "--skip=-1 " + F, "--skip=12x " + F,
                                       "--length=0xG " + F, "--length=99999999999999999999 " + F, "-x " + F};
  for (const std::string& ARGS : BAD) {
    const RUN R = UNASM(ARGS);
    EXPECT_EQ(R.STATUS, 64) << ARGS;
    EXPECT_EQ(R.OUT, "") << ARGS;
    EXPECT_EQ(LINES(R.ERR).size(), 1u) << ARGS << ": " << R.ERR;
    EXPECT_EQ(R.ERR.rfind("unasm: ", 0), 0u) << R.ERR;
  }
  std::remove(FILE.c_str());
}

// The line writer on its own: a comment in the third operand follows one
// blank, an ordinary third operand a comma.
TEST(CodeLine, ThirdOperandSeparator) {
  Unassembler::OBJARG P;
  auto SET = [](Unassembler::OPRSTR& S, const char* T) {
    // LEN has to agree with the text. snprintf returns the untruncated length, so T must fit in
    // TXT.
    S.LEN = static_cast<uint8_t>(std::snprintf(S.TXT, sizeof S.TXT, "%s", T));
  };
  SET(P.CODE, "6B C0 F0 ");
  SET(P.MNEM, "IMUL");
  SET(P.OPR1, "AX");
  SET(P.OPR2, "AX");
  SET(P.OPR3, "-10h");
  char LINE[UnasmTool::LINEMAX];
  EXPECT_EQ(std::string(LINE, UnasmTool::FORMATCODELINE(P, 0xABCD, LINE)),
            "ABCD           6B C0 F0               IMUL            AX,AX,-10h\n");
  // An empty second operand adds no comma, so the comment follows AX after one blank.
  SET(P.OPR2, "");
  SET(P.OPR3, "; note");
  EXPECT_EQ(std::string(LINE, UnasmTool::FORMATCODELINE(P, 0, LINE)),
            "0000           6B C0 F0               IMUL            AX ; note\n");
}

// The operands are joined with moves of each text's whole room: every
// length of each of the three, up to 32, gives the texts and separators
// and nothing else, and the longest join fills OPERANDSMAX exactly.
TEST(CodeLine, JoinedOperandsAtEveryLength) {
  Unassembler::OBJARG P;
  auto SET = [](Unassembler::OPRSTR& S, char C, std::size_t N) {
    // The whole room is filled, not just N characters, so that anything copied from beyond LEN and
    // left in the result would show up as extra letters.
    std::memset(S.TXT, C, sizeof S.TXT);
    S.LEN = static_cast<uint8_t>(N);
    // With N = 32 this writes index 32, so TXT needs room for 33 characters.
    S.TXT[N] = 0;
  };
  for (std::size_t a = 0; a <= 32; ++a)
    for (std::size_t b : {0, 1, 7, 16, 31, 32})
      for (std::size_t c : {0, 1, 15, 17, 32}) {
        SET(P.OPR1, 'a', a);
        SET(P.OPR2, 'b', b);
        SET(P.OPR3, 'c', c);
        // The 8 extra bytes are guards: moves of whole rooms may write past the joined text, but
        // not past OPERANDSMAX.
        char OUT[Unassembler::OPERANDSMAX + 8];
        std::memset(OUT, '#', sizeof OUT);
        const std::size_t n = Unassembler::JOINOPERANDS(P, OUT);
        // An empty second or third operand drops its comma as well. An empty first one does not:
        // lengths 0, 1, 0 give ",b".
        const std::string want = std::string(a, 'a') + (b ? "," + std::string(b, 'b') : "") +
                                 (c ? "," + std::string(c, 'c') : "");
        EXPECT_EQ(std::string(OUT, n), want) << a << " " << b << " " << c;
        EXPECT_EQ(std::string(OUT + Unassembler::OPERANDSMAX, 8), "########") << a << " " << b << " " << c;
      }
  SET(P.OPR1, 'a', 32);
  SET(P.OPR2, 'b', 32);
  SET(P.OPR3, 'c', 32);
  char OUT[Unassembler::OPERANDSMAX];
  // 32 + 1 + 32 + 1 + 32 = 98 characters, in a buffer without guard bytes.
  EXPECT_EQ(Unassembler::JOINOPERANDS(P, OUT), Unassembler::OPERANDSMAX);
}

}  // namespace
