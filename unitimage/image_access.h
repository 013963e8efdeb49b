// The loaded unit image and every read of it. Each read is checked against
// the image's size: a link or offset that leads outside the image stops the
// run with the "Pointer Violation" stop (Platform::POINTERVIOLATION).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unitimage/unit_format.h"
#include "unitimage/unit_formats.h"

namespace UnitImage {

// The image: 1 to 65535 bytes of a unit file.
struct UNITIMAGE {
  const uint8_t* BYT;
  uint32_t SIZ;
  const UNITFORMAT* FMT = nullptr;  // nullptr: the TPU6 format
};
using UNITHEADPTR = const UNITIMAGE*;

// A position in the image, or NIL.
using PTR = int32_t;
inline constexpr PTR NIL = -1;

inline constexpr uint32_t MAXIMAGESIZE = 65535;

// The loaded image; nullptr while no unit is loaded.
extern UNITHEADPTR BUFPTRJOB;
extern uint16_t SIZJOBBFR;
// Changes whenever an image is loaded or released, so that what is worked
// out once per image (list positions, unit names) can be remembered.
extern uint32_t IMAGEGENERATION;

// Module initialisation: no image, no cross-reference tables.
void INITUNITIMAGE();

// What the search for a unit file came to.
enum JOBSEARCHRESULT : uint8_t {
  UNITLOADED,       // the image is loaded
  UNITNOTFOUND,     // no file of that name (or only a hidden one)
  UNITEMPTY,        // the file found has no bytes
  UNITTOOLARGE,     // the file found is larger than MAXIMAGESIZE
  UNITISDIRECTORY   // no file, but a directory of that name
};

struct JOBSEARCH {
  JOBSEARCHRESULT RESULT;
  std::string PATH;  // what was found; empty for UNITNOTFOUND
  int64_t SIZE;      // its size in bytes (UNITLOADED, UNITEMPTY, UNITTOOLARGE)
};

// Releases any previous image, then finds the unit FILNAM (current directory,
// then PATH; default extension .TPU) and loads it. BUFPTRJOB stays nullptr
// when no file of 1 to MAXIMAGESIZE bytes is found; the result says why. A
// found file that cannot be read is a run-time error.
JOBSEARCH INITJOBUNIT(const std::string& FILNAM);
// Loads an image from memory (1 to 65535 bytes); false otherwise.
bool LOADJOBUNITBYTES(const uint8_t* BYTES, std::size_t COUNT);
// Releases the image and the cross-reference tables; safe at any time.
void DROPJOBUNIT();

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

PROCMAPREC GETPROCMAPREC(UNITHEADPTR U, LL AT);
CSEGMAPREC GETCSEGMAPREC(UNITHEADPTR U, LL AT);
DSEGMAPREC GETDSEGMAPREC(UNITHEADPTR U, LL AT);
SRCFILEENTRY GETSRCFILEENTRY(UNITHEADPTR U, LL AT);
TRACEREC GETTRACEREC(UNITHEADPTR U, LL AT);
RELOLISTENTRY GETRELOLISTENTRY(UNITHEADPTR U, LL AT);

}  // namespace UnitImage
