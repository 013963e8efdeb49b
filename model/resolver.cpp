#include "model/resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "model/model_footprint.h"
#include "model/scratch.h"
#include "platform/filesys.h"
#include "unitimage/image_access.h"
#include "unitimage/library.h"

namespace Model {

namespace {

// The names of unit files and libraries in a directory (extension .TPU,
// .TPP, .TPW or .TPL in any case: the only names looked for), sorted, and
// the same in upper case
// for the look-up in any case: each with its place among NAMES, by
// upper-case name and then by place.
struct DIRLISTING {
  std::vector<std::string> NAMES;
  std::vector<std::pair<std::string, uint32_t>> UPPERNAMES;
};

// A unit a file holds: what a search asks of it, and where it lies.
struct HELDUNIT {
  std::string NAME;
  std::string UPPERNAME;
  std::string SIGNATURE;
  uint16_t SIG = 0;
  uint32_t OFFSET = 0, SIZE = 0;
};

// A file looked at: the units it holds, or why it holds none.
struct FILEINDEX {
  bool READ = false;
  bool UNREADABLE = false;  // its bytes could not be read (WHY says why)
  std::string WHY;
  std::vector<HELDUNIT> UNITS;
};

// A search's outcome: the file (by key) and member found, where that is,
// or why nothing was.
struct OUTCOME {
  std::string FILE;
  std::size_t MEMBER = 0;
  std::string WHERE, WHY;
};

}  // namespace

// A model kept, by file key and member, with the memory it takes.
struct KEPTMODEL {
  std::string ID;
  std::shared_ptr<const UNITMODEL> MODEL;
  std::size_t BYTES = 0;
};

// At most this many search outcomes are kept; past that they are let go
// and the searches made again from the directory listings and file indexes.
// Those are kept for at most so many directories and files (a run over more
// lets them go and lists or reads again what it needs).
constexpr std::size_t MAXSEARCHES = 4096;
constexpr std::size_t MAXDIRS = 1024;
constexpr std::size_t MAXFILES = 8192;

struct RESOLVERSTATE {
  std::mutex LOCK;
  std::size_t MODELBYTES = 0;  // the most the kept models may take (MODELFOOTPRINT)
  std::size_t FILEBYTESROOM = 0;  // the most the kept file bytes may take
  std::map<std::string, DIRLISTING> DIRS;
  std::map<std::string, FILEINDEX> FILES;  // by key
  std::map<std::string, OUTCOME> SEARCHES;
  // The models kept, the one used last first; the bytes of the files looked
  // at last, so that a unit found in one is read from them.
  std::list<KEPTMODEL> MODELS;
  std::size_t KEPTBYTES = 0;
  std::list<std::pair<std::string, std::shared_ptr<const std::vector<uint8_t>>>> FILEBYTES;
  std::size_t KEPTFILEBYTES = 0;
  uint32_t READS = 0;
  // The working arrays of reading a model, each taken by one job while it
  // reads one (with LOCK released) and given back.
  std::vector<std::unique_ptr<SCRATCH>> SPARES;
};

namespace {

// Empty parts are dropped: "a::b" gives "a" and "b", and an empty LIST gives no parts, so a stray
// colon does not add the current directory to a search.
std::vector<std::string> SPLITLIST(const std::string& LIST) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= LIST.size()) {
    std::size_t colon = LIST.find(':', start);
    std::size_t end = colon == std::string::npos ? LIST.size() : colon;
    if (end > start) parts.push_back(LIST.substr(start, end - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return parts;
}

// Changes a to z alone, whatever the locale, so other bytes of a file name have to match exactly.
std::string UPPER(std::string S) {
  for (char& c : S)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return S;
}

// stat follows symbolic links, so a link to a file counts; a directory that happens to be called
// CRT.TPU does not.
bool ISREGULAR(const std::string& PATH) {
  struct stat st {};
  return ::stat(PATH.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ISDIRECTORY(const std::string& PATH) {
  struct stat st {};
  return ::stat(PATH.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An empty DIR yields the bare name, relative to the current directory, which agrees with LISTING
// opening "." for it.
std::string JOIN(const std::string& DIR, const std::string& NAME) {
  if (DIR.empty()) return NAME;
  return DIR.back() == '/' ? DIR + NAME : DIR + "/" + NAME;
}

// Whether NAME ends in .TPU, .TPP, .TPW or .TPL, in any case.
bool UNITFILENAME(std::string_view NAME) {
  if (NAME.size() < 5 || NAME[NAME.size() - 4] != '.') return false;
  auto up = [&](std::size_t I) { return static_cast<char>(NAME[NAME.size() - I] & ~0x20); };
  return up(3) == 'T' && up(2) == 'P' && (up(1) == 'U' || up(1) == 'P' || up(1) == 'W' || up(1) == 'L');
}

// The unit-file names in directory DIR, read once (a directory on the
// search path, such as a bin directory, may hold thousands of others).
const DIRLISTING& LISTING(RESOLVERSTATE& S, const std::string& DIRNAME) {
  auto it = S.DIRS.find(DIRNAME);
  if (it != S.DIRS.end()) return it->second;
  if (S.DIRS.size() >= MAXDIRS) S.DIRS.clear();
  DIRLISTING& l = S.DIRS[DIRNAME];
  if (::DIR* d = ::opendir(DIRNAME.empty() ? "." : DIRNAME.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (UNITFILENAME(e->d_name)) l.NAMES.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(l.NAMES.begin(), l.NAMES.end());
  l.UPPERNAMES.reserve(l.NAMES.size());
  for (std::size_t i = 0; i < l.NAMES.size(); ++i) l.UPPERNAMES.emplace_back(UPPER(l.NAMES[i]), static_cast<uint32_t>(i));
  std::sort(l.UPPERNAMES.begin(), l.UPPERNAMES.end());
  return l;
}

// FILENAME in DIR: the exact name, else the first name that matches in any
// case (letters A to Z).
std::string FINDINDIR(RESOLVERSTATE& S, const std::string& DIR, const std::string& FILENAME) {
  const DIRLISTING& l = LISTING(S, DIR);
  if (std::binary_search(l.NAMES.begin(), l.NAMES.end(), FILENAME) && ISREGULAR(JOIN(DIR, FILENAME)))
    return JOIN(DIR, FILENAME);
  std::string upper = UPPER(FILENAME);
  for (auto it = std::lower_bound(l.UPPERNAMES.begin(), l.UPPERNAMES.end(), std::make_pair(upper, uint32_t{0}));
       it != l.UPPERNAMES.end() && it->first == upper; ++it)
    if (ISREGULAR(JOIN(DIR, l.NAMES[it->second]))) return JOIN(DIR, l.NAMES[it->second]);
  return std::string();
}

// The key of a file: its path made absolute and plain, so that one file
// named in two ways is read once.
std::string FILEKEY(const std::string& PATH) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(PATH, ec), ec);
  return ec ? PATH : p.string();
}

// The bytes of the file PATH, or why they cannot be read.
bool READBYTES(const std::string& PATH, std::vector<uint8_t>& BYTES, std::string& WHY) {
  struct stat st {};
  if (::stat(PATH.c_str(), &st) != 0) {
    WHY = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) {
    WHY = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    return false;
  }
  const int64_t size = static_cast<int64_t>(st.st_size);
  if (size == 0) {
    WHY = "empty file";
    return false;
  }
  if (static_cast<uint64_t>(size) > UnitImage::MAXLIBRARYSIZE) {
    WHY = "too large for a unit or a library";
    return false;
  }
  std::string err;
  if (!Platform::READBINARY(PATH, static_cast<std::size_t>(size), BYTES, err)) {
    WHY = "cannot read: " + err;
    return false;
  }
  return true;
}

// The places of the units BYTES hold: a library's members, or the one unit
// (none, and why, when it holds no unit this program reads).
struct PLACE {
  uint32_t OFFSET, SIZE;
};
std::vector<PLACE> UNITPLACES(const std::vector<uint8_t>& BYTES, std::string& WHY, bool& LIBRARY) {
  std::vector<PLACE> places;
  const UnitImage::MEMBERFORMAT& format = UnitImage::MEMBERFORMATOF(BYTES.data(), BYTES.size());
  LIBRARY = UnitImage::LOOKSLIKELIBRARY(format, BYTES.data(), BYTES.size()) ||
            BYTES.size() > UnitImage::IMAGESIZELIMIT(BYTES.data(), BYTES.size());
  if (LIBRARY) {
    UnitImage::LIBRARYSPLIT split = UnitImage::SPLITLIBRARY(format, BYTES.data(), BYTES.size());
    for (const UnitImage::LIBMEMBER& m : split.MEMBERS) places.push_back(PLACE{m.OFFSET, m.SIZE});
    if (!split.FAULTS.empty()) WHY = split.FAULTS.front().TEXT;
    return places;
  }
  places.push_back(PLACE{0, static_cast<uint32_t>(BYTES.size())});
  return places;
}

// The units BYTES hold, as models: a library's members, or the one unit.
void SPLITUNITS(const std::vector<uint8_t>& BYTES, FILEUNITS& OUT) {
  const UnitImage::MEMBERFORMAT& format = UnitImage::MEMBERFORMATOF(BYTES.data(), BYTES.size());
  if (UnitImage::LOOKSLIKELIBRARY(format, BYTES.data(), BYTES.size()) ||
      BYTES.size() > UnitImage::IMAGESIZELIMIT(BYTES.data(), BYTES.size())) {
    UnitImage::LIBRARYSPLIT split = UnitImage::SPLITLIBRARY(format, BYTES.data(), BYTES.size());
    for (const UnitImage::LIBMEMBER& m : split.MEMBERS) {
      OUT.UNITS.push_back(BUILDMODEL(BYTES.data() + m.OFFSET, m.SIZE));
      OUT.OFFSETS.push_back(m.OFFSET);
    }
    if (!split.FAULTS.empty()) OUT.WHY = split.FAULTS.front().TEXT;
    return;
  }
  OUT.UNITS.push_back(BUILDMODEL(BYTES.data(), static_cast<uint32_t>(BYTES.size())));
  OUT.OFFSETS.push_back(0);
  if (OUT.UNITS.back().NAME.empty()) {
    const std::string& sig = OUT.UNITS.back().SIGNATURE;
    bool named = sig.size() == 4 && sig.compare(0, 3, "TPU") == 0;
    OUT.WHY = named ? "a \"" + sig + "\" unit, whose dictionary is not decoded" : "not a unit this program reads";
    OUT.UNITS.clear();
    OUT.OFFSETS.clear();
  }
}

std::string MODELID(const std::string& KEY, std::size_t MEMBER) { return KEY + '\n' + std::to_string(MEMBER); }

// Keeps model M as the one used last; the models used longest ago are let
// go while the kept ones take more than their room (one that alone takes
// more is not kept: its holder has it).
void KEEP(RESOLVERSTATE& S, const std::string& ID, std::shared_ptr<const UNITMODEL> M) {
  const std::size_t bytes = MODELFOOTPRINT(*M);
  if (bytes > S.MODELBYTES) return;
  S.KEPTBYTES += bytes;
  S.MODELS.push_front(KEPTMODEL{ID, std::move(M), bytes});
  while (S.KEPTBYTES > S.MODELBYTES) {
    S.KEPTBYTES -= S.MODELS.back().BYTES;
    S.MODELS.pop_back();
  }
}

// Keeps the bytes of the file of key KEY, as KEEP keeps models.
void KEEPBYTES(RESOLVERSTATE& S, const std::string& KEY, std::shared_ptr<const std::vector<uint8_t>> BYTES) {
  if (BYTES->size() > S.FILEBYTESROOM) return;
  S.KEPTFILEBYTES += BYTES->size();
  S.FILEBYTES.emplace_front(KEY, std::move(BYTES));
  while (S.KEPTFILEBYTES > S.FILEBYTESROOM) {
    S.KEPTFILEBYTES -= S.FILEBYTES.back().second->size();
    S.FILEBYTES.pop_back();
  }
}

// The kept bytes of the file of key KEY, or null.
std::shared_ptr<const std::vector<uint8_t>> KEPTBYTESOF(const RESOLVERSTATE& S, const std::string& KEY) {
  for (auto it = S.FILEBYTES.begin(); it != S.FILEBYTES.end(); ++it)
    if (it->first == KEY) return it->second;
  return nullptr;
}

// The kept model of ID, now the one used last, or null.
std::shared_ptr<const UNITMODEL> KEPTMODELOF(RESOLVERSTATE& S, const std::string& ID) {
  for (auto it = S.MODELS.begin(); it != S.MODELS.end(); ++it) {
    if (it->ID != ID) continue;
    S.MODELS.splice(S.MODELS.begin(), S.MODELS, it);
    return S.MODELS.front().MODEL;
  }
  return nullptr;
}

// The model of member MEMBER of the file of key KEY, the kept one when
// there is one; else read again and kept. The file's bytes and the model
// are read with the state unlocked (LOCKED holds its lock when called and
// when done), so that the other jobs' searches go on meanwhile. Null when
// the file no longer holds the unit.
std::shared_ptr<const UNITMODEL> MODELOF(RESOLVERSTATE& S, std::unique_lock<std::mutex>& LOCKED, const std::string& KEY,
                                         std::size_t MEMBER) {
  const std::string id = MODELID(KEY, MEMBER);
  if (std::shared_ptr<const UNITMODEL> kept = KEPTMODELOF(S, id)) return kept;
  const FILEINDEX& f = S.FILES[KEY];
  if (MEMBER >= f.UNITS.size()) return nullptr;
  const HELDUNIT h = f.UNITS[MEMBER];
  std::shared_ptr<const std::vector<uint8_t>> bytes = KEPTBYTESOF(S, KEY);
  const bool read = bytes == nullptr;
  std::unique_ptr<SCRATCH> scratch;
  if (S.SPARES.empty()) {
    scratch = std::make_unique<SCRATCH>();
  } else {
    scratch = std::move(S.SPARES.back());
    S.SPARES.pop_back();
  }
  std::shared_ptr<const UNITMODEL> m;
  LOCKED.unlock();
  if (read) {
    auto fresh = std::make_shared<std::vector<uint8_t>>();
    std::string why;
    if (READBYTES(KEY, *fresh, why)) bytes = std::move(fresh);
  }
  if (bytes != nullptr && static_cast<uint64_t>(h.OFFSET) + h.SIZE <= bytes->size())
    m = std::make_shared<const UNITMODEL>(BUILDMODEL(bytes->data() + h.OFFSET, h.SIZE, MP_MEANINGS, scratch.get()));
  LOCKED.lock();
  S.SPARES.push_back(std::move(scratch));
  if (read) {
    ++S.READS;
    if (bytes != nullptr && KEPTBYTESOF(S, KEY) == nullptr) KEEPBYTES(S, KEY, bytes);
  }
  // The file changed since it was looked at: not the unit the search found.
  if (m == nullptr || UPPER(m->NAME) != h.UPPERNAME || m->SIG != h.SIG) return nullptr;
  // Another job may have read it meanwhile: one model is kept.
  if (std::shared_ptr<const UNITMODEL> kept = KEPTMODELOF(S, id)) return kept;
  KEEP(S, id, m);
  return m;
}

// The units the file at PATH holds, looked at once: their names, formats
// and check values (the models are let go).
const FILEINDEX& INDEXOF(RESOLVERSTATE& S, const std::string& PATH, std::string& KEY) {
  KEY = FILEKEY(PATH);
  // The outcomes kept name files of the index: they go with it.
  if (S.FILES.size() >= MAXFILES && S.FILES.count(KEY) == 0) {
    S.FILES.clear();
    S.SEARCHES.clear();
  }
  FILEINDEX& f = S.FILES[KEY];
  if (f.READ) return f;
  f.READ = true;
  auto kept = std::make_shared<std::vector<uint8_t>>();
  std::vector<uint8_t>& bytes = *kept;
  ++S.READS;
  if (!READBYTES(PATH, bytes, f.WHY)) {
    f.UNREADABLE = true;
    return f;
  }
  KEEPBYTES(S, KEY, kept);
  // Each unit by its identity alone; its model is read when it is found.
  bool library = false;
  std::vector<PLACE> places = UNITPLACES(bytes, f.WHY, library);
  for (const PLACE& p : places) {
    UNITIDENTITY id = IDENTITYOF(bytes.data() + p.OFFSET, p.SIZE);
    f.UNITS.push_back(HELDUNIT{id.NAME, UPPER(id.NAME), id.SIGNATURE, id.SIG, p.OFFSET, p.SIZE});
  }
  // A single file that holds no unit this program reads holds none.
  if (!library && f.UNITS.size() == 1 && f.UNITS[0].NAME.empty()) {
    const std::string& sig = f.UNITS[0].SIGNATURE;
    bool named = sig.size() == 4 && sig.compare(0, 3, "TPU") == 0;
    f.WHY = named ? "a \"" + sig + "\" unit, whose dictionary is not decoded" : "not a unit this program reads";
    f.UNITS.clear();
  }
  return f;
}

// Checks the units of FILE named NAME; returns the match (the member's
// place, or -1) or notes why each was passed over. MEMBERSBYNAME: FILE is
// searched by its members' names (a library of the units path), so its
// other units are no candidates.
int64_t TAKEFROM(RESOLVERSTATE& S, const std::string& FILE, const std::string& NAME, const std::string& SIGNATURE,
                 uint16_t SIG, OUTCOME& OUT, bool MEMBERSBYNAME) {
  std::string key;
  const FILEINDEX& f = INDEXOF(S, FILE, key);
  // A library searched by its members' names that holds no unit this
  // program reads holds none of the name; one that cannot be read says why.
  if (!f.WHY.empty() && f.UNITS.empty()) {
    if (!MEMBERSBYNAME || f.UNREADABLE) OUT.WHY += (OUT.WHY.empty() ? "" : "; ") + FILE + ": " + f.WHY;
    return -1;
  }
  const std::string upper = UPPER(NAME);
  for (std::size_t i = 0; i < f.UNITS.size(); ++i) {
    const HELDUNIT& u = f.UNITS[i];
    std::string where = f.UNITS.size() > 1 ? FILE + " (member " + std::to_string(i + 1) + ")" : FILE;
    if (MEMBERSBYNAME && u.UPPERNAME != upper) continue;
    if (u.SIGNATURE != SIGNATURE) {
      OUT.WHY += (OUT.WHY.empty() ? "" : "; ") + where + " is a \"" + u.SIGNATURE + "\" unit";
      continue;
    }
    if (u.UPPERNAME != upper) {
      OUT.WHY += (OUT.WHY.empty() ? "" : "; ") + where + " holds unit " + u.NAME;
      continue;
    }
    if (SIG != 0 && u.SIG != SIG) {
      OUT.WHY += (OUT.WHY.empty() ? "" : "; ") + where + " is another build (interface check value " +
                 std::to_string(u.SIG) + ", expected " + std::to_string(SIG) + ")";
      continue;
    }
    OUT.FILE = key;
    OUT.MEMBER = i;
    OUT.WHERE = where;
    return static_cast<int64_t>(i);
  }
  return -1;
}

// The search itself (see RESOLVEUNIT), with the state locked.
OUTCOME SEARCH(RESOLVER& R, RESOLVERSTATE& S, const std::string& NAME, const std::string& SIGNATURE, uint16_t SIG,
               const std::string& HOMEDIR, const std::string& HOMELIBRARY) {
  OUTCOME out;
  if (!HOMELIBRARY.empty() && TAKEFROM(S, HOMELIBRARY, NAME, SIGNATURE, SIG, out, true) >= 0) return out;
  // A real-mode unit's file is NAME.TPU; TP 7.0 writes the protected-mode
  // build of a unit as NAME.TPP and the Windows build as NAME.TPW. All are
  // tried: the format and the interface check value tell the right one.
  const char* const extensions[3] = {".TPU", ".TPP", ".TPW"};
  auto indir = [&](const std::string& DIR) -> bool {
    for (const char* ext : extensions) {
      std::string found = FINDINDIR(S, DIR, UPPER(NAME) + ext);
      if (found.empty()) continue;
      if (TAKEFROM(S, found, NAME, SIGNATURE, SIG, out, false) >= 0) return true;
    }
    return false;
  };
  // The compiler's library in DIR: TURBO.TPL; for a TP 7.0 unit also the
  // libraries of its protected-mode and Windows builds, TPP.TPL and
  // TPW.TPL (the check value tells which build a unit is). The library the
  // unit is a member of is not searched twice.
  const char* const libraries[3] = {"TURBO.TPL", "TPP.TPL", "TPW.TPL"};
  const std::size_t librarycount = SIGNATURE == "TPUQ" ? 3 : 1;
  const std::string homelibrary = HOMELIBRARY.empty() ? std::string() : FILEKEY(HOMELIBRARY);
  auto inlibrary = [&](const std::string& DIR) -> bool {
    for (std::size_t i = 0; i < librarycount; ++i) {
      std::string found = FINDINDIR(S, DIR, libraries[i]);
      if (found.empty() || (!homelibrary.empty() && FILEKEY(found) == homelibrary)) continue;
      if (TAKEFROM(S, found, NAME, SIGNATURE, SIG, out, true) >= 0) return true;
    }
    return false;
  };
  if (indir(HOMEDIR) || inlibrary(HOMEDIR)) return out;
  for (const std::string& entry : R.UNITSPATH) {
    if (ISDIRECTORY(entry)) {
      if (indir(entry) || inlibrary(entry)) return out;
    } else if (TAKEFROM(S, entry, NAME, SIGNATURE, SIG, out, true) >= 0) {
      return out;
    }
  }
  for (const std::string& dir : R.SEARCHPATH)
    if (indir(dir)) return out;
  if (out.WHY.empty()) out.WHY = "not found";
  out.FILE.clear();
  out.WHERE.clear();
  return out;
}

}  // namespace

RESOLVER MAKERESOLVER(const std::string& UNITSPATH, const std::string& PATHLIST, std::size_t MODELBYTES) {
  RESOLVER r;
  r.UNITSPATH = SPLITLIST(UNITSPATH);
  r.SEARCHPATH = SPLITLIST(PATHLIST);
  r.STATE = std::make_shared<RESOLVERSTATE>();
  r.STATE->MODELBYTES = MODELBYTES;
  r.STATE->FILEBYTESROOM = MODELBYTES / 4;
  return r;
}

RESOLVED RESOLVEUNIT(RESOLVER& R, const std::string& NAME, const std::string& SIGNATURE, uint16_t SIG,
                     const std::string& HOMEDIR, const std::string& HOMELIBRARY) {
  RESOLVED out;
  {
    RESOLVERSTATE& S = *R.STATE;
    std::unique_lock<std::mutex> lock(S.LOCK);
    std::string key = UPPER(NAME) + '\n' + SIGNATURE + '\n' + std::to_string(SIG) + '\n' + HOMEDIR + '\n' + HOMELIBRARY;
    auto it = S.SEARCHES.find(key);
    if (it == S.SEARCHES.end()) {
      if (S.SEARCHES.size() >= MAXSEARCHES) S.SEARCHES.clear();
      it = S.SEARCHES.emplace(key, SEARCH(R, S, NAME, SIGNATURE, SIG, HOMEDIR, HOMELIBRARY)).first;
    }
    // A copy: the outcomes kept may be let go while the model is read.
    const OUTCOME o = it->second;
    if (o.FILE.empty()) {
      out.WHY = o.WHY;
    } else {
      out.UNIT = MODELOF(S, lock, o.FILE, o.MEMBER);
      if (out.UNIT == nullptr) {
        out.WHY = o.WHERE + ": could not be read again";
      } else {
        out.WHERE = o.WHERE;
      }
    }
  }
  if (out.UNIT == nullptr && R.MISSED != nullptr) R.MISSED->push_back(MISSEDUNIT{NAME, SIGNATURE, SIG, out.WHY});
  return out;
}

RESOLVED RESOLVELINK(RESOLVER& R, const UNITMODEL& M, const LINK& L, const std::string& HOMEDIR,
                     const std::string& HOMELIBRARY) {
  RESOLVED out;
  if (L.UNIT == M.SELF) {
    out.WHY = "a link into the unit itself";
    return out;
  }
  const ENTRY* u = UNITOFID(M, L.UNIT);
  if (u == nullptr) {
    out.WHY = "the link names no unit of the unit list";
    return out;
  }
  return RESOLVEUNIT(R, u->NAME, M.SIGNATURE, u->SIG, HOMEDIR, HOMELIBRARY);
}

RESOLVED RESOLVELISTED(RESOLVER& R, const UNITMODEL& M, const std::string& NAME, const std::string& HOMEDIR,
                       const std::string& HOMELIBRARY) {
  uint16_t sig = 0;
  for (uint32_t at : M.UNITLIST) {
    const ENTRY* e = FINDENTRY(M, at);
    if (e != nullptr && e->NAME == NAME) sig = e->SIG;
  }
  return RESOLVEUNIT(R, NAME, M.SIGNATURE, sig, HOMEDIR, HOMELIBRARY);
}

uint32_t RESOLVERREADS(const RESOLVER& R) {
  std::lock_guard<std::mutex> lock(R.STATE->LOCK);
  return R.STATE->READS;
}

std::size_t RESOLVERMODELS(const RESOLVER& R) {
  std::lock_guard<std::mutex> lock(R.STATE->LOCK);
  return R.STATE->MODELS.size();
}

RESOLVERKEEPS RESOLVERKEPT(const RESOLVER& R) {
  std::lock_guard<std::mutex> lock(R.STATE->LOCK);
  const RESOLVERSTATE& S = *R.STATE;
  return RESOLVERKEEPS{S.KEPTBYTES, S.KEPTFILEBYTES, S.SEARCHES.size(), S.DIRS.size(), S.FILES.size()};
}

std::vector<std::string> MISSINGUNITSPATH(const RESOLVER& R) {
  std::vector<std::string> missing;
  for (const std::string& entry : R.UNITSPATH) {
    struct stat st {};
    if (::stat(entry.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) missing.push_back(entry);
  }
  return missing;
}

FILEUNITS READUNITFILE(const std::string& PATH) {
  FILEUNITS out;
  std::vector<uint8_t> bytes;
  if (READBYTES(PATH, bytes, out.WHY)) SPLITUNITS(bytes, out);
  return out;
}

}  // namespace Model
