// Fuzz target: the modes that read other units (-i, -a, --json) with the
// units they look for served from the fuzz input: through the resolver,
// from the directory of the unit and from a .TPL library on the units path.
//
// The input is a flag byte followed by up to five files separated by the
// four bytes "#IN#": the unit documented (read from memory), then the other
// units. Each other file is written into the unit's directory under the
// name of the unit the documented unit lists in that place (its unit list
// after itself: file 2 gets the first unit used, System as a rule; a name
// that cannot be a file's gets UNITn), so that a search for that unit finds
// it whatever its bytes. Flag bits:
//   0-1  the run: 0 -i, 1 -a, 2 --json, 3 --json with the instructions;
//   2    file 2 is a library instead, FUZZ.TPL on the units path;
//   3    the files are named in lower case (found by any case);
//   4-5  their extension: .TPU, .TPP, .TPW, .TPU;
//   6    the resolver keeps no model (each is read again when needed);
//   7    the run is made twice with the same resolver, and must give the
//        same text the second time, from what the resolver kept.
// The other units are read from files in private directories (in memory
// when /dev/shm is there), emptied after every run.
//
// Beyond crashes, sanitizer reports and hangs, these are faults: an
// annotated listing that is not closed, a JSON document that is not JSON,
// breaks the document schema or does not map every byte of the unit once,
// a second run that differs from the first, and any file added to or taken
// from the directories.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "driver/documenter.h"
#include "listing/listing_writer.h"
#include "model/resolver.h"
#include "model/unit_model.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "tests/fuzz/document_check.h"
#include "tests/fuzz/fuzz_files.h"
#include "unitimage/image_access.h"
#include "views/json/unit_json.h"
#include "views/listing/annotation.h"
#include "views/pascal/interface_text.h"

namespace {

constexpr std::size_t MAXFILES = 5;

enum RUNKIND { RUN_INTERFACE, RUN_ANNOTATED, RUN_JSON, RUN_JSONCODE };

void REQUIRE(bool HOLDS, const char* WHAT) {
  if (HOLDS) return;
  std::fprintf(stderr, "fuzz_resolver: %s\n", WHAT);
  std::abort();
}

struct WORKDIRS {
  std::string HOME, LIBRARY;  // the unit's directory; the library's
};

const WORKDIRS& WORKDIRSNOW() {
  static const WORKDIRS dirs{FuzzFiles::MAKEWORKDIR("tpulens-fuzz-home"), FuzzFiles::MAKEWORKDIR("tpulens-fuzz-lib")};
  return dirs;
}

// The file name of the unit NAME, or "" when NAME cannot be one.
std::string FILENAMEOF(const std::string& NAME, bool LOWER, const char* EXTENSION) {
  if (NAME.empty() || NAME.size() > 64) return std::string();
  std::string out;
  for (char c : NAME) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '/') return std::string();
    out.push_back(LOWER ? static_cast<char>(std::tolower(b)) : c);
  }
  return out + EXTENSION;
}

// One run of kind KIND over model M with resolver R; the text it gives.
std::string RUNONCE(const Model::UNITMODEL& M, Model::RESOLVER& R, RUNKIND KIND, const std::string& HOME) {
  if (KIND == RUN_INTERFACE) return Documenter::INTERFACETEXT(M, R, Documenter::INTERFACESOURCE{"FUZZ.TPU", HOME, ""});
  if (KIND == RUN_ANNOTATED) {
    std::string listing;
    ListingWriter::TEXTWRITER writer;
    ListingWriter::OPENTXTSTRING(writer, &listing, 60, 80, true);
    Annotation::NOTES notes;
    try {
      notes = Annotation::BUILDNOTES(M, R, HOME);
    } catch (const Platform::POINTERVIOLATION&) {
      ListingWriter::INITLISTINGWRITER(writer);
      return std::string();  // a unit whose header cannot be read gets no listing
    }
    (void)Documenter::DOCUMENTMODELRUN(writer, M, true, &notes);
    ListingWriter::INITLISTINGWRITER(writer);
    REQUIRE(!listing.empty() && listing.back() == ListingWriter::CTL_EOF,
            "the annotated listing does not end with its end-of-file character");
    return listing;
  }
  Documenter::JSONSOURCE src;
  src.FILENAME = "FUZZ.TPU";
  src.HOMEDIR = HOME;
  std::string doc;
  try {
    doc = Documenter::UNITJSON(M, src, KIND == RUN_JSONCODE, R);
  } catch (const Platform::POINTERVIOLATION&) {
    return std::string();  // the unit's own name or header cannot be read: no document
  }
  FuzzCheck::REQUIREVALIDDOCUMENT(doc, M.FILESIZE);
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  if (SIZE < 2) return 0;
  Platform::SETCONSOLEMODE(Platform::CONSOLE_SILENT);
  const uint8_t flags = DATA[0];
  const std::vector<std::string_view> files =
      FuzzFiles::SPLITINPUT(std::string_view(reinterpret_cast<const char*>(DATA + 1), SIZE - 1), MAXFILES);
  const auto* unit = reinterpret_cast<const uint8_t*>(files[0].data());
  if (files[0].empty() || files[0].size() > UnitImage::IMAGESIZELIMIT(unit, files[0].size())) return 0;

  const auto kind = static_cast<RUNKIND>(flags & 3);
  const bool library = (flags & 4) != 0, lower = (flags & 8) != 0;
  static const char* const EXTENSIONS[] = {".TPU", ".TPP", ".TPW", ".TPU"};
  static const char* const LOWEREXTENSIONS[] = {".tpu", ".tpp", ".tpw", ".tpu"};
  const char* extension = (lower ? LOWEREXTENSIONS : EXTENSIONS)[(flags >> 4) & 3];

  UnitImage::UNITIMAGE image{nullptr, 0};
  REQUIRE(UnitImage::LOADIMAGE(unit, files[0].size(), image), "the unit's image cannot be loaded");
  Model::UNITMODEL m = Model::BUILDMODEL(image, kind == RUN_INTERFACE ? Model::MP_MEANINGS : Model::MP_ALL);

  // The names of the units it uses, in list order after its own.
  std::vector<std::string> used;
  for (std::size_t i = 1; i < m.UNITLIST.size(); ++i) {
    const Model::ENTRY* e = Model::FINDENTRY(m, m.UNITLIST[i]);
    used.push_back(e != nullptr ? e->NAME : std::string());
  }

  const WORKDIRS& dirs = WORKDIRSNOW();
  std::vector<std::string> home, lib;
  std::string unitspath;
  std::size_t next = 0;  // the next used unit to name a file after
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (i == 1 && library) {
      unitspath = dirs.LIBRARY + "/FUZZ.TPL";
      FuzzFiles::PUTFILE(unitspath, files[i]);
      lib.push_back("FUZZ.TPL");
      continue;
    }
    std::string name = next < used.size() ? FILENAMEOF(used[next], lower, extension) : std::string();
    ++next;
    if (name.empty() || std::find(home.begin(), home.end(), name) != home.end())
      name = "UNIT" + std::to_string(i) + extension;
    FuzzFiles::PUTFILE(dirs.HOME + "/" + name, files[i]);
    home.push_back(name);
  }
  std::sort(home.begin(), home.end());

  Model::RESOLVER r = Model::MAKERESOLVER(unitspath, "", (flags & 64) ? 1 : std::size_t{32} << 20);
  std::string first = RUNONCE(m, r, kind, dirs.HOME);
  if (flags & 128) REQUIRE(RUNONCE(m, r, kind, dirs.HOME) == first, "a second run with the same resolver gives another text");

  REQUIRE(FuzzFiles::TAKEENTRIES(dirs.HOME) == home, "files were added to or taken from the unit's directory");
  REQUIRE(FuzzFiles::TAKEENTRIES(dirs.LIBRARY) == lib, "files were added to or taken from the library's directory");
  return 0;
}
