// Instruction lengths of plain 8086/80286 code cross-checked with the
// machine's objdump, used as a black box. The generated code holds only
// instructions whose length both decoders agree on: no prefixes, no 0Fh,
// no emulator calls, no WAIT (which objdump merges with the next escape).
// Of the forms that are no instruction it holds those that objdump too
// takes as one bad byte, followed by bytes that both then decode alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "unassembler/unassembler.h"

namespace {

using namespace Unassembler;

class GENERATOR {
 public:
  explicit GENERATOR(unsigned SEED) : RNG(SEED) {}

  std::vector<uint8_t> CODE(size_t N) {
    while (OUT.size() < N) INSTRUCTION();
    return OUT;
  }

 private:
  std::mt19937 RNG;
  std::vector<uint8_t> OUT;

  unsigned PICK(unsigned N) { return RNG() % N; }
  void BYTE(unsigned B) { OUT.push_back(static_cast<uint8_t>(B)); }
  void RANDOMBYTES(int N) {
    for (int K = 0; K < N; ++K) BYTE(PICK(256));
  }

  // A ModR/M byte with the given reg field (or a random one), followed by
  // its 16-bit displacement. MEMORY: never the register form.
  void MODRM(int REG = -1, bool MEMORY = false) {
    unsigned MOD = PICK(4);
    if (MEMORY && MOD == 3) MOD = PICK(3);
    const unsigned RM = PICK(8);
    const unsigned R = REG < 0 ? PICK(8) : static_cast<unsigned>(REG);
    BYTE(MOD << 6 | R << 3 | RM);
    if (MOD == 1) RANDOMBYTES(1);
    if (MOD == 2 || (MOD == 0 && RM == 6)) RANDOMBYTES(2);
  }

  void ESCAPE() {
    // Memory forms that exist, by escape: reg values left out have none.
    static const char* const MEMORY[8] = {"01234567", "0234567", "01234567", "02357",
                                          "01234567", "023467",  "01234567", "0234567"};
    const unsigned ESC = PICK(8);
    if (PICK(2) == 0) {
      const std::string REGS = MEMORY[ESC];
      const char R = REGS[PICK(static_cast<unsigned>(REGS.size()))];
      BYTE(0xD8 + ESC);
      MODRM(R - '0', true);
      return;
    }
    // Register forms that exist.
    static const uint8_t REGISTER[][2] = {
        {0xD8, 0xC0}, {0xD8, 0xCB}, {0xD8, 0xD1}, {0xD8, 0xDA}, {0xD8, 0xE3}, {0xD8, 0xEC}, {0xD8, 0xF5},
        {0xD8, 0xFE}, {0xD9, 0xC2}, {0xD9, 0xCB}, {0xD9, 0xD0}, {0xD9, 0xE0}, {0xD9, 0xE1}, {0xD9, 0xE4},
        {0xD9, 0xE5}, {0xD9, 0xE8}, {0xD9, 0xEB}, {0xD9, 0xEE}, {0xD9, 0xF0}, {0xD9, 0xF4}, {0xD9, 0xF7},
        {0xD9, 0xFA}, {0xD9, 0xFE}, {0xDA, 0xE9}, {0xDB, 0xE2}, {0xDB, 0xE3}, {0xDC, 0xC4}, {0xDC, 0xF9},
        {0xDD, 0xC3}, {0xDD, 0xD5}, {0xDD, 0xDE}, {0xDD, 0xE1}, {0xDD, 0xEA}, {0xDE, 0xC1}, {0xDE, 0xCA},
        {0xDE, 0xD9}, {0xDE, 0xE3}, {0xDE, 0xEC}, {0xDE, 0xF2}, {0xDE, 0xFF}, {0xDF, 0xE0}};
    const uint8_t* F = REGISTER[PICK(sizeof REGISTER / sizeof REGISTER[0])];
    BYTE(F[0]);
    BYTE(F[1]);
  }

  // A one-byte instruction whose reg field (bits 5..3) is one of REGS, to
  // follow an opcode that is no instruction with that reg field.
  void SINGLEWITHREG(const char* REGS) {
    std::vector<uint8_t> FIT;
    for (const uint8_t B : SINGLE) {
      if (std::strchr(REGS, '0' + ((B >> 3) & 7)) != nullptr) FIT.push_back(B);
    }
    BYTE(FIT[PICK(static_cast<unsigned>(FIT.size()))]);
  }

  static constexpr uint8_t SINGLE[] = {0x06, 0x07, 0x0E, 0x16, 0x17, 0x1E, 0x1F, 0x27, 0x2F, 0x37, 0x3F, 0x60,
                                     0x61, 0x6C, 0x6D, 0x6E, 0x6F, 0x90, 0x91, 0x95, 0x98, 0x99, 0x9C, 0x9D,
                                     0x9E, 0x9F, 0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
                                     0xC3, 0xC9, 0xCB, 0xCC, 0xCE, 0xCF, 0xD7, 0xEC, 0xED, 0xEE, 0xEF, 0xF4,
                                     0xF5, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD};

  void INSTRUCTION() {
    switch (PICK(26)) {
      case 0:  // ALU with ModR/M, both directions and widths
        BYTE(PICK(8) << 3 | PICK(4));
        MODRM();
        break;
      case 1:  // ALU accumulator and immediate
        if (PICK(2) == 0) {
          BYTE(PICK(8) << 3 | 4);
          RANDOMBYTES(1);
        } else {
          BYTE(PICK(8) << 3 | 5);
          RANDOMBYTES(2);
        }
        break;
      case 2: BYTE(SINGLE[PICK(sizeof SINGLE)]); break;
      case 3: BYTE(0x40 + PICK(32)); break;
      case 4: BYTE(0x70 + PICK(16)); RANDOMBYTES(1); break;
      case 5:  // group 1
        switch (PICK(3)) {
          case 0: BYTE(0x80); MODRM(); RANDOMBYTES(1); break;
          case 1: BYTE(0x81); MODRM(); RANDOMBYTES(2); break;
          default: BYTE(0x83); MODRM(); RANDOMBYTES(1); break;
        }
        break;
      case 6: BYTE(0x84 + PICK(8)); MODRM(); break;
      case 7:
        switch (PICK(5)) {
          case 0: BYTE(0x8C); MODRM(static_cast<int>(PICK(6))); break;
          case 1: BYTE(0x8E); MODRM(static_cast<int>(PICK(6))); break;
          case 2: BYTE(0x8D); MODRM(-1, true); break;
          case 3: BYTE(0xC4 + PICK(2)); MODRM(-1, true); break;
          default: BYTE(0x8F); MODRM(0); break;
        }
        break;
      case 8: BYTE(0xA0 + PICK(4)); RANDOMBYTES(2); break;
      case 9:
        if (PICK(2) == 0) {
          BYTE(0xB0 + PICK(8));
          RANDOMBYTES(1);
        } else {
          BYTE(0xB8 + PICK(8));
          RANDOMBYTES(2);
        }
        break;
      case 10:  // shifts and rotates, reg 6 left out
        BYTE(0xD0 + PICK(4));
        MODRM(static_cast<int>("0123457"[PICK(7)] - '0'));
        break;
      case 11:
        BYTE(0xC0 + PICK(2));
        MODRM(static_cast<int>("0123457"[PICK(7)] - '0'));
        RANDOMBYTES(1);
        break;
      case 12:  // MOV r/m, immediate
        if (PICK(2) == 0) {
          BYTE(0xC6);
          MODRM(0);
          RANDOMBYTES(1);
        } else {
          BYTE(0xC7);
          MODRM(0);
          RANDOMBYTES(2);
        }
        break;
      case 13:  // immediates of returns, ENTER, PUSH, IMUL, BOUND, ARPL
        switch (PICK(8)) {
          case 0: BYTE(0xC2); RANDOMBYTES(2); break;
          case 1: BYTE(0xCA); RANDOMBYTES(2); break;
          case 2: BYTE(0xC8); RANDOMBYTES(3); break;
          case 3: BYTE(0x68); RANDOMBYTES(2); break;
          case 4: BYTE(0x6A); RANDOMBYTES(1); break;
          case 5: BYTE(0x69); MODRM(); RANDOMBYTES(2); break;
          case 6: BYTE(0x6B); MODRM(); RANDOMBYTES(1); break;
          default: BYTE(PICK(2) == 0 ? 0x62 : 0x63); MODRM(-1, true); break;
        }
        break;
      case 14: {  // INT, but no emulator call
        BYTE(0xCD);
        unsigned N;
        do N = PICK(256);
        while (N >= 0x34 && N <= 0x3E && N != 0x3D);
        BYTE(N);
        break;
      }
      case 15: BYTE(0xE0 + PICK(8)); RANDOMBYTES(1); break;
      case 16: BYTE(0xE8 + PICK(2)); RANDOMBYTES(2); break;
      case 17: BYTE(PICK(2) == 0 ? 0x9A : 0xEA); RANDOMBYTES(4); break;
      case 18: BYTE(0xEB); RANDOMBYTES(1); break;
      case 19: {  // groups 3 and 9, reg 1 left out
        const int REG = "0234567"[PICK(7)] - '0';
        const bool WORD = PICK(2) == 1;
        BYTE(WORD ? 0xF7 : 0xF6);
        MODRM(REG);
        if (REG == 0) RANDOMBYTES(WORD ? 2 : 1);
        break;
      }
      case 20:  // groups 4 and 5
        if (PICK(2) == 0) {
          BYTE(0xFE);
          MODRM(static_cast<int>(PICK(2)));
        } else {
          const int REG = static_cast<int>(PICK(7));
          BYTE(0xFF);
          MODRM(REG, REG == 3 || REG == 5);
        }
        break;
      case 21:  // AAM, AAD with any base
        BYTE(0xD4 + PICK(2));
        RANDOMBYTES(1);
        break;
      case 22:  // 82h, the 80h group
        BYTE(0x82);
        MODRM();
        RANDOMBYTES(1);
        break;
      case 23:  // no instruction: MOV r/m,imm and POP r/m with reg not 0
        switch (PICK(3)) {
          case 0: BYTE(0xC6); SINGLEWITHREG("123456"); break;
          case 1: BYTE(0xC7); SINGLEWITHREG("123456"); break;
          default: BYTE(0x8F); SINGLEWITHREG("23467"); break;  // 8F with reg 1 or 5 starts an XOP form for objdump
        }
        break;
      case 24: {  // no instruction: far CALL or JMP through a register
        BYTE(0xFF);
        const unsigned B = PICK(2) == 0 ? 0xD8 + 4 * PICK(2) : 0xE8 + PICK(8);
        BYTE(B);
        if (B == 0xD8 || B == 0xDC) MODRM();  // an escape whose every form exists
        else if (B == 0xE8 || B == 0xE9) RANDOMBYTES(2);
        else if (B == 0xEA) RANDOMBYTES(4);
        else if (B == 0xEB) RANDOMBYTES(1);
        break;
      }
      default: ESCAPE(); break;
    }
  }
};

// The offsets at which objdump starts its instructions.
std::vector<unsigned> OBJDUMPOFFSETS(const std::vector<uint8_t>& CODE, std::string& ERROR) {
  const std::string PATH = testing::TempDir() + "unasm_objdump_" + std::to_string(getpid()) + ".bin";
  {
    std::ofstream F(PATH, std::ios::binary);
    F.write(reinterpret_cast<const char*>(CODE.data()), static_cast<std::streamsize>(CODE.size()));
  }
  const std::string COMMAND = "objdump -D -z -b binary -mi8086 --insn-width=16 '" + PATH + "' 2>&1";
  std::FILE* PIPE = popen(COMMAND.c_str(), "r");
  std::vector<unsigned> OFFSETS;
  if (PIPE == nullptr) {
    ERROR = "cannot run objdump";
    return OFFSETS;
  }
  char LINE[512];
  while (std::fgets(LINE, sizeof LINE, PIPE) != nullptr) {
    // "   1b:\t00 d9   \tadd ..."
    char* COLON = std::strchr(LINE, ':');
    if (COLON == nullptr || COLON[1] != '\t') continue;
    char* END = nullptr;
    const unsigned long OFFSET = std::strtoul(LINE, &END, 16);
    if (END != COLON) continue;
    OFFSETS.push_back(static_cast<unsigned>(OFFSET));
  }
  pclose(PIPE);
  std::remove(PATH.c_str());
  return OFFSETS;
}

TEST(ObjdumpCrossCheck, InstructionLengthsAgree) {
  if (std::system("objdump --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "objdump is not installed";
  for (unsigned SEED = 1; SEED <= 4; ++SEED) {
    const std::vector<uint8_t> CODE = GENERATOR(SEED).CODE(20000);
    std::string ERROR;
    const std::vector<unsigned> THEIRS = OBJDUMPOFFSETS(CODE, ERROR);
    ASSERT_TRUE(ERROR.empty()) << ERROR;
    ASSERT_GT(THEIRS.size(), 1000u);

    UNASMSTATE STATE;
    std::vector<unsigned> OURS;
    OBJARG P;
    P.TCPU = C286;
    P.OBJ = 0;
    P.LIM = static_cast<uint16_t>(CODE.size());
    while (P.LIM > 0) {
      UNASSEMBLE(CODE.data(), static_cast<uint32_t>(CODE.size()), P, STATE);
      OURS.push_back(P.LOCN);
    }
    // The generator may cut its last instruction; compare up to there.
    size_t K = 0;
    while (K < OURS.size() && K < THEIRS.size() && OURS[K] == THEIRS[K]) ++K;
    const size_t SHORTER = std::min(OURS.size(), THEIRS.size());
    std::ostringstream NEAR;
    if (K + 1 < SHORTER) {
      const unsigned FROM = K > 0 ? OURS[K - 1] : 0;
      for (unsigned I = FROM; I < FROM + 12 && I < CODE.size(); ++I) NEAR << std::hex << unsigned{CODE[I]} << ' ';
    }
    ASSERT_GE(K + 1, SHORTER) << "seed " << SEED << ": first disagreement after offset " << std::hex
                              << (K > 0 ? OURS[K - 1] : 0) << ", bytes from there: " << NEAR.str();
  }
}

}  // namespace
