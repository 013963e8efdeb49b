/*
 * Turns one fuzz input into files on disk and takes them away again, so that a target can run code
 * that reads by path. SPLITINPUT cuts the input, PUTFILE writes the pieces into a directory from
 * MAKEWORKDIR, and TAKEENTRIES empties it before the next run. The directories made are remembered
 * in one list for removal at exit.
 */
#include "tests/fuzz/fuzz_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace FuzzFiles {

namespace {

[[noreturn]] void FAIL(const std::string& WHAT, const std::string& PATH) {
  std::fprintf(stderr, "fuzz target: %s %s\n", WHAT.c_str(), PATH.c_str());
  std::abort();
}

std::vector<std::string>& WORKDIRS() {
  static std::vector<std::string> dirs;
  return dirs;
}

void REMOVEWORKDIRS() {
  for (const std::string& d : WORKDIRS()) ::rmdir(d.c_str());
}

}  // namespace

// The views point into INPUT's bytes, which must outlive them. The result has at least one
// element, empty for empty input. With MOST 2, "a#IN#b#IN#c" gives "a" and "b#IN#c".
std::vector<std::string_view> SPLITINPUT(std::string_view INPUT, std::size_t MOST) {
  constexpr std::string_view SEPARATOR = "#IN#";
  std::vector<std::string_view> files;
  while (files.size() + 1 < MOST) {
    std::size_t sep = INPUT.find(SEPARATOR);
    if (sep == std::string_view::npos) break;
    files.push_back(INPUT.substr(0, sep));
    INPUT.remove_prefix(sep + SEPARATOR.size());
  }
  files.push_back(INPUT);
  return files;
}

std::string MAKEWORKDIR(const char* NAME) {
  const char* tmp = std::getenv("TMPDIR");
  const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp != nullptr ? tmp : "/tmp";
  std::string t = std::string(base) + "/" + NAME + "-XXXXXX";
  if (::mkdtemp(t.data()) == nullptr) FAIL("cannot make the work directory", t);
  // Calling WORKDIRS() first constructs the list before the handler is registered, so at exit the
  // handler runs before the list is destroyed.
  if (WORKDIRS().empty()) std::atexit(REMOVEWORKDIRS);
  WORKDIRS().push_back(t);
  return t;
}

void PUTFILE(const std::string& PATH, std::string_view BYTES) {
  // O_EXCL makes a name left from an earlier run, or used twice, end the run.
  int fd = ::open(PATH.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) FAIL("cannot create", PATH);
  while (!BYTES.empty()) {
    ssize_t w = ::write(fd, BYTES.data(), BYTES.size());
    if (w <= 0) FAIL("cannot write", PATH);
    BYTES.remove_prefix(static_cast<std::size_t>(w));
  }
  ::close(fd);
}

std::string FILETEXT(const std::string& PATH) {
  std::string text;
  int fd = ::open(PATH.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FAIL("cannot open", PATH);
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (n < 0) FAIL("cannot read", PATH);
  return text;
}

std::vector<std::string> TAKEENTRIES(const std::string& PATH,
                                     const std::function<void(const std::string&, const std::string&)>& CHECK) {
  std::vector<std::string> names;
  DIR* d = ::opendir(PATH.c_str());
  if (d == nullptr) FAIL("the work directory is gone:", PATH);
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  // readdir gives no fixed order; sorting lets callers compare the names with a sorted list.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (CHECK) CHECK(n, PATH + "/" + n);
    ::unlink((PATH + "/" + n).c_str());
  }
  return names;
}

}  // namespace FuzzFiles
