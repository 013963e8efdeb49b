// The batch program: the command line read, the inputs looked up, the
// jobs run, the summary written.
#include "driver/batch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "driver/batch_run.h"
#include "driver/program_map.h"
#include "driver/messages.h"
#include "platform/console.h"

namespace Documenter {

int RUNBATCH(const std::vector<std::string>& ARGS) {
  BATCHCOMMAND c = PARSEBATCHARGS(ARGS);
  switch (c.REQUEST) {
    case REQUESTHELP:
      return Platform::WRITEALL(1, BATCHHELPTEXT(), std::strlen(BATCHHELPTEXT())) ? EXIT_BATCHDONE
                                                                                  : Platform::EXIT_CONSOLEIO;
    case REQUESTVERSION:
      return Platform::WRITEALL(1, BATCHVERSIONTEXT(), std::strlen(BATCHVERSIONTEXT())) ? EXIT_BATCHDONE
                                                                                        : Platform::EXIT_CONSOLEIO;
    case REQUESTUSAGEERROR: {
      std::string line = std::string(PROGRAMNAME) + ": " + c.ERROR + " (try 'tpulens --help')\n";
      (void)Platform::WRITEALL(2, line.data(), line.size());
      return EXIT_USAGE;
    }
    case REQUESTRUN: break;
  }
  BATCHRUN B;
  B.OPTIONS = c.OPTIONS;
  const BATCHOPTIONS& OPTIONS = B.OPTIONS;
  B.RESOLVER = Model::MAKERESOLVER(OPTIONS.UNITSPATH, Platform::GETENV("PATH"));
  // A units path entry that does not exist is a mistake of the command line.
  for (const std::string& missing : Model::MISSINGUNITSPATH(B.RESOLVER)) {
    std::string line = std::string(PROGRAMNAME) + ": --units: " + SHOWTEXT(missing) + ": " + std::strerror(ENOENT) + "\n";
    (void)Platform::WRITEALL(2, line.data(), line.size());
    return EXIT_USAGE;
  }
  // The sections write no progress of their own: the run writes one line
  // for each unit, and only on a terminal.
  Platform::SETCONSOLEOUTPUT(2);
  Platform::SETCONSOLEMODE(Platform::CONSOLE_SILENT);
  B.SHOWPROGRESS = !OPTIONS.QUIET && Platform::ISTERMINAL(2);
  B.PROGRESSWIDTH = B.SHOWPROGRESS ? Platform::TERMINALCOLUMNS(2) : 0;

  if (OPTIONS.HASOUTDIR) {
    // A missing output directory is made, with the folders above it that
    // are missing too (as mkdir -p does).
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(OPTIONS.OUTDIR, ec);
    if (!std::filesystem::exists(st)) {
      std::filesystem::create_directories(OPTIONS.OUTDIR, ec);
      if (ec) {
        FAIL(B, EXIT_BATCHOUTPUT, OPTIONS.OUTDIR, "cannot create the output directory: " + ec.message());
        return B.STATUS;
      }
      st = std::filesystem::status(OPTIONS.OUTDIR, ec);
    }
    if (!std::filesystem::is_directory(st)) {
      FAIL(B, EXIT_BATCHOUTPUT, OPTIONS.OUTDIR, "not a directory");
      return B.STATUS;
    }
  }
  // Each input is looked up once; a listing never replaces any of them.
  B.RULES.REPLACE = OPTIONS.FORCE;
  for (const std::string& f : OPTIONS.FILES) {
    B.INPUTINFO.push_back(f == "-" ? Platform::DESCRIBEFD(0) : Platform::DESCRIBEPATH(f));
    if (B.INPUTINFO.back().ERR == 0)
      B.RULES.PROTECTED.emplace(B.INPUTINFO.back().ID, f == "-" ? std::string(STDINNAME) : "the input " + f);
  }
  if (OPTIONS.MAP) {
    RUNPROGRAMMAPS(B);
    Platform::RELEASEREPLACED();
    return B.STATUS;
  }
  // One job at a time for one input; the jobs side by side share the
  // resolver of other units.
  unsigned jobs = OPTIONS.JOBS != 0 ? OPTIONS.JOBS : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, OPTIONS.FILES.size()));
  if (jobs <= 1) {
    for (std::size_t i = 0; i < OPTIONS.FILES.size(); ++i) {
      B.INPUTNO = i + 1;
      JOB alone(B);
      DOCUMENTFILE(alone, OPTIONS.FILES[i], B.INPUTINFO[i]);
    }
  } else {
    RUNSIDEBYSIDE(B, jobs);
  }
  CLEARPROGRESS(B);
  if (OPTIONS.FILES.size() > 1 && !OPTIONS.QUIET) WRITESTDERR(B, SUMMARYLINE(B));
  Platform::RELEASEREPLACED();
  return B.STATUS;
}

}  // namespace Documenter
