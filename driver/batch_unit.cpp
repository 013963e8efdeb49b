// One input of a batch run: a unit file, a library or standard input,
// each unit documented into its listing (or interface text, or JSON
// document).
#include <cerrno>
#include <filesystem>
#include <memory>

#include "driver/batch_run.h"
#include "driver/documenter.h"
#include "driver/messages.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "unitimage/image_access.h"
#include "unitimage/library.h"
#include "views/json/json_text.h"
#include "views/json/unit_json.h"
#include "views/listing/annotation.h"
#include "views/listing/print_helpers.h"
#include "views/pascal/interface_text.h"

namespace Documenter {

namespace {

// What each thread keeps from one unit to the next: the buffer it gathers
// listings in, so that its room is taken once rather than for every unit;
// its listing writer; the working arrays of reading a unit.
struct THREADSPACE {
  std::string LISTINGBUFFER;
  std::unique_ptr<ListingWriter::TEXTWRITER> WRITER = std::make_unique<ListingWriter::TEXTWRITER>();
  Model::SCRATCH SCRATCH;
};
thread_local THREADSPACE SPACE;

}  // namespace

std::string& LISTINGBUFFEROFTHREAD() { return SPACE.LISTINGBUFFER; }
ListingWriter::TEXTWRITER& WRITEROFTHREAD() { return *SPACE.WRITER; }

namespace {

// An input as named on the command line, and as shown in messages.
struct INPUTNAME {
  std::string PATH;   // "-" for standard input
  std::string SHOWN;  // the path, or "standard input"
};

// The interface text of one unit (see DOCUMENTIMAGE for the arguments);
// false, with the reason in TEXT, for a unit whose format the model does
// not decode.
bool INTERFACEOF(Model::RESOLVER& R, const INPUTNAME& IN, const UnitImage::UNITIMAGE& IMAGE, uint32_t MEMBERNO,
                 const std::string& WHERE, std::string& TEXT) {
  Model::UNITMODEL m = Model::BUILDMODEL(IMAGE, Model::MP_MEANINGS, &SPACE.SCRATCH);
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
  TEXT = INTERFACETEXT(m, R, src);
  return true;
}

// The JSON document of the loaded image U (see DOCUMENTIMAGE for the
// arguments).
std::string JSONOF(JOB& J, Model::RESOLVER& R, const INPUTNAME& IN, UNITHEADPTR U, uint32_t MEMBERNO, uint32_t MEMBERAT) {
  JSONSOURCE src;
  src.FILENAME = IN.SHOWN;
  src.MEMBER = MEMBERNO;
  src.MEMBERAT = MEMBERAT;
  if (IN.PATH != "-") {
    src.HOMEDIR = std::filesystem::path(IN.PATH).parent_path().string();
    if (MEMBERNO > 0) src.HOMELIBRARY = IN.PATH;
  }
  return UNITJSON(Model::BUILDMODEL(*U, Model::MP_ALL, &SPACE.SCRATCH), src, J.RUN.OPTIONS.DISASM, R);
}

// The warnings for the units that documenting one unit of FILE looked for
// and did not find, kept with the unit's event (each unit is named once per
// run, by the first input in the order named whose output is written).
void NOTEMISSED(EVENT& UNIT, const std::string& FILE, const std::vector<Model::MISSEDUNIT>& MISSED) {
  for (const Model::MISSEDUNIT& m : MISSED) {
    std::string key = m.NAME + '\n' + m.SIGNATURE;
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool named = false;
    for (const auto& [unit, line] : UNIT.UNFOUND) named = named || unit == key;
    if (named) continue;
    UNIT.UNFOUND.emplace_back(std::move(key), std::string(PROGRAMNAME) + ": warning: " + FILE + ": unit " +
                                                  SHOWTEXT(m.NAME) + " not found" +
                                                  (m.WHY == "not found" ? std::string() : ": " + SHOWTEXT(m.WHY)));
  }
}

// Documents one unit image: BYTES[0, COUNT) read from IN, MEMBERNO its
// place in a library (0 for a unit file), WHERE the progress text that
// names it, SUBJECT the prefix of its messages after the file name,
// MEMBERAT where a library member starts in its library.
void DOCUMENTIMAGE(JOB& J, const INPUTNAME& IN, const uint8_t* BYTES, std::size_t COUNT, uint32_t MEMBERNO,
                   const std::string& WHERE, const std::string& SUBJECT, uint32_t MEMBERAT = 0) {
  const std::string& FILE = IN.SHOWN;
  // A file that does not start as a unit of any Turbo Pascal version is
  // refused (the dialogue, asked for that one file, warns and goes on).
  if (!SIGNATUREWARNING(FILE, BYTES, COUNT).empty()) {
    std::string sig(reinterpret_cast<const char*>(BYTES), COUNT < 4 ? COUNT : 4);
    return REFUSE(J, EXIT_BATCHINPUT, FILE, SUBJECT + "not a Turbo Pascal unit (its signature is \"" + SHOWTEXT(sig) + "\")");
  }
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
  std::string target = J.RUN.OPTIONS.TOSTDOUT ? std::string() : LISTINGPATH(J.RUN, LISTINGSTEM(unitname, IN.PATH, MEMBERNO));
  if (J.ANNOUNCE && MEMBERNO == 0 && !target.empty()) J.ANNOUNCE(target);
  PROGRESS(J, FILE + ": " + WHERE + "unit \"" + SHOWTEXT(unitname) + "\"");
  // Alone, the listing is named, and one that may not be written is
  // refused, before the unit is documented; side by side, that is known
  // only when the inputs before are done.
  bool replacing = false;
  if (J.ALONE && !J.RUN.OPTIONS.TOSTDOUT) {
    target = NUMBEREDTARGET(J.RUN, FILE, SUBJECT, target);
    std::string refused = TARGETREFUSAL(J.RUN, target, &replacing);
    if (!refused.empty()) return REFUSE(J, EXIT_BATCHOUTPUT, FILE, SUBJECT + refused);
  }

  // The other units are found through the run's resolver; those not found
  // are noted here.
  std::vector<Model::MISSEDUNIT> missed;
  Model::RESOLVER resolver = J.RUN.RESOLVER;
  resolver.MISSED = &missed;
  EVENT unit = MAKEEVENT(EV_UNIT, 0, FILE, std::string());
  unit.TARGET = target;
  unit.SUBJECT = SUBJECT;
  unit.CHECKED = J.ALONE;
  if (J.RUN.OPTIONS.INTERFACE || J.RUN.OPTIONS.JSON || J.RUN.OPTIONS.PAT) {
    std::string leftout;
    if (J.RUN.OPTIONS.JSON) {
      unit.LISTING = JSONOF(J, resolver, IN, u, MEMBERNO, MEMBERAT);
      if (J.LIBRARYUNITS != nullptr) {
        // One of the library's "units" (the document ends with its line end).
        std::string& units = *J.LIBRARYUNITS;
        if (!units.empty()) units += ",\n";
        units.append(unit.LISTING, 0, unit.LISTING.size() - 1);
        return;
      }
    } else if (J.RUN.OPTIONS.PAT) {
      if (!PATFILEOF(resolver, IN.PATH, image, MEMBERNO, &SPACE.SCRATCH, unit.LISTING, leftout))
        return REFUSE(J, EXIT_BATCHINPUT, FILE, SUBJECT + unit.LISTING);
      if (!leftout.empty()) {
        EMIT(J, MAKEEVENT(EV_WARNING, 0, FILE, std::string(PROGRAMNAME) + ": " + FILE + ": " + SUBJECT + leftout));
        unit.STOPPED = true;
      }
    } else if (!INTERFACEOF(resolver, IN, image, MEMBERNO, WHERE, unit.LISTING)) {
      return REFUSE(J, EXIT_BATCHINPUT, FILE, SUBJECT + unit.LISTING);
    }
    NOTEMISSED(unit, FILE, missed);
    // Written by the job to a new file beside the target, as a listing is
    // (below), when that may be done; else by the run.
    if (!J.RUN.OPTIONS.TOSTDOUT && !replacing && ListingWriter::SAVEAHEAD(target, unit.LISTING, unit.PREPARED)) {
      unit.INFILE = true;
      unit.LISTING.clear();
    }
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
    ListingWriter::USELFLINES(W, J.RUN.OPTIONS.LF);
    std::string& buffer = SPACE.LISTINGBUFFER;
    bool ahead = !J.RUN.OPTIONS.TOSTDOUT && !replacing && ListingWriter::OPENTXTAHEAD(W, target, unit.PREPARED, 60, 80);
    if (!ahead) {
      buffer.clear();
      buffer.reserve(COUNT * (J.RUN.OPTIONS.DISASM ? 32 : 24));
      ListingWriter::OPENTXTSTRING(W, &buffer, 60, 80, true);
    }
    // After a stop the partial listing is kept, as in the dialogue.
    try {
      if (J.RUN.OPTIONS.ANNOTATE) {
        Model::UNITMODEL m = Model::BUILDMODEL(*u, Model::MP_ALL, &SPACE.SCRATCH);
        std::string home = IN.PATH == "-" ? std::string() : std::filesystem::path(IN.PATH).parent_path().string();
        Annotation::NOTES notes = Annotation::BUILDNOTES(m, resolver, home, MEMBERNO > 0 ? IN.PATH : std::string());
        unit.STOPPED = !DOCUMENTMODELRUN(W, m, J.RUN.OPTIONS.DISASM, &notes);
      } else {
        unit.STOPPED = !DOCUMENTIMAGERUN(W, u, J.RUN.OPTIONS.DISASM, &SPACE.SCRATCH);
      }
    } catch (...) {
      ListingWriter::DROPLISTING(unit.PREPARED);
      throw;
    }
    NOTEMISSED(unit, FILE, missed);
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
  // The JSON documents on standard output are one document of the library:
  // its file, its units' documents and the stretches left out.
  const bool onedocument = J.RUN.OPTIONS.JSON && J.RUN.OPTIONS.TOSTDOUT;
  std::string units, faultlist;
  struct GATHERING {
    JOB& J;
    ~GATHERING() { J.LIBRARYUNITS = nullptr; }
  } gathering{J};
  if (onedocument) J.LIBRARYUNITS = &units;
  // Members and faults in file order.
  std::size_t f = 0;
  for (std::size_t i = 0; i <= n; ++i) {
    uint32_t upto = i < n ? split.MEMBERS[i].OFFSET : UINT32_MAX;
    for (; f < split.FAULTS.size() && split.FAULTS[f].AT < upto; ++f) {
      REFUSE(J, EXIT_BATCHINPUT, FILE, FAULTLINE(split.FAULTS[f], BYTES.size()));
      faultlist += (faultlist.empty() ? "\n  " : ",\n  ") + JQUOTED(FAULTLINE(split.FAULTS[f], BYTES.size()));
    }
    if (i == n) break;
    const UnitImage::LIBMEMBER& m = split.MEMBERS[i];
    std::string no = std::to_string(i + 1);
    DOCUMENTIMAGE(J, IN, BYTES.data() + m.OFFSET, m.SIZE, static_cast<uint32_t>(i + 1),
                  "member " + no + " at offset " + std::to_string(m.OFFSET) + " (" + std::to_string(m.SIZE) +
                      " bytes), ",
                  "member " + no + " (" + SHOWTEXT(m.NAME) + "): ", m.OFFSET);
  }
  if (!onedocument) return;
  J.LIBRARYUNITS = nullptr;
  EVENT library = MAKEEVENT(EV_UNIT, 0, FILE, std::string());
  library.CHECKED = true;
  library.LISTING = "{\n \"library\":{\"name\":" + JQUOTED(FILE) + ",\"size\":" + std::to_string(BYTES.size()) +
                    "},\n \"faults\":[" + faultlist + (faultlist.empty() ? "" : "\n ") + "],\n \"units\":[\n" + units +
                    (units.empty() ? "" : "\n") + " ]\n}\n";
  EMIT(J, std::move(library));
}

// Documents the bytes read from IN: a library by its name or content, else
// one unit.
void DOCUMENTBYTES(JOB& J, const INPUTNAME& IN, const std::vector<uint8_t>& BYTES) {
  const UnitImage::MEMBERFORMAT& format = UnitImage::MEMBERFORMATOF(BYTES.data(), BYTES.size());
  if (HASEXTENSION(IN.PATH, ".TPL") || UnitImage::LOOKSLIKELIBRARY(format, BYTES.data(), BYTES.size()))
    return DOCUMENTLIBRARY(J, IN, BYTES);
  if (BYTES.size() > UnitImage::IMAGESIZELIMIT(BYTES.data(), BYTES.size()))
    return REFUSE(J, EXIT_BATCHINPUT, IN.SHOWN,
                  TOOLARGEFORUNIT(BYTES.size(), BYTES.size() >= 4 ? UnitImage::FORMATOFSIGNATURE(BYTES.data()) : nullptr));
  DOCUMENTIMAGE(J, IN, BYTES.data(), BYTES.size(), 0, std::string(), std::string());
}

std::string TOOLARGE(const std::string& SIZE) {
  return SIZE + " bytes: too large for a unit file (at most " + EACHFORMATSLIMIT() + ") or a library (at most " +
         std::to_string(UnitImage::MAXLIBRARYSIZE) + " bytes)";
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
}  // namespace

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

}  // namespace Documenter
