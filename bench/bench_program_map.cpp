// The map of the largest program of the shared set of programs (TVDEMO:
// 149 KB, 28 units and the compiler's library), as tpulens --map makes it:
// the program and every unit file read, the units placed, the map written
// to a file. Skipped without the set or the library.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/batch.h"
#include "platform/console.h"

namespace {

const std::string EXEDIR = std::string(TPULENS_CORPUS) + "/../exe";
const std::string TURBOTPL = std::string(TPULENS_CORPUS) + "/../tp7/TURBO.TPL";

void MAPRUN(benchmark::State& STATE, const std::string& PROGRAM) {
  std::string exe = EXEDIR + "/" + PROGRAM;
  if (!std::filesystem::exists(exe) || !std::filesystem::exists(TURBOTPL)) {
    STATE.SkipWithError(("no " + exe + " or no " + TURBOTPL).c_str());
    return;
  }
  std::string out = (std::filesystem::temp_directory_path() / "tpulens-bench-map").string();
  std::filesystem::create_directories(out);
  std::vector<std::string> args{"-q", "--force", "--units", TURBOTPL, "--map", "-o", out, exe};
  std::string map = out + "/" + std::filesystem::path(exe).stem().string() + ".MAP";
  for (auto _ : STATE) {
    int status = Documenter::RUNBATCH(args);
    if (status != 0) STATE.SkipWithError("the map was not written");
    // A map replaced is synced first; a new one is not, as in a first run.
    STATE.PauseTiming();
    std::filesystem::remove(map);
    STATE.ResumeTiming();
  }
  STATE.counters["program_bytes"] = static_cast<double>(std::filesystem::file_size(exe));
  std::filesystem::remove_all(out);
}

void BM_MAPLARGESTPROGRAM(benchmark::State& STATE) {
  MAPRUN(STATE, "keskival+turbo-pascal-experiments/TVDEMO/TVDEMO.EXE");
}
void BM_MAPSMALLPROGRAM(benchmark::State& STATE) { MAPRUN(STATE, "own/P03CRT/P03CRT.EXE"); }

BENCHMARK(BM_MAPLARGESTPROGRAM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MAPSMALLPROGRAM)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
