// Helpers shared by the tests: documenting an image in memory, splitting a
// listing into lines, rebuilding the unit's bytes from a listing, locating
// the real units of the shared corpus, and running the built program.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model/unit_model.h"
#include "unitimage/image_access.h"
#include "views/listing/framing.h"

namespace TestSupport {

// LEFT padded with blanks so that CAPTION starts at column COL (1-based).
std::string CAP(std::string LEFT, const std::string& CAPTION, std::size_t COL = 36);
// Four upper-case hexadecimal digits.
std::string HEX4(unsigned V);

// Documents IMG as the dialogue would (banner, every section, close) into a
// string. Returns 0, or 1 for the "Pointer Violation" stop.
int DOCUMENT(const std::vector<uint8_t>& IMG, bool DISASM, std::string& LISTING);

// The listing of IMG, checked to have ended normally and to show every byte
// of IMG once, in order (failures are reported to the running test).
std::string DOCUMENTED(const std::vector<uint8_t>& IMG, bool DISASM);

// The JSON document of IMG as batch mode writes it for a file named X.TPU
// (other units are not found); "" when IMG cannot be loaded. The "Pointer
// Violation" stop of a unit whose own name or header cannot be read
// propagates.
std::string JSONDOCUMENTOF(const std::vector<uint8_t>& IMG, bool DISASM);

// Loads IMG, opens a capture listing and runs BODY (any sections, in any
// order) on a run of its own (caption column 36, cursor 0, the unit's model
// read with its structures);
// returns what was written (the listing is not closed with an
// end-of-file byte unless BODY closes it). GATHERED: the listing reaches
// the string in large pieces, as a listing file does (the writer's buffered
// ways are taken).
std::string CAPTURE(const std::vector<uint8_t>& IMG, const std::function<void(Documenter::REPORT&)>& BODY,
                    bool GATHERED = false);
// The same with the unit's model (read with its structures) first handed
// to PREPARE, which may set what the sections are to find there.
std::string CAPTUREWITH(const std::vector<uint8_t>& IMG, const std::function<void(Model::UNITMODEL&)>& PREPARE,
                        const std::function<void(Documenter::REPORT&)>& BODY, bool GATHERED = false);

// The listing's lines without their CR LF; a form feed stays at the start
// of the line it opens. The final form feed and end-of-file byte are kept as
// the last element.
std::vector<std::string> LINES(const std::string& LISTING);

// Lines without page-break characters, for comparing content.
std::vector<std::string> TEXTLINES(const std::string& LISTING);

// Every unit byte shown in a listing, with the LL the line gives it, in
// listing order. DISASM says how instruction lines are to be read.
std::vector<std::pair<uint32_t, uint8_t>> SHOWNBYTES(const std::string& LISTING, bool DISASM);

// Checks that SHOWNBYTES is the whole image, each byte once, in ascending
// order; returns an empty string when it is, else what is wrong.
std::string CHECKBYTEMAP(const std::vector<uint8_t>& IMG, const std::string& LISTING, bool DISASM);

// The number of bytes a listing shows as data of unknown purpose (the byte
// lines under "The Purpose of the data below is Unknown").
std::size_t UNKNOWNBYTES(const std::string& LISTING);

// The folder of the real units: TPULENS_CORPUS_DIR when set, else the
// shared corpus beside the source tree.
std::string CORPUSDIR();
bool HAVECORPUS();
// The line a test that needs the corpus skips with: WHAT is missing, and
// where the corpus was looked for and how to name another folder.
std::string NOCORPUS(const std::string& WHAT = "no unit corpus");
// The real unit files of the corpus (top level, signature TPU6).
std::vector<std::string> CORPUSUNITS();
// The unit files (.TPU, .TPP, .TPW) of a folder of the corpus, of at most
// MAXBYTES bytes each.
std::vector<std::string> CORPUSUNITSIN(const std::string& FOLDER, uint64_t MAXBYTES);
std::vector<uint8_t> READFILE(const std::string& PATH);
void WRITEFILE(const std::string& PATH, const std::vector<uint8_t>& BYTES);
void WRITEFILE(const std::string& PATH, const std::string& TEXT);
// The file's bytes as a string.
std::string FILETEXT(const std::string& PATH);
// The names of the entries of DIR, sorted.
std::vector<std::string> FILESIN(const std::string& DIR);

// A fresh temporary directory, removed when the test ends.
std::string TEMPDIR();

// Mutant K of IMG (a damaged unit): a few flipped bytes, often in the header
// and the dictionary where the links are; a cut; bytes appended.
std::vector<uint8_t> MUTATE(const std::vector<uint8_t>& IMG, std::mt19937& RNG, int K);

struct RUNRESULT {
  int EXITCODE;
  std::string OUT;
  std::string ERR;
};
// Runs the built tpulens in DIR with STDIN as its input and ARGS as its
// arguments; ENV entries ("NAME=value") replace the environment's.
RUNRESULT RUNTPULENS(const std::string& DIR, const std::string& STDIN, const std::vector<std::string>& ARGS = {},
                     const std::vector<std::string>& ENV = {});
// The rules of an output that a run of tpulens with ARGS (in DIR) wrote to
// TARGET (a path below DIR) as WRITTEN: the same run again does not replace
// another file there (exit 5, the error names the file, the file kept); with
// --force it does.
void CHECKREPLACEDONLYBYFORCE(const std::string& DIR, std::vector<std::string> ARGS, const std::string& TARGET,
                              const std::string& WRITTEN);
// The same, with SETUP run in the child just before the program starts (its
// directory changed and its streams redirected): to limit it, or to change
// its directory or streams further.
RUNRESULT RUNTPULENSWITH(const std::string& DIR, const std::string& STDIN, const std::vector<std::string>& ARGS,
                         const std::vector<std::string>& ENV, const std::function<void()>& SETUP);

}  // namespace TestSupport
