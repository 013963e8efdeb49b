#include "driver/batch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "driver/documenter.h"
#include "driver/messages.h"
#include "views/listing/print_helpers.h"
#include "listing/listing_writer.h"
#include "model/resolver.h"
#include "platform/console.h"
#include "views/pascal/interface_text.h"
#include "views/json/unit_json.h"
#include "platform/filesys.h"
#include "platform/outfile.h"
#include "views/listing/annotation.h"
#include "unassembler/unassembler.h"
#include "unitimage/hex.h"
#include "unitimage/image_access.h"
#include "unitimage/library.h"

namespace Documenter {

namespace {

constexpr const char* PROGRAMNAME = "tpulens";
constexpr const char* VERSIONTEXT = "tpulens " TPULENS_VERSION "\n";

constexpr const char* HELPTEXT =
    "Usage: tpulens [OPTION]... FILE...\n"
    "Document Turbo Pascal 5.5 (TPU6), 6.0 (TPU9) and 7.0 (TPUQ) unit files\n"
    "(.TPU) and the units of unit libraries (.TPL) as paginated listings\n"
    "NAME.LST, NAME being each unit's own name.\n"
    "Started without arguments, tpulens asks for the unit to document instead.\n"
    "\n"
    "  -d, --disasm           disassemble the object code (default: hex dump)\n"
    "  -a, --annotate         disassemble, and name in a comment the target of\n"
    "                           every relocated place, near call and jump\n"
    "  -o, --output-dir=DIR   write the listings into DIR (default: the current\n"
    "                           directory)\n"
    "      --stdout           write the listings to standard output (one FILE)\n"
    "  -i, --interface        write each unit's interface as Pascal, NAME.INT,\n"
    "                           instead of its listing\n"
    "      --json             write each unit as a JSON document, NAME.JSON,\n"
    "                           instead of its listing (with -d: and its\n"
    "                           instructions)\n"
    "      --units=PATH       with -i, -a and --json: look for the other units a unit\n"
    "                           refers to in PATH (':'-separated directories and\n"
    "                           .TPL libraries), after the unit's own directory\n"
    "                           and before the directories of PATH\n"
    "  -j, --jobs=N           document up to N files at once (default: one per\n"
    "                           processor); the output is the same for any N\n"
    "  -q, --quiet            no progress lines on standard error\n"
    "      --force            overwrite listings that already exist\n"
    "      --help             display this help and exit\n"
    "      --version          output version information and exit\n"
    "\n"
    "Each FILE is read as given (no search along PATH); a FILE of - is standard\n"
    "input. A file named *.TPL, or one that holds several units back to back, is\n"
    "a library: each of its units is documented into a listing of its own. After\n"
    "more than one FILE a summary line counts the units documented, those stopped\n"
    "by a Pointer Violation, the inputs and listings refused, and the listings\n"
    "written.\n"
    "\n"
    "Exit status:\n"
    "  0  every unit was documented\n"
    "  1  a unit met a Pointer Violation (its partial listing is kept)\n"
    "  3  an input file could not be documented\n"
    "  5  a listing could not be written\n"
    " 64  the command line is wrong (nothing is documented)\n"
    "The highest status that applies is returned.\n";

// The command-line options, as data.
enum OPTIONID : uint8_t {
  OPT_DISASM, OPT_OUTDIR, OPT_STDOUT, OPT_QUIET, OPT_FORCE, OPT_HELP, OPT_VERSION, OPT_INTERFACE, OPT_UNITS,
  OPT_ANNOTATE, OPT_JOBS, OPT_JSON
};

struct OPTIONDEF {
  char SHORTNAME;  // 0 = long form only
  const char* LONGNAME;
  bool TAKESVALUE;
  OPTIONID ID;
};

constexpr OPTIONDEF OPTIONTABLE[] = {
    {'d', "disasm", false, OPT_DISASM}, {'o', "output-dir", true, OPT_OUTDIR}, {0, "stdout", false, OPT_STDOUT},
    {'q', "quiet", false, OPT_QUIET},   {0, "force", false, OPT_FORCE},        {0, "help", false, OPT_HELP},
    {0, "version", false, OPT_VERSION}, {'i', "interface", false, OPT_INTERFACE}, {0, "units", true, OPT_UNITS},
    {'a', "annotate", false, OPT_ANNOTATE}, {'j', "jobs", true, OPT_JOBS},
    {0, "json", false, OPT_JSON},
};

// At most this many jobs at once.
constexpr unsigned MAXJOBS = 1024;

const OPTIONDEF* FINDLONG(const std::string& NAME) {
  for (const OPTIONDEF& d : OPTIONTABLE)
    if (NAME == d.LONGNAME) return &d;
  return nullptr;
}

const OPTIONDEF* FINDSHORT(char C) {
  for (const OPTIONDEF& d : OPTIONTABLE)
    if (d.SHORTNAME != 0 && d.SHORTNAME == C) return &d;
  return nullptr;
}

BATCHCOMMAND USAGEERROR(BATCHCOMMAND C, std::string WHY);

// Applies one option to C; returns the request it makes (REQUESTRUN to go
// on; a usage error is set in C).
BATCHREQUEST APPLYOPTION(const OPTIONDEF& D, const std::string& VALUE, BATCHCOMMAND& C) {
  BATCHOPTIONS& O = C.OPTIONS;
  switch (D.ID) {
    case OPT_DISASM: O.DISASM = true; break;
    case OPT_OUTDIR:
      O.HASOUTDIR = true;
      O.OUTDIR = VALUE;
      break;
    case OPT_STDOUT: O.TOSTDOUT = true; break;
    case OPT_QUIET: O.QUIET = true; break;
    case OPT_FORCE: O.FORCE = true; break;
    case OPT_HELP: return REQUESTHELP;
    case OPT_VERSION: return REQUESTVERSION;
    case OPT_INTERFACE: O.INTERFACE = true; break;
    case OPT_ANNOTATE:
      O.ANNOTATE = true;
      O.DISASM = true;
      break;
    case OPT_UNITS: O.UNITSPATH = VALUE; break;
    case OPT_JSON: O.JSON = true; break;
    case OPT_JOBS: {
      unsigned n = 0;
      bool digits = !VALUE.empty() && VALUE.size() <= 4;
      for (char ch : VALUE) {
        digits = digits && ch >= '0' && ch <= '9';
        if (digits) n = n * 10 + static_cast<unsigned>(ch - '0');
      }
      if (!digits || n < 1 || n > MAXJOBS) {
        C = USAGEERROR(C, "invalid number of jobs '" + SHOWTEXT(VALUE) + "' (1 to " + std::to_string(MAXJOBS) + ")");
        return REQUESTUSAGEERROR;
      }
      O.JOBS = n;
      break;
    }
  }
  return REQUESTRUN;
}

BATCHCOMMAND USAGEERROR(BATCHCOMMAND C, std::string WHY) {
  C.REQUEST = REQUESTUSAGEERROR;
  C.ERROR = std::move(WHY);
  return C;
}

// ---- the run -------------------------------------------------------------

// The input named "-".
constexpr const char* STDINNAME = "standard input";

BATCHOPTIONS OPTIONS;
int STATUS = EXIT_BATCHDONE;
// Listings written by this run, and the input each was written for.
std::unordered_map<std::string, std::string> WRITTEN;
// Each input as looked up once before the run, in the order named.
std::vector<Platform::FILEINFO> INPUTINFO;
// How listings are written: the inputs' identities are never replaced.
Platform::OUTPUTRULES RULES;

// What the summary line counts.
struct RUNCOUNTS {
  uint32_t DOCUMENTED = 0;  // units documented to their end
  uint32_t STOPPED = 0;     // units stopped by a Pointer Violation
  uint32_t REFUSED = 0;     // inputs, library stretches and listings refused
  uint32_t LISTINGS = 0;    // listings written, whole or partial
};
RUNCOUNTS COUNTS;

// What each thread keeps from one unit to the next: the buffer it gathers
// listings in, so that its room is taken once rather than for every unit;
// its listing writer; the working arrays of reading a unit.
struct THREADSPACE {
  std::string LISTINGBUFFER;
  std::unique_ptr<ListingWriter::TEXTWRITER> WRITER = std::make_unique<ListingWriter::TEXTWRITER>();
  Model::SCRATCH SCRATCH;
};
thread_local THREADSPACE SPACE;

void WRITESTDERR(const std::string& LINE) {
  // A progress line cut short by a stop is ended first.
  bool midline = Platform::CONSOLEMODENOW() != Platform::CONSOLE_SILENT && Platform::WHEREX() != 1;
  std::string text = std::string(midline ? "\n" : "") + LINE + "\n";
  (void)Platform::WRITEALL(2, text.data(), text.size());
  if (midline) Platform::GOTOXY(1, Platform::WHEREY() + 1);
}

std::string COUNTED(uint32_t N, const char* ONE, const char* MANY) {
  return std::to_string(N) + " " + (N == 1 ? ONE : MANY);
}

std::string SUMMARYLINE() {
  return "Summary: " + COUNTED(COUNTS.DOCUMENTED, "unit", "units") + " documented, " +
         std::to_string(COUNTS.STOPPED) + " stopped by a Pointer Violation, " + std::to_string(COUNTS.REFUSED) +
         " refused, " + COUNTED(COUNTS.LISTINGS, "listing", "listings") + " written";
}

std::string ERRNOTEXT(int E) { return std::strerror(E); }

bool HASEXTENSION(const std::string& PATH, const char* EXT) {
  std::string ext = std::filesystem::path(PATH).extension().string();
  if (ext.size() != std::strlen(EXT)) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != EXT[i]) return false;
  }
  return true;
}

std::string LISTINGPATH(const std::string& STEM) {
  std::string name = STEM + (OPTIONS.INTERFACE ? ".INT" : OPTIONS.JSON ? ".JSON" : ".LST");
  if (!OPTIONS.HASOUTDIR) return name;
  std::string dir = OPTIONS.OUTDIR;
  if (dir.back() != '/') dir.push_back('/');
  return dir + name;
}

// Writes the listing text to its file (or standard output), or puts the
// file a job wrote it to (PREPARED, when not null) in place; false with the
// reason when that fails.
bool WRITELISTING(const std::string& TARGET, const std::string& TEXT, ListingWriter::PREPAREDLISTING* PREPARED,
                  std::string& WHY) {
  if (OPTIONS.TOSTDOUT) {
    if (Platform::WRITEALL(1, TEXT.data(), TEXT.size())) return true;
    WHY = "cannot write to standard output: " + ERRNOTEXT(errno);
    return false;
  }
  // Without --force an existing file is never replaced, even one created
  // after the check before documenting; an input file never.
  RULES.SYNCREPLACED = WRITTEN.count(TARGET) == 0;
  WHY = PREPARED != nullptr ? ListingWriter::PLACELISTING(*PREPARED, RULES)
                            : ListingWriter::SAVELISTING(*SPACE.WRITER, TARGET, TEXT, RULES);
  return WHY.empty();
}

// Why TARGET may not be written, or "" when it may; EXISTS (when given):
// whether something is there under that name.
std::string TARGETREFUSAL(const std::string& TARGET, bool* EXISTS = nullptr) {
  auto w = WRITTEN.find(TARGET);
  if (w != WRITTEN.end() && !OPTIONS.FORCE)
    return TARGET + " was already written by this run for " + w->second + " (--force overwrites it)";
  Platform::FILEINFO t = Platform::DESCRIBELINK(TARGET);
  if (EXISTS != nullptr) *EXISTS = t.ERR == 0;
  if (t.ERR != 0) return std::string();
  // A link that leads to an input is refused as the input is.
  if (t.LINK) t = Platform::DESCRIBEPATH(TARGET);
  if (t.ERR == 0 && RULES.PROTECTED.count(t.ID) != 0)
    return TARGET + " is one of the input files; it is not overwritten";
  if (w == WRITTEN.end() && !OPTIONS.FORCE) return TARGET + " already exists (--force overwrites it)";
  return std::string();
}

// ---- jobs -------------------------------------------------------------------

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
  EV_CONSOLE,   // progress text the console was given (TEXT), as it was given
  EV_UNIT,      // a unit documented into LISTING for TARGET
};

struct EVENT {
  EVENTKIND KIND = EV_PROGRESS;
  int CODE = 0;
  std::string FILE;  // as shown in messages
  std::string TEXT;
  // EV_UNIT: the listing, where it goes, the prefix of its messages, its
  // sections' progress text (in TEXT, when gathered), whether it stopped, and
  // whether the target was checked before it was documented. A job writes
  // the listing to a new file beside the target itself when it can
  // (INFILE; the text is then dropped), which the run puts in place.
  std::string TARGET, SUBJECT, LISTING;
  bool STOPPED = false;
  bool CHECKED = false;
  bool INFILE = false;
  ListingWriter::PREPAREDLISTING PREPARED;
  // Put in place before its target is looked at (PUTFIRST: at its turn or
  // ahead of it), and what that gave: whether it is in place, else why not.
  bool PUTFIRST = false;
  bool INPLACE = false;
  std::string PLACEWHY;
};

EVENT MAKEEVENT(EVENTKIND KIND, int CODE, std::string FILE, std::string TEXT) {
  EVENT e;
  e.KIND = KIND;
  e.CODE = CODE;
  e.FILE = std::move(FILE);
  e.TEXT = std::move(TEXT);
  return e;
}

struct JOB {
  bool ALONE = true;              // events are done at once, progress is written as it comes
  std::vector<EVENT> EVENTS;      // otherwise kept here
  std::string CONSOLE;            // the console text gathered since the last event
  std::exception_ptr ERROR;       // a run-time error that ended the job
  // Beside others: told where the listing of a unit file goes as soon as
  // that is known (not for a library, whose members have a listing each).
  std::function<void(const std::string&)> ANNOUNCE;
};

// "tpulens: FILE: WHY" on standard error; the run's status takes CODE.
void FAIL(int CODE, const std::string& FILE, const std::string& WHY) {
  WRITESTDERR(std::string(PROGRAMNAME) + ": " + FILE + ": " + WHY);
  STATUS = std::max(STATUS, CODE);
}

// Whether the listing of E, written whole, is put in place before its
// target is looked at: it may replace nothing, so the rename that refuses
// a name that exists decides, and only a refusal makes the look needed.
// (What this run has written is known without a look.) False once it was.
bool PLACEDFIRST(const EVENT& E) {
  return E.KIND == EV_UNIT && !E.PUTFIRST && !E.CHECKED && !OPTIONS.TOSTDOUT && !OPTIONS.FORCE && E.INFILE &&
         E.PREPARED.WRITEERROR == 0 && WRITTEN.count(E.TARGET) == 0;
}

// Puts the listing of E in place so (PLACEDFIRST), keeping what that gave.
void PUTINPLACEFIRST(EVENT& E) {
  E.PUTFIRST = true;
  E.INPLACE = WRITELISTING(E.TARGET, E.LISTING, &E.PREPARED, E.PLACEWHY);
}

// Does what E says: writes its lines and listing and counts it.
void APPLY(EVENT& E) {
  switch (E.KIND) {
    case EV_PROGRESS: Platform::CONWRITELN(E.TEXT); return;
    case EV_WARNING: WRITESTDERR(E.TEXT); return;
    case EV_FAIL: FAIL(E.CODE, E.FILE, E.TEXT); return;
    case EV_REFUSE:
      FAIL(E.CODE, E.FILE, E.TEXT);
      ++COUNTS.REFUSED;
      return;
    case EV_NONAME:
      FAIL(E.CODE, E.FILE, E.TEXT);
      ++COUNTS.STOPPED;
      return;
    case EV_CONSOLE: Platform::CONWRITE(E.TEXT); return;
    case EV_UNIT: break;
  }
  if (PLACEDFIRST(E)) PUTINPLACEFIRST(E);
  const bool placing = E.PUTFIRST, placed = E.INPLACE;
  std::string why = std::move(E.PLACEWHY);
  if (!E.CHECKED && !OPTIONS.TOSTDOUT && !placed) {
    std::string refusal = TARGETREFUSAL(E.TARGET);
    if (!refusal.empty()) {
      ListingWriter::DROPLISTING(E.PREPARED);
      FAIL(EXIT_BATCHOUTPUT, E.FILE, E.SUBJECT + refusal);
      ++COUNTS.REFUSED;
      return;
    }
  }
  if (!E.TEXT.empty()) Platform::CONWRITE(E.TEXT);
  ++(E.STOPPED ? COUNTS.STOPPED : COUNTS.DOCUMENTED);
  if (placing ? !placed : !WRITELISTING(E.TARGET, E.LISTING, E.INFILE ? &E.PREPARED : nullptr, why)) {
    FAIL(EXIT_BATCHOUTPUT, E.FILE, E.SUBJECT + why);
  } else {
    ++COUNTS.LISTINGS;
    if (!OPTIONS.TOSTDOUT) WRITTEN[E.TARGET] = E.FILE;
  }
  if (E.STOPPED) FAIL(EXIT_BATCHPOINTERVIOLATION, E.FILE, E.SUBJECT + "Pointer Violation");
}

// Hands E to the run: at once for a job alone (a listing's room then goes
// back to the thread's buffer), else kept after the console text gathered
// before it.
void EMIT(JOB& J, EVENT E) {
  if (J.ALONE) {
    APPLY(E);
    if (E.LISTING.capacity() > SPACE.LISTINGBUFFER.capacity()) SPACE.LISTINGBUFFER.swap(E.LISTING);
    return;
  }
  if (!J.CONSOLE.empty()) {
    J.EVENTS.push_back(MAKEEVENT(EV_CONSOLE, 0, std::string(), std::move(J.CONSOLE)));
    J.CONSOLE.clear();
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

// An input as named on the command line, and as shown in messages.
struct INPUTNAME {
  std::string PATH;   // "-" for standard input
  std::string SHOWN;  // the path, or "standard input"
};

// The resolver of other units for -i, -a and --json, for the whole run.
Model::RESOLVER UNITRESOLVER;

// The interface text of one unit (see DOCUMENTIMAGE for the arguments);
// false, with the reason in TEXT, for a unit whose format the model does
// not decode.
bool INTERFACEOF(const INPUTNAME& IN, const UnitImage::UNITIMAGE& IMAGE, uint32_t MEMBERNO, const std::string& WHERE,
                 std::string& TEXT) {
  Model::UNITMODEL m = Model::BUILDMODEL(IMAGE);
  if (m.NAME.empty()) {
    TEXT = "the interface of a \"" + SHOWTEXT(m.SIGNATURE) + "\" unit cannot be written: " +
           (m.FAULTS.empty() ? std::string("its dictionary is not decoded") : m.FAULTS.front());
    return false;
  }
  INTERFACESOURCE src;
  src.FILE = IN.SHOWN + (MEMBERNO > 0 ? ", " + WHERE.substr(0, WHERE.size() - 2) : std::string());
  if (IN.PATH != "-") {
    src.HOMEDIR = std::filesystem::path(IN.PATH).parent_path().string();
    if (MEMBERNO > 0) src.HOMELIBRARY = IN.PATH;
  }
  TEXT = INTERFACETEXT(m, UNITRESOLVER, src);
  return true;
}

// The JSON document of the loaded image U (see DOCUMENTIMAGE for the
// arguments).
std::string JSONOF(const INPUTNAME& IN, UNITHEADPTR U, uint32_t MEMBERNO, uint32_t MEMBERAT) {
  JSONSOURCE src;
  src.FILENAME = IN.SHOWN;
  src.MEMBER = MEMBERNO;
  src.MEMBERAT = MEMBERAT;
  if (IN.PATH != "-") {
    src.HOMEDIR = std::filesystem::path(IN.PATH).parent_path().string();
    if (MEMBERNO > 0) src.HOMELIBRARY = IN.PATH;
  }
  return UNITJSON(Model::BUILDMODEL(*U, Model::MP_ALL, &SPACE.SCRATCH), src, OPTIONS.DISASM, UNITRESOLVER);
}

// Documents one unit image: BYTES[0, COUNT) read from IN, MEMBERNO its
// place in a library (0 for a unit file), WHERE the progress text that
// names it, SUBJECT the prefix of its messages after the file name,
// MEMBERAT where a library member starts in its library.
void DOCUMENTIMAGE(JOB& J, const INPUTNAME& IN, const uint8_t* BYTES, std::size_t COUNT, uint32_t MEMBERNO,
                   const std::string& WHERE, const std::string& SUBJECT, uint32_t MEMBERAT = 0) {
  const std::string& FILE = IN.SHOWN;
  std::string warning = SIGNATUREWARNING(FILE, BYTES, COUNT);
  if (!warning.empty()) EMIT(J, MAKEEVENT(EV_WARNING, 0, FILE, std::string(PROGRAMNAME) + ": warning: " + warning));
  // Every unit starts from the state the program starts with.
  UnitImage::UNITIMAGE image{nullptr, 0};
  UNITHEADPTR u = STARTIMAGERUN(BYTES, COUNT, image) ? &image : nullptr;
  std::string refusal = REFUSALOF(u);
  if (!refusal.empty()) return FAIL(J, EXIT_BATCHINPUT, FILE, SUBJECT + refusal);
  std::string unitname;
  try {
    unitname = UNITNAMEOF(u);
  } catch (const Platform::POINTERVIOLATION&) {
    // As in the dialogue: a unit whose own name cannot be read gets no listing.
    PROGRESS(J, FILE + ": " + WHERE + "unit name unreadable");
    return EMIT(J, MAKEEVENT(EV_NONAME, EXIT_BATCHPOINTERVIOLATION, FILE, SUBJECT + "Pointer Violation"));
  }
  std::string target = OPTIONS.TOSTDOUT ? std::string() : LISTINGPATH(LISTINGSTEM(unitname, IN.PATH, MEMBERNO));
  if (J.ANNOUNCE && MEMBERNO == 0 && !target.empty()) J.ANNOUNCE(target);
  PROGRESS(J, FILE + ": " + WHERE + "unit \"" + SHOWTEXT(unitname) + "\" -> " +
                  (OPTIONS.TOSTDOUT ? std::string("standard output") : target));
  // Alone, a listing that may not be written is refused before the unit is
  // documented; side by side, that is known only when the inputs before
  // are done.
  bool replacing = false;
  if (J.ALONE && !OPTIONS.TOSTDOUT) {
    std::string refused = TARGETREFUSAL(target, &replacing);
    if (!refused.empty()) return REFUSE(J, EXIT_BATCHOUTPUT, FILE, SUBJECT + refused);
  }

  EVENT unit = MAKEEVENT(EV_UNIT, 0, FILE, std::string());
  unit.TARGET = target;
  unit.SUBJECT = SUBJECT;
  unit.CHECKED = J.ALONE;
  if (OPTIONS.INTERFACE) {
    if (!INTERFACEOF(IN, image, MEMBERNO, WHERE, unit.LISTING))
      return REFUSE(J, EXIT_BATCHINPUT, FILE, SUBJECT + unit.LISTING);
  } else if (OPTIONS.JSON) {
    unit.LISTING = JSONOF(IN, u, MEMBERNO, MEMBERAT);
  } else {
    // The job writes its listing to a new file beside the target itself;
    // what depends on the inputs before it (beside others, all of the
    // target's checks) is left to putting it in place. Else (standard
    // output, no new file can be made there, or, alone, a listing that
    // replaces a file: written whole with its space taken first, it spares
    // the rename over the old file a flush of the new one) the listing is
    // gathered in the thread's buffer, with room for that of most units at
    // once (a dump takes up to some 20 times the unit's size, a disassembly
    // up to some 30 times).
    ListingWriter::TEXTWRITER& W = *SPACE.WRITER;
    std::string& buffer = SPACE.LISTINGBUFFER;
    bool ahead = !OPTIONS.TOSTDOUT && !replacing && ListingWriter::OPENTXTAHEAD(W, target, unit.PREPARED, 60, 80);
    if (!ahead) {
      buffer.clear();
      buffer.reserve(COUNT * (OPTIONS.DISASM ? 32 : 24));
      ListingWriter::OPENTXTSTRING(W, &buffer, 60, 80, true);
    }
    // After a stop the partial listing is kept, as in the dialogue.
    try {
      if (OPTIONS.ANNOTATE) {
        Model::UNITMODEL m = Model::BUILDMODEL(*u, Model::MP_ALL, &SPACE.SCRATCH);
        std::string home = IN.PATH == "-" ? std::string() : std::filesystem::path(IN.PATH).parent_path().string();
        Annotation::NOTES notes = Annotation::BUILDNOTES(m, UNITRESOLVER, home, MEMBERNO > 0 ? IN.PATH : std::string());
        unit.STOPPED = !DOCUMENTMODELRUN(W, m, OPTIONS.DISASM, &notes);
      } else {
        unit.STOPPED = !DOCUMENTIMAGERUN(W, u, OPTIONS.DISASM, &SPACE.SCRATCH);
      }
    } catch (...) {
      ListingWriter::DROPLISTING(unit.PREPARED);
      throw;
    }
    // The sections' progress text goes with the listing.
    unit.TEXT = std::move(J.CONSOLE);
    J.CONSOLE.clear();
    if (ahead) {
      unit.INFILE = true;
    } else {
      unit.LISTING.swap(buffer);
    }
  }
  EMIT(J, std::move(unit));
}

// A fault's error line: what does not fit and which bytes are left out.
std::string FAULTLINE(const UnitImage::LIBFAULT& F, std::size_t COUNT) {
  if (F.END >= COUNT) return F.TEXT + "; nothing from offset " + std::to_string(F.AT) + " on is documented";
  return F.TEXT + "; offsets " + std::to_string(F.AT) + " to " + std::to_string(F.END - 1) + " (" +
         std::to_string(F.END - F.AT) + " bytes) are skipped, the next member starts at offset " +
         std::to_string(F.END);
}

void DOCUMENTLIBRARY(JOB& J, const INPUTNAME& IN, const std::vector<uint8_t>& BYTES) {
  const std::string& FILE = IN.SHOWN;
  // A library of a format that is not read is refused as its units are.
  if (const char* old = BYTES.size() >= 4 ? UnitImage::REFUSEDCOMPILER(BYTES.data()) : nullptr)
    return REFUSE(J, EXIT_BATCHINPUT, FILE,
                  std::string("a library of ") + old + " units (signature \"" +
                      std::string(reinterpret_cast<const char*>(BYTES.data()), 4) + "\"), which is not documented");
  const UnitImage::MEMBERFORMAT& format = UnitImage::MEMBERFORMATOF(BYTES.data(), BYTES.size());
  UnitImage::LIBRARYSPLIT split = UnitImage::SPLITLIBRARY(format, BYTES.data(), BYTES.size());
  std::size_t n = split.MEMBERS.size();
  std::string faults;
  for (std::size_t i = 0; i < split.FAULTS.size(); ++i)
    faults += (i == 0 ? "" : i + 1 == split.FAULTS.size() ? " and " : ", ") + std::to_string(split.FAULTS[i].AT);
  PROGRESS(J, FILE + ": library of " + std::to_string(n) + (n == 1 ? " unit" : " units") +
                  (split.FAULTS.empty()         ? std::string()
                   : split.FAULTS.size() == 1 ? ", a fault at offset " + faults
                                              : ", faults at offsets " + faults));
  // Members and faults in file order.
  std::size_t f = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    uint32_t upto = i < n ? split.MEMBERS[i].OFFSET : UINT32_MAX;
    for (; f < split.FAULTS.size() && split.FAULTS[f].AT < upto; ++f)
      REFUSE(J, EXIT_BATCHINPUT, FILE, FAULTLINE(split.FAULTS[f], BYTES.size()));
    if (i == n) break;
    const UnitImage::LIBMEMBER& m = split.MEMBERS[i];
    std::string no = std::to_string(i + 1);
    DOCUMENTIMAGE(J, IN, BYTES.data() + m.OFFSET, m.SIZE, static_cast<uint32_t>(i + 1),
                  "member " + no + " at offset " + std::to_string(m.OFFSET) + " (" + std::to_string(m.SIZE) +
                      " bytes), ",
                  "member " + no + " (" + SHOWTEXT(m.NAME) + "): ", m.OFFSET);
  }
}

// Documents the bytes read from IN: a library by its name or content, else
// one unit.
void DOCUMENTBYTES(JOB& J, const INPUTNAME& IN, const std::vector<uint8_t>& BYTES) {
  const UnitImage::MEMBERFORMAT& format = UnitImage::MEMBERFORMATOF(BYTES.data(), BYTES.size());
  if (HASEXTENSION(IN.PATH, ".TPL") || UnitImage::LOOKSLIKELIBRARY(format, BYTES.data(), BYTES.size()))
    return DOCUMENTLIBRARY(J, IN, BYTES);
  uint32_t limit = UnitImage::IMAGESIZELIMIT(BYTES.data(), BYTES.size());
  if (BYTES.size() > limit)
    return REFUSE(J, EXIT_BATCHINPUT, IN.SHOWN,
                  std::to_string(BYTES.size()) + " bytes: a unit file holds at most " + std::to_string(limit) +
                      " bytes");
  DOCUMENTIMAGE(J, IN, BYTES.data(), BYTES.size(), 0, std::string(), std::string());
}

std::string TOOLARGE(const std::string& SIZE) {
  return SIZE + " bytes: too large for a unit file (at most " + std::to_string(UnitImage::MAXIMAGESIZE) +
         " bytes) or a library (at most " + std::to_string(UnitImage::MAXLIBRARYSIZE) + " bytes)";
}

// Standard input, read to its end.
void DOCUMENTSTDIN(JOB& J, const Platform::FILEINFO& INFO) {
  const INPUTNAME in{"-", STDINNAME};
  if (INFO.ERR != 0) return REFUSE(J, EXIT_BATCHINPUT, in.SHOWN, ERRNOTEXT(INFO.ERR));
  if (INFO.DIRECTORY) return REFUSE(J, EXIT_BATCHINPUT, in.SHOWN, "is a directory");
  std::vector<uint8_t> bytes;
  bool toolong = false;
  std::string err;
  if (!Platform::READTOEND(0, UnitImage::MAXLIBRARYSIZE, bytes, toolong, err))
    return REFUSE(J, EXIT_BATCHINPUT, in.SHOWN, "cannot read: " + err);
  if (toolong)
    return REFUSE(J, EXIT_BATCHINPUT, in.SHOWN, TOOLARGE("more than " + std::to_string(UnitImage::MAXLIBRARYSIZE)));
  if (bytes.empty()) return REFUSE(J, EXIT_BATCHINPUT, in.SHOWN, "empty input (0 bytes)");
  DOCUMENTBYTES(J, in, bytes);
}

// Documents the input FILE, which INFO describes.
void DOCUMENTFILE(JOB& J, const std::string& FILE, const Platform::FILEINFO& INFO) {
  if (FILE == "-") return DOCUMENTSTDIN(J, INFO);
  if (INFO.ERR == ENOENT || INFO.ERR == ENOTDIR) return REFUSE(J, EXIT_BATCHINPUT, FILE, ERRNOTEXT(ENOENT));
  if (INFO.ERR != 0) return REFUSE(J, EXIT_BATCHINPUT, FILE, ERRNOTEXT(INFO.ERR));
  if (INFO.DIRECTORY) return REFUSE(J, EXIT_BATCHINPUT, FILE, "is a directory");
  if (!INFO.REGULAR) return REFUSE(J, EXIT_BATCHINPUT, FILE, "not a regular file");
  uint64_t size = INFO.SIZE;
  if (size == 0) return REFUSE(J, EXIT_BATCHINPUT, FILE, "empty file (0 bytes)");
  if (size > UnitImage::MAXLIBRARYSIZE) return REFUSE(J, EXIT_BATCHINPUT, FILE, TOOLARGE(std::to_string(size)));
  std::vector<uint8_t> bytes;
  std::string err;
  if (!Platform::READBINARY(FILE, static_cast<std::size_t>(size), bytes, err))
    return REFUSE(J, EXIT_BATCHINPUT, FILE, "cannot read: " + err);
  DOCUMENTBYTES(J, INPUTNAME{FILE, FILE}, bytes);
}

// Documents input I as a job beside others: its events are kept.
void RUNJOB(JOB& J, std::size_t I) {
  J.ALONE = false;
  Platform::SETCONSOLEMODE(OPTIONS.QUIET ? Platform::CONSOLE_SILENT : Platform::CONSOLE_PLAIN);
  Platform::SETCONSOLECAPTURE(&J.CONSOLE);
  try {
    DOCUMENTFILE(J, OPTIONS.FILES[I], INPUTINFO[I]);
  } catch (...) {
    J.ERROR = std::current_exception();
  }
  Platform::SETCONSOLECAPTURE(nullptr);
  // Whatever the console was given last.
  if (!J.CONSOLE.empty()) J.EVENTS.push_back(MAKEEVENT(EV_CONSOLE, 0, std::string(), std::move(J.CONSOLE)));
}

// Removes the new files of J's listings that were not put in place (none
// after its events are done, unless an error stopped them).
void DROPPREPARED(JOB& J) {
  for (EVENT& e : J.EVENTS) ListingWriter::DROPLISTING(e.PREPARED);
}

// Documents the inputs with up to N jobs at once and does their events in
// input order. A job starts no further than WINDOW inputs ahead of the
// input being written out, so that what waits to be put in place stays
// bounded (a listing waits in its new file, its lines in memory). Sixteen
// per job: with four, the jobs waited behind a large unit early in the list.
void RUNSIDEBYSIDE(unsigned N) {
  const std::size_t count = OPTIONS.FILES.size();
  const std::size_t window = 16 * static_cast<std::size_t>(N);
  std::vector<JOB> jobs(count);
  std::vector<char> done(count, 0);
  std::mutex lock;
  // A job done (the run waits for the next input's, and puts listings in
  // place ahead meanwhile), and room in the window or the end (the workers
  // wait for that). The run is woken by each job done while it waits; a
  // worker is woken one for each input the window moves on by.
  std::condition_variable finished, room;
  std::size_t next = 0, written = 0;
  std::size_t awaited = count;  // the input the run waits for; count: none
  unsigned waiting = 0;         // workers waiting for room
  bool stopping = false;
  // A listing that may replace nothing is put in place while the run waits
  // for an input before it, when no input before it has a listing of the
  // same name: its turn would then find the name as it finds it now. Its
  // messages and counts still come at its turn. An input's listing name is
  // known once its job has it (a unit file's, ANNOUNCED) or is done; the
  // inputs are gone through in order (SCANNED), up to the first whose name
  // is not known, and each name is claimed by the first input that has it
  // (FIRSTCLAIM). LATER: inputs gone through before they were done.
  std::vector<std::string> announced(count);
  std::size_t completions = 0;
  std::size_t scanned = 0;
  std::vector<std::size_t> later;
  std::unordered_map<std::string, std::size_t> firstclaim;
  auto placeahead = [&](std::size_t I, std::unique_lock<std::mutex>& L) {
    const std::size_t from = scanned;
    std::vector<char> isdone;
    while (scanned < count && (done[scanned] || !announced[scanned].empty())) isdone.push_back(done[scanned++]);
    std::vector<std::size_t> now;
    std::erase_if(later, [&](std::size_t K) { return done[K] != 0 && (now.push_back(K), true); });
    L.unlock();
    for (std::size_t k = from; k < scanned; ++k) {
      if (!announced[k].empty()) firstclaim.try_emplace(announced[k], k);
      if (isdone[k - from] == 0) {
        later.push_back(k);
        continue;
      }
      for (const EVENT& e : jobs[k].EVENTS)
        if (e.KIND == EV_UNIT) firstclaim.try_emplace(e.TARGET, k);
      if (!announced[k].empty()) now.push_back(k);
    }
    for (std::size_t k : now) {
      if (k <= I) continue;
      for (EVENT& e : jobs[k].EVENTS) {
        if (e.KIND != EV_UNIT) continue;
        auto claim = firstclaim.find(e.TARGET);
        if (claim != firstclaim.end() && claim->second == k && PLACEDFIRST(e)) PUTINPLACEFIRST(e);
        break;
      }
    }
    L.lock();
  };
  auto worker = [&] {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock<std::mutex> l(lock);
        auto ready = [&] { return stopping || next >= count || next < written + window; };
        if (!ready()) {
          ++waiting;
          room.wait(l, ready);
          --waiting;
        }
        if (stopping || next >= count) return;
        i = next++;
      }
      jobs[i].ANNOUNCE = [&, i](const std::string& TARGET) {
        std::lock_guard<std::mutex> l(lock);
        announced[i] = TARGET;
      };
      RUNJOB(jobs[i], i);
      bool wake;
      {
        std::lock_guard<std::mutex> l(lock);
        done[i] = 1;
        ++completions;
        wake = awaited != count;
      }
      if (wake) finished.notify_one();
    }
  };
  // The workers start one another, two each, so that all N run after
  // about log2(N) thread starts instead of N in a row (a start costs a
  // tenth of a millisecond or more), and the run can wait for the first
  // input at once. Each joins those it started. A worker that cannot be
  // started leaves its inputs to the others.
  std::function<void(unsigned)> start = [&](unsigned T) {
    std::thread first, second;
    try {
      if (2 * T + 1 < N) first = std::thread(start, 2 * T + 1);
      if (2 * T + 2 < N) second = std::thread(start, 2 * T + 2);
    } catch (const std::system_error&) {
    }
    worker();
    if (first.joinable()) first.join();
    if (second.joinable()) second.join();
  };
  std::thread root(start, 0u);
  std::exception_ptr error;
  for (std::size_t i = 0; i < count && !error; ++i) {
    {
      std::unique_lock<std::mutex> l(lock);
      awaited = i;
      while (done[i] == 0) {
        const std::size_t seen = completions;
        placeahead(i, l);
        finished.wait(l, [&] { return done[i] != 0 || completions != seen; });
      }
      awaited = count;
    }
    try {
      for (EVENT& e : jobs[i].EVENTS) APPLY(e);
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) error = jobs[i].ERROR;
    DROPPREPARED(jobs[i]);
    jobs[i] = JOB{};
    bool wakeone, wakeall;
    {
      std::lock_guard<std::mutex> l(lock);
      written = i + 1;
      if (error) stopping = true;
      wakeall = stopping || written + window >= count;
      wakeone = waiting > 0;
    }
    if (wakeall) {
      room.notify_all();
    } else if (wakeone) {
      room.notify_one();
    }
  }
  root.join();
  // After an error, the files written for inputs not done are removed, and
  // so are the listings of inputs after it put in place ahead.
  for (JOB& j : jobs) {
    for (const EVENT& e : j.EVENTS)
      if (e.PUTFIRST && e.INPLACE) (void)Platform::REMOVEFILE(e.TARGET);
    DROPPREPARED(j);
  }
  if (error) std::rethrow_exception(error);
}

// Letters and digits kept, a-z upper-cased, everything else '_'; empty when
// no letter or digit is left.
std::string SAFESTEM(const std::string& S) {
  std::string t;
  bool any = false;
  for (char c : S) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    any = any || alnum;
    t.push_back(alnum || c == '_' ? c : '_');
  }
  return any ? t : std::string();
}

}  // namespace

std::string LISTINGSTEM(const std::string& UNITNAME, const std::string& FILEPATH, uint32_t MEMBERNO) {
  std::string stem = SAFESTEM(UNITNAME);
  if (!stem.empty()) return stem;
  stem = SAFESTEM(std::filesystem::path(FILEPATH).stem().string());
  if (stem.empty()) stem = "UNIT";
  if (MEMBERNO > 0) stem += "_" + std::to_string(MEMBERNO);
  return stem;
}

BATCHCOMMAND PARSEBATCHARGS(const std::vector<std::string>& ARGS) {
  BATCHCOMMAND c{REQUESTRUN, BATCHOPTIONS{}, std::string()};
  BATCHOPTIONS& o = c.OPTIONS;
  bool optionsended = false;
  for (std::size_t i = 0; i < ARGS.size(); ++i) {
    const std::string& a = ARGS[i];
    if (optionsended || a.size() < 2 || a[0] != '-') {
      o.FILES.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsended = true;
      continue;
    }
    if (a[1] == '-') {
      std::size_t eq = a.find('=');
      std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const OPTIONDEF* d = FINDLONG(name);
      if (d == nullptr) return USAGEERROR(c, "unrecognized option '--" + SHOWTEXT(name) + "'");
      std::string value;
      if (eq != std::string::npos) {
        if (!d->TAKESVALUE) return USAGEERROR(c, "option '--" + name + "' doesn't allow an argument");
        value = a.substr(eq + 1);
      } else if (d->TAKESVALUE) {
        if (i + 1 >= ARGS.size()) return USAGEERROR(c, "option '--" + name + "' requires an argument");
        value = ARGS[++i];
      }
      BATCHREQUEST r = APPLYOPTION(*d, value, c);
      if (r != REQUESTRUN) {
        c.REQUEST = r;
        return c;
      }
      continue;
    }
    for (std::size_t j = 1; j < a.size(); ++j) {
      const OPTIONDEF* d = FINDSHORT(a[j]);
      if (d == nullptr) return USAGEERROR(c, "invalid option -- '" + SHOWTEXT(std::string(1, a[j])) + "'");
      std::string value;
      if (d->TAKESVALUE) {
        if (j + 1 < a.size()) {
          value = a.substr(j + 1);
        } else if (i + 1 < ARGS.size()) {
          value = ARGS[++i];
        } else {
          return USAGEERROR(c, std::string("option requires an argument -- '") + d->SHORTNAME + "'");
        }
        j = a.size();
      }
      BATCHREQUEST r = APPLYOPTION(*d, value, c);
      if (r != REQUESTRUN) {
        c.REQUEST = r;
        return c;
      }
    }
  }
  if (o.HASOUTDIR && o.OUTDIR.empty()) return USAGEERROR(c, "the output directory name is empty");
  if (o.FILES.empty()) return USAGEERROR(c, "no input files");
  if (std::count(o.FILES.begin(), o.FILES.end(), "-") > 1)
    return USAGEERROR(c, "standard input ('-') can be read only once");
  if (o.INTERFACE && o.JSON) return USAGEERROR(c, "--interface and --json exclude each other");
  if (o.ANNOTATE && o.JSON) return USAGEERROR(c, "--annotate and --json exclude each other (the document names the targets itself)");
  if (o.TOSTDOUT && o.HASOUTDIR) return USAGEERROR(c, "--stdout and --output-dir exclude each other");
  if (o.TOSTDOUT && o.FILES.size() > 1) return USAGEERROR(c, "--stdout takes one FILE only");
  return c;
}

int RUNBATCH(const std::vector<std::string>& ARGS) {
  BATCHCOMMAND c = PARSEBATCHARGS(ARGS);
  switch (c.REQUEST) {
    case REQUESTHELP:
      return Platform::WRITEALL(1, HELPTEXT, std::strlen(HELPTEXT)) ? EXIT_BATCHDONE : Platform::EXIT_CONSOLEIO;
    case REQUESTVERSION:
      return Platform::WRITEALL(1, VERSIONTEXT, std::strlen(VERSIONTEXT)) ? EXIT_BATCHDONE
                                                                          : Platform::EXIT_CONSOLEIO;
    case REQUESTUSAGEERROR: {
      std::string line = std::string(PROGRAMNAME) + ": " + c.ERROR + " (try 'tpulens --help')\n";
      (void)Platform::WRITEALL(2, line.data(), line.size());
      return EXIT_USAGE;
    }
    case REQUESTRUN: break;
  }
  OPTIONS = c.OPTIONS;
  UNITRESOLVER = Model::MAKERESOLVER(OPTIONS.UNITSPATH, Platform::GETENV("PATH"));
  STATUS = EXIT_BATCHDONE;
  WRITTEN.clear();
  COUNTS = RUNCOUNTS{};
  Platform::SETCONSOLEOUTPUT(2);
  Platform::SETCONSOLEMODE(OPTIONS.QUIET ? Platform::CONSOLE_SILENT : Platform::CONSOLE_PLAIN);
  Platform::GOTOXY(1, 1);

  if (OPTIONS.HASOUTDIR) {
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(OPTIONS.OUTDIR, ec);
    if (!std::filesystem::is_directory(st)) {
      FAIL(EXIT_BATCHOUTPUT, OPTIONS.OUTDIR,
           std::filesystem::exists(st) ? "not a directory" : "output directory does not exist");
      return STATUS;
    }
  }
  // Each input is looked up once; a listing never replaces any of them.
  INPUTINFO.clear();
  RULES = Platform::OUTPUTRULES{};
  RULES.REPLACE = OPTIONS.FORCE;
  for (const std::string& f : OPTIONS.FILES) {
    INPUTINFO.push_back(f == "-" ? Platform::DESCRIBEFD(0) : Platform::DESCRIBEPATH(f));
    if (INPUTINFO.back().ERR == 0)
      RULES.PROTECTED.emplace(INPUTINFO.back().ID, f == "-" ? std::string(STDINNAME) : "the input " + f);
  }
  // One job at a time for one input; the jobs side by side share the
  // resolver of other units.
  unsigned jobs = OPTIONS.JOBS != 0 ? OPTIONS.JOBS : std::max(1u, std::thread::hardware_concurrency());
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, OPTIONS.FILES.size()));
  if (jobs <= 1) {
    for (std::size_t i = 0; i < OPTIONS.FILES.size(); ++i) {
      JOB alone;
      DOCUMENTFILE(alone, OPTIONS.FILES[i], INPUTINFO[i]);
    }
  } else {
    RUNSIDEBYSIDE(jobs);
  }
  if (OPTIONS.FILES.size() > 1 && !OPTIONS.QUIET) WRITESTDERR(SUMMARYLINE());
  Platform::RELEASEREPLACED();
  return STATUS;
}

}  // namespace Documenter
