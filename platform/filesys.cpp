/*
 * Wraps the POSIX file calls behind plain results: paths are split and searched for, files are
 * measured, identified, read and removed, and bytes are written to a descriptor. The functions
 * keep no state between calls, and a failed system call comes back as a value, such as an empty
 * string, -1, false or a filled ERR. FSEARCH relies on SEARCHDIR, which tests candidates through
 * ISKIND, and the three describing functions each make their own stat call and hand its result to
 * DESCRIBED. The read and write loops retry calls that a signal interrupted.
 */
#include "platform/filesys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

// The directory keeps its slash and the extension its dot. The name is cut to 8 characters and the
// extension to 4 with its dot, so "src/longfilename.text" gives "src/", "longfile" and ".tex".
PATHPARTS FSPLIT(std::string_view PATH) {
  PATHPARTS parts;
  std::size_t slash = PATH.rfind('/');
  std::string_view rest = PATH;
  if (slash != std::string_view::npos) {
    parts.DIR = std::string(PATH.substr(0, slash + 1));
    rest = PATH.substr(slash + 1);
  }
  // Searched after the last slash, so a dot in a directory name starts no extension.
  std::size_t dot = rest.rfind('.');
  std::string_view name = rest;
  std::string_view ext;
  if (dot != std::string_view::npos) {
    name = rest.substr(0, dot);
    ext = rest.substr(dot);
  }
  parts.NAME = std::string(name.substr(0, 8));
  parts.EXT = std::string(ext.substr(0, 4));
  return parts;
}

std::string GETENV(const char* NAME) {
  const char* v = std::getenv(NAME);
  return v ? std::string(v) : std::string();
}

namespace {

// stat follows symbolic links, so a link counts as the kind of its target.
bool ISKIND(const std::string& PATH, SEARCHKIND KIND) {
  struct stat st {};
  if (::stat(PATH.c_str(), &st) != 0) return false;
  return KIND == SEARCHDIRECTORY ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
}

std::string JOIN(std::string_view DIR, std::string_view NAME) {
  if (DIR.empty()) return std::string(NAME);
  std::string p(DIR);
  if (p.back() != '/') p.push_back('/');
  p.append(NAME);
  return p;
}

// Exact match first, then the first case-insensitive match in directory
// order sorted by name (so the choice does not depend on the file system).
std::string SEARCHDIR(std::string_view DIRNAME, std::string_view FILENAME, SEARCHKIND KIND) {
  std::string exact = JOIN(DIRNAME, FILENAME);
  if (ISKIND(exact, KIND)) return exact;
  // An empty directory is opened as ".", while JOIN still gives candidates without a "./" prefix.
  std::string dirname = DIRNAME.empty() ? std::string(".") : std::string(DIRNAME);
  DIR* d = ::opendir(dirname.c_str());
  if (!d) return std::string();
  std::string best;
  std::string fname(FILENAME);
  while (struct dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, fname.c_str()) != 0) continue;
    std::string candidate = JOIN(DIRNAME, e->d_name);
    if (!ISKIND(candidate, KIND)) continue;
    if (best.empty() || candidate < best) best = candidate;
  }
  ::closedir(d);
  return best;
}

}  // namespace

std::string FSEARCH(std::string_view FILENAME, std::string_view DIRLIST, SEARCHKIND KIND) {
  if (FILENAME.empty()) return std::string();
  std::string found = SEARCHDIR("", FILENAME, KIND);
  if (!found.empty()) return found;
  std::size_t start = 0;
  // With <=, an empty list or a trailing colon still yields an empty entry, which SEARCHDIR takes
  // as the current directory.
  while (start <= DIRLIST.size()) {
    std::size_t colon = DIRLIST.find(':', start);
    std::size_t end = colon == std::string_view::npos ? DIRLIST.size() : colon;
    std::string_view dir = DIRLIST.substr(start, end - start);
    found = SEARCHDIR(dir, FILENAME, KIND);
    if (!found.empty()) return found;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return std::string();
}

int64_t FILESIZE(const std::string& PATH) {
  struct stat st {};
  if (::stat(PATH.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // A hidden file (a name beginning with a dot) is outside the attribute set.
  std::size_t slash = PATH.rfind('/');
  std::size_t first = slash == std::string::npos ? 0 : slash + 1;
  if (first < PATH.size() && PATH[first] == '.') return -1;
  return static_cast<int64_t>(st.st_size);
}

bool READBINARY(const std::string& PATH, std::size_t COUNT, std::vector<uint8_t>& OUT, std::string& ERRTEXT) {
  int fd = ::open(PATH.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    ERRTEXT = std::strerror(errno);
    return false;
  }
  OUT.assign(COUNT, 0);
  std::size_t got = 0;
  while (got < COUNT) {
    ssize_t r = ::read(fd, OUT.data() + got, COUNT - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      ERRTEXT = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  ::close(fd);
  // The file ended early: OUT keeps its COUNT bytes, zero after those that were read.
  if (got < COUNT) {
    ERRTEXT = "the file is shorter than its size";
    return false;
  }
  return true;
}

namespace {

FILEINFO DESCRIBED(int RC, const struct stat& ST) {
  FILEINFO info;
  if (RC != 0) {
    // errno still belongs to the caller's stat call, as no other system call comes between.
    info.ERR = errno;
    return info;
  }
  info.REGULAR = S_ISREG(ST.st_mode);
  info.DIRECTORY = S_ISDIR(ST.st_mode);
  info.LINK = S_ISLNK(ST.st_mode);
  info.SIZE = ST.st_size > 0 ? static_cast<uint64_t>(ST.st_size) : 0;
  info.ID = FILEID{static_cast<uint64_t>(ST.st_dev), static_cast<uint64_t>(ST.st_ino)};
  return info;
}

}  // namespace

FILEINFO DESCRIBEFD(int FD) {
  struct stat st {};
  int rc = ::fstat(FD, &st);
  return DESCRIBED(rc, st);
}

FILEINFO DESCRIBEPATH(const std::string& PATH) {
  struct stat st {};
  int rc = ::stat(PATH.c_str(), &st);
  return DESCRIBED(rc, st);
}

// lstat looks at the link itself, so LINK can be set here; DESCRIBEPATH reports the link's target.
FILEINFO DESCRIBELINK(const std::string& PATH) {
  struct stat st {};
  int rc = ::lstat(PATH.c_str(), &st);
  return DESCRIBED(rc, st);
}

bool FILEIDOF(const std::string& PATH, FILEID& ID) {
  struct stat st {};
  if (::stat(PATH.c_str(), &st) != 0) return false;
  ID = FILEID{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  return true;
}

bool REMOVEFILE(const std::string& PATH) { return ::unlink(PATH.c_str()) == 0; }

bool READTOEND(int FD, std::size_t MAXCOUNT, std::vector<uint8_t>& OUT, bool& TOOLONG, std::string& ERRTEXT) {
  TOOLONG = false;
  OUT.clear();
  std::size_t got = 0;
  // One byte beyond the limit tells whether more follow.
  while (got <= MAXCOUNT) {
    // Grows the buffer to at most 64 KiB past the bytes read, capped at MAXCOUNT + 1: with full
    // reads and MAXCOUNT 100000 the sizes are 65536, then 100001. Room for at least one byte is
    // always left, since a zero-length read would look like the end of the input.
    if (OUT.size() < got + 65536) OUT.resize(std::min(got + 65536, MAXCOUNT + 1));
    ssize_t r = ::read(FD, OUT.data() + got, OUT.size() - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      ERRTEXT = std::strerror(errno);
      OUT.clear();
      return false;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  TOOLONG = got > MAXCOUNT;
  OUT.resize(std::min(got, MAXCOUNT));
  return true;
}

bool WRITEALL(int FD, const char* DATA, std::size_t LEN) {
  while (LEN > 0) {
    ssize_t w = ::write(FD, DATA, LEN);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the data, so the next one continues behind it.
    DATA += w;
    LEN -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace Platform
