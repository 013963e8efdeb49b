// The parts of a batch run (driver/batch.h is the program's view of it):
// the run's state in one record, the events a documented input gives, and
// the steps that the run's files share.
//   batch_options.cpp  the command line, the help and version texts
//   batch_names.cpp    the outputs' names and the refusals of a target
//   batch_commit.cpp   the events done in input order: lines, listings put
//                      in place, the counts and the status
//   batch_unit.cpp     one input: a unit file, a library, standard input
//   batch_jobs.cpp     the jobs side by side and the order they end in
//   batch.cpp          the run
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/batch.h"
#include "listing/listing_writer.h"
#include "model/resolver.h"
#include "platform/filesys.h"
#include "platform/outfile.h"

namespace Documenter {

inline constexpr const char* PROGRAMNAME = "tpulens";
// The input named "-".
inline constexpr const char* STDINNAME = "standard input";

// The help and version texts.
const char* BATCHHELPTEXT();
const char* BATCHVERSIONTEXT();

// What the summary line counts.
struct RUNCOUNTS {
  uint32_t DOCUMENTED = 0;  // units documented to their end
  uint32_t STOPPED = 0;     // units stopped by a Pointer Violation
  uint32_t REFUSED = 0;     // inputs, library stretches and listings refused
  uint32_t LISTINGS = 0;    // listings written, whole or partial
};

// The state of one batch run.
struct BATCHRUN {
  BATCHOPTIONS OPTIONS;
  int STATUS = EXIT_BATCHDONE;
  // Listings written by this run, and the input each was written for; for
  // a name a later one was numbered for, the number to try next.
  std::unordered_map<std::string, std::string> WRITTEN;
  std::unordered_map<std::string, std::size_t> NEXTNUMBER;
  // Each input as looked up once before the run, in the order named.
  std::vector<Platform::FILEINFO> INPUTINFO;
  // How listings are written: the inputs' identities are never replaced.
  Platform::OUTPUTRULES RULES;
  RUNCOUNTS COUNTS;
  // The other units for -i, -a and --json, found for the whole run, and
  // those not found that were named on standard error (each once).
  Model::RESOLVER RESOLVER;
  std::set<std::string> UNFOUND;
  // Progress: when standard error is a terminal (and no -q), one line for
  // each unit, rewritten in place (cut to the terminal's width, when
  // known); otherwise none.
  bool SHOWPROGRESS = false;
  int PROGRESSWIDTH = 0;
  bool PROGRESSSHOWN = false;  // a progress line stands on the terminal now
  std::size_t INPUTNO = 0;     // the input whose events are done now, 1-based
};

// What documenting an input gives the run, in the order it happens. A job
// that runs alone has each done at once; jobs that run side by side keep
// them, and the run does them in input order, so that the output is the
// same either way.
enum EVENTKIND : uint8_t {
  EV_PROGRESS,  // the progress line TEXT
  EV_WARNING,   // the line TEXT on standard error
  EV_FAIL,      // "tpulens: FILE: TEXT"; the run's status takes CODE
  EV_REFUSE,    // the same, for something refused before it was documented
  EV_NONAME,    // EV_FAIL for a unit whose own name cannot be read (a stop)
  EV_UNIT,      // a unit documented into LISTING for TARGET
};

struct EVENT {
  EVENTKIND KIND = EV_PROGRESS;
  int CODE = 0;
  std::string FILE;  // as shown in messages
  std::string TEXT;
  // EV_UNIT: the listing, where it goes, the prefix of its messages,
  // whether it stopped, and whether the target was checked (and named)
  // before it was documented. A job writes
  // the listing to a new file beside the target itself when it can
  // (INFILE; the text is then dropped), which the run puts in place.
  std::string TARGET, SUBJECT, LISTING;
  bool STOPPED = false;
  bool CHECKED = false;
  bool INFILE = false;
  ListingWriter::PREPAREDLISTING PREPARED;
  // The warnings for the other units it needed and that were not found,
  // each with the unit it names: written after its sections' progress, when
  // the listing is not refused, for the units not named before in the run.
  std::vector<std::pair<std::string, std::string>> UNFOUND;  // (unit, line)
  // Put in place before its target is looked at (PUTFIRST: at its turn or
  // ahead of it), and what that gave: whether it is in place, else why not.
  bool PUTFIRST = false;
  bool INPLACE = false;
  std::string PLACEWHY;
};

EVENT MAKEEVENT(EVENTKIND KIND, int CODE, std::string FILE, std::string TEXT);

// One input's documenting, for the run RUN.
struct JOB {
  explicit JOB(BATCHRUN& B) : RUN(B) {}
  BATCHRUN& RUN;
  bool ALONE = true;              // events are done at once
  std::vector<EVENT> EVENTS;      // otherwise kept here
  std::exception_ptr ERROR;       // a run-time error that ended the job
  // Beside others: told where the listing of a unit file goes as soon as
  // that is known (not for a library, whose members have a listing each).
  std::function<void(const std::string&)> ANNOUNCE;
  // The JSON documents of a library's units gathered for one document on
  // standard output (null: each unit's document is an output of its own).
  std::string* LIBRARYUNITS = nullptr;
};

// ---- batch_names.cpp
bool HASEXTENSION(const std::string& PATH, const char* EXT);
// DIR/STEM.LST (or .INT, .JSON), DIR the -o directory.
std::string LISTINGPATH(const BATCHRUN& B, const std::string& STEM);
// Why TARGET may not be written, or "" when it may; EXISTS (when given):
// whether something is there under that name.
std::string TARGETREFUSAL(const BATCHRUN& B, const std::string& TARGET, bool* EXISTS = nullptr);
// The name the output meant for TARGET gets, in input order: TARGET, or,
// when this run wrote a file of that name, the first of NAME-2.EXT,
// NAME-3.EXT, ... that it did not write, said in a warning line (FILE and
// SUBJECT as in the input's messages). A file this run wrote is thus never
// replaced, whatever --force says.
std::string NUMBEREDTARGET(BATCHRUN& B, const std::string& FILE, const std::string& SUBJECT, const std::string& TARGET);

// ---- batch_commit.cpp
std::string ERRNOTEXT(int E);
// LINE on standard error, in place of the progress line standing there; a
// failed write is a run-time error (the run stops).
void WRITESTDERR(BATCHRUN& B, const std::string& LINE);
// The progress line TEXT for the input B.INPUTNO, when progress is shown.
void SHOWPROGRESSLINE(BATCHRUN& B, const std::string& TEXT);
// Clears the progress line standing on the terminal, if any.
void CLEARPROGRESS(BATCHRUN& B);
// The warnings of E.UNFOUND for the units the run has not named yet.
void WRITEUNFOUND(BATCHRUN& B, const EVENT& E);
std::string SUMMARYLINE(const BATCHRUN& B);
// "tpulens: FILE: WHY" on standard error; the run's status takes CODE.
void FAIL(BATCHRUN& B, int CODE, const std::string& FILE, const std::string& WHY);
// Does what E says: writes its lines and listing and counts it.
void APPLY(BATCHRUN& B, EVENT& E);
// Whether the listing of E, written whole, is put in place before its
// target is looked at; and doing so.
bool PLACEDFIRST(const BATCHRUN& B, const EVENT& E);
void PUTINPLACEFIRST(BATCHRUN& B, EVENT& E);
// Hands E to the run: at once for a job alone, else kept.
void EMIT(JOB& J, EVENT E);
void PROGRESS(JOB& J, const std::string& LINE);
void FAIL(JOB& J, int CODE, const std::string& FILE, const std::string& WHY);
// FAIL for an input, a stretch of a library or a listing that is refused
// before anything is documented from it.
void REFUSE(JOB& J, int CODE, const std::string& FILE, const std::string& WHY);

// ---- batch_unit.cpp
// Documents the input FILE, which INFO describes.
void DOCUMENTFILE(JOB& J, const std::string& FILE, const Platform::FILEINFO& INFO);
// The buffer the thread gathers listings in, kept from one unit to the next.
std::string& LISTINGBUFFEROFTHREAD();
// The writer of the thread, for listings written whole at once.
ListingWriter::TEXTWRITER& WRITEROFTHREAD();

// ---- pat_files.cpp
// The signature patterns (the text of NAME.PAT) of the unit IMAGE read from
// PATH ("-": standard input), MEMBERNO its place in a library (0 for a unit
// file), read with the arrays of SCRATCH. False, with the reason in TEXT,
// for a unit whose format the model does not decode; LEFTOUT says what code
// could not be read (empty when none).
bool PATFILEOF(Model::RESOLVER& R, const std::string& PATH, const UnitImage::UNITIMAGE& IMAGE, uint32_t MEMBERNO,
               Model::SCRATCH* SCRATCH, std::string& TEXT, std::string& LEFTOUT);

// ---- batch_jobs.cpp
// Documents the inputs with up to N jobs at once and does their events in
// input order.
void RUNSIDEBYSIDE(BATCHRUN& B, unsigned N);

}  // namespace Documenter
