// The loaded unit image and every read of it. Each read is checked against
// the image's size: a link or offset that leads outside the image stops the
// run with the "Pointer Violation" stop (Platform::POINTERVIOLATION).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "unitimage/unit_format.h"
#include "unitimage/unit_formats.h"

namespace UnitImage {

// The starts of the records of a list whose records follow one another
// (each one's length is in its bytes), walked once when the image is
// loaded. A walk that met a link outside the image is CUT there: a question
// that the records found do not answer then stops the run, as the walk
// itself would have.
struct RECORDSTARTS {
  std::vector<uint32_t> AT;  // ascending
  bool CUT = false;
};

// A unit of the unit list: its identity (the LL of the stub of its 'Y'
// entry, which an LG names) and its entry.
struct UNITLISTPLACE {
  LL ID;
  LL ENTRY;
};

// What is worked out once per image when it is loaded.
struct IMAGEFACTS {
  bool KNOWN = false;
  RECORDSTARTS DONORS;   // the donor-unit records, from URULT up to USRCF
  RECORDSTARTS SOURCES;  // the source-file entries, from USRCF up to the list's end
  // The unit list walked from the unit's own entry along UA: each identity
  // at its first place, sorted by ID. The walk ends at an entry that is not
  // a unit, at an entry met before, or (UNITSCUT) at a link outside the image.
  std::vector<UNITLISTPLACE> UNITS;
  bool UNITSCUT = false;
};

// The image: 1 to 65535 bytes of a unit file, its format, its decoded
// header and its per-image facts. Loading (LOADIMAGE, INITJOBUNIT) fills
// every field; a view made of BYT and SIZ alone (a library member being
// checked) reads the same way, working the facts out as it goes. Offsets
// are 32-bit, every read is checked against SIZ.
struct UNITIMAGE {
  const uint8_t* BYT;
  uint32_t SIZ;
  const UNITFORMAT* FMT = nullptr;  // nullptr: the TPU6 format
  std::shared_ptr<const std::vector<uint8_t>> STORE = nullptr;  // the bytes, when the image holds them
  char SIGNATURE[5] = {};           // the first 4 bytes (fewer in a shorter image)
  bool HEADERKNOWN = false;         // the image holds the header's fields: HEADER is them
  UNITHEADER HEADER{};
  IMAGEFACTS FACTS = {};
};
using UNITHEADPTR = const UNITIMAGE*;

// A position in the image, or NIL.
using PTR = int32_t;
inline constexpr PTR NIL = -1;

inline constexpr uint32_t MAXIMAGESIZE = 65535;
// The largest image of the unit whose first bytes are BYTES[0, COUNT): its
// format's largest unit (MAXIMAGESIZE for a TPU6 or unknown signature).
uint32_t IMAGESIZELIMIT(const uint8_t* BYTES, std::size_t COUNT);

// What the search for a unit file came to.
enum JOBSEARCHRESULT : uint8_t {
  UNITLOADED,       // the image is loaded
  UNITNOTFOUND,     // no file of that name (or only a hidden one)
  UNITEMPTY,        // the file found has no bytes
  UNITTOOLARGE,     // the file found is larger than its format allows (IMAGESIZELIMIT)
  UNITISDIRECTORY   // no file, but a directory of that name
};

struct JOBSEARCH {
  JOBSEARCHRESULT RESULT;
  std::string PATH;  // what was found; empty for UNITNOTFOUND
  int64_t SIZE;      // its size in bytes (UNITLOADED, UNITEMPTY, UNITTOOLARGE)
  // UNITTOOLARGE: the format of its signature (whose limit it passes), when
  // it was read and is one this program reads.
  const UNITFORMAT* FORMAT = nullptr;
};

// Finds the unit FILNAM (current directory, then PATH; default extension
// .TPU) and loads it into IMAGE. IMAGE is untouched unless the result is
// UNITLOADED; the result says why no file of 1 to IMAGESIZELIMIT bytes was
// found. A found file that cannot be read is a run-time error.
JOBSEARCH INITJOBUNIT(const std::string& FILNAM, UNITIMAGE& IMAGE);
// Loads a copy of BYTES[0, COUNT) into IMAGE; false (IMAGE untouched) when
// COUNT is 0 or above IMAGESIZELIMIT.
bool LOADIMAGE(const uint8_t* BYTES, std::size_t COUNT, UNITIMAGE& IMAGE);

[[noreturn]] void POINTERSTOP();

// Bounds-checked reads.
inline bool INIMAGE(UNITHEADPTR U, uint32_t AT, uint32_t COUNT) {
  return U != nullptr && AT <= U->SIZ && COUNT <= U->SIZ - AT;
}
inline uint8_t GETBYTE(UNITHEADPTR U, uint32_t AT) {
  if (!INIMAGE(U, AT, 1)) POINTERSTOP();
  return U->BYT[AT];
}
inline uint16_t GETWORD(UNITHEADPTR U, uint32_t AT) {
  if (!INIMAGE(U, AT, 2)) POINTERSTOP();
  return static_cast<uint16_t>(U->BYT[AT] | (U->BYT[AT + 1] << 8));
}
inline LG GETLG(UNITHEADPTR U, uint32_t AT) { return LG{GETWORD(U, AT), GETWORD(U, AT + 2)}; }

// A length-prefixed string at AT: its length byte and characters, of which
// at most MAXLEN are kept (and only those need to lie in the image).
std::string GETSTRING(UNITHEADPTR U, LL AT, uint8_t MAXLEN = 255);
// The same characters seen in place in the image.
std::string_view GETSTRINGVIEW(UNITHEADPTR U, LL AT, uint8_t MAXLEN = 255);

// The image's format (TPU6 when it has none).
inline const UNITFORMAT& FORMATOF(UNITHEADPTR U) {
  return U != nullptr && U->FMT != nullptr ? *U->FMT : TPU6FORMAT;
}
// The offset of a header field in the image's format (NOFIELD when absent).
inline uint16_t FIELDAT(UNITHEADPTR U, HFIELD F) { return FORMATOF(U).FIELDAT[F]; }
// A word field of the header; a field the format lacks is read as 0.
uint16_t HEADERWORD(UNITHEADPTR U, HFIELD F);

// The interpreted header fields (the fields' bytes must be in the image).
UNITHEADER GETHEADER(UNITHEADPTR U);
// The header fields read from the bytes (what loading keeps in HEADER).
UNITHEADER READHEADER(UNITHEADPTR U);

PROCMAPREC GETPROCMAPREC(UNITHEADPTR U, LL AT);
CSEGMAPREC GETCSEGMAPREC(UNITHEADPTR U, LL AT);
DSEGMAPREC GETDSEGMAPREC(UNITHEADPTR U, LL AT);
SRCFILEENTRY GETSRCFILEENTRY(UNITHEADPTR U, LL AT);
TRACEREC GETTRACEREC(UNITHEADPTR U, LL AT);
RELOLISTENTRY GETRELOLISTENTRY(UNITHEADPTR U, uint32_t AT);

}  // namespace UnitImage
