// unasm: disassembles a file of raw 16-bit code (a .COM file, an extracted
// code block) with the tpulens disassembler, one line per instruction in
// the columns of the object code listing.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/number_text.h"
#include "unassembler/code_line.h"
#include "unassembler/unassembler.h"

#ifndef UNASM_VERSION
#define UNASM_VERSION ""
#endif

namespace {

// Exit codes, those of tpulens.
constexpr int EXIT_USAGE = 64;   // bad command line
constexpr int EXIT_INPUT = 3;    // FILE missing or unreadable
constexpr int EXIT_OUTPUT = 5;   // writing the output failed

constexpr const char* PROGRAM = "unasm";

void PRINTHELP() {
  std::fputs(
      "Usage: unasm [OPTION]... FILE\n"
      "Disassemble raw 16-bit x86 code (a .COM file, an extracted code block) with\n"
      "the tpulens disassembler: 8086 to 80386 integer instructions, 8087 to 80387\n"
      "floating-point instructions and floating-point emulator calls (INT 34h-3Eh).\n"
      "With FILE of -, read standard input.\n"
      "\n"
      "  --cpu=CPU     highest processor whose instructions are decoded: 86 (the\n"
      "                default, as in the tpulens listing), 186, 286 or 386; an\n"
      "                instruction or prefix of a later processor is shown as DB\n"
      "  --org=HEX     offset of the first byte decoded, 0 to FFFF (default 0);\n"
      "                a leading 0x or a trailing h is accepted\n"
      "  --skip=N      leave out the first N bytes of FILE (a header): they are\n"
      "                not decoded, and the byte after them is at the origin\n"
      "  --length=N    decode at most N bytes (after those skipped)\n"
      "  -h, --help    display this help and exit\n"
      "      --version output version information and exit\n"
      "N is decimal, or hexadecimal with a leading 0x or a trailing h.\n"
      "\n"
      "Each instruction is one line: the offset in columns 1-4, the instruction's\n"
      "bytes from column 16 (each field one group, most significant byte first),\n"
      "the mnemonic from column 39 and the operands from column 55. A text that\n"
      "runs past the next column pushes it to a new line. Bytes that are no\n"
      "instruction are shown as one-byte DB lines.\n"
      "\n"
      "Offsets wrap from FFFF to 0000. The file is decoded in windows of the 64 KiB\n"
      "address space: the first window runs from the origin up to FFFF, each\n"
      "following one covers the next 65536 bytes of the file from 0000 on. An\n"
      "instruction never continues across the wrap: its bytes run out at FFFF as at\n"
      "the end of the file, and decoding goes on at 0000 with the next byte. A\n"
      "pending emulator call carries over into the next window.\n"
      "\n"
      "Nothing is relocated in raw code, so a far pointer's bytes carry no\n"
      "relocation marks (the listing of a unit shows them as 0000r 0000s).\n"
      "\n"
      "Exit status: 0 if all went well, 3 if FILE is missing or cannot be read,\n"
      "5 if the output cannot be written, 64 for a bad command line.\n",
      stdout);
}

// Hands back the exit code, so a caller in main can report a bad command line and leave with one
// return statement.
int USAGEERROR(const std::string& MESSAGE) {
  std::fprintf(stderr, "%s: %s (try '%s --help')\n", PROGRAM, MESSAGE.c_str(), PROGRAM);
  return EXIT_USAGE;
}

// Takes the four exact spellings only; on any other text CPU keeps its former value and the result
// is false.
bool PARSECPU(std::string_view S, uint8_t& CPU) {
  if (S == "86") CPU = Unassembler::C086;
  else if (S == "186") CPU = Unassembler::C186;
  else if (S == "286") CPU = Unassembler::C286;
  else if (S == "386") CPU = Unassembler::C386;
  else return false;
  return true;
}

// A count of bytes: decimal, or hexadecimal with a leading 0x or a
// trailing h; at most MAXCOUNT.
constexpr uint64_t MAXCOUNT = uint64_t{1} << 48;

// COUNT is written only on success. The two hexadecimal forms exclude each other: "0x10" and "10h"
// both give 16, but "0x10h" loses only its prefix and then fails at the "h".
bool PARSECOUNT(std::string_view S, uint64_t& COUNT) {
  unsigned BASE = 10;
  if (S.size() > 2 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X')) {
    S.remove_prefix(2);
    BASE = 16;
  } else if (S.size() > 1 && (S.back() == 'h' || S.back() == 'H')) {
    S.remove_suffix(1);
    BASE = 16;
  }
  // Only an empty argument ends here, as in "--skip=", since the size tests above leave at least
  // one character after a prefix or suffix is removed.
  if (S.empty()) return false;
  uint64_t VALUE = 0;
  for (char C : S) {
    int D = Platform::HEXDIGITVALUE(C);
    // The digit helper also knows the hexadecimal letters, so the comparison with BASE is what
    // refuses "1F" as a decimal number (F is 15, not below 10).
    if (D < 0 || static_cast<unsigned>(D) >= BASE) return false;
    VALUE = VALUE * BASE + static_cast<unsigned>(D);
    // Testing after every digit keeps VALUE at 2^48 or less before the next multiplication, so
    // VALUE * 16 + 15 cannot overflow 64 bits however long the text is.
    if (VALUE > MAXCOUNT) return false;
  }
  COUNT = VALUE;
  return true;
}

// Reads the file (or standard input for "-"): the first SKIP bytes are
// read past, then at most LIMIT bytes are kept and nothing after them is
// read. On failure returns false with the reason in ERROR.
bool READFILE(const std::string& NAME, uint64_t SKIP, uint64_t LIMIT, std::vector<uint8_t>& DATA, std::string& ERROR) {
  std::FILE* F = NAME == "-" ? stdin : std::fopen(NAME.c_str(), "rb");
  if (F == nullptr) {
    ERROR = std::strerror(errno);
    return false;
  }
  uint8_t BUF[65536];
  bool OK = true;
  while (LIMIT > 0) {
    // Skipping is done by reading, not seeking, so it also works on a pipe. With SKIP = 70000 the
    // first two rounds read and drop 65536 and 4464 bytes, and the third starts filling DATA. A
    // LIMIT of 0 never enters the loop.
    const uint64_t WANT = SKIP > 0 ? std::min<uint64_t>(SKIP, sizeof BUF) : std::min<uint64_t>(LIMIT, sizeof BUF);
    const size_t N = std::fread(BUF, 1, static_cast<size_t>(WANT), F);
    if (SKIP > 0) {
      SKIP -= N;
    } else {
      DATA.insert(DATA.end(), BUF, BUF + N);
      LIMIT -= N;
    }
    // A short read means either end of file or an error, and only ferror tells them apart. A file
    // that ends within the skipped part is no error: DATA just stays empty.
    if (N < WANT) {
      if (std::ferror(F)) {
        // The C standard does not oblige fread to set errno, hence the fallback text.
        ERROR = errno != 0 ? std::strerror(errno) : "read error";
        OK = false;
      }
      break;
    }
  }
  // Standard input was not opened here, so it is left open.
  if (F != stdin) std::fclose(F);
  return OK;
}

// Output is collected in a buffer and written in large pieces.
struct OUTBUF {
  std::vector<char> DATA;
  bool FAILED = false;
};

// FAILED stays set once a write falls short, so main needs to test it only once at the end. The
// buffer is emptied even then, which keeps it from growing through the rest of a long file.
void FLUSH(OUTBUF& O) {
  if (!O.DATA.empty() && std::fwrite(O.DATA.data(), 1, O.DATA.size(), stdout) != O.DATA.size()) O.FAILED = true;
  O.DATA.clear();
}

// Lays the file into IMAGE window by window. With ORG = 0100h and 70000 bytes, the first window
// takes 65280 bytes at 0100h to FFFFh and the second the other 4720 from 0000h on.
void DISASSEMBLE(const std::vector<uint8_t>& CODE, uint8_t CPU, uint16_t ORG, OUTBUF& O) {
  // The 64 KiB address space into which each window of the file is placed.
  std::vector<uint8_t> IMAGE(65536);
  // A pending emulator call carries over into the next window.
  Unassembler::UNASMSTATE STATE;
  // P carries both the request (OBJ, LIM, TCPU) and the result (LOCN, INSN, the texts and the
  // advanced OBJ) of each call.
  Unassembler::OBJARG P;
  P.TCPU = CPU;
  char LINE[UnasmTool::LINEMAX];
  size_t POS = 0;
  uint32_t ADDR = ORG;
  while (POS < CODE.size()) {
    // One window: from ADDR up to the end of the address space or the file.
    const size_t N = std::min<size_t>(65536 - ADDR, CODE.size() - POS);
    std::memcpy(IMAGE.data() + ADDR, CODE.data() + POS, N);
    const uint32_t END = ADDR + static_cast<uint32_t>(N);
    // AT and END are 32 bits wide because a full window ends at 65536, which a 16-bit offset would
    // turn into 0.
    uint32_t AT = ADDR;
    while (AT < END) {
      P.OBJ = static_cast<uint16_t>(AT);
      // LIM has 16 bits: a full window of 65536 bytes would be cast to 0 without the cap.
      P.LIM = static_cast<uint16_t>(std::min<uint32_t>(END - AT, 65535));
      // END is passed rather than the size of IMAGE, because behind it the image holds zeros or
      // bytes left from the previous window.
      Unassembler::UNASSEMBLE(IMAGE.data(), END, P, STATE);
      // Nothing is relocated here: a far pointer's fields lose the
      // relocation marks a unit's code shows.
      bool MARKED = false;
      for (unsigned K = 0; K < P.INSN.NFIELDS && K < Unassembler::FIELDSMAX; ++K) {
        char& MARK = P.INSN.FIELDS[K].MARK;
        if (MARK == 'r' || MARK == 's') {
          MARK = '\0';
          MARKED = true;
        }
      }
      // The texts have to be made again from the changed record: "9A 1234r 1000s " becomes "9A
      // 1234 1000 ".
      if (MARKED) Unassembler::FORMATINSTRUCTION(P.INSN, IMAGE.data() + P.LOCN, P);
      // For a two-byte instruction at FFFEh, OBJ is 0 and the difference -65534 becomes 2 in 16
      // bits, so AT reaches 65536 and the window ends. The loop relies on OBJ moving forward in
      // every call.
      AT += static_cast<uint16_t>(P.OBJ - P.LOCN);  // the length, also when OBJ wrapped to 0
      const size_t LEN = UnasmTool::FORMATCODELINE(P, P.LOCN, LINE);
      O.DATA.insert(O.DATA.end(), LINE, LINE + LEN);
      if (O.DATA.size() >= (1u << 16)) FLUSH(O);
    }
    POS += N;
    // Turns 65536 into 0 for the next window. A smaller END occurs only when the file is used up,
    // and then ADDR is not read again.
    ADDR = END & 0xFFFF;
  }
  FLUSH(O);
}

}  // namespace

int main(int argc, char** argv) {
  uint8_t CPU = Unassembler::C086;
  uint16_t ORG = 0;
  // UINT64_MAX stands for no limit; PARSECOUNT cannot yield it, as it stops at 2^48.
  uint64_t SKIP = 0, LENGTH = UINT64_MAX;
  std::vector<std::string> FILES;
  bool OPTIONSDONE = false;
  for (int I = 1; I < argc; ++I) {
    const std::string_view ARG = argv[I];
    // The size test comes before ARG[0], so an empty argument is never indexed; it counts as a
    // file name.
    if (OPTIONSDONE || ARG == "-" || ARG.size() < 2 || ARG[0] != '-') {
      FILES.emplace_back(ARG);
      continue;
    }
    if (ARG == "--") {
      OPTIONSDONE = true;
      continue;
    }
    if (ARG == "--help" || ARG == "-h") {
      PRINTHELP();
      // Output may still sit in the stdio buffer, so a failed write can show up only at the flush.
      return std::fflush(stdout) == 0 ? 0 : EXIT_OUTPUT;
    }
    if (ARG == "--version") {
      const char* VERSION = UNASM_VERSION;
      std::printf("unasm (tpulens) %s\n", *VERSION != '\0' ? VERSION : "unknown");
      return std::fflush(stdout) == 0 ? 0 : EXIT_OUTPUT;
    }
    std::string_view NAME = ARG;
    std::string_view VALUE;
    bool HAVEVALUE = false;
    // Splits at the first "=". "--cpu=" counts as having a value, an empty one, and is refused
    // instead of taking the next argument.
    const size_t EQ = ARG.find('=');
    if (EQ != std::string_view::npos) {
      NAME = ARG.substr(0, EQ);
      VALUE = ARG.substr(EQ + 1);
      HAVEVALUE = true;
    }
    if (NAME != "--cpu" && NAME != "--org" && NAME != "--skip" && NAME != "--length")
      return USAGEERROR("unrecognized option '" + std::string(ARG) + "'");
    if (!HAVEVALUE) {
      if (I + 1 >= argc) return USAGEERROR("option '" + std::string(NAME) + "' requires an argument");
      // Takes the next argument whatever it looks like, even one starting with "-"; the increment
      // keeps the loop from reading it again as an option or file.
      VALUE = argv[++I];
    }
    if (NAME == "--cpu") {
      if (!PARSECPU(VALUE, CPU)) return USAGEERROR("invalid --cpu '" + std::string(VALUE) + "': expected 86, 186, 286 or 386");
    } else if (NAME == "--org") {
      if (!Platform::PARSEHEXWORD(VALUE, ORG))
        return USAGEERROR("invalid --org '" + std::string(VALUE) + "': expected a hexadecimal offset 0 to FFFF");
    } else if (!PARSECOUNT(VALUE, NAME == "--skip" ? SKIP : LENGTH)) {
      return USAGEERROR("invalid " + std::string(NAME) + " '" + std::string(VALUE) +
                        "': expected a number of bytes (decimal, or hexadecimal with 0x or h)");
    }
  }
  if (FILES.empty()) return USAGEERROR("missing FILE operand");
  if (FILES.size() > 1) return USAGEERROR("extra operand '" + FILES[1] + "'");

  std::vector<uint8_t> CODE;
  std::string ERROR;
  if (!READFILE(FILES[0], SKIP, LENGTH, CODE, ERROR)) {
    std::fprintf(stderr, "%s: cannot read '%s': %s\n", PROGRAM, FILES[0].c_str(), ERROR.c_str());
    return EXIT_INPUT;
  }
  OUTBUF O;
  DISASSEMBLE(CODE, CPU, ORG, O);
  // FAILED covers the writes made by FLUSH, and fflush forces out what stdio still holds.
  if (O.FAILED || std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: write error: %s\n", PROGRAM, std::strerror(errno));
    return EXIT_OUTPUT;
  }
  return 0;
}
