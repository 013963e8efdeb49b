#include "platform/outfile.h"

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

// The paths of the new files being written (several when jobs write side
// by side), for the signal handler, which may only use what is
// async-signal-safe: fixed buffers, lock-free atomics and unlink. A slot
// is free, being filled, or live (its file is removed by a signal).
enum : int { SLOTFREE, SLOTFILLING, SLOTLIVE };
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

extern "C" void REMOVEPENDING(int SIG) {
  for (int i = 0; i < PENDINGSLOTS; ++i)
    if (PENDINGSTATE[i].load(std::memory_order_acquire) == SLOTLIVE) ::unlink(PENDINGPATH[i]);
  std::signal(SIG, SIG_DFL);
  std::raise(SIG);
}

// The slot that now holds PATH, or -1 when none is free or PATH is too long
// (the file is then not removed by a signal).
int SETPENDING(const std::string& PATH) {
  if (!ALLHANDLERSSET.load(std::memory_order_acquire)) {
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
  if (PATH.size() >= sizeof PENDINGPATH[0]) return -1;
  for (int i = 0; i < PENDINGSLOTS; ++i) {
    int expected = SLOTFREE;
    if (!PENDINGSTATE[i].compare_exchange_strong(expected, SLOTFILLING, std::memory_order_acquire)) continue;
    std::memcpy(PENDINGPATH[i], PATH.c_str(), PATH.size() + 1);
    PENDINGSTATE[i].store(SLOTLIVE, std::memory_order_release);
    return i;
  }
  return -1;
}

void CLEARPENDING(int& SLOT) {
  if (SLOT >= 0) PENDINGSTATE[SLOT].store(SLOTFREE, std::memory_order_release);
  SLOT = -1;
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

std::string CREATEOUTPUT(const std::string& TARGET, OUTPUTFILE& OUT) {
  OUT = OUTPUTFILE{};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temp = TEMPNAME(TARGET);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return "cannot create " + TARGET + ": " + ERRTEXT(errno);
    }
    OUT.FD = fd;
    OUT.TARGET = TARGET;
    OUT.TEMPPATH = temp;
    OUT.PENDING = SETPENDING(temp);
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
  if (F.FD < 0) return;
  if (::close(F.FD) != 0) F.CLOSEERROR = errno != 0 ? errno : EIO;
  F.FD = -1;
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

std::string COMMITOUTPUT(OUTPUTFILE& F, const OUTPUTRULES& RULES) {
  if (F.FD < 0 && F.TEMPPATH.empty()) return "cannot write " + F.TARGET + ": the file is not open";
  bool exists = false;
  std::string why;
  // A file that may replace another: the target is checked first (it may
  // have changed while the text was written), and the text reaches the disk
  // before it takes an old file's place (a new name replaces nothing that a
  // crash could lose); a file closed before is opened again for that. A new
  // file that may replace nothing goes in place by a rename that refuses an
  // existing name: had nothing been there, no check could have refused it,
  // so the target is looked at only when the close or the rename fails, for
  // the reason.
  if (RULES.REPLACE) {
    why = REFUSALOF(F.TARGET, RULES, exists);
    if (why.empty() && exists && RULES.SYNCREPLACED) {
      int fd = F.FD >= 0 ? F.FD : ::open(F.TEMPPATH.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 || (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS))
        why = "cannot write " + F.TARGET + ": " + ERRTEXT(errno);
      if (fd >= 0 && fd != F.FD) ::close(fd);
    }
  }
  CLOSEOUTPUT(F);
  std::string failure;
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
  if (F.FD >= 0) ::close(F.FD);
  F.FD = -1;
  if (!F.TEMPPATH.empty()) ::unlink(F.TEMPPATH.c_str());
  F.TEMPPATH.clear();
  CLEARPENDING(F.PENDING);
}

}  // namespace Platform
