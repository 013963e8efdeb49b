// Fuzz target: the batch program over several input files made from one
// fuzz input, and the library splitter over each of them.
//
// The input is two flag bytes followed by up to four files separated by the
// four bytes "#IN#". Flag bits of the first byte: 0 disassembly (-d),
// 1 --force, 2-5 whether file 1-4 is named *.TPL (else *.TPU), 6 the first
// file named twice, 7 the files documented one at a time (-j 1, else side
// by side, -j 3). Of the second byte: 0-1 the mode (0 listings, 1 -i,
// 2 --json, 3 -a), 2 --units naming the *.TPL inputs (the input directory
// when there are none), 3 the first file read from standard input ("-",
// then named once only), 4 standard input a pipe (else the file itself).
//
// Beyond crashes, sanitizer reports and hangs, these are faults:
// - the split of a file does not tile it: its members and damaged stretches
//   must follow each other from offset 0 to the end, every member must fit,
//   and a stretch must end at the end or at a 16-byte boundary where a
//   member header fits;
// - the run returns another status than 0, 1, 3 or 5;
// - anything but NAME.LST, NAME.INT or NAME.JSON as the mode writes them,
//   or NAME-N with that extension (NAME of A-Z, 0-9 and '_'), is left in the
//   output directory, or anything is added beside the inputs;
// - a JSON document that is not JSON or breaks the document schema.
//
// Error lines go to standard error: run it with -close_fd_mask=2.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/batch.h"
#include "tests/fuzz/document_check.h"
#include "tests/fuzz/fuzz_files.h"
#include "unitimage/library.h"

namespace {

constexpr std::size_t MAXFILES = 4;

void CHECKSPLIT(const uint8_t* BYTES, std::size_t COUNT) {
  const UnitImage::MEMBERFORMAT& f = UnitImage::MEMBERFORMATOF(BYTES, COUNT);
  UnitImage::LIBRARYSPLIT split = UnitImage::SPLITLIBRARY(f, BYTES, COUNT);
  std::size_t at = 0, m = 0, d = 0;
  while (m < split.MEMBERS.size() || d < split.FAULTS.size()) {
    if (m < split.MEMBERS.size() && split.MEMBERS[m].OFFSET == at) {
      const UnitImage::LIBMEMBER& member = split.MEMBERS[m++];
      UnitImage::MEMBERCHECK c = UnitImage::CHECKMEMBER(f, BYTES, COUNT, at);
      if (c.FIT != UnitImage::MEMBERFITS || c.SIZE != member.SIZE || member.SIZE == 0) std::abort();
      at += member.SIZE;
    } else if (d < split.FAULTS.size() && split.FAULTS[d].AT == at) {
      const UnitImage::LIBFAULT& fault = split.FAULTS[d++];
      if (fault.END <= fault.AT || fault.END > COUNT || fault.TEXT.empty()) std::abort();
      if (fault.END < COUNT &&
          (fault.END % 16 != 0 || UnitImage::CHECKMEMBER(f, BYTES, COUNT, fault.END).FIT == UnitImage::MEMBERBROKEN))
        std::abort();
      at = fault.END;
    } else {
      std::abort();  // a gap or an overlap
    }
  }
  if (at != COUNT) std::abort();
}

// The files of the run: inputs in IN, outputs in OUT.
struct WORKDIRS {
  std::string IN, OUT;
};

const WORKDIRS& WORKDIRSNOW() {
  static const WORKDIRS dirs{FuzzFiles::MAKEWORKDIR("tpulens-fuzz-in"), FuzzFiles::MAKEWORKDIR("tpulens-fuzz-out")};
  return dirs;
}

// Whether NAME is that of an output of the mode with EXTENSION (".LST"):
// NAME.LST, or NAME-N.LST (N from 2 on) for a later unit of that name.
bool OUTPUTNAME(const std::string& NAME, const std::string& EXTENSION) {
  std::size_t end = NAME.size() - std::min(NAME.size(), EXTENSION.size());
  if (end == 0 || NAME.compare(end, std::string::npos, EXTENSION) != 0) return false;
  std::size_t dash = NAME.rfind('-', end);
  if (dash != std::string::npos) {
    if (dash + 1 == end || NAME[dash + 1] < '2' || NAME[dash + 1] > '9') return false;
    for (std::size_t i = dash + 1; i < end; ++i)
      if (NAME[i] < '0' || NAME[i] > '9') return false;
    end = dash;
  }
  if (end == 0) return false;
  for (std::size_t i = 0; i < end; ++i) {
    char c = NAME[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Standard input for a run: the file PATH itself, or a pipe that holds
// BYTES; the earlier standard input is put back when it goes.
struct STANDARDINPUT {
  int SAVED = -1;
  STANDARDINPUT(const std::string& PATH, std::string_view BYTES, bool PIPE) {
    SAVED = ::dup(0);
    if (SAVED < 0) std::abort();
    int fd = -1;
    // A pipe takes up to 1 MiB without privileges.
    if (PIPE && BYTES.size() <= (std::size_t{1} << 20)) {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) std::abort();
      // Room for the whole input, so that it is written before the run.
      if (::fcntl(p[1], F_SETPIPE_SZ, static_cast<int>(std::max<std::size_t>(BYTES.size(), 4096))) < 0) std::abort();
      while (!BYTES.empty()) {
        ssize_t w = ::write(p[1], BYTES.data(), BYTES.size());
        if (w <= 0) std::abort();
        BYTES.remove_prefix(static_cast<std::size_t>(w));
      }
      ::close(p[1]);
      fd = p[0];
    } else {
      fd = ::open(PATH.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0 || ::dup2(fd, 0) < 0) std::abort();
    ::close(fd);
  }
  ~STANDARDINPUT() {
    ::dup2(SAVED, 0);
    ::close(SAVED);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  if (SIZE < 3) return 0;
  const uint8_t flags = DATA[0], mode = DATA[1];
  const std::vector<std::string_view> files =
      FuzzFiles::SPLITINPUT(std::string_view(reinterpret_cast<const char*>(DATA + 2), SIZE - 2), MAXFILES);

  const WORKDIRS& dirs = WORKDIRSNOW();
  static const char* const MODES[] = {nullptr, "-i", "--json", "-a"};
  static const char* const EXTENSIONS[] = {".LST", ".INT", ".JSON", ".LST"};
  const unsigned m = mode & 3;
  const bool fromstdin = (mode & 8) != 0;
  std::vector<std::string> args = {"-q", "-o", dirs.OUT};
  if (MODES[m] != nullptr) args.push_back(MODES[m]);
  if (flags & 1) args.push_back("-d");
  if (flags & 2) args.push_back("--force");
  args.push_back((flags & 128) ? "-j1" : "-j3");
  std::vector<std::string> names;
  std::string libraries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(files[i].data());
    if (!files[i].empty()) CHECKSPLIT(bytes, files[i].size());
    const bool tpl = (flags >> (2 + i)) & 1;
    std::string name = dirs.IN + "/in" + std::to_string(i + 1) + (tpl ? ".tpl" : ".tpu");
    FuzzFiles::PUTFILE(name, files[i]);
    names.push_back(name);
    if (tpl) libraries += (libraries.empty() ? "" : ":") + name;
  }
  if (mode & 4) {
    args.push_back("--units");
    args.push_back(libraries.empty() ? dirs.IN : libraries);
  }
  for (std::size_t i = 0; i < names.size(); ++i) args.push_back(i == 0 && fromstdin ? std::string("-") : names[i]);
  if ((flags & 64) && !fromstdin) args.push_back(names[0]);

  int status;
  if (fromstdin) {
    STANDARDINPUT in(names[0], files[0], (mode & 16) != 0);
    status = Documenter::RUNBATCH(args);
  } else {
    status = Documenter::RUNBATCH(args);
  }
  if (status != 0 && status != 1 && status != 3 && status != 5) std::abort();
  const std::string extension = EXTENSIONS[m];
  FuzzFiles::TAKEENTRIES(dirs.OUT, [&](const std::string& NAME, const std::string& PATH) {
    if (!OUTPUTNAME(NAME, extension)) std::abort();
    if (m == 2) FuzzCheck::REQUIREVALIDDOCUMENT(FuzzFiles::FILETEXT(PATH));
  });
  if (FuzzFiles::TAKEENTRIES(dirs.IN).size() != names.size()) std::abort();
  return 0;
}
