// Decoding speed of the disassembler on 64 KiB of typical 16-bit code: the
// frame setups, loads and stores through BP and direct addresses, calls,
// conditional jumps, arithmetic and floating-point emulator calls that a
// Turbo Pascal unit is made of.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "unassembler/code_line.h"
#include "unassembler/unassembler.h"

namespace {

constexpr size_t CODESIZE = 65535;

std::vector<uint8_t> TYPICALCODE() {
  std::mt19937 RNG(1990);
  std::vector<uint8_t> C;
  auto B = [&](std::initializer_list<unsigned> BYTES) {
    for (unsigned X : BYTES) C.push_back(static_cast<uint8_t>(X));
  };
  auto R = [&]() { return static_cast<unsigned>(RNG() & 0xFF); };
  auto DISP8 = [&]() { return static_cast<unsigned>(0xF0 - (RNG() % 0x30)); };  // BP-10h .. BP-3Fh
  while (C.size() < CODESIZE) {
    switch (RNG() % 24) {
      case 0: B({0x55, 0x89, 0xE5, 0x83, 0xEC, 0x10 + (R() & 0x3E)}); break;  // PUSH BP; MOV BP,SP; SUB SP,n
      case 1: B({0x8B, 0x46, DISP8()}); break;                                // MOV AX,[BP-n]
      case 2: B({0x89, 0x46, DISP8()}); break;                                // MOV [BP-n],AX
      case 3: B({0x8B, 0x86, R(), 0xFF}); break;                              // MOV AX,[BP-nnnn]
      case 4: B({0xA1, R(), R()}); break;                                     // MOV AX,[nnnn]
      case 5: B({0xC7, 0x06, R(), R(), R(), 0x00}); break;                    // MOV [nnnn],imm16
      case 6: B({0x50 + (R() & 7)}); break;                                   // PUSH r16
      case 7: B({0x58 + (R() & 7)}); break;                                   // POP r16
      case 8: B({0xE8, R(), R()}); break;                                     // CALL near
      case 9: B({0x9A, R(), R(), R(), R()}); break;                           // CALL far
      case 10: B({0x74 + (R() & 1), R() & 0x3F}); break;                      // JZ/JNZ short
      case 11: B({0xEB, R()}); break;                                         // JMP short
      case 12: B({0x03, 0x46, DISP8()}); break;                               // ADD AX,[BP-n]
      case 13: B({0x3B, 0x46, DISP8()}); break;                               // CMP AX,[BP-n]
      case 14: B({0x05, R(), R()}); break;                                    // ADD AX,imm16
      case 15: B({0xB8 + (R() & 7), R(), R()}); break;                        // MOV r16,imm16
      case 16: B({0xC4, 0x7E, DISP8()}); break;                               // LES DI,[BP-n]
      case 17: B({0x26, 0x8B, 0x05}); break;                                  // MOV AX,ES:[DI]
      case 18: B({0x83, 0xC4, 0x04 + (R() & 6)}); break;                      // ADD SP,n
      case 19: B({0xFF, 0x76, DISP8()}); break;                               // PUSH [BP-n]
      case 20: B({0xCD, 0x35, 0x46, DISP8()}); break;                         // emulated FLD [BP-n]
      case 21: B({0xCD, 0x39, 0x5E, DISP8(), 0xCD, 0x3D}); break;             // emulated FSTP; FWAIT
      case 22: B({0x8B, 0xE5, 0x5D, 0xC2, 0x04, 0x00}); break;                // MOV SP,BP; POP BP; RET 4
      default: B({0xD1, 0xE0, 0x09, 0xC0}); break;                            // SHL AX,1; OR AX,AX
    }
  }
  C.resize(CODESIZE);
  return C;
}

const std::vector<uint8_t>& CODE() {
  static const std::vector<uint8_t> C = TYPICALCODE();
  return C;
}

// Decodes the block once per iteration, one UNASSEMBLE call (decoding and
// the texts) per instruction, handing each decoded line to PERLINE; reports
// instructions per second.
template <class PERLINE>
void DECODEBLOCK(benchmark::State& STATE, PERLINE LINE) {
  const std::vector<uint8_t>& U = CODE();
  Unassembler::UNASMSTATE DECODER;
  int64_t COUNT = 0;
  for (auto _ : STATE) {
    Unassembler::OBJARG P;
    P.TCPU = Unassembler::C086;
    P.OBJ = 0;
    P.LIM = static_cast<uint16_t>(U.size());
    while (P.LIM > 0) {
      Unassembler::UNASSEMBLE(U.data(), static_cast<uint32_t>(U.size()), P, DECODER);
      LINE(P);
      ++COUNT;
    }
  }
  STATE.counters["instructions"] = benchmark::Counter(static_cast<double>(COUNT), benchmark::Counter::kIsRate);
  STATE.SetBytesProcessed(static_cast<int64_t>(STATE.iterations()) * static_cast<int64_t>(U.size()));
}

// The decoded records alone, without texts.
void BM_DECODE(benchmark::State& STATE) {
  const std::vector<uint8_t>& U = CODE();
  Unassembler::UNASMSTATE DECODER;
  int64_t COUNT = 0;
  for (auto _ : STATE) {
    Unassembler::DECODED D;
    uint16_t AT = 0;
    while (AT < U.size()) {
      Unassembler::DECODE(U.data(), static_cast<uint32_t>(U.size()), AT, static_cast<uint16_t>(U.size() - AT),
                          Unassembler::C086, DECODER, D);
      benchmark::DoNotOptimize(D);
      AT = static_cast<uint16_t>(AT + D.LENGTH);
      ++COUNT;
    }
  }
  STATE.counters["instructions"] = benchmark::Counter(static_cast<double>(COUNT), benchmark::Counter::kIsRate);
  STATE.SetBytesProcessed(static_cast<int64_t>(STATE.iterations()) * static_cast<int64_t>(U.size()));
}
BENCHMARK(BM_DECODE)->Unit(benchmark::kMillisecond);

// The texts of each instruction from its record, decoded beforehand.
void BM_FORMAT(benchmark::State& STATE) {
  const std::vector<uint8_t>& U = CODE();
  Unassembler::UNASMSTATE DECODER;
  std::vector<Unassembler::DECODED> RECORDS;
  for (uint16_t AT = 0; AT < U.size();) {
    Unassembler::DECODED D;
    Unassembler::DECODE(U.data(), static_cast<uint32_t>(U.size()), AT, static_cast<uint16_t>(U.size() - AT),
                        Unassembler::C086, DECODER, D);
    RECORDS.push_back(D);
    AT = static_cast<uint16_t>(AT + D.LENGTH);
  }
  int64_t COUNT = 0;
  for (auto _ : STATE) {
    Unassembler::LINETEXTS T;
    for (const Unassembler::DECODED& D : RECORDS) {
      Unassembler::FORMATINSTRUCTION(D, U.data() + D.OFFSET, T);
      benchmark::DoNotOptimize(T);
    }
    COUNT += static_cast<int64_t>(RECORDS.size());
  }
  STATE.counters["instructions"] = benchmark::Counter(static_cast<double>(COUNT), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FORMAT)->Unit(benchmark::kMillisecond);

// Decoding and the texts of each instruction.
void BM_UNASSEMBLE(benchmark::State& STATE) {
  DECODEBLOCK(STATE, [](Unassembler::OBJARG& P) { benchmark::DoNotOptimize(P); });
}
BENCHMARK(BM_UNASSEMBLE)->Unit(benchmark::kMillisecond);

// Decoding and writing each instruction as a listing line.
void BM_UNASSEMBLEANDFORMAT(benchmark::State& STATE) {
  char LINE[UnasmTool::LINEMAX];
  size_t CHARS = 0;
  DECODEBLOCK(STATE, [&](Unassembler::OBJARG& P) {
    CHARS += UnasmTool::FORMATCODELINE(P, P.LOCN, LINE);
    benchmark::DoNotOptimize(LINE);
  });
  benchmark::DoNotOptimize(CHARS);
}
BENCHMARK(BM_UNASSEMBLEANDFORMAT)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
