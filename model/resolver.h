// Finding and reading the other units a unit refers to (the units it uses,
// the unit a link leads into). A unit NAME is looked for in order:
//   1. the directory of the unit being documented,
//   2. each entry of the units path: a directory, or a file (a .TPL
//      library, or a single unit file) whose members are searched by name,
//   3. each directory of the PATH list.
// In a directory the file NAME.TPU, then NAME.TPP, then NAME.TPW is taken
// (exact name first, then any case); in the unit's own directory and in a
// directory of the units path, then the compiler's library there:
// TURBO.TPL, and for a TP 7.0 unit TPP.TPL and TPW.TPL after it (the
// protected-mode and Windows libraries), searched by their members' names.
// A candidate of another format, or whose interface check value is not the
// one the referring unit recorded, is passed over with a note and the
// search goes on.
//
// One resolver serves a whole run, and the jobs of a run may use it at the
// same time. What it learns is kept within bounds, whatever the number of
// units looked for: the unit-file names of the directories listed and the
// units each file looked at holds (their names, places and check values),
// for some thousands of them; the outcomes of the last searches (the others
// are searched again from those); the models of the units found and the
// bytes of the files read last, each within a bounded amount of memory.
// What was let go is listed or read again when it is needed; a model handed
// out stays whole while its holder keeps it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/unit_model.h"

namespace Model {

struct RESOLVERSTATE;

// A unit that a search did not find, and why.
struct MISSEDUNIT {
  std::string NAME;       // as asked for
  std::string SIGNATURE;  // the format asked for
  uint16_t SIG = 0;       // the check value asked for (0: any)
  std::string WHY;
};

struct RESOLVER {
  std::vector<std::string> UNITSPATH;   // directories and library files
  std::vector<std::string> SEARCHPATH;  // directories of PATH
  std::shared_ptr<RESOLVERSTATE> STATE;
  // Where the searches made through this resolver that find nothing are
  // noted (null: nowhere). Copies of one resolver share what it learns but
  // each may have a list of its own, so that a job learns what it missed.
  std::vector<MISSEDUNIT>* MISSED = nullptr;
};

// What the search for one unit gave.
struct RESOLVED {
  std::shared_ptr<const UNITMODEL> UNIT;  // null when not found
  std::string WHERE;                      // the file (and member) it was read from
  std::string WHY;                        // when not found: what was looked at and why it was passed over
};

// A resolver with the given units path (':'-separated) and PATH list.
// MODELBYTES bounds the memory of the models it keeps at once (as
// MODELFOOTPRINT counts it), and a quarter of that the bytes of the files it
// keeps.
RESOLVER MAKERESOLVER(const std::string& UNITSPATH, const std::string& PATHLIST,
                      std::size_t MODELBYTES = std::size_t{16} << 20);

// Looks for unit NAME (any case) of format SIGNATURE whose interface check
// value is SIG (SIG 0: any), starting in HOMEDIR (the directory of the unit
// that refers to it; "" = current directory). A unit that is itself a
// library member looks among the members of its library (HOMELIBRARY)
// before anywhere else.
RESOLVED RESOLVEUNIT(RESOLVER& R, const std::string& NAME, const std::string& SIGNATURE, uint16_t SIG,
                     const std::string& HOMEDIR, const std::string& HOMELIBRARY = std::string());

// The unit that link L of unit M leads into, when it leads into another
// unit (a link into M itself is M's own: nothing is looked for).
RESOLVED RESOLVELINK(RESOLVER& R, const UNITMODEL& M, const LINK& L, const std::string& HOMEDIR,
                     const std::string& HOMELIBRARY = std::string());

// Unit NAME as the unit list of M names it, looked for with the interface
// check value that list records for it.
RESOLVED RESOLVELISTED(RESOLVER& R, const UNITMODEL& M, const std::string& NAME, const std::string& HOMEDIR,
                       const std::string& HOMELIBRARY = std::string());

// The files the resolver has read so far, and the models it keeps now.
uint32_t RESOLVERREADS(const RESOLVER& R);
std::size_t RESOLVERMODELS(const RESOLVER& R);

// What the resolver keeps now: the memory of its models (MODELFOOTPRINT)
// and of the file bytes, the search outcomes, the directory listings and
// the file indexes.
struct RESOLVERKEEPS {
  std::size_t MODELBYTES = 0, FILEBYTES = 0;
  std::size_t SEARCHES = 0, DIRS = 0, FILES = 0;
};
RESOLVERKEEPS RESOLVERKEPT(const RESOLVER& R);

// The units path's entries that do not exist (neither a directory nor a
// file, nor a link to one), in order.
std::vector<std::string> MISSINGUNITSPATH(const RESOLVER& R);

// The models of the units a file holds (a library's members, or the one
// unit), read now; WHY says why it holds none.
struct FILEUNITS {
  std::vector<UNITMODEL> UNITS;
  std::vector<uint32_t> OFFSETS;  // where each unit starts in the file
  std::string WHY;
};
FILEUNITS READUNITFILE(const std::string& PATH);

}  // namespace Model
