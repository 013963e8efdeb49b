// Benchmarks of whole documenting runs, with what they write put in a file
// on disk: a near-64 KiB synthetic unit, the largest TP 5.5 unit and the
// largest TP 7.0 unit of the shared corpus (when it is there), each in
// every mode (mode=0 dump, 1 disassembly, 2 annotated disassembly,
// 3 interface, 4 JSON, 5 JSON with the disassembly), and the 20 largest
// TP 7.0 units one after the other. The peak memory the runs add to the
// process is reported as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "driver/documenter.h"
#include "model/resolver.h"
#include "listing/listing_writer.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "views/json/unit_json.h"
#include "views/listing/annotation.h"
#include "views/pascal/interface_text.h"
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

// The COUNT largest unit files of the folder DIR of the corpus whose
// extension is one of EXTENSIONS, largest first.
std::vector<std::vector<uint8_t>> LARGESTUNITS(const std::filesystem::path& DIR,
                                               std::initializer_list<const char*> EXTENSIONS, std::size_t COUNT) {
  std::vector<std::vector<uint8_t>> units;
  if (!std::filesystem::is_directory(DIR)) return units;
  std::vector<std::pair<uintmax_t, std::filesystem::path>> files;
  for (const auto& e : std::filesystem::directory_iterator(DIR)) {
    std::string ext = e.path().extension().string();
    for (const char* x : EXTENSIONS)
      if (ext == x) files.emplace_back(e.file_size(), e.path());
  }
  std::sort(files.begin(), files.end(), [](const auto& A, const auto& B) {
    return A.first != B.first ? A.first > B.first : A.second < B.second;
  });
  for (std::size_t i = 0; i < files.size() && i < COUNT; ++i) {
    std::ifstream in(files[i].second, std::ios::binary);
    units.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return units;
}

// The largest TP 5.5 units, and the largest TP 7.0 units (.TPU, .TPP, .TPW).
std::vector<std::vector<uint8_t>> LARGESTTPU6UNITS(std::size_t COUNT) { return LARGESTUNITS(CORPUSDIR(), {".TPU"}, COUNT); }
std::vector<std::vector<uint8_t>> LARGESTTPUQUNITS(std::size_t COUNT) {
  return LARGESTUNITS(CORPUSDIR() / "tpuq", {".TPU", ".TPP", ".TPW"}, COUNT);
}

// The TP 7.0 libraries of the corpus, as a units path.
std::string TPUQLIBRARIES() {
  std::string path;
  std::filesystem::path dir = CORPUSDIR() / "tpuq";
  if (!std::filesystem::is_directory(dir)) return path;
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".TPL") names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) path += (path.empty() ? "" : ":") + n;
  return path;
}

// What a run writes: a dump, a disassembly, an annotated disassembly, the
// interface text, the JSON document (with and without the disassembly).
enum RUNMODE { RM_DUMP, RM_DISASSEMBLY, RM_ANNOTATED, RM_INTERFACE, RM_JSON, RM_JSONDISASSEMBLY };

// One resolver for all runs, as batch mode has one for its inputs: the
// units relocations refer to are found beside the unit (the corpus folder
// it is from) or in the TP 7.0 libraries of the corpus (as with --units),
// read once and kept.
Model::RESOLVER& RUNRESOLVER() {
  static Model::RESOLVER r = Model::MAKERESOLVER(TPUQLIBRARIES(), "");
  return r;
}

void WRITEFILE(const std::string& TEXT, const std::string& FILE) {
  std::FILE* f = std::fopen(FILE.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(TEXT.data(), 1, TEXT.size(), f);
  std::fclose(f);
}

// One documenting run of IMG in MODE, written to FILE; HOME is the folder
// the unit is from (where the units it uses are looked for).
void DOCUMENTONCE(const std::vector<uint8_t>& IMG, RUNMODE MODE, const std::string& HOME, const std::string& FILE) {
  static auto writer = std::make_unique<ListingWriter::TEXTWRITER>();
  static Model::SCRATCH scratch;
  UnitImage::UNITIMAGE image{nullptr, 0};
  Documenter::STARTIMAGERUN(IMG.data(), IMG.size(), image);
  switch (MODE) {
    case RM_DUMP:
    case RM_DISASSEMBLY:
      ListingWriter::OPENTXT(*writer, FILE, 60, 80);
      (void)Documenter::DOCUMENTIMAGERUN(*writer, &image, MODE == RM_DISASSEMBLY, &scratch);
      return;
    case RM_ANNOTATED: {
      Model::UNITMODEL m = Model::BUILDMODEL(image, Model::MP_ALL, &scratch);
      Annotation::NOTES notes = Annotation::BUILDNOTES(m, RUNRESOLVER(), HOME, "");
      ListingWriter::OPENTXT(*writer, FILE, 60, 80);
      (void)Documenter::DOCUMENTMODELRUN(*writer, m, true, &notes);
      return;
    }
    case RM_INTERFACE: {
      Documenter::INTERFACESOURCE src;
      src.FILE = "BENCH.TPU";
      src.HOMEDIR = HOME;
      WRITEFILE(Documenter::INTERFACETEXT(Model::BUILDMODEL(image, Model::MP_MEANINGS, &scratch), RUNRESOLVER(), src), FILE);
      return;
    }
    case RM_JSON:
    case RM_JSONDISASSEMBLY: {
      Documenter::JSONSOURCE src;
      src.FILENAME = "BENCH.TPU";
      src.HOMEDIR = HOME;
      WRITEFILE(Documenter::UNITJSON(Model::BUILDMODEL(image, Model::MP_ALL, &scratch), src, MODE == RM_JSONDISASSEMBLY,
                                     RUNRESOLVER()),
                FILE);
      return;
    }
  }
}

// Documents each of UNITS in turn, in the benchmark's mode, for as long as
// the benchmark runs.
void RUN(benchmark::State& STATE, const std::vector<std::vector<uint8_t>>& UNITS, const std::string& HOME) {
  if (UNITS.empty() || UNITS.front().empty()) {
    STATE.SkipWithError("no unit corpus");
    return;
  }
  Platform::SETCONSOLEMODE(Platform::CONSOLE_SILENT);
  std::string listing = (std::filesystem::temp_directory_path() / "tpulens-bench.LST").string();
  auto mode = static_cast<RUNMODE>(STATE.range(0));
  uintmax_t output = 0;
  std::size_t bytes = 0;
  for (auto _ : STATE) {
    output = 0;
    for (const std::vector<uint8_t>& img : UNITS) {
      DOCUMENTONCE(img, mode, HOME, listing);
      output += std::filesystem::file_size(listing);
    }
  }
  for (const std::vector<uint8_t>& img : UNITS) bytes += img.size();
  STATE.counters["unit_bytes"] = static_cast<double>(bytes);
  STATE.counters["output_bytes"] = static_cast<double>(output);
  STATE.counters["peak_rss_growth_KiB"] = static_cast<double>(PEAKRSSKIB() - BASELINE);
  STATE.SetBytesProcessed(static_cast<int64_t>(STATE.iterations()) * static_cast<int64_t>(bytes));
  std::filesystem::remove(listing);
}

void BM_DOCUMENTSYNTHETIC64K(benchmark::State& STATE) {
  static const std::vector<std::vector<uint8_t>> units{Fixture::BIGUNIT(65535)};
  RUN(STATE, units, "");
}

void BM_DOCUMENTLARGESTCORPUSUNIT(benchmark::State& STATE) {
  static const std::vector<std::vector<uint8_t>> units = LARGESTTPU6UNITS(1);
  RUN(STATE, units, CORPUSDIR().string());
}

void BM_DOCUMENTLARGESTTPUQUNIT(benchmark::State& STATE) {
  static const std::vector<std::vector<uint8_t>> units = LARGESTTPUQUNITS(1);
  RUN(STATE, units, (CORPUSDIR() / "tpuq").string());
}

// The 20 largest TP 7.0 units, one after the other.
void BM_DOCUMENT20LARGESTTPUQUNITS(benchmark::State& STATE) {
  static const std::vector<std::vector<uint8_t>> units = LARGESTTPUQUNITS(20);
  RUN(STATE, units, (CORPUSDIR() / "tpuq").string());
}

BENCHMARK(BM_DOCUMENTSYNTHETIC64K)->ArgName("mode")->DenseRange(RM_DUMP, RM_JSONDISASSEMBLY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DOCUMENTLARGESTCORPUSUNIT)->ArgName("mode")->DenseRange(RM_DUMP, RM_JSONDISASSEMBLY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DOCUMENTLARGESTTPUQUNIT)->ArgName("mode")->DenseRange(RM_DUMP, RM_JSONDISASSEMBLY)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DOCUMENT20LARGESTTPUQUNITS)->ArgName("mode")->DenseRange(RM_DUMP, RM_JSONDISASSEMBLY)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
