// The events of a batch run done in input order: progress and error lines,
// listings put in place, the counts of the summary and the run's status.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "driver/batch_run.h"
#include "platform/fatal.h"

namespace Documenter {

namespace {

// Writes TEXT to standard error; a failed write stops the run.
void WRITEERRORSTREAM(const std::string& TEXT) {
  if (!Platform::WRITEALL(2, TEXT.data(), TEXT.size()))
    Platform::RUNERROR(Platform::EXIT_CONSOLEIO, "cannot write to standard error: " + ERRNOTEXT(errno));
}

// Back to the start of the terminal's line, and the line cleared.
constexpr const char* LINESTART = "\r\x1b[K";

}  // namespace

void WRITESTDERR(BATCHRUN& B, const std::string& LINE) {
  std::string text = std::string(B.PROGRESSSHOWN ? LINESTART : "") + LINE + "\n";
  B.PROGRESSSHOWN = false;
  WRITEERRORSTREAM(text);
}

void SHOWPROGRESSLINE(BATCHRUN& B, const std::string& TEXT) {
  if (!B.SHOWPROGRESS) return;
  std::string line = "[" + std::to_string(B.INPUTNO) + "/" + std::to_string(B.OPTIONS.FILES.size()) + "] " + TEXT;
  // One row of the terminal, so that the next line takes its place.
  if (B.PROGRESSWIDTH > 1 && line.size() >= static_cast<std::size_t>(B.PROGRESSWIDTH))
    line.resize(static_cast<std::size_t>(B.PROGRESSWIDTH - 1));
  B.PROGRESSSHOWN = true;
  WRITEERRORSTREAM(LINESTART + line);
}

void CLEARPROGRESS(BATCHRUN& B) {
  if (!B.PROGRESSSHOWN) return;
  B.PROGRESSSHOWN = false;
  WRITEERRORSTREAM(LINESTART);
}

void WRITEUNFOUND(BATCHRUN& B, const EVENT& E) {
  for (const auto& [unit, line] : E.UNFOUND)
    if (B.UNFOUND.insert(unit).second) WRITESTDERR(B, line);
}

std::string COUNTED(uint32_t N, const char* ONE, const char* MANY) {
  return std::to_string(N) + " " + (N == 1 ? ONE : MANY);
}

std::string SUMMARYLINE(const BATCHRUN& B) {
  const RUNCOUNTS& COUNTS = B.COUNTS;
  return "Summary: " + COUNTED(COUNTS.DOCUMENTED, "unit", "units") + " documented, " +
         std::to_string(COUNTS.STOPPED) + " stopped by a Pointer Violation, " + std::to_string(COUNTS.REFUSED) +
         " refused, " + COUNTED(COUNTS.LISTINGS, "listing", "listings") + " written";
}

std::string ERRNOTEXT(int E) { return std::strerror(E); }

// Writes the listing text to its file (or standard output), or puts the
// file a job wrote it to (PREPARED, when not null) in place; false with the
// reason when that fails.
bool WRITELISTING(BATCHRUN& B, const std::string& TARGET, const std::string& TEXT, ListingWriter::PREPAREDLISTING* PREPARED,
                  std::string& WHY) {
  if (B.OPTIONS.TOSTDOUT) {
    if (Platform::WRITEALL(1, TEXT.data(), TEXT.size())) return true;
    WHY = "cannot write to standard output: " + ERRNOTEXT(errno);
    return false;
  }
  // Without --force an existing file is never replaced, even one created
  // after the check before documenting; an input file never.
  B.RULES.SYNCREPLACED = B.WRITTEN.count(TARGET) == 0;
  WHY = PREPARED != nullptr ? ListingWriter::PLACELISTING(*PREPARED, B.RULES)
                            : ListingWriter::SAVELISTING(WRITEROFTHREAD(), TARGET, TEXT, B.RULES);
  return WHY.empty();
}

EVENT MAKEEVENT(EVENTKIND KIND, int CODE, std::string FILE, std::string TEXT) {
  EVENT e;
  e.KIND = KIND;
  e.CODE = CODE;
  e.FILE = std::move(FILE);
  e.TEXT = std::move(TEXT);
  return e;
}

// "tpulens: FILE: WHY" on standard error; the run's status takes CODE.
void FAIL(BATCHRUN& B, int CODE, const std::string& FILE, const std::string& WHY) {
  WRITESTDERR(B, std::string(PROGRAMNAME) + ": " + FILE + ": " + WHY);
  B.STATUS = std::max(B.STATUS, CODE);
}

// Whether the listing of E, written whole, is put in place before its
// target is looked at: it may replace nothing, so the rename that refuses
// a name that exists decides, and only a refusal makes the look needed.
// (What this run has written is known without a look.) False once it was.
bool PLACEDFIRST(const BATCHRUN& B, const EVENT& E) {
  return E.KIND == EV_UNIT && !E.PUTFIRST && !E.CHECKED && !B.OPTIONS.TOSTDOUT && !B.OPTIONS.FORCE && E.INFILE &&
         E.PREPARED.WRITEERROR == 0 && B.WRITTEN.count(E.TARGET) == 0;
}

// Puts the listing of E in place so (PLACEDFIRST), keeping what that gave.
void PUTINPLACEFIRST(BATCHRUN& B, EVENT& E) {
  E.PUTFIRST = true;
  E.INPLACE = WRITELISTING(B, E.TARGET, E.LISTING, &E.PREPARED, E.PLACEWHY);
}

// Does what E says: writes its lines and listing and counts it.
void APPLY(BATCHRUN& B, EVENT& E) {
  switch (E.KIND) {
    case EV_PROGRESS: SHOWPROGRESSLINE(B, E.TEXT); return;
    case EV_WARNING: WRITESTDERR(B, E.TEXT); return;
    case EV_FAIL: FAIL(B, E.CODE, E.FILE, E.TEXT); return;
    case EV_REFUSE:
      FAIL(B, E.CODE, E.FILE, E.TEXT);
      ++B.COUNTS.REFUSED;
      return;
    case EV_NONAME:
      FAIL(B, E.CODE, E.FILE, E.TEXT);
      ++B.COUNTS.STOPPED;
      return;
    case EV_UNIT: break;
  }
  // Named in input order (alone, when it was checked): never over a file
  // this run wrote. One put in place ahead has its name already.
  if (!E.PUTFIRST && !E.CHECKED && !B.OPTIONS.TOSTDOUT) {
    std::string target = NUMBEREDTARGET(B, E.FILE, E.SUBJECT, E.TARGET);
    if (target != E.TARGET) {
      E.TARGET = target;
      ListingWriter::RETARGET(E.PREPARED, target);
    }
  }
  if (PLACEDFIRST(B, E)) PUTINPLACEFIRST(B, E);
  const bool placing = E.PUTFIRST, placed = E.INPLACE;
  std::string why = std::move(E.PLACEWHY);
  if (!E.CHECKED && !B.OPTIONS.TOSTDOUT && !placed) {
    std::string refusal = TARGETREFUSAL(B, E.TARGET);
    if (!refusal.empty()) {
      ListingWriter::DROPLISTING(E.PREPARED);
      FAIL(B, EXIT_BATCHOUTPUT, E.FILE, E.SUBJECT + refusal);
      ++B.COUNTS.REFUSED;
      return;
    }
  }
  WRITEUNFOUND(B, E);
  ++(E.STOPPED ? B.COUNTS.STOPPED : B.COUNTS.DOCUMENTED);
  if (placing ? !placed : !WRITELISTING(B, E.TARGET, E.LISTING, E.INFILE ? &E.PREPARED : nullptr, why)) {
    FAIL(B, EXIT_BATCHOUTPUT, E.FILE, E.SUBJECT + why);
  } else {
    ++B.COUNTS.LISTINGS;
    if (!B.OPTIONS.TOSTDOUT) B.WRITTEN[E.TARGET] = E.FILE;
  }
  if (E.STOPPED) FAIL(B, EXIT_BATCHPOINTERVIOLATION, E.FILE, E.SUBJECT + "Pointer Violation");
}

// Hands E to the run: at once for a job alone (a listing's room then goes
// back to the thread's buffer), else kept.
void EMIT(JOB& J, EVENT E) {
  if (J.ALONE) {
    APPLY(J.RUN, E);
    std::string& buffer = LISTINGBUFFEROFTHREAD();
    if (E.LISTING.capacity() > buffer.capacity()) buffer.swap(E.LISTING);
    return;
  }
  J.EVENTS.push_back(std::move(E));
}

void PROGRESS(JOB& J, const std::string& LINE) { EMIT(J, MAKEEVENT(EV_PROGRESS, 0, std::string(), LINE)); }

void FAIL(JOB& J, int CODE, const std::string& FILE, const std::string& WHY) {
  EMIT(J, MAKEEVENT(EV_FAIL, CODE, FILE, WHY));
}

// FAIL for an input, a stretch of a library or a listing that is refused
// before anything is documented from it.
void REFUSE(JOB& J, int CODE, const std::string& FILE, const std::string& WHY) {
  EMIT(J, MAKEEVENT(EV_REFUSE, CODE, FILE, WHY));
}

}  // namespace Documenter
