// Finding and reading the other units a unit refers to (the units it uses,
// the unit a link leads into). A unit NAME is looked for in order:
//   1. the directory of the unit being documented,
//   2. each entry of the units path: a directory, or a file (a .TPL
//      library, or a single unit file) whose members are searched by name,
//   3. each directory of the PATH list.
// In a directory the file NAME.TPU, then NAME.TPP, then NAME.TPW is taken
// (exact name first, then any case). A candidate of another format, or whose interface check value is
// not the one the referring unit recorded, is passed over with a note and
// the search goes on. Every file is read at most once per resolver, and
// every name's outcome is remembered, so a run reads each unit once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/unit_model.h"

namespace Model {

// A file read by the resolver: the units it holds (one for a unit file).
struct READFILE {
  bool READ = false;
  std::string WHY;                // why it holds no unit (unreadable, not a unit ...)
  std::vector<UNITMODEL> UNITS;
  std::vector<uint32_t> OFFSETS;  // where each unit starts in the file
};

// The names in a directory, sorted, and the same in upper case for the
// look-up in any case: each with its place among NAMES, by upper-case name
// and then by place.
struct DIRLISTING {
  std::vector<std::string> NAMES;
  std::vector<std::pair<std::string, uint32_t>> UPPERNAMES;
};

struct RESOLVER {
  std::vector<std::string> UNITSPATH;   // directories and library files
  std::vector<std::string> SEARCHPATH;  // directories of PATH
  std::map<std::string, READFILE> FILES;                    // by path
  std::map<std::string, DIRLISTING> DIRS;                   // directory listings
  uint32_t READS = 0;                   // files read so far
};

// What the search for one unit gave.
struct RESOLVED {
  UNITMODEL* UNIT = nullptr;  // nullptr when not found
  std::string WHERE;                // the file (and member) it was read from
  std::string WHY;                  // when not found: what was looked at and why it was passed over
};

// A resolver with the given units path (':'-separated) and PATH list.
RESOLVER MAKERESOLVER(const std::string& UNITSPATH, const std::string& PATHLIST);

// Looks for unit NAME (any case) of format SIGNATURE whose interface check
// value is SIG (SIG 0: any), starting in HOMEDIR (the directory of the unit
// that refers to it; "" = current directory). A unit that is itself a
// library member looks among the members of its library (HOMELIBRARY)
// before anywhere else.
RESOLVED RESOLVEUNIT(RESOLVER& R, const std::string& NAME, const std::string& SIGNATURE, uint16_t SIG,
                     const std::string& HOMEDIR, const std::string& HOMELIBRARY = std::string());

// The unit that link L of unit M leads into (M itself for its own links).
RESOLVED RESOLVELINK(RESOLVER& R, UNITMODEL& M, const LINK& L, const std::string& HOMEDIR,
                     const std::string& HOMELIBRARY = std::string());

// Unit NAME as the unit list of M names it (M itself for its own name),
// looked for with the interface check value that list records for it;
// nullptr when it is not found.
const UNITMODEL* RESOLVELISTED(RESOLVER& R, const UNITMODEL& M, const std::string& NAME, const std::string& HOMEDIR,
                               const std::string& HOMELIBRARY = std::string());

// Makes the bytes of a file already read (an input of the run) the
// resolver's copy of it, so that it is not read again.
READFILE& ADOPTUNITFILE(RESOLVER& R, const std::string& PATH, const std::vector<uint8_t>& BYTES);

// The units a file holds, read once (a library's members, or the one unit).
READFILE& READUNITFILE(RESOLVER& R, const std::string& PATH);

}  // namespace Model
