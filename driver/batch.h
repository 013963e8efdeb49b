// The batch command line: documents unit files and the units of .TPL
// libraries named as arguments, without asking anything.
//
//   tpulens [-d|--disasm] [-a|--annotate] [-o DIR|--output-dir DIR] [--stdout]
//           [-j N|--jobs N] [-q|--quiet] [--force] [-i|--interface]
//           [--pat] [--units PATH] FILE...
//
// Each unit gets the listing DIR/NAME.LST, NAME being the unit's own name
// (its dictionary entry), upper-cased and made safe as a file name. The
// listing bytes are those the dialogue writes for the same unit. A FILE of
// "-" is standard input. With -j N up to N files are documented at once;
// what each gives (lines, listings, refusals, status) is written out in the
// order of the files, so the run's output is that of -j 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fatal.h"

namespace Documenter {

// Exit statuses of a batch run. When several kinds of failure occur, the
// highest of 1, 3 and 5 is returned.
inline constexpr int EXIT_BATCHDONE = Platform::EXIT_NORMAL;                 // every unit documented
inline constexpr int EXIT_BATCHPOINTERVIOLATION = Platform::EXIT_POINTERVIOLATION;  // a unit stopped early
inline constexpr int EXIT_BATCHINPUT = Platform::EXIT_UNITFILEIO;            // an input was not documented
inline constexpr int EXIT_BATCHOUTPUT = Platform::EXIT_LISTINGOUTPUT;        // a listing was not written
inline constexpr int EXIT_USAGE = 64;                                        // bad command line, nothing done

struct BATCHOPTIONS {
  bool DISASM = false;    // -d: disassemble the code
  bool TOSTDOUT = false;  // --stdout: listings to standard output
  bool QUIET = false;     // -q: no progress lines
  bool FORCE = false;     // --force: overwrite existing listings
  bool HASOUTDIR = false; // -o given
  std::string OUTDIR;     // -o DIR
  bool INTERFACE = false; // -i: write each unit's interface NAME.INT instead of its listing
  bool ANNOTATE = false;  // -a: disassemble and name the targets in comments
  bool JSON = false;      // --json: write each unit as a JSON document NAME.JSON instead of its listing
  bool PAT = false;       // --pat: write each unit's signature patterns NAME.PAT instead of its listing
  bool LF = false;        // --lf: listings with LF line ends, no form feeds, no end-of-file byte
  std::string UNITSPATH;  // --units PATH: where other units are looked for
  bool MAP = false;       // -m: each FILE is a program; write its map PROG.MAP (PROG.JSON with --json)
  bool SYMBOLS = false;   // --symbols: with --map, also PROG.SYM
  bool HASBASE = false;   // --base given
  uint16_t BASE = 0x1000; // --base SEG: the load segment of PROG.SYM
  unsigned JOBS = 0;      // -j N: files documented at once; 0 = one per processor
  std::vector<std::string> FILES;
};

enum BATCHREQUEST : uint8_t { REQUESTRUN, REQUESTHELP, REQUESTVERSION, REQUESTUSAGEERROR };

struct BATCHCOMMAND {
  BATCHREQUEST REQUEST;
  BATCHOPTIONS OPTIONS;
  std::string ERROR;  // the usage error, without the program name
};

// Reads the arguments (the program name excluded). Options and files may be
// mixed; "--" ends the options; short options may be grouped ("-dq",
// "-oDIR"); a long option's value may follow "=" or come as the next
// argument. --help and --version take effect where they stand.
BATCHCOMMAND PARSEBATCHARGS(const std::vector<std::string>& ARGS);

// The listing's name without ".LST" for a unit named UNITNAME that was read
// from FILEPATH (MEMBERNO: its 1-based place in a library, 0 for a unit
// file). The name is upper-cased and every character other than A-Z, 0-9
// and '_' becomes '_'. A name left without any letter or digit (empty, "..",
// control characters) is replaced by the file's base name treated the same
// way, followed by "_" and MEMBERNO for a library member; "UNIT" stands in
// for a base name without letters or digits.
std::string LISTINGSTEM(const std::string& UNITNAME, const std::string& FILEPATH, uint32_t MEMBERNO);

// The batch program: returns the exit status. Run-time errors (memory,
// console) are thrown as by the dialogue.
int RUNBATCH(const std::vector<std::string>& ARGS);

}  // namespace Documenter
