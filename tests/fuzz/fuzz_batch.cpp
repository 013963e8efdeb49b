// Fuzz target: the batch program over several input files made from one
// fuzz input, and the library splitter over each of them.
//
// The input is a flag byte followed by up to four files separated by the
// four bytes "#IN#". Flag bits: 0 disassembly (-d), 1 --force, 2-5 whether
// file 1-4 is named *.TPL (else *.TPU), 6 the first file named twice, 7 the
// files documented one at a time (-j 1, else side by side, -j 3).
//
// Beyond crashes, sanitizer reports and hangs, these are faults:
// - the split of a file does not tile it: its members and damaged stretches
//   must follow each other from offset 0 to the end, every member must fit,
//   and a stretch must end at the end or at a 16-byte boundary where a
//   member header fits;
// - the run returns another status than 0, 1, 3 or 5;
// - anything but NAME.LST or NAME-N.LST (NAME of A-Z, 0-9 and '_') is left
//   in the output directory, or anything is added beside the inputs.
//
// Error lines go to standard error: run it with -close_fd_mask=2.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "driver/batch.h"
#include "unitimage/library.h"

namespace {

constexpr std::string_view SEPARATOR = "#IN#";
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

// The files of the run: inputs in IN, listings in OUT (in memory when
// /dev/shm is there).
struct WORKDIRS {
  std::string IN, OUT;
};

std::string MAKEDIR(const char* BASE, const char* NAME) {
  std::string t = std::string(BASE) + "/" + NAME + "-XXXXXX";
  if (::mkdtemp(t.data()) == nullptr) std::abort();
  return t;
}

WORKDIRS DIRS;

// The directories are emptied after every run; they go at the end.
void REMOVEDIRS() {
  ::rmdir(DIRS.IN.c_str());
  ::rmdir(DIRS.OUT.c_str());
}

const WORKDIRS& WORKDIRSNOW() {
  if (DIRS.IN.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp != nullptr ? tmp : "/tmp";
    DIRS = WORKDIRS{MAKEDIR(base, "tpulens-fuzz-in"), MAKEDIR(base, "tpulens-fuzz-out")};
    std::atexit(REMOVEDIRS);
  }
  return DIRS;
}

void PUTFILE(const std::string& PATH, std::string_view BYTES) {
  int fd = ::open(PATH.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  while (!BYTES.empty()) {
    ssize_t w = ::write(fd, BYTES.data(), BYTES.size());
    if (w <= 0) std::abort();
    BYTES.remove_prefix(static_cast<std::size_t>(w));
  }
  ::close(fd);
}

// The names in the directory PATH, each removed.
std::vector<std::string> TAKEENTRIES(const std::string& PATH) {
  std::vector<std::string> names;
  DIR* d = ::opendir(PATH.c_str());
  if (d == nullptr) std::abort();
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  for (const std::string& n : names) ::unlink((PATH + "/" + n).c_str());
  return names;
}

// NAME.LST, or NAME-N.LST (N from 2 on) for a later unit of that name.
bool LISTINGNAME(const std::string& NAME) {
  if (NAME.size() < 5 || NAME.compare(NAME.size() - 4, 4, ".LST") != 0) return false;
  std::size_t end = NAME.size() - 4;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* DATA, std::size_t SIZE) {
  if (SIZE < 2) return 0;
  const uint8_t flags = DATA[0];
  std::string_view rest(reinterpret_cast<const char*>(DATA + 1), SIZE - 1);
  std::vector<std::string_view> files;
  while (files.size() + 1 < MAXFILES) {
    std::size_t sep = rest.find(SEPARATOR);
    if (sep == std::string_view::npos) break;
    files.push_back(rest.substr(0, sep));
    rest.remove_prefix(sep + SEPARATOR.size());
  }
  files.push_back(rest);

  const WORKDIRS& dirs = WORKDIRSNOW();
  std::vector<std::string> args = {"-q", "-o", dirs.OUT};
  if (flags & 1) args.push_back("-d");
  if (flags & 2) args.push_back("--force");
  args.push_back((flags & 128) ? "-j1" : "-j3");
  std::vector<std::string> names;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(files[i].data());
    if (!files[i].empty()) CHECKSPLIT(bytes, files[i].size());
    std::string name = dirs.IN + "/in" + std::to_string(i + 1) + ((flags >> (2 + i)) & 1 ? ".tpl" : ".tpu");
    PUTFILE(name, files[i]);
    names.push_back(name);
    args.push_back(name);
  }
  if (flags & 64) args.push_back(names[0]);

  int status = Documenter::RUNBATCH(args);
  if (status != 0 && status != 1 && status != 3 && status != 5) std::abort();
  for (const std::string& f : TAKEENTRIES(dirs.OUT))
    if (!LISTINGNAME(f)) std::abort();
  if (TAKEENTRIES(dirs.IN).size() != names.size()) std::abort();
  return 0;
}
