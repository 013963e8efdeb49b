/*
 * Maps DOS programs: each executable is read, candidate units are gathered around it, the
 * placement model matches them to its code segments, and the result is written as text or JSON,
 * with a symbol file on request. A failure is recorded on the shared batch run and ends that
 * program only. The overlay, source and unit files used are registered as protected before an
 * output is opened, and that order must stay.
 */
#include "driver/program_map.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "model/program_placement.h"
#include "model/program_source.h"
#include "model/resolver.h"
#include "platform/console.h"
#include "views/program/map_json.h"
#include "views/program/map_text.h"

namespace Documenter {

namespace {

// The largest program file read (a DOS program's image is under 1 MiB; an
// overlay file may be appended).
constexpr uint64_t MAXPROGRAMBYTES = uint64_t{64} << 20;
// The most unit files looked at for one program (a program of Turbo Pascal
// is built from a few dozen units at most).
constexpr std::size_t MAXUNITFILES = 1024;

// The units gathered for one program. FILES keeps a file from being read twice and KEYS a name
// from being searched for again; UNITS may still hold several units of one name, since ADDMODEL
// appends without asking KEYS.
struct UNITSOURCES {
  Model::SCRATCH WORK;             // the working arrays of reading the units' structures
  std::vector<Model::PLACEUNIT> UNITS;
  std::set<std::string> FILES;     // the files read (by canonical name)
  std::set<std::string> KEYS;      // the unit names had
  std::vector<std::string> NOTES;
};

// Reads a whole file into OUT, or returns false with the reason in WHY. Kind and size are settled
// first, so nothing is read from a directory, a device or an oversized file.
bool READFILE(const std::string& PATH, std::vector<uint8_t>& OUT, std::string& WHY) {
  Platform::FILEINFO f = Platform::DESCRIBEPATH(PATH);
  if (f.ERR != 0) {
    WHY = ERRNOTEXT(f.ERR);
    return false;
  }
  if (f.DIRECTORY) {
    WHY = "a directory";
    return false;
  }
  if (!f.REGULAR) {
    WHY = "not a regular file";
    return false;
  }
  // The limit is 67108864 bytes; a file of exactly that size is still accepted.
  if (f.SIZE > MAXPROGRAMBYTES) {
    WHY = std::to_string(f.SIZE) + " bytes: more than a DOS program holds";
    return false;
  }
  if (f.SIZE == 0) {
    WHY = "empty";
    return false;
  }
  return Platform::READBINARY(PATH, static_cast<std::size_t>(f.SIZE), OUT, WHY);
}

// Resolves links and dot parts so that two spellings of one file give the same key. On an error
// the path itself serves as the key.
std::string CANONICAL(const std::string& PATH) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::weakly_canonical(PATH, ec);
  return ec ? PATH : p.string();
}

void ADDMODEL(UNITSOURCES& S, std::shared_ptr<const Model::UNITMODEL> M, const std::string& WHERE) {
  if (M == nullptr || M->NAME.empty()) return;
  Model::STRUCTURE st;
  Model::READSTRUCTURE(M->IMAGE, st, &S.WORK);
  Model::PLACEUNIT u = Model::PLACEFACTSOF(M, st, WHERE);
  // Units for protected mode or Windows are dropped before their name enters KEYS, so a real-mode
  // unit of the same name can still be looked for.
  if ((u.FLAGS & (Model::UNITFLAG_PROTECTED | Model::UNITFLAG_WINDOWS)) != 0) return;
  // The key is copied before u is moved from on the next line.
  S.KEYS.insert(u.KEY);
  S.UNITS.push_back(std::move(u));
}

void ADDFILE(UNITSOURCES& S, const std::string& PATH) {
  // FILES also counts files that gave no usable unit. The note is added once, for the first file
  // turned away, and names it.
  if (S.FILES.size() >= MAXUNITFILES) {
    if (S.NOTES.empty()) S.NOTES.push_back("more than " + std::to_string(MAXUNITFILES) + " unit files: " + PATH + " and those after it are not read");
    return;
  }
  // The insertion fails for a file already taken, which ends the call before it is read again.
  if (!S.FILES.insert(CANONICAL(PATH)).second) return;
  Model::FILEUNITS f = Model::READUNITFILE(PATH);
  for (std::size_t i = 0; i < f.UNITS.size(); ++i) {
    // Members are numbered from 1, and only when the file holds several units: the first of
    // TURBO.TPL is shown as "TURBO.TPL (member 1)".
    std::string where = f.UNITS.size() > 1 ? PATH + " (member " + std::to_string(i + 1) + ")" : PATH;
    ADDMODEL(S, std::make_shared<const Model::UNITMODEL>(std::move(f.UNITS[i])), where);
  }
}

// EXT must be given in upper case, since only the tail of NAME is converted.
bool HASEXT(const std::string& NAME, const char* EXT) {
  std::string e = EXT;
  if (NAME.size() < e.size()) return false;
  return Model::UPPERNAME(NAME.substr(NAME.size() - e.size())) == e;
}

// The unit files of a directory (.TPU in any case), sorted.
std::vector<std::string> UNITFILESIN(const std::string& DIR) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(DIR.empty() ? "." : DIR, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::error_code e2;
    // DIR is joined as it stands, so it must be empty or end in a slash. The separate error code
    // e2 keeps one entry that cannot be queried from ending the loop, which tests ec.
    if (HASEXT(name, ".TPU") && name[0] != '.' && it->is_regular_file(e2)) out.push_back((DIR.empty() ? "" : DIR) + name);
    if (out.size() >= MAXUNITFILES) break;
  }
  // Directory order varies between systems; sorting makes the order in which units are taken
  // repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// Splits a colon-separated list and drops empty items. "A::B" gives "A" at 0 to 1, nothing at 2 to
// 2, then "B" at 3 to 4; s becomes 5, past the size of 4, and the loop ends.
std::vector<std::string> SPLIT(const std::string& LIST) {
  std::vector<std::string> out;
  std::size_t s = 0;
  while (s <= LIST.size()) {
    std::size_t e = LIST.find(':', s);
    if (e == std::string::npos) e = LIST.size();
    if (e > s) out.push_back(LIST.substr(s, e - s));
    s = e + 1;
  }
  return out;
}

// An empty directory stays empty: a slash added to it would name the root instead of the current
// directory.
std::string WITHSLASH(std::string D) {
  if (!D.empty() && D.back() != '/') D += '/';
  return D;
}

// A file NAME in DIR, exact name first, then any case ("" none).
std::string FILEIN(const std::string& DIR, const std::string& NAME) {
  std::string exact = WITHSLASH(DIR) + NAME;
  if (Platform::DESCRIBEPATH(exact).REGULAR) return exact;
  std::error_code ec;
  std::string want = Model::UPPERNAME(NAME), found;
  for (std::filesystem::directory_iterator it(DIR.empty() ? "." : DIR, ec), end; !ec && it != end; it.increment(ec)) {
    std::string n = it->path().filename().string();
    // Of several names that differ only in case the smallest wins, so the choice does not depend
    // on directory order.
    if (Model::UPPERNAME(n) == want && (found.empty() || n < found)) found = n;
  }
  return found.empty() ? std::string() : WITHSLASH(DIR) + found;
}

// Gathers units in stages: the program's directory, the units path, the compiler's library, then
// the units that those use. The order matters, because the later stages look only for names still
// absent from KEYS.
UNITSOURCES FINDUNITS(BATCHRUN& B, const std::string& DIR) {
  UNITSOURCES s;
  for (const std::string& f : UNITFILESIN(DIR)) ADDFILE(s, f);
  std::vector<std::string> libdirs{DIR};
  for (const std::string& e : SPLIT(B.OPTIONS.UNITSPATH)) {
    Platform::FILEINFO fi = Platform::DESCRIBEPATH(e);
    if (fi.ERR != 0) continue;
    if (fi.DIRECTORY) {
      for (const std::string& f : UNITFILESIN(WITHSLASH(e))) ADDFILE(s, f);
      libdirs.push_back(e);
    } else if (fi.REGULAR) {
      ADDFILE(s, e);
    }
  }
  // The compiler's library, unless System is at hand already.
  for (const std::string& d : SPLIT(Platform::GETENV("PATH"))) libdirs.push_back(d);
  // The directories are tried in order: the program's, those of the units path, then those of
  // PATH. Only the first TURBO.TPL found is read, and none when SYSTEM is already known.
  for (const std::string& d : libdirs) {
    if (s.KEYS.count("SYSTEM") != 0) break;
    std::string tpl = FILEIN(d, "TURBO.TPL");
    if (!tpl.empty()) {
      ADDFILE(s, tpl);
      break;
    }
  }
  // The units the units at hand use, found as -i and -a find them.
  for (std::size_t i = 0; i < s.UNITS.size() && s.UNITS.size() < MAXUNITFILES; ++i) {
    // The missing names are copied out first, because ADDMODEL may reallocate UNITS and leave a
    // reference into its SIGS dangling. Units added here lengthen the outer loop, so their own
    // uses are followed in turn.
    std::vector<std::pair<std::string, uint16_t>> want;
    for (const auto& [n, sig] : s.UNITS[i].SIGS)
      if (s.KEYS.count(n) == 0) want.emplace_back(n, sig);
    for (const auto& [n, sig] : want) {
      // Asked again because a unit added earlier in this loop may have supplied the name.
      if (s.KEYS.count(n) != 0) continue;
      Model::RESOLVED r = Model::RESOLVEUNIT(B.RESOLVER, n, s.UNITS[i].MODEL->SIGNATURE, sig, DIR);
      if (r.UNIT == nullptr || s.FILES.count(r.WHERE) != 0) continue;
      s.FILES.insert(r.WHERE);
      ADDMODEL(s, r.UNIT, r.WHERE);
    }
  }
  return s;
}

std::string OUTPATH(const BATCHRUN& B, const std::string& STEM, const char* EXT) {
  std::string name = STEM + EXT;
  // Without an output directory the bare name is used, which puts the file in the current
  // directory.
  return B.OPTIONS.HASOUTDIR ? WITHSLASH(B.OPTIONS.OUTDIR) + name : name;
}

// Writes TEXT to TARGET as listings are written: whole or not at all, never
// through a link or onto an input.
bool WRITEOUT(BATCHRUN& B, const std::string& FILE, const std::string& TARGET, const std::string& TEXT) {
  std::string why = TARGETREFUSAL(B, TARGET);
  if (!why.empty()) {
    FAIL(B, EXIT_BATCHOUTPUT, FILE, why);
    return false;
  }
  Platform::OUTPUTFILE out;
  why = Platform::BEGINOUTPUT(TARGET, B.RULES, out);
  if (!why.empty()) {
    FAIL(B, EXIT_BATCHOUTPUT, FILE, why);
    return false;
  }
  int err = Platform::WRITEOUTPUT(out, TEXT.data(), TEXT.size());
  if (err != 0) {
    // A failed write is abandoned, never committed, so the partial text does not become TARGET.
    Platform::ABANDONOUTPUT(out);
    FAIL(B, EXIT_BATCHOUTPUT, FILE, "cannot write " + TARGET + ": " + ERRNOTEXT(err));
    return false;
  }
  why = Platform::COMMITOUTPUT(out, B.RULES);
  if (!why.empty()) {
    FAIL(B, EXIT_BATCHOUTPUT, FILE, why);
    return false;
  }
  // Recorded only after the commit, so an output that failed is not counted as written.
  B.WRITTEN.emplace(TARGET, FILE);
  return true;
}

// Protection goes by file identity and not by path, so another name for the same file is covered
// too. A file whose identity cannot be had is not added.
void PROTECT(BATCHRUN& B, const std::string& PATH) {
  Platform::FILEID id;
  if (Platform::FILEIDOF(PATH, id)) B.RULES.PROTECTED.emplace(id, "the input " + PATH);
}

void MAPONE(BATCHRUN& B, const std::string& FILE) {
  std::vector<uint8_t> bytes;
  std::string why;
  if (!READFILE(FILE, bytes, why)) {
    FAIL(B, EXIT_BATCHINPUT, FILE, why);
    return;
  }
  UnitImage::EXEREAD exe = UnitImage::READEXE(bytes.data(), bytes.size());
  if (!exe.WHY.empty()) {
    FAIL(B, EXIT_BATCHINPUT, FILE, exe.WHY);
    return;
  }
  if (!exe.EXE.NEWEXE.empty()) {
    FAIL(B, EXIT_BATCHINPUT, FILE,
         "a " + exe.EXE.NEWEXE + " program (protected mode or Windows): only real-mode DOS programs are mapped");
    return;
  }
  Platform::PATHPARTS parts = Platform::FSPLIT(FILE);
  std::string dir = parts.DIR;
  std::string base = FILE.substr(dir.size());
  // Cuts at the last dot unless it is the first character: "GAME.V2.EXE" gives "GAME.V2", while
  // ".EXE" stays whole.
  std::string stem = base.substr(0, base.find_last_of('.') == std::string::npos || base.find_last_of('.') == 0
                                          ? base.size()
                                          : base.find_last_of('.'));
  Model::PROGRAMINPUT in;
  // Only a pointer is kept, so exe must outlive the placement below.
  in.EXE = &exe.EXE;
  // A paragraph is 16 bytes: a header of 32 paragraphs takes 512. Widening to 32 bits comes before
  // the product.
  in.HEADERBYTES = uint32_t{exe.EXE.HEADERPARAS} * 16;
  // The overlay file: PROG.OVR beside the program, or appended to it.
  std::string ovr = FILEIN(dir, stem + ".OVR");
  if (!ovr.empty()) {
    std::vector<uint8_t> o;
    std::string w;
    // The size is tested before the comparison so that it cannot run past a short file. An .OVR
    // that is unreadable or does not start with FBOV is passed over without failing the program.
    if (READFILE(ovr, o, w) && o.size() >= 4 && std::equal(o.begin(), o.begin() + 4, "FBOV")) {
      in.OVERLAY = std::move(o);
      PROTECT(B, ovr);
    }
  }
  // Data carried in the executable is used only when no separate overlay file was accepted.
  if (in.OVERLAY.empty() && exe.EXE.EXTRA.size() >= 4 && std::equal(exe.EXE.EXTRA.begin(), exe.EXE.EXTRA.begin() + 4, "FBOV"))
    in.OVERLAY = exe.EXE.EXTRA;
  // The program's source beside it: its name and uses clause.
  in.PROGRAMNAME = Model::UPPERNAME(stem);
  std::string pas = FILEIN(dir, stem + ".PAS");
  if (!pas.empty()) {
    std::vector<uint8_t> src;
    std::string w;
    if (READFILE(pas, src, w)) {
      Model::PROGRAMHEADING h = Model::READPROGRAMHEADING(std::string_view(reinterpret_cast<const char*>(src.data()), src.size()));
      in.PROGRAMNAME = h.NAME;
      in.USES = h.USES;
      PROTECT(B, pas);
    }
  }
  UNITSOURCES units = FINDUNITS(B, dir);
  for (const std::string& n : units.NOTES) WRITESTDERR(B, std::string(PROGRAMNAME) + ": warning: " + FILE + ": " + n);
  // Must come before the outputs below, so that a map or symbol file cannot replace a unit it was
  // made from.
  for (const std::string& f : units.FILES) PROTECT(B, f);
  in.UNITS = std::move(units.UNITS);
  Model::PROGRAMMAP map = Model::PLACEPROGRAM(in);
  if (!map.REFUSED.empty()) {
    FAIL(B, EXIT_BATCHINPUT, FILE, map.REFUSED);
    return;
  }
  std::string outstem = LISTINGSTEM(stem, FILE, 0);
  std::string text = B.OPTIONS.JSON ? MAPJSON(map, FILE, in.HEADERBYTES) : MAPTEXT(map, FILE);
  std::string target = OUTPATH(B, outstem, B.OPTIONS.JSON ? ".JSON" : ".MAP");
  bool ok = true;
  if (B.OPTIONS.TOSTDOUT) {
    if (!Platform::WRITEALL(1, text.data(), text.size())) {
      FAIL(B, EXIT_BATCHOUTPUT, FILE, "cannot write to standard output");
      ok = false;
    }
  } else {
    ok = WRITEOUT(B, FILE, target, text);
  }
  std::string symtarget = OUTPATH(B, outstem, ".SYM");
  // Written only if the map went out well. It is a file even when the map itself goes to standard
  // output.
  if (ok && B.OPTIONS.SYMBOLS) ok = WRITEOUT(B, FILE, symtarget, SYMBOLSTEXT(map, B.OPTIONS.BASE));
  if (!B.OPTIONS.QUIET) {
    uint32_t placed = 0, unknown = 0;
    for (const Model::MAPSEGMENT& s : map.SEGMENTS) {
      // The program's own segment enters neither count. A segment with a unit but a non-empty
      // STATUS is also in neither, so the two numbers need not add up to the total.
      if (s.KIND == Model::MS_PROGRAM) continue;
      if (s.UNIT >= 0 && s.STATUS.empty()) ++placed;
      if (s.UNIT < 0) ++unknown;
    }
    WRITESTDERR(B, FILE + ": " + std::to_string(map.SEGMENTS.size()) + " code segments, " + std::to_string(placed) +
                " of them units placed, " + std::to_string(unknown) + " not told, " + std::to_string(map.PUBLICS.size()) +
                " publics" + (ok && !B.OPTIONS.TOSTDOUT ? ": " + target + (B.OPTIONS.SYMBOLS ? ", " + symtarget : "") : ""));
  }
}

}  // namespace

// Programs are mapped in the order given, and one that fails does not stop the next. The rules in
// B build up, so the protected inputs of earlier programs stay protected for later ones.
void RUNPROGRAMMAPS(BATCHRUN& B) {
  for (const std::string& f : B.OPTIONS.FILES) MAPONE(B, f);
}

}  // namespace Documenter
