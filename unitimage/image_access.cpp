/*
 * Turns a unit file, or bytes already in memory, into a UNITIMAGE and decodes the fixed records in
 * it. Both loaders, INITJOBUNIT and LOADIMAGE, end in ADOPT, which takes over the bytes, picks the
 * format from the signature, then decodes the header and the facts. The record readers take a
 * position and go through GETBYTE and GETWORD, so a position outside the image ends in
 * POINTERSTOP, which throws. Where a field sits, or whether it exists, comes from the image's
 * UNITFORMAT, so the format must be set before anything is decoded.
 */
#include "unitimage/image_access.h"

#include <new>

#include "platform/fatal.h"
#include "platform/filesys.h"
#include "unitimage/layout.h"

namespace UnitImage {

namespace {

// SIZE is -1 while no file is found, and 0 for an empty file; INITJOBUNIT tells its results apart
// by these values.
struct FSTATS {
  int64_t SIZE;
  std::string PATH;
};

// Finds the unit file: the directory part of the name is not used; the
// default extension is .TPU; the current directory is searched before the
// directories of PATH.
std::string UNITFILENAME(const std::string& NAME) {
  Platform::PATHPARTS parts = Platform::FSPLIT(NAME);
  // A name ending in a bare dot counts as having no extension: both "FOO" and "FOO." become
  // "FOO.TPU".
  if (parts.EXT.empty() || parts.EXT == ".") parts.EXT = ".TPU";
  return parts.NAME + parts.EXT;
}

void FINDFILE(const std::string& NAME, FSTATS& FINDING) {
  FINDING.SIZE = -1;
  FINDING.PATH = Platform::FSEARCH(UNITFILENAME(NAME), Platform::GETENV("PATH"));
  if (!FINDING.PATH.empty()) FINDING.SIZE = Platform::FILESIZE(FINDING.PATH);
}

// A directory that the same search finds in place of the unit file.
std::string FINDDIRECTORY(const std::string& NAME) {
  return Platform::FSEARCH(UNITFILENAME(NAME), Platform::GETENV("PATH"), Platform::SEARCHDIRECTORY);
}

// Makes BYTES the image: its format by its signature (any other signature
// is read as TPU6), its header when the image holds it, its facts.
void ADOPT(std::vector<uint8_t>&& BYTES, UNITIMAGE& IMAGE) {
  // BYT points into this shared buffer, so copies and moves of the image stay valid as long as
  // they carry STORE along.
  auto store = std::make_shared<const std::vector<uint8_t>>(std::move(BYTES));
  UNITIMAGE u{store->data(), static_cast<uint32_t>(store->size())};
  u.STORE = store;
  u.FMT = u.SIZ >= 4 ? FORMATOFSIGNATURE(u.BYT) : nullptr;
  // SIGNATURE starts zeroed and has five places, so it stays terminated even when the image has
  // fewer than four bytes.
  for (uint32_t i = 0; i < 4 && i < u.SIZ; ++i) u.SIGNATURE[i] = static_cast<char>(u.BYT[i]);
  try {
    u.HEADER = READHEADER(&u);
    u.HEADERKNOWN = true;
  } catch (const Platform::POINTERVIOLATION&) {
    // An image too short for its header still loads; a later GETHEADER reads the bytes again and
    // stops there.
    u.HEADERKNOWN = false;
  }
  NOTEIMAGEFACTS(u);
  // Assigned last, so an exception on the way here leaves the caller's IMAGE as it was.
  IMAGE = std::move(u);
}

// SIZE must not be negative, as the cast to size_t would turn it into a huge count; INITJOBUNIT
// calls this only for sizes above 0.
void OPENANDREAD(const std::string& PATH, int64_t SIZE, UNITIMAGE& IMAGE) {
  std::vector<uint8_t> bytes;
  std::string err;
  try {
    if (!Platform::READBINARY(PATH, static_cast<std::size_t>(SIZE), bytes, err))
      Platform::RUNERROR(Platform::EXIT_UNITFILEIO, "cannot read unit file " + PATH + ": " + err);
  } catch (const std::bad_alloc&) {
    Platform::RUNERROR(Platform::EXIT_NOMEMORY, "not enough memory for the unit image");
  }
  ADOPT(std::move(bytes), IMAGE);
}

}  // namespace

void POINTERSTOP() { throw Platform::POINTERVIOLATION{}; }

uint32_t IMAGESIZELIMIT(const uint8_t* BYTES, std::size_t COUNT) {
  const UNITFORMAT* f = COUNT >= 4 ? FORMATOFSIGNATURE(BYTES) : nullptr;
  return f != nullptr ? f->MAXUNITSIZE : MAXIMAGESIZE;
}

JOBSEARCH INITJOBUNIT(const std::string& FILNAM, UNITIMAGE& IMAGE) {
  FSTATS W;
  FINDFILE(FILNAM, W);
  // A file over 64 KiB is read when its signature allows that size.
  if (W.SIZE > 0 && W.SIZE <= static_cast<int64_t>(MAXANYUNITSIZE)) {
    // Loaded into a local image because the limit depends on the signature, known only after
    // reading; IMAGE must stay untouched if the file proves too large.
    UNITIMAGE found{nullptr, 0};
    OPENANDREAD(W.PATH, W.SIZE, found);
    uint32_t limit = IMAGESIZELIMIT(found.BYT, found.SIZ);
    if (found.SIZ > limit)
      return JOBSEARCH{UNITTOOLARGE, W.PATH, W.SIZE, found.SIZ >= 4 ? FORMATOFSIGNATURE(found.BYT) : nullptr};
    IMAGE = std::move(found);
    return JOBSEARCH{UNITLOADED, W.PATH, W.SIZE};
  }
  if (W.SIZE == 0) return JOBSEARCH{UNITEMPTY, W.PATH, 0};
  // Larger than MAXANYUNITSIZE, so it was never read and FORMAT stays nullptr.
  if (W.SIZE > 0) return JOBSEARCH{UNITTOOLARGE, W.PATH, W.SIZE};
  if (W.PATH.empty()) {
    std::string dir = FINDDIRECTORY(FILNAM);
    if (!dir.empty()) return JOBSEARCH{UNITISDIRECTORY, dir, -1};
  }
  return JOBSEARCH{UNITNOTFOUND, std::string(), -1};
}

bool LOADIMAGE(const uint8_t* BYTES, std::size_t COUNT, UNITIMAGE& IMAGE) {
  if (COUNT == 0 || COUNT > IMAGESIZELIMIT(BYTES, COUNT)) return false;
  ADOPT(std::vector<uint8_t>(BYTES, BYTES + COUNT), IMAGE);
  return true;
}

std::string_view GETSTRINGVIEW(UNITHEADPTR U, LL AT, uint8_t MAXLEN) {
  uint8_t len = GETBYTE(U, AT);
  uint8_t keep = len < MAXLEN ? len : MAXLEN;
  // Only the kept characters are checked: with a length byte of 200 and MAXLEN 63, 63 bytes must
  // lie in the image. The view returned points into the image's bytes and must not outlive them.
  if (!INIMAGE(U, static_cast<uint32_t>(AT) + 1, keep)) POINTERSTOP();
  return std::string_view(reinterpret_cast<const char*>(U->BYT + AT + 1), keep);
}

std::string GETSTRING(UNITHEADPTR U, LL AT, uint8_t MAXLEN) { return std::string(GETSTRINGVIEW(U, AT, MAXLEN)); }

uint16_t HEADERWORD(UNITHEADPTR U, HFIELD F) {
  // NOFIELD is a marker, not an offset, so it must be tested before GETWORD uses it.
  uint16_t at = FIELDAT(U, F);
  return at == NOFIELD ? 0 : GETWORD(U, at);
}

UNITHEADER GETHEADER(UNITHEADPTR U) {
  if (U != nullptr && U->HEADERKNOWN) return U->HEADER;
  return READHEADER(U);
}

UNITHEADER READHEADER(UNITHEADPTR U) {
  const UNITFORMAT& f = FORMATOF(U);
  // The fields end where the reserved run begins.
  if (!INIMAGE(U, 0, f.FIELDAT[HF_UVTPAD])) POINTERSTOP();
  UNITHEADER H{};
  for (int i = 0; i < 4; ++i) {
    H.FILHD[i] = U->BYT[H_FILHD + i];
    H.FILLR[i] = U->BYT[H_FILLR + i];
  }
  H.UDIRE = HEADERWORD(U, HF_UDIRE);
  H.UGHSH = HEADERWORD(U, HF_UGHSH);
  H.UHPRC = HEADERWORD(U, HF_UHPRC);
  H.UHCSG = HEADERWORD(U, HF_UHCSG);
  H.UHDST = HEADERWORD(U, HF_UHDST);
  H.UHDSV = HEADERWORD(U, HF_UHDSV);
  H.URULT = HEADERWORD(U, HF_URULT);
  // Without a field of its own, the DLL list takes URULT as its start, so it spans no bytes; ULINE
  // is likewise set to UDBTS below.
  H.UHDLL = f.FIELDAT[HF_UHDLL] == NOFIELD ? H.URULT : HEADERWORD(U, HF_UHDLL);
  H.USRCF = HEADERWORD(U, HF_USRCF);
  H.UDBTS = HEADERWORD(U, HF_UDBTS);
  H.ULINE = f.FIELDAT[HF_ULINE] == NOFIELD ? H.UDBTS : HEADERWORD(U, HF_ULINE);
  H.UNDNC = HEADERWORD(U, HF_UNDNC);
  H.ULBROW = HEADERWORD(U, HF_ULBROW);
  H.ULCOD = HEADERWORD(U, HF_ULCOD);
  H.ULTCON = HEADERWORD(U, HF_ULTCON);
  H.ULPTCH = HEADERWORD(U, HF_ULPTCH);
  H.UNKNX = HEADERWORD(U, HF_UNKNX);
  H.ULVARS = HEADERWORD(U, HF_ULVARS);
  H.UHASH2 = HEADERWORD(U, HF_UHASH2);
  H.UOVRLY = HEADERWORD(U, HF_UOVRLY);
  H.UOBJL = HEADERWORD(U, HF_UOBJL);
  H.UBRDEF = HEADERWORD(U, HF_UBRDEF);
  H.UBRSCO = HEADERWORD(U, HF_UBRSCO);
  return H;
}

PROCMAPREC GETPROCMAPREC(UNITHEADPTR U, LL AT) {
  const UNITFORMAT& f = FORMATOF(U);
  // Added in 32 bits, so a position near the end of the 16-bit range runs past the image and stops
  // instead of wrapping to its start: FFFEh + 4 gives 10002h, not 2.
  uint32_t at = static_cast<uint32_t>(AT) + f.PROCCSEGAT;
  // With PROCCSEGAT at 0, the byte at AT + 2 belongs to CSEGJMP, so the flags are read only when
  // the two words start at 4 or later.
  uint8_t flags = f.PROCCSEGAT >= 4 ? GETBYTE(U, static_cast<uint32_t>(AT) + 2u) : 0;
  return PROCMAPREC{GETWORD(U, at), GETWORD(U, at + 2u), flags};
}

CSEGMAPREC GETCSEGMAPREC(UNITHEADPTR U, LL AT) {
  return CSEGMAPREC{GETWORD(U, AT), GETWORD(U, AT + 2u), GETWORD(U, AT + 4u), GETWORD(U, AT + 6u)};
}

DSEGMAPREC GETDSEGMAPREC(UNITHEADPTR U, LL AT) {
  return DSEGMAPREC{GETWORD(U, AT), GETWORD(U, AT + 2u), GETWORD(U, AT + 4u), GETWORD(U, AT + 6u)};
}

SRCFILEENTRY GETSRCFILEENTRY(UNITHEADPTR U, LL AT) {
  // The words sit at odd offsets right after the flag byte, with no padding, so each field is read
  // by its own offset.
  return SRCFILEENTRY{GETBYTE(U, AT), GETWORD(U, AT + 1u), GETWORD(U, AT + 3u), GETWORD(U, AT + 5u),
                      GETBYTE(U, AT + 7u)};
}

TRACEREC GETTRACEREC(UNITHEADPTR U, LL AT) {
  const UNITFORMAT& f = FORMATOF(U);
  // The three words from TRPFX on move together with TRPFXAT, while TRNAME and TRFILL stay at 0
  // and 2 in each format.
  uint32_t pfx = static_cast<uint32_t>(AT) + f.TRPFXAT;
  uint16_t hdr = f.TRHDRAT == NOFIELD ? 0 : GETWORD(U, static_cast<uint32_t>(AT) + f.TRHDRAT);
  return TRACEREC{GETWORD(U, AT), GETWORD(U, AT + 2u), GETWORD(U, pfx), GETWORD(U, pfx + 2u),
                  GETWORD(U, pfx + 4u), hdr};
}

RELOLISTENTRY GETRELOLISTENTRY(UNITHEADPTR U, uint32_t AT) {
  return RELOLISTENTRY{GETBYTE(U, AT), GETBYTE(U, AT + 1u), GETWORD(U, AT + 2u), GETWORD(U, AT + 4u),
                       GETWORD(U, AT + 6u)};
}

}  // namespace UnitImage
