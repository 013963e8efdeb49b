/*
 * Finds a unit by name and reads the file that holds it, keeping directory listings and parsed
 * files in the RESOLVER so that later searches reuse them. RESOLVELINK and RESOLVELISTED turn a
 * reference inside one unit into a name and check value for RESOLVEUNIT, which walks the places in
 * order; there FINDINDIR turns a name into a path, and TAKEFROM reads a path through READUNITFILE
 * and tests its units. Units found in files are returned as pointers into R.FILES, so the RESOLVER
 * must outlive them. ADOPTUNITFILE has to come before the first read of its file, or its bytes are
 * ignored.
 */
#include "model/resolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/filesys.h"
#include "unitimage/image_access.h"
#include "unitimage/library.h"

namespace Model {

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

// The names in directory DIR, read once.
const DIRLISTING& LISTING(RESOLVER& R, const std::string& DIRNAME) {
  auto it = R.DIRS.find(DIRNAME);
  if (it != R.DIRS.end()) return it->second;
  // The entry is made before the directory is opened, so one that cannot be opened is remembered
  // as an empty listing and not tried again.
  DIRLISTING& l = R.DIRS[DIRNAME];
  if (::DIR* d = ::opendir(DIRNAME.empty() ? "." : DIRNAME.c_str())) {
    while (struct dirent* e = ::readdir(d)) l.NAMES.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(l.NAMES.begin(), l.NAMES.end());
  l.UPPERNAMES.reserve(l.NAMES.size());
  // The stored number is a place in the sorted NAMES, so NAMES must be sorted before this step and
  // left unchanged after it.
  for (std::size_t i = 0; i < l.NAMES.size(); ++i) l.UPPERNAMES.emplace_back(UPPER(l.NAMES[i]), static_cast<uint32_t>(i));
  std::sort(l.UPPERNAMES.begin(), l.UPPERNAMES.end());
  return l;
}

// FILENAME in DIR: the exact name, else the first name that matches in any
// case (letters A to Z).
std::string FINDINDIR(RESOLVER& R, const std::string& DIR, const std::string& FILENAME) {
  const DIRLISTING& l = LISTING(R, DIR);
  if (std::binary_search(l.NAMES.begin(), l.NAMES.end(), FILENAME) && ISREGULAR(JOIN(DIR, FILENAME)))
    return JOIN(DIR, FILENAME);
  std::string upper = UPPER(FILENAME);
  // Starting from place 0 reaches the first of several equal upper-case names: with "Crt.tpu" and
  // "crt.tpu" present, CRT.TPU gives "Crt.tpu", as capitals sort first.
  for (auto it = std::lower_bound(l.UPPERNAMES.begin(), l.UPPERNAMES.end(), std::make_pair(upper, uint32_t{0}));
       it != l.UPPERNAMES.end() && it->first == upper; ++it)
    if (ISREGULAR(JOIN(DIR, l.NAMES[it->second]))) return JOIN(DIR, l.NAMES[it->second]);
  return std::string();
}

// Checks the units of FILE named NAME; returns the match or notes why each was passed over.
UNITMODEL* TAKEFROM(RESOLVER& R, const std::string& FILE, const std::string& NAME, const std::string& SIGNATURE,
                          uint16_t SIG, RESOLVED& OUT, bool MEMBERSBYNAME) {
  READFILE& f = READUNITFILE(R, FILE);
  // A library with a fault can have both WHY and units; its units are still searched.
  if (!f.WHY.empty() && f.UNITS.empty()) {
    if (!MEMBERSBYNAME) OUT.WHY += (OUT.WHY.empty() ? "" : "; ") + FILE + ": " + f.WHY;
    return nullptr;
  }
  for (std::size_t i = 0; i < f.UNITS.size(); ++i) {
    UNITMODEL& u = f.UNITS[i];
    std::string where = f.UNITS.size() > 1 ? FILE + " (member " + std::to_string(i + 1) + ")" : FILE;
    // In a library, members of other names are skipped without a note, so its notes concern just
    // the members that bear the wanted name.
    if (MEMBERSBYNAME && UPPER(u.NAME) != UPPER(NAME)) continue;
    if (u.SIGNATURE != SIGNATURE) {
      OUT.WHY += (OUT.WHY.empty() ? "" : "; ") + where + " is a \"" + u.SIGNATURE + "\" unit";
      continue;
    }
    if (UPPER(u.NAME) != UPPER(NAME)) {
      OUT.WHY += (OUT.WHY.empty() ? "" : "; ") + where + " holds unit " + u.NAME;
      continue;
    }
    if (SIG != 0 && u.SIG != SIG) {
      OUT.WHY += (OUT.WHY.empty() ? "" : "; ") + where + " is another build (interface check value " +
                 std::to_string(u.SIG) + ", expected " + std::to_string(SIG) + ")";
      continue;
    }
    OUT.WHERE = where;
    return &u;
  }
  return nullptr;
}

}  // namespace

RESOLVER MAKERESOLVER(const std::string& UNITSPATH, const std::string& PATHLIST) {
  RESOLVER r;
  r.UNITSPATH = SPLITLIST(UNITSPATH);
  r.SEARCHPATH = SPLITLIST(PATHLIST);
  return r;
}

namespace {

// The key of a file: its path made absolute and plain, so that one file
// named in two ways is read once.
std::string FILEKEY(const std::string& PATH) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(PATH, ec), ec);
  return ec ? PATH : p.string();
}

// Fills UNITS and OFFSETS in step, one offset per unit. Bytes too many for a single image are
// split as a library even when they do not look like one.
void TAKEBYTES(READFILE& f, const std::vector<uint8_t>& bytes) {
  const UnitImage::MEMBERFORMAT& format = UnitImage::MEMBERFORMATOF(bytes.data(), bytes.size());
  if (UnitImage::LOOKSLIKELIBRARY(format, bytes.data(), bytes.size()) || bytes.size() > UnitImage::IMAGESIZELIMIT(bytes.data(), bytes.size())) {
    UnitImage::LIBRARYSPLIT split = UnitImage::SPLITLIBRARY(format, bytes.data(), bytes.size());
    for (const UnitImage::LIBMEMBER& m : split.MEMBERS) {
      f.UNITS.push_back(BUILDMODEL(bytes.data() + m.OFFSET, m.SIZE));
      f.OFFSETS.push_back(m.OFFSET);
    }
    if (!split.FAULTS.empty()) f.WHY = split.FAULTS.front().TEXT;
    return;
  }
  f.UNITS.push_back(BUILDMODEL(bytes.data(), static_cast<uint32_t>(bytes.size())));
  f.OFFSETS.push_back(0);
  if (f.UNITS.back().NAME.empty()) {
    // sig refers into the last element of UNITS, so WHY must be built before UNITS is cleared.
    const std::string& sig = f.UNITS.back().SIGNATURE;
    bool named = sig.size() == 4 && sig.compare(0, 3, "TPU") == 0;
    f.WHY = named ? "a \"" + sig + "\" unit, whose dictionary is not decoded" : "not a unit this program reads";
    f.UNITS.clear();
    f.OFFSETS.clear();
  }
}

}  // namespace

READFILE& ADOPTUNITFILE(RESOLVER& R, const std::string& PATH, const std::vector<uint8_t>& BYTES) {
  READFILE& f = R.FILES[FILEKEY(PATH)];
  if (f.READ) return f;
  f.READ = true;
  TAKEBYTES(f, BYTES);
  return f;
}

READFILE& READUNITFILE(RESOLVER& R, const std::string& PATH) {
  READFILE& f = R.FILES[FILEKEY(PATH)];
  if (f.READ) return f;
  // Set before the checks, so a failure is remembered too; once this call is done UNITS stays as
  // it is, which keeps pointers to its elements valid.
  f.READ = true;
  int64_t size = Platform::FILESIZE(PATH);
  if (size <= 0) {
    f.WHY = size == 0 ? "empty file" : "not a readable regular file";
    return f;
  }
  if (static_cast<uint64_t>(size) > UnitImage::MAXLIBRARYSIZE) {
    f.WHY = "too large for a unit or a library";
    return f;
  }
  std::vector<uint8_t> bytes;
  std::string err;
  ++R.READS;
  if (!Platform::READBINARY(PATH, static_cast<std::size_t>(size), bytes, err)) {
    f.WHY = "cannot read: " + err;
    return f;
  }
  TAKEBYTES(f, bytes);
  return f;
}

// WHY gathers notes from one place to the next and may be non-empty on success, so test UNIT to
// learn the outcome.
RESOLVED RESOLVEUNIT(RESOLVER& R, const std::string& NAME, const std::string& SIGNATURE, uint16_t SIG,
                     const std::string& HOMEDIR, const std::string& HOMELIBRARY) {
  RESOLVED out;
  if (!HOMELIBRARY.empty() && (out.UNIT = TAKEFROM(R, HOMELIBRARY, NAME, SIGNATURE, SIG, out, true)) != nullptr)
    return out;
  // A real-mode unit's file is NAME.TPU; TP 7.0 writes the protected-mode
  // build of a unit as NAME.TPP and the Windows build as NAME.TPW. All are
  // tried: the format and the interface check value tell the right one.
  const char* const extensions[3] = {".TPU", ".TPP", ".TPW"};
  auto indir = [&](const std::string& DIR) -> bool {
    for (const char* ext : extensions) {
      std::string found = FINDINDIR(R, DIR, UPPER(NAME) + ext);
      if (found.empty()) continue;
      out.UNIT = TAKEFROM(R, found, NAME, SIGNATURE, SIG, out, false);
      if (out.UNIT != nullptr) return true;
    }
    return false;
  };
  if (indir(HOMEDIR)) return out;
  for (const std::string& entry : R.UNITSPATH) {
    // An entry that is not a directory, even a missing path, is handled as a file; a missing one
    // simply yields no match.
    if (ISDIRECTORY(entry)) {
      if (indir(entry)) return out;
    } else if ((out.UNIT = TAKEFROM(R, entry, NAME, SIGNATURE, SIG, out, true)) != nullptr) {
      return out;
    }
  }
  for (const std::string& dir : R.SEARCHPATH)
    if (indir(dir)) return out;
  if (out.WHY.empty()) out.WHY = "not found";
  out.WHERE.clear();
  return out;
}

RESOLVED RESOLVELINK(RESOLVER& R, UNITMODEL& M, const LINK& L, const std::string& HOMEDIR,
                     const std::string& HOMELIBRARY) {
  RESOLVED out;
  if (L.UNIT == M.SELF) {
    out.UNIT = &M;
    return out;
  }
  const ENTRY* u = UNITOFID(M, L.UNIT);
  if (u == nullptr) {
    out.WHY = "the link names no unit of the unit list";
    return out;
  }
  // The unit looked for must have the same format as M, hence M's own SIGNATURE.
  return RESOLVEUNIT(R, u->NAME, M.SIGNATURE, u->SIG, HOMEDIR, HOMELIBRARY);
}

const UNITMODEL* RESOLVELISTED(RESOLVER& R, const UNITMODEL& M, const std::string& NAME, const std::string& HOMEDIR,
                               const std::string& HOMELIBRARY) {
  if (NAME == M.NAME) return &M;
  // Stays 0 when the list has no such name, and then a unit with any check value is accepted.
  uint16_t sig = 0;
  for (uint32_t at : M.UNITLIST) {
    const ENTRY* e = FINDENTRY(M, at);
    if (e != nullptr && e->NAME == NAME) sig = e->SIG;
  }
  return RESOLVEUNIT(R, NAME, M.SIGNATURE, sig, HOMEDIR, HOMELIBRARY).UNIT;
}

}  // namespace Model
