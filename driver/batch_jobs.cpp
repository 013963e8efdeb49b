// The jobs of a batch run side by side: the workers, the window of inputs
// they may run ahead by, and the listings put in place ahead of their turn.
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "driver/batch_run.h"
#include "platform/console.h"

namespace Documenter {

namespace {

// Documents input I as a job beside others: its events are kept.
void RUNJOB(JOB& J, std::size_t I) {
  J.ALONE = false;
  // The sections write nothing on the console (a run's progress is its own).
  Platform::SETCONSOLEMODE(Platform::CONSOLE_SILENT);
  try {
    DOCUMENTFILE(J, J.RUN.OPTIONS.FILES[I], J.RUN.INPUTINFO[I]);
  } catch (...) {
    J.ERROR = std::current_exception();
  }
}

// Removes the new files of J's listings that were not put in place (none
// after its events are done, unless an error stopped them).
void DROPPREPARED(JOB& J) {
  for (EVENT& e : J.EVENTS) ListingWriter::DROPLISTING(e.PREPARED);
}

}  // namespace

// A job starts no further than WINDOW inputs ahead of the input being
// written out, so that what waits to be put in place stays bounded (a
// listing waits in its new file, its lines in memory). Sixteen per job:
// with four, the jobs waited behind a large unit early in the list.
void RUNSIDEBYSIDE(BATCHRUN& B, unsigned N) {
  const std::size_t count = B.OPTIONS.FILES.size();
  const std::size_t window = 16 * static_cast<std::size_t>(N);
  std::vector<JOB> jobs;
  jobs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) jobs.emplace_back(B);
  std::vector<char> done(count, 0);
  std::mutex lock;
  // A job done (the run waits for the next input's, and puts listings in
  // place ahead meanwhile), and room in the window or the end (the workers
  // wait for that). The run is woken by each job done while it waits; a
  // worker is woken one for each input the window moves on by.
  std::condition_variable finished, room;
  std::size_t next = 0, written = 0;
  std::size_t awaited = count;  // the input the run waits for; count: none
  unsigned waiting = 0;         // workers waiting for room
  bool stopping = false;
  // A listing that may replace nothing is put in place while the run waits
  // for an input before it, when no input before it has a listing of the
  // same name: its turn would then find the name as it finds it now. Its
  // messages and counts still come at its turn. An input's listing name is
  // known once its job has it (a unit file's, ANNOUNCED) or is done; the
  // inputs are gone through in order (SCANNED), up to the first whose name
  // is not known, and each name is claimed by the first input that has it
  // (FIRSTCLAIM). LATER: inputs gone through before they were done.
  std::vector<std::string> announced(count);
  std::size_t completions = 0;
  std::size_t scanned = 0;
  std::vector<std::size_t> later;
  std::unordered_map<std::string, std::size_t> firstclaim;
  auto placeahead = [&](std::size_t I, std::unique_lock<std::mutex>& L) {
    const std::size_t from = scanned;
    std::vector<char> isdone;
    while (scanned < count && (done[scanned] || !announced[scanned].empty())) isdone.push_back(done[scanned++]);
    std::vector<std::size_t> now;
    std::erase_if(later, [&](std::size_t K) { return done[K] != 0 && (now.push_back(K), true); });
    L.unlock();
    for (std::size_t k = from; k < scanned; ++k) {
      if (!announced[k].empty()) firstclaim.try_emplace(announced[k], k);
      if (isdone[k - from] == 0) {
        later.push_back(k);
        continue;
      }
      for (const EVENT& e : jobs[k].EVENTS)
        if (e.KIND == EV_UNIT) firstclaim.try_emplace(e.TARGET, k);
      if (!announced[k].empty()) now.push_back(k);
    }
    for (std::size_t k : now) {
      if (k <= I) continue;
      for (EVENT& e : jobs[k].EVENTS) {
        if (e.KIND != EV_UNIT) continue;
        auto claim = firstclaim.find(e.TARGET);
        if (claim != firstclaim.end() && claim->second == k && PLACEDFIRST(B, e)) PUTINPLACEFIRST(B, e);
        break;
      }
    }
    L.lock();
  };
  auto worker = [&] {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock<std::mutex> l(lock);
        auto ready = [&] { return stopping || next >= count || next < written + window; };
        if (!ready()) {
          ++waiting;
          room.wait(l, ready);
          --waiting;
        }
        if (stopping || next >= count) return;
        i = next++;
      }
      jobs[i].ANNOUNCE = [&, i](const std::string& TARGET) {
        std::lock_guard<std::mutex> l(lock);
        announced[i] = TARGET;
      };
      RUNJOB(jobs[i], i);
      bool wake;
      {
        std::lock_guard<std::mutex> l(lock);
        done[i] = 1;
        ++completions;
        wake = awaited != count;
      }
      if (wake) finished.notify_one();
    }
  };
  // The workers start one another, two each, so that all N run after
  // about log2(N) thread starts instead of N in a row (a start costs a
  // tenth of a millisecond or more), and the run can wait for the first
  // input at once. Each joins those it started. A worker that cannot be
  // started leaves its inputs to the others.
  std::function<void(unsigned)> start = [&](unsigned T) {
    std::thread first, second;
    try {
      if (2 * T + 1 < N) first = std::thread(start, 2 * T + 1);
      if (2 * T + 2 < N) second = std::thread(start, 2 * T + 2);
    } catch (const std::system_error&) {
    }
    worker();
    if (first.joinable()) first.join();
    if (second.joinable()) second.join();
  };
  std::thread root(start, 0u);
  std::exception_ptr error;
  for (std::size_t i = 0; i < count && !error; ++i) {
    {
      std::unique_lock<std::mutex> l(lock);
      awaited = i;
      while (done[i] == 0) {
        const std::size_t seen = completions;
        placeahead(i, l);
        finished.wait(l, [&] { return done[i] != 0 || completions != seen; });
      }
      awaited = count;
    }
    try {
      B.INPUTNO = i + 1;
      for (EVENT& e : jobs[i].EVENTS) APPLY(B, e);
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) error = jobs[i].ERROR;
    DROPPREPARED(jobs[i]);
    jobs[i].EVENTS.clear();
    jobs[i].EVENTS.shrink_to_fit();
    jobs[i].ERROR = nullptr;
    jobs[i].ANNOUNCE = nullptr;
    bool wakeone, wakeall;
    {
      std::lock_guard<std::mutex> l(lock);
      written = i + 1;
      if (error) stopping = true;
      wakeall = stopping || written + window >= count;
      wakeone = waiting > 0;
    }
    if (wakeall) {
      room.notify_all();
    } else if (wakeone) {
      room.notify_one();
    }
  }
  root.join();
  // After an error, the files written for inputs not done are removed, and
  // so are the listings of inputs after it put in place ahead.
  for (JOB& j : jobs) {
    for (const EVENT& e : j.EVENTS)
      if (e.PUTFIRST && e.INPLACE) (void)Platform::REMOVEFILE(e.TARGET);
    DROPPREPARED(j);
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace Documenter
