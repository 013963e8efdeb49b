/*
 * Simulates loading the units depth first to find the order in which they finish. VISIT walks a
 * unit's uses and notes in WAITS what holds it back; a unit held back by nothing goes to DONE,
 * which appends it to ORDER and releases waiters whose sets become empty. SYSTEM is visited first,
 * then the roots, then the units put on DEFERRED.
 */
#include "model/unit_order.h"

#include <algorithm>
#include <set>

namespace Model {

namespace {

struct ORDERSIM {
  const std::map<std::string, std::vector<std::pair<std::string, bool>>>& USES;
  std::vector<std::string> ORDER;
  std::map<std::string, char> STATE;  // 'b' busy, 'w' waiting, 'd' done
  std::map<std::string, std::set<std::string>> WAITS;
  std::vector<std::string> WAITERS, DEFERRED;
  int DEPTH = 0;
  void DONE(const std::string& N) {
    ORDER.push_back(N);
    STATE[N] = 'd';
    // Works on a copy, because the nested DONE erases from WAITERS.
    std::vector<std::string> ws = WAITERS;
    for (const std::string& w : ws) {
      auto& s = WAITS[w];
      if (s.erase(N) == 0) continue;
      if (s.empty() && STATE[w] == 'w') {
        WAITERS.erase(std::find(WAITERS.begin(), WAITERS.end(), w));
        DONE(w);
      }
    }
  }
  void VISIT(const std::string& N) {
    if (STATE.count(N) != 0 || USES.count(N) == 0 || DEPTH > 4096) return;
    ++DEPTH;
    STATE[N] = 'b';
    WAITS[N].clear();
    for (const auto& [d, iface] : USES.at(N)) {
      if (USES.count(d) == 0) continue;
      if (STATE.count(d) == 0 && !WAITS[N].empty() && !iface) {
        WAITS[N].insert(d);
        DEFERRED.push_back(d);
        continue;
      }
      VISIT(d);
      char st = STATE.count(d) != 0 ? STATE[d] : 0;
      // An interface use of a waiting unit does not block. If A uses B in its interface and B uses
      // A in its implementation, B waits, A finishes, and the order is A, B.
      if (st == 'b' || (st == 'w' && !iface)) WAITS[N].insert(d);
    }
    if (!WAITS[N].empty()) {
      STATE[N] = 'w';
      WAITERS.push_back(N);
    } else {
      DONE(N);
    }
    --DEPTH;
  }
};

}  // namespace

std::vector<std::string> INITIALIZATIONORDER(const std::vector<std::string>& ROOTS,
                                             const std::map<std::string, std::vector<std::pair<std::string, bool>>>& USES) {
  ORDERSIM sim{USES, {}, {}, {}, {}, {}, 0};
  sim.VISIT("SYSTEM");
  for (const std::string& r : ROOTS) sim.VISIT(r);
  for (std::size_t i = 0; i < sim.DEFERRED.size() && i < 65536; ++i) sim.VISIT(sim.DEFERRED[i]);
  return sim.ORDER;
}

}  // namespace Model
