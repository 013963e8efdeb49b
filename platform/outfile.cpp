#include "platform/outfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

std::string ERRTEXT(int E) { return std::strerror(E); }

// The directory part of PATH, up to and including its last '/'.
std::string DIRPART(const std::string& PATH) {
  std::size_t slash = PATH.rfind('/');
  return slash == std::string::npos ? std::string() : PATH.substr(0, slash + 1);
}

std::string BASEPART(const std::string& PATH) {
  std::size_t slash = PATH.rfind('/');
  return slash == std::string::npos ? PATH : PATH.substr(slash + 1);
}

// ---- removal of the new file when a signal ends the program ---------------

// A new file is made without a name where the file system allows it
// (O_TMPFILE): it gets its name, the target's, only when it is whole, and
// vanishes by itself when the program ends before. Otherwise, and for the
// moment a file that replaces another is linked under a hidden name to be
// renamed over it, the new file has a hidden name beside its target, which
// a signal that ends the program removes: the paths of those files (several
// when jobs write side by side) are kept for the signal handler, which may
// only use what is async-signal-safe: fixed buffers, lock-free atomics,
// nanosleep and unlink. A slot is free, being filled, reserved (its path is
// about to be made: not removed, as the name may still turn out to be
// another's) or live (its file is removed by a signal).
enum : int { SLOTFREE, SLOTFILLING, SLOTRESERVED, SLOTLIVE };
// The states lie together and the paths apart, all zero (free) from the
// start without being written: a run touches only the slots it uses.
constexpr int PENDINGSLOTS = 256;
static_assert(SLOTFREE == 0);
static_assert(std::atomic<int>::is_always_lock_free);
constinit std::atomic<int> PENDINGSTATE[PENDINGSLOTS];
char PENDINGPATH[PENDINGSLOTS][4096];
constexpr int CLEANUPSIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
constexpr int SIGNALCOUNT = static_cast<int>(sizeof CLEANUPSIGNALS / sizeof CLEANUPSIGNALS[0]);
std::mutex HANDLERLOCK;
bool HANDLERSET[SIGNALCOUNT] = {};
std::atomic<bool> ALLHANDLERSSET{false};
// Set by the first signal that ends the program: no named file is made
// after it. NAMING counts the threads that are making a named file now
// (with the signals blocked), which the handler waits for.
constinit std::atomic<bool> ENDING{false};
constinit std::atomic<int> NAMING{0};
static_assert(std::atomic<bool>::is_always_lock_free);
// Whether new files may be made without a name (SETUNNAMEDOUTPUT), and how
// many such files are open now (each holds a descriptor until it is put in
// place or dropped; beyond UNNAMEDLIMIT new files get a name instead).
constinit std::atomic<bool> UNNAMEDALLOWED{true};
constinit std::atomic<int> UNNAMEDOPEN{0};

extern "C" void REMOVEPENDING(int SIG) {
  ENDING.store(true);
  // A thread that is making a named file finishes it first (two seconds at
  // most), so that its file is live and removed here.
  for (int i = 0; i < 2000 && NAMING.load() > 0; ++i) {
    struct timespec ms {0, 1000000};
    ::nanosleep(&ms, nullptr);
  }
  for (int i = 0; i < PENDINGSLOTS; ++i)
    if (PENDINGSTATE[i].load(std::memory_order_acquire) == SLOTLIVE) ::unlink(PENDINGPATH[i]);
  std::signal(SIG, SIG_DFL);
  std::raise(SIG);
}

void SETHANDLERS() {
  if (ALLHANDLERSSET.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> l(HANDLERLOCK);
  bool all = true;
  for (int i = 0; i < SIGNALCOUNT; ++i) {
    if (HANDLERSET[i]) continue;
    struct sigaction old {};
    // A signal that is ignored stays ignored (it is looked at again for
    // the next file).
    if (::sigaction(CLEANUPSIGNALS[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
      all = false;
      continue;
    }
    std::signal(CLEANUPSIGNALS[i], REMOVEPENDING);
    HANDLERSET[i] = true;
  }
  ALLHANDLERSSET.store(all, std::memory_order_release);
}

// The slot that now holds PATH, reserved, or -1 when none is free or PATH
// is too long (the file is then not removed by a signal).
int RESERVEPENDING(const std::string& PATH) {
  if (PATH.size() >= sizeof PENDINGPATH[0]) return -1;
  for (int i = 0; i < PENDINGSLOTS; ++i) {
    int expected = SLOTFREE;
    if (!PENDINGSTATE[i].compare_exchange_strong(expected, SLOTFILLING, std::memory_order_acquire)) continue;
    std::memcpy(PENDINGPATH[i], PATH.c_str(), PATH.size() + 1);
    PENDINGSTATE[i].store(SLOTRESERVED, std::memory_order_release);
    return i;
  }
  return -1;
}

void CLEARPENDING(int& SLOT) {
  if (SLOT >= 0) PENDINGSTATE[SLOT].store(SLOTFREE, std::memory_order_release);
  SLOT = -1;
}

// Makes the named file PATH by MAKE (which returns a descriptor, 0 for a
// link, or -1 with errno), with PATH in a slot that is live once the file
// exists, so that a signal removes it: the signals are blocked meanwhile,
// and nothing is made once one has come (errno EINTR then). Returns what
// MAKE returned; SLOT is the slot (-1: none; cleared when MAKE failed).
template <typename MAKEFN>
int MAKENAMED(const std::string& PATH, int& SLOT, MAKEFN MAKE) {
  SETHANDLERS();
  sigset_t block, old;
  sigemptyset(&block);
  for (int s : CLEANUPSIGNALS) sigaddset(&block, s);
  const bool blocked = ::pthread_sigmask(SIG_BLOCK, &block, &old) == 0;
  SLOT = RESERVEPENDING(PATH);
  NAMING.fetch_add(1);
  int result = -1, error = EINTR;
  if (!ENDING.load()) {
    result = MAKE();
    error = errno;
  }
  if (result >= 0 && SLOT >= 0) PENDINGSTATE[SLOT].store(SLOTLIVE, std::memory_order_release);
  NAMING.fetch_sub(1);
  if (result < 0) CLEARPENDING(SLOT);
  if (blocked) (void)::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = error;
  return result;
}

// ---- the new file's name -------------------------------------------------

uint64_t NEXTNONCE() {
  // One sequence per thread, each started apart.
  static std::atomic<uint64_t> threads{0};
  thread_local uint64_t state = 0;
  if (state == 0) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    state = (static_cast<uint64_t>(ts.tv_nsec) << 20) ^ static_cast<uint64_t>(ts.tv_sec) ^
            (static_cast<uint64_t>(::getpid()) << 40) ^ 0x9E3779B97F4A7C15ull ^
            (threads.fetch_add(1) * 0xD1B54A32D192ED03ull);
    if (state == 0) state = 1;
  }
  // xorshift64*: the names need only differ, not be secret (O_EXCL guards
  // against a name that exists).
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return state * 0x2545F4914F6CDD1Dull;
}

// ".NAME.XXXXXX" beside TARGET: hidden, and in the same directory, so that
// the rename stays within one file system.
std::string TEMPNAME(const std::string& TARGET) {
  static constexpr char DIGITS[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  uint64_t n = NEXTNONCE();
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix.push_back(DIGITS[n % 62]);
    n /= 62;
  }
  return DIRPART(TARGET) + "." + BASEPART(TARGET) + "." + suffix;
}

// Gives the complete new file the name TARGET.
int PUTINPLACE(const std::string& TEMP, const std::string& TARGET, bool REPLACE) {
  if (REPLACE) return ::rename(TEMP.c_str(), TARGET.c_str());
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, TEMP.c_str(), AT_FDCWD, TARGET.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
#endif
  // Without an atomic rename that refuses an existing name: a second link,
  // which fails on an existing name, then the new name's removal.
  if (::link(TEMP.c_str(), TARGET.c_str()) != 0) return -1;
  ::unlink(TEMP.c_str());
  return 0;
}

// OUTPUTREFUSAL, and whether TARGET exists, from one look-up.
std::string REFUSALOF(const std::string& TARGET, const OUTPUTRULES& RULES, bool& EXISTS) {
  struct stat st {};
  EXISTS = false;
  if (::lstat(TARGET.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::string();
    return "cannot look up " + TARGET + ": " + ERRTEXT(errno);
  }
  EXISTS = true;
  if (S_ISLNK(st.st_mode)) return TARGET + " is a symbolic link; nothing is written through it";
  if (S_ISDIR(st.st_mode)) return TARGET + " is a directory";
  if (!S_ISREG(st.st_mode)) return TARGET + " is not a regular file";
  auto p = RULES.PROTECTED.find(FILEID{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)});
  if (p != RULES.PROTECTED.end()) return TARGET + " is the same file as " + p->second + "; it is not overwritten";
  if (!RULES.REPLACE) return TARGET + " already exists";
  return std::string();
}

}  // namespace

std::string OUTPUTREFUSAL(const std::string& TARGET, const OUTPUTRULES& RULES) {
  bool exists = false;
  return REFUSALOF(TARGET, RULES, exists);
}

std::string OUTPUTREFUSAL(const std::string& TARGET, const OUTPUTRULES& RULES, bool& EXISTS) {
  return REFUSALOF(TARGET, RULES, EXISTS);
}

namespace {

// How many files without a name may be open at once: half the descriptors
// the process may hold (the other half is left to the rest of the program).
int UNNAMEDLIMIT() {
  static const int limit = [] {
    struct rlimit lim {};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return 512;
    return static_cast<int>(std::min<rlim_t>(lim.rlim_cur / 2, 1 << 20));
  }();
  return limit;
}

// A new file without a name in the directory of TARGET, or -1 with errno;
// EOPNOTSUPP when files without a name are not to be made now.
int OPENUNNAMED(const std::string& TARGET) {
#ifdef O_TMPFILE
  if (!UNNAMEDALLOWED.load(std::memory_order_relaxed)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (UNNAMEDOPEN.fetch_add(1) >= UNNAMEDLIMIT()) {
    UNNAMEDOPEN.fetch_sub(1);
    errno = EOPNOTSUPP;
    return -1;
  }
  std::string dir = DIRPART(TARGET);
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) {
    int e = errno;
    UNNAMEDOPEN.fetch_sub(1);
    errno = e;
  }
  return fd;
#else
  (void)TARGET;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// Gives the file without a name FD the name PATH, which must not exist:
// 0, or -1 with errno.
int LINKUNNAMED(int FD, const std::string& PATH) {
#ifdef AT_EMPTY_PATH
  if (::linkat(FD, "", AT_FDCWD, PATH.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return -1;
#endif
  // Without leave to link a descriptor: its name under /proc.
  char proc[64];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", FD);
  return ::linkat(AT_FDCWD, proc, AT_FDCWD, PATH.c_str(), AT_SYMLINK_FOLLOW);
}

// Closes the descriptor of F; for a file without a name, which then
// vanishes unless it was given one, also its count.
int CLOSEFD(OUTPUTFILE& F) {
  if (F.FD < 0) return 0;
  int rc = ::close(F.FD);
  int e = errno;
  F.FD = -1;
  if (F.UNNAMED) UNNAMEDOPEN.fetch_sub(1);
  F.UNNAMED = false;
  errno = e;
  return rc;
}

}  // namespace

void SETUNNAMEDOUTPUT(bool ALLOWED) { UNNAMEDALLOWED.store(ALLOWED); }

std::string CREATEOUTPUT(const std::string& TARGET, OUTPUTFILE& OUT) {
  OUT = OUTPUTFILE{};
  SETHANDLERS();
  const std::string ending = "cannot create " + TARGET + ": the program is being ended by a signal";
  if (ENDING.load()) return ending;
  int fd = OPENUNNAMED(TARGET);
  if (fd >= 0) {
    OUT.FD = fd;
    OUT.UNNAMED = true;
    OUT.TARGET = TARGET;
    return std::string();
  }
  // Else (a file system without files that have no name, or a reason the
  // named file meets too, which it then tells in its own words) a named one.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TEMPNAME(TARGET);
    int slot = -1;
    fd = MAKENAMED(temp, slot, [&] {
      return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errno == EINTR ? ending : "cannot create " + TARGET + ": " + ERRTEXT(errno);
    }
    OUT.FD = fd;
    OUT.TARGET = TARGET;
    OUT.TEMPPATH = temp;
    OUT.PENDING = slot;
    return std::string();
  }
  return "cannot create " + TARGET + ": no free name for the new file beside it";
}

std::string BEGINOUTPUT(const std::string& TARGET, const OUTPUTRULES& RULES, OUTPUTFILE& OUT) {
  OUT = OUTPUTFILE{};
  bool existed = false;
  std::string refusal = REFUSALOF(TARGET, RULES, existed);
  if (!refusal.empty()) return refusal;
  std::string why = CREATEOUTPUT(TARGET, OUT);
  OUT.EXISTED = existed;
  return why;
}

int WRITEOUTPUT(OUTPUTFILE& F, const char* DATA, std::size_t SIZE) {
  if (F.FD < 0) return EBADF;
  bool reserved = false;
#ifdef __linux__
  // The file's blocks are taken before the text is written: a file that
  // later replaces another is then not flushed by the rename (ext4 does so
  // for blocks not yet allocated), and the space cannot run out halfway.
  // Where that is not done, the text is simply written.
  reserved = SIZE > 0 && ::fallocate(F.FD, 0, 0, static_cast<off_t>(SIZE)) == 0;
#endif
  if (WRITEALL(F.FD, DATA, SIZE)) return 0;
  int error = errno != 0 ? errno : EIO;
  // What was reserved beyond what was written is no part of the file.
  if (reserved) {
    off_t at = ::lseek(F.FD, 0, SEEK_CUR);
    if (at >= 0) (void)::ftruncate(F.FD, at);
  }
  return error;
}

void CLOSEOUTPUT(OUTPUTFILE& F) {
  // A file without a name lives only as long as its descriptor.
  if (F.FD < 0 || F.UNNAMED) return;
  if (CLOSEFD(F) != 0) F.CLOSEERROR = errno != 0 ? errno : EIO;
}

namespace {

// Files replaced by a listing, held open until a thread of their own lets
// them go: the last hold of a replaced file frees its blocks, which took
// about as long as writing the listing that replaced it, in the rename. At
// most 256 are held; beyond that one is let go at once.
struct RELEASER {
  std::mutex LOCK;
  std::condition_variable READY;
  std::vector<int> HELD;
  bool STOPPING = false;
  std::thread WORKER;
  ~RELEASER() { STOP(); }
  void STOP() {
    {
      std::lock_guard<std::mutex> l(LOCK);
      STOPPING = true;
    }
    READY.notify_one();
    if (WORKER.joinable()) WORKER.join();
    std::vector<int> rest;
    {
      std::lock_guard<std::mutex> l(LOCK);
      rest.swap(HELD);
    }
    for (int fd : rest) ::close(fd);
  }
  void RUN() {
    std::unique_lock<std::mutex> l(LOCK);
    for (;;) {
      READY.wait(l, [&] { return STOPPING || !HELD.empty(); });
      if (HELD.empty()) return;
      std::vector<int> batch;
      batch.swap(HELD);
      l.unlock();
      for (int fd : batch) ::close(fd);
      l.lock();
    }
  }
};

RELEASER& RELEASERS() {
  static RELEASER r;
  return r;
}

// Lets FD go later, on the releasing thread (at once when there is none).
void RELEASELATER(int FD) {
  RELEASER& r = RELEASERS();
  {
    std::lock_guard<std::mutex> l(r.LOCK);
    if (!r.STOPPING && r.HELD.size() < 256) {
      if (!r.WORKER.joinable()) {
        try {
          r.WORKER = std::thread([&r] { r.RUN(); });
        } catch (...) {
          ::close(FD);
          return;
        }
      }
      r.HELD.push_back(FD);
      r.READY.notify_one();
      return;
    }
  }
  ::close(FD);
}

}  // namespace

void RELEASEREPLACED() {
  RELEASER& r = RELEASERS();
  r.STOP();
  std::lock_guard<std::mutex> l(r.LOCK);
  r.STOPPING = false;
}

namespace {

// Links the file without a name of F under a hidden name beside its target
// (a link cannot replace a file, a rename can), which a signal removes:
// F is then a named file. "" or why not.
std::string NAMEUNNAMED(OUTPUTFILE& F) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TEMPNAME(F.TARGET);
    int slot = -1;
    const int fd = F.FD;
    if (MAKENAMED(temp, slot, [&] { return LINKUNNAMED(fd, temp); }) == 0) {
      F.TEMPPATH = temp;
      F.PENDING = slot;
      F.UNNAMED = false;
      UNNAMEDOPEN.fetch_sub(1);
      return std::string();
    }
    if (errno == EEXIST) continue;
    return "cannot put " + F.TARGET + " in place: " +
           (errno == EINTR ? std::string("the program is being ended by a signal") : ERRTEXT(errno));
  }
  return "cannot put " + F.TARGET + " in place: no free name for the new file beside it";
}

}  // namespace

std::string COMMITOUTPUT(OUTPUTFILE& F, const OUTPUTRULES& RULES) {
  if (F.FD < 0 && F.TEMPPATH.empty()) return "cannot write " + F.TARGET + ": the file is not open";
  bool exists = false;
  std::string why;
  // A file that may replace another: the target is checked first (it may
  // have changed while the text was written), and the text reaches the disk
  // before it takes an old file's place (a new name replaces nothing that a
  // crash could lose); a file closed before is opened again for that. A new
  // file that may replace nothing goes in place by a link or rename that
  // refuses an existing name: had nothing been there, no check could have
  // refused it, so the target is looked at only when that fails, for the
  // reason.
  if (RULES.REPLACE) {
    why = REFUSALOF(F.TARGET, RULES, exists);
    if (why.empty() && exists && RULES.SYNCREPLACED) {
      int fd = F.FD >= 0 ? F.FD : ::open(F.TEMPPATH.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS))
        why = "cannot write " + F.TARGET + ": " + ERRTEXT(errno);
      if (fd >= 0 && fd != F.FD) ::close(fd);
    }
  }
  // A file without a name that replaces one is renamed over it as a named
  // file is.
  if (why.empty() && F.UNNAMED && exists) why = NAMEUNNAMED(F);
  std::string failure;
  if (F.UNNAMED) {
    // Linked under its name only now that it is whole; the link refuses a
    // name that exists.
    bool placed = false;
    if (why.empty()) {
      if (LINKUNNAMED(F.FD, F.TARGET) == 0) {
        placed = true;
      } else {
        failure = errno == EEXIST ? F.TARGET + " already exists" : "cannot put " + F.TARGET + " in place: " + ERRTEXT(errno);
      }
    }
    if (CLOSEFD(F) != 0 && placed && failure.empty()) {
      failure = "cannot write " + F.TARGET + ": " + ERRTEXT(errno);
      ::unlink(F.TARGET.c_str());
    }
    if (!failure.empty() && !RULES.REPLACE) why = REFUSALOF(F.TARGET, RULES, exists);
    if (why.empty()) why = failure;
    return why;
  }
  CLOSEOUTPUT(F);
  if (why.empty() && F.CLOSEERROR != 0) failure = "cannot write " + F.TARGET + ": " + ERRTEXT(F.CLOSEERROR);
#ifdef O_PATH
  int held = why.empty() && failure.empty() && exists ? ::open(F.TARGET.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC) : -1;
#else
  int held = -1;
#endif
  if (why.empty() && failure.empty() && PUTINPLACE(F.TEMPPATH, F.TARGET, RULES.REPLACE) != 0)
    failure = errno == EEXIST ? F.TARGET + " already exists" : "cannot put " + F.TARGET + " in place: " + ERRTEXT(errno);
  if (held >= 0) RELEASELATER(held);
  if (!failure.empty()) {
    if (!RULES.REPLACE) why = REFUSALOF(F.TARGET, RULES, exists);
    if (why.empty()) why = failure;
  }
  if (!why.empty()) ::unlink(F.TEMPPATH.c_str());
  CLEARPENDING(F.PENDING);
  F.TEMPPATH.clear();
  return why;
}

void ABANDONOUTPUT(OUTPUTFILE& F) {
  // Nothing begun: nothing to undo (and no shared state touched, so that the
  // writers of jobs beside the one that writes files can be reset freely).
  if (F.FD < 0 && F.TEMPPATH.empty()) return;
  (void)CLOSEFD(F);
  if (!F.TEMPPATH.empty()) ::unlink(F.TEMPPATH.c_str());
  F.TEMPPATH.clear();
  CLEARPENDING(F.PENDING);
}

}  // namespace Platform
