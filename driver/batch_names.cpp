// The names of a batch run's outputs, and the refusals of a target.
#include <cstring>
#include <filesystem>

#include "driver/batch_run.h"

namespace Documenter {

namespace {

// Letters and digits kept, a-z upper-cased, everything else '_'; empty when
// no letter or digit is left.
std::string SAFESTEM(const std::string& S) {
  std::string t;
  bool any = false;
  for (char c : S) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    bool alnum = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    any = any || alnum;
    t.push_back(alnum || c == '_' ? c : '_');
  }
  return any ? t : std::string();
}

}  // namespace

bool HASEXTENSION(const std::string& PATH, const char* EXT) {
  std::string ext = std::filesystem::path(PATH).extension().string();
  if (ext.size() != std::strlen(EXT)) return false;
  for (std::size_t i = 0; i < ext.size(); ++i) {
    char c = ext[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != EXT[i]) return false;
  }
  return true;
}

std::string LISTINGPATH(const BATCHRUN& B, const std::string& STEM) {
  const BATCHOPTIONS& OPTIONS = B.OPTIONS;
  std::string name = STEM + (OPTIONS.INTERFACE ? ".INT" : OPTIONS.JSON ? ".JSON" : OPTIONS.PAT ? ".PAT" : ".LST");
  if (!OPTIONS.HASOUTDIR) return name;
  std::string dir = OPTIONS.OUTDIR;
  if (dir.back() != '/') dir.push_back('/');
  return dir + name;
}

// Why TARGET may not be written, or "" when it may; EXISTS (when given):
// whether something is there under that name. (A name this run wrote is
// not given again: NUMBEREDTARGET.)
std::string TARGETREFUSAL(const BATCHRUN& B, const std::string& TARGET, bool* EXISTS) {
  Platform::FILEINFO t = Platform::DESCRIBELINK(TARGET);
  if (EXISTS != nullptr) *EXISTS = t.ERR == 0;
  if (t.ERR != 0) return std::string();
  // A link that leads to an input is refused as the input is.
  if (t.LINK) t = Platform::DESCRIBEPATH(TARGET);
  if (t.ERR == 0 && B.RULES.PROTECTED.count(t.ID) != 0)
    return TARGET + " is one of the input files; it is not overwritten";
  if (!B.OPTIONS.FORCE) return TARGET + " already exists (--force overwrites it)";
  return std::string();
}

std::string NUMBEREDTARGET(BATCHRUN& B, const std::string& FILE, const std::string& SUBJECT, const std::string& TARGET) {
  auto first = B.WRITTEN.find(TARGET);
  if (first == B.WRITTEN.end()) return TARGET;
  // DIR/STEM.EXT: a stem holds no dot (nor a '-', so that no unit's own
  // name is taken by a number).
  const std::size_t dot = TARGET.rfind('.');
  const std::string stem = TARGET.substr(0, dot), ext = TARGET.substr(dot);
  // The numbers below the next one were given before (to files this run
  // wrote, or meant to): the search goes on from there, and ends within as
  // many steps as the run wrote files.
  std::size_t& next = B.NEXTNUMBER.try_emplace(TARGET, 2).first->second;
  std::string numbered;
  for (;; ++next) {
    numbered = stem + "-" + std::to_string(next) + ext;
    if (B.WRITTEN.count(numbered) == 0) break;
  }
  WRITESTDERR(B, std::string(PROGRAMNAME) + ": warning: " + FILE + ": " + SUBJECT + TARGET +
                     " was already written by this run for " + first->second + "; this one is written as " + numbered);
  return numbered;
}

std::string LISTINGSTEM(const std::string& UNITNAME, const std::string& FILEPATH, uint32_t MEMBERNO) {
  std::string stem = SAFESTEM(UNITNAME);
  if (!stem.empty()) return stem;
  stem = SAFESTEM(std::filesystem::path(FILEPATH).stem().string());
  if (stem.empty()) stem = "UNIT";
  if (MEMBERNO > 0) {
    stem += '_';
    stem += std::to_string(MEMBERNO);
  }
  return stem;
}

}  // namespace Documenter
