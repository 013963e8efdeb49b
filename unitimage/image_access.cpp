#include "unitimage/image_access.h"

#include <new>

#include "platform/fatal.h"
#include "platform/filesys.h"
#include "unitimage/xref_maps.h"

namespace UnitImage {

UNITHEADPTR BUFPTRJOB = nullptr;
uint16_t SIZJOBBFR = 0;
uint32_t IMAGEGENERATION = 0;

namespace {

std::vector<uint8_t> IMAGEBYTES;
UNITIMAGE IMAGEREC{nullptr, 0};

struct FSTATS {
  int64_t SIZE;
  std::string PATH;
};

// Finds the unit file: the directory part of the name is not used; the
// default extension is .TPU; the current directory is searched before the
// directories of PATH.
void FINDFILE(const std::string& NAME, FSTATS& FINDING) {
  FINDING.SIZE = -1;
  FINDING.PATH.clear();
  Platform::PATHPARTS parts = Platform::FSPLIT(NAME);
  if (parts.EXT.empty() || parts.EXT == ".") parts.EXT = ".TPU";
  FINDING.PATH = Platform::FSEARCH(parts.NAME + parts.EXT, Platform::GETENV("PATH"));
  if (!FINDING.PATH.empty()) FINDING.SIZE = Platform::FILESIZE(FINDING.PATH);
}

void ADOPT(std::vector<uint8_t>&& BYTES) {
  IMAGEBYTES = std::move(BYTES);
  IMAGEREC.BYT = IMAGEBYTES.data();
  IMAGEREC.SIZ = static_cast<uint32_t>(IMAGEBYTES.size());
  SIZJOBBFR = static_cast<uint16_t>(IMAGEBYTES.size());
  BUFPTRJOB = &IMAGEREC;
  ++IMAGEGENERATION;
}

void OPENANDREAD(const std::string& PATH, int64_t SIZE) {
  std::vector<uint8_t> bytes;
  std::string err;
  try {
    if (!Platform::READBINARY(PATH, static_cast<std::size_t>(SIZE), bytes, err))
      Platform::RUNERROR(Platform::EXIT_UNITFILEIO, "cannot read unit file " + PATH + ": " + err);
  } catch (const std::bad_alloc&) {
    Platform::RUNERROR(Platform::EXIT_NOMEMORY, "not enough memory for the unit image");
  }
  ADOPT(std::move(bytes));
}

}  // namespace

void POINTERSTOP() { throw Platform::POINTERVIOLATION{}; }

void INITUNITIMAGE() {
  IMAGEBYTES.clear();
  IMAGEBYTES.shrink_to_fit();
  IMAGEREC = UNITIMAGE{nullptr, 0};
  BUFPTRJOB = nullptr;
  SIZJOBBFR = 0;
  CLOSEMAPREFTAB();
}

void INITJOBUNIT(const std::string& FILNAM) {
  DROPJOBUNIT();
  FSTATS W;
  FINDFILE(FILNAM, W);
  if (W.SIZE > 0 && W.SIZE <= static_cast<int64_t>(MAXIMAGESIZE)) OPENANDREAD(W.PATH, W.SIZE);
}

bool LOADJOBUNITBYTES(const uint8_t* BYTES, std::size_t COUNT) {
  DROPJOBUNIT();
  if (COUNT == 0 || COUNT > MAXIMAGESIZE) return false;
  ADOPT(std::vector<uint8_t>(BYTES, BYTES + COUNT));
  return true;
}

void DROPJOBUNIT() {
  if (BUFPTRJOB != nullptr) {
    IMAGEBYTES.clear();
    IMAGEBYTES.shrink_to_fit();
  }
  IMAGEREC = UNITIMAGE{nullptr, 0};
  BUFPTRJOB = nullptr;
  SIZJOBBFR = 0;
  ++IMAGEGENERATION;
  CLOSEMAPREFTAB();
}

std::string GETSTRING(UNITHEADPTR U, LL AT, uint8_t MAXLEN) {
  uint8_t len = GETBYTE(U, AT);
  uint8_t keep = len < MAXLEN ? len : MAXLEN;
  if (!INIMAGE(U, static_cast<uint32_t>(AT) + 1, keep)) POINTERSTOP();
  return std::string(reinterpret_cast<const char*>(U->BYT + AT + 1), keep);
}

UNITHEADER GETHEADER(UNITHEADPTR U) {
  if (!INIMAGE(U, 0, HEADERFIELDSEND)) POINTERSTOP();
  UNITHEADER H{};
  for (int i = 0; i < 4; ++i) {
    H.FILHD[i] = U->BYT[H_FILHD + i];
    H.FILLR[i] = U->BYT[H_FILLR + i];
  }
  H.UDIRE = GETWORD(U, H_UDIRE);
  H.UGHSH = GETWORD(U, H_UGHSH);
  H.UHPRC = GETWORD(U, H_UHPRC);
  H.UHCSG = GETWORD(U, H_UHCSG);
  H.UHDST = GETWORD(U, H_UHDST);
  H.UHDSV = GETWORD(U, H_UHDSV);
  H.URULT = GETWORD(U, H_URULT);
  H.USRCF = GETWORD(U, H_USRCF);
  H.UDBTS = GETWORD(U, H_UDBTS);
  H.UNDNC = GETWORD(U, H_UNDNC);
  H.ULCOD = GETWORD(U, H_ULCOD);
  H.ULTCON = GETWORD(U, H_ULTCON);
  H.ULPTCH = GETWORD(U, H_ULPTCH);
  H.UNKNX = GETWORD(U, H_UNKNX);
  H.ULVARS = GETWORD(U, H_ULVARS);
  H.UHASH2 = GETWORD(U, H_UHASH2);
  H.UOVRLY = GETWORD(U, H_UOVRLY);
  return H;
}

PROCMAPREC GETPROCMAPREC(UNITHEADPTR U, LL AT) {
  return PROCMAPREC{GETWORD(U, AT), GETWORD(U, AT + 2u)};
}

CSEGMAPREC GETCSEGMAPREC(UNITHEADPTR U, LL AT) {
  return CSEGMAPREC{GETWORD(U, AT), GETWORD(U, AT + 2u), GETWORD(U, AT + 4u), GETWORD(U, AT + 6u)};
}

DSEGMAPREC GETDSEGMAPREC(UNITHEADPTR U, LL AT) {
  return DSEGMAPREC{GETWORD(U, AT), GETWORD(U, AT + 2u), GETWORD(U, AT + 4u), GETWORD(U, AT + 6u)};
}

SRCFILEENTRY GETSRCFILEENTRY(UNITHEADPTR U, LL AT) {
  return SRCFILEENTRY{GETBYTE(U, AT), GETWORD(U, AT + 1u), GETWORD(U, AT + 3u), GETWORD(U, AT + 5u),
                      GETBYTE(U, AT + 7u)};
}

TRACEREC GETTRACEREC(UNITHEADPTR U, LL AT) {
  return TRACEREC{GETWORD(U, AT), GETWORD(U, AT + 2u), GETWORD(U, AT + 4u), GETWORD(U, AT + 6u),
                  GETWORD(U, AT + 8u)};
}

RELOLISTENTRY GETRELOLISTENTRY(UNITHEADPTR U, LL AT) {
  return RELOLISTENTRY{GETBYTE(U, AT), GETBYTE(U, AT + 1u), GETWORD(U, AT + 2u), GETWORD(U, AT + 4u),
                       GETWORD(U, AT + 6u)};
}

}  // namespace UnitImage
