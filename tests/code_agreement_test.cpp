// The code of the TP 7.0 units of the corpus, decoded at the 80386 level as
// their listings do, cross-checked with the machine's objdump (a black box)
// on instruction boundaries: at least 95 % of the instructions start where
// objdump starts one too. Emulator calls are left aside: objdump is given
// the 8087 instruction each INT 34h-3Bh stands for (the same length), and
// the emulator lines themselves are not counted. Skipped without the
// corpus or objdump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>

#include "tests/support/test_support.h"
#include "unassembler/unassembler.h"
#include "unitimage/image_access.h"
#include "unitimage/layout.h"

namespace {

struct SEGMENT {
  uint32_t AT;
  uint32_t SIZE;
};

// The code segments of a unit, as file offsets (32-bit: the code of a large
// unit lies beyond 64 KiB).
std::vector<SEGMENT> CODESEGMENTS(const std::vector<uint8_t>& IMG) {
  UnitImage::UNITIMAGE view{IMG.data(), static_cast<uint32_t>(IMG.size())};
  view.FMT = UnitImage::FORMATOFSIGNATURE(IMG.data());
  UnitImage::UNITHEADER h = UnitImage::GETHEADER(&view);
  std::vector<SEGMENT> segs;
  uint32_t at = static_cast<uint32_t>(UnitImage::ROUNDUP16(h.UNDNC)) + UnitImage::ROUNDUP16(h.ULBROW);
  for (uint32_t c = h.UHCSG; c + 8 <= h.UHDST; c += 8) {
    uint16_t size = UnitImage::GETWORD(&view, c + 2);
    if (at + size > IMG.size()) break;
    segs.push_back(SEGMENT{at, size});
    at += size;
  }
  return segs;
}

std::set<uint32_t> OBJDUMPSTARTS(const std::vector<uint8_t>& CODE) {
  const std::string path = testing::TempDir() + "tpuq_code_" + std::to_string(getpid()) + ".bin";
  {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(CODE.data()), static_cast<std::streamsize>(CODE.size()));
  }
  std::string command = "objdump -D -z -b binary -mi8086 --insn-width=16 '" + path + "' 2>&1";
  std::set<uint32_t> starts;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return starts;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    char* colon = std::strchr(line, ':');
    if (colon == nullptr || colon[1] != '\t') continue;
    char* end = nullptr;
    unsigned long at = std::strtoul(line, &end, 16);
    if (end == colon) starts.insert(static_cast<uint32_t>(at));
  }
  pclose(pipe);
  std::remove(path.c_str());
  return starts;
}

TEST(CODEAGREEMENT, TpuqCodeDecodesOnObjdumpsInstructionBoundaries) {
  if (std::system("objdump --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "objdump is not installed";
  std::vector<std::string> units = TestSupport::CORPUSUNITSIN("tpuq", UINT32_MAX);
  if (units.empty()) GTEST_SKIP() << TestSupport::NOCORPUS("no TPUQ units");
  uint64_t counted = 0, agreed = 0;
  for (const std::string& path : units) {
    std::vector<uint8_t> img = TestSupport::READFILE(path);
    std::vector<SEGMENT> segs = CODESEGMENTS(img);
    if (segs.empty()) continue;
    // The segments back to back, as in the file.
    std::vector<uint8_t> code(img.begin() + segs.front().AT, img.begin() + segs.back().AT + segs.back().SIZE);
    std::vector<uint8_t> forobjdump = code;
    std::vector<std::pair<uint32_t, bool>> ours;  // start, counted
    for (const SEGMENT& s : segs) {
      uint32_t base = s.AT - segs.front().AT;
      Unassembler::UNASMSTATE state;
      Unassembler::OBJARG p;
      p.TCPU = Unassembler::C386;
      p.OBJ = 0;
      p.LIM = static_cast<uint16_t>(s.SIZE);
      while (p.LIM > 0) {
        bool emulated = state.EMUFLAG != 0;
        uint8_t b0 = code[base + p.OBJ];
        uint8_t b1 = p.LIM > 1 ? code[base + p.OBJ + 1] : 0;
        bool emucall = b0 == 0xCD && b1 >= 0x34 && b1 <= 0x3E;
        // INT 34h-3Bh replace WAIT and the escape D8h-DFh.
        if (emucall && b1 <= 0x3B) {
          forobjdump[base + p.OBJ] = 0x9B;
          forobjdump[base + p.OBJ + 1] = static_cast<uint8_t>(0xD8 + (b1 - 0x34));
        }
        Unassembler::UNASSEMBLE(code.data() + base, s.SIZE, p, state);
        ours.emplace_back(base + p.LOCN, !emulated && !emucall);
      }
    }
    std::set<uint32_t> theirs = OBJDUMPSTARTS(forobjdump);
    ASSERT_FALSE(theirs.empty()) << path;
    for (const auto& [at, count] : ours) {
      if (!count) continue;
      ++counted;
      if (theirs.count(at)) ++agreed;
    }
  }
  ASSERT_GT(counted, 0u);
  double share = 100.0 * static_cast<double>(agreed) / static_cast<double>(counted);
  std::cout << agreed << " of " << counted << " instructions on objdump's boundaries (" << share << " %)\n";
  EXPECT_GE(share, 95.0);
}

}  // namespace
