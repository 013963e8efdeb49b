// Benchmarks of whole documenting runs, with the listing (or, with json=1,
// the JSON document) written to a file on disk: a near-64 KiB synthetic
// unit, the largest TP 5.5 unit and the largest TP 7.0 unit of the shared
// corpus (when it is there), each dumped and disassembled. The peak memory
// the runs add to the process is reported as a counter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/documenter.h"
#include "model/resolver.h"
#include "listing/listing_writer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "views/json/unit_json.h"
#include "tests/fixture/unit_builder.h"
#include "unassembler/unassembler.h"
#include "unitimage/image_access.h"

namespace {

long PEAKRSSKIB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

const long BASELINE = PEAKRSSKIB();

// The corpus: TPULENS_CORPUS_DIR when set (as for the tests), else the one
// beside the project.
std::filesystem::path CORPUSDIR() {
  const char* env = std::getenv("TPULENS_CORPUS_DIR");
  return env != nullptr ? std::filesystem::path(env) : std::filesystem::path(TPULENS_CORPUS);
}

std::vector<uint8_t> LARGESTCORPUSUNIT() {
  std::vector<uint8_t> best;
  std::filesystem::path dir = CORPUSDIR();
  if (!std::filesystem::is_directory(dir)) return best;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() != ".TPU") continue;
    if (e.file_size() <= best.size()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    best.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return best;
}

// The largest TP 7.0 unit file (.TPU, .TPP, .TPW) of the corpus.
std::vector<uint8_t> LARGESTTPUQUNIT() {
  std::vector<uint8_t> best;
  std::filesystem::path dir = CORPUSDIR() / "tpuq";
  if (!std::filesystem::is_directory(dir)) return best;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    if (ext != ".TPU" && ext != ".TPP" && ext != ".TPW") continue;
    if (e.file_size() <= best.size()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    best.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return best;
}

void DOCUMENTONCE(const std::vector<uint8_t>& IMG, bool DISASM, const std::string& LISTING) {
  UnitImage::UNITIMAGE image{nullptr, 0};
  Documenter::STARTIMAGERUN(IMG.data(), IMG.size(), image);
  static auto writer = std::make_unique<ListingWriter::TEXTWRITER>();
  ListingWriter::OPENTXT(*writer, LISTING, 60, 80);
  (void)Documenter::DOCUMENTIMAGERUN(*writer, &image, DISASM);
}

// The JSON document, as batch mode makes and writes it: with one resolver
// for the run, so that the units relocations refer to are read once.
void DOCUMENTJSONONCE(const std::vector<uint8_t>& IMG, bool DISASM, const std::string& FILE) {
  static Model::RESOLVER r = Model::MAKERESOLVER("", "");
  UnitImage::UNITIMAGE image{nullptr, 0};
  Documenter::STARTIMAGERUN(IMG.data(), IMG.size(), image);
  Documenter::JSONSOURCE src;
  src.FILENAME = "BENCH.TPU";
  std::string text = Documenter::UNITJSON(&image, src, DISASM, r);
  std::FILE* f = std::fopen(FILE.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void RUN(benchmark::State& STATE, const std::vector<uint8_t>& IMG) {
  if (IMG.empty()) {
    STATE.SkipWithError("no unit corpus");
    return;
  }
  Platform::SETCONSOLEMODE(Platform::CONSOLE_SILENT);
  std::string listing = (std::filesystem::temp_directory_path() / "tpulens-bench.LST").string();
  bool disasm = STATE.range(0) != 0;
  if (STATE.range(1) != 0) {
    for (auto _ : STATE) DOCUMENTJSONONCE(IMG, disasm, listing);
  } else {
    for (auto _ : STATE) DOCUMENTONCE(IMG, disasm, listing);
  }
  STATE.counters["unit_bytes"] = static_cast<double>(IMG.size());
  STATE.counters["listing_bytes"] = static_cast<double>(std::filesystem::file_size(listing));
  STATE.counters["peak_rss_growth_KiB"] = static_cast<double>(PEAKRSSKIB() - BASELINE);
  STATE.SetBytesProcessed(static_cast<int64_t>(STATE.iterations()) * static_cast<int64_t>(IMG.size()));
  std::filesystem::remove(listing);
}

void BM_DOCUMENTSYNTHETIC64K(benchmark::State& STATE) {
  static const std::vector<uint8_t> img = Fixture::BIGUNIT(65535);
  RUN(STATE, img);
}

void BM_DOCUMENTLARGESTCORPUSUNIT(benchmark::State& STATE) {
  static const std::vector<uint8_t> img = LARGESTCORPUSUNIT();
  RUN(STATE, img);
}

void BM_DOCUMENTLARGESTTPUQUNIT(benchmark::State& STATE) {
  static const std::vector<uint8_t> img = LARGESTTPUQUNIT();
  RUN(STATE, img);
}

BENCHMARK(BM_DOCUMENTSYNTHETIC64K)->ArgNames({"disasm", "json"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DOCUMENTLARGESTCORPUSUNIT)->ArgNames({"disasm", "json"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DOCUMENTLARGESTTPUQUNIT)->ArgNames({"disasm", "json"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
