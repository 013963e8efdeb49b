// Turbo Pascal unit libraries (.TPL): several unit images stored back to
// back, each exactly as long as its own header says.
//
// The length of a unit file follows from its header: the non-code part
// ((UNDNC + 15) and FFF0h), then the code (ULCOD), the typed-constant data
// (ULTCON), the code segments' relocation entries (ULPTCH) and the typed
// constants' relocation entries (UNKNX), each area rounded up to a multiple
// of 16 bytes. A library is split by walking these lengths from its first
// byte; every member must carry a header that fits this layout, and the
// members must add up to the library's size. Nothing past the first member
// that does not fit is guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "unitimage/unit_format.h"

namespace UnitImage {

// The signature of the units this program documents.
inline constexpr char MEMBERSIGNATURE[] = "TPU6";
// A library is read whole; larger files are refused.
inline constexpr uint32_t MAXLIBRARYSIZE = 16u * 1024u * 1024u;

// The file length the header H gives its unit (may exceed 65535 when the
// header is not a real one).
uint32_t UNITFILESIZE(const UNITHEADER& H);

// How a member's header fits the layout.
enum MEMBERFIT : uint8_t {
  MEMBERFITS,      // signature and fields fit, and the whole member is there
  MEMBERTRUNCATED, // signature and fields fit, but the member runs past the end
  MEMBERBROKEN     // the header does not fit the layout
};

struct MEMBERCHECK {
  MEMBERFIT FIT;
  uint32_t SIZE;      // the member's length by its header (0 when BROKEN early)
  std::string FAULT;  // what does not fit; empty when FITS
};

// Checks the header of the member that starts at AT within BYTES[0, COUNT).
MEMBERCHECK CHECKMEMBER(const uint8_t* BYTES, std::size_t COUNT, std::size_t AT);

struct LIBMEMBER {
  uint32_t OFFSET;   // where the member starts in the library
  uint32_t SIZE;     // its length
  std::string NAME;  // the unit's own name (its entry at UDIRE), as stored
};

struct LIBRARYSPLIT {
  std::vector<LIBMEMBER> MEMBERS;  // the members that fit, in file order
  std::string FAULT;               // empty when the members add up to the file
  uint32_t FAULTAT;                // where the walk stopped (when FAULT is set)
};

// Splits BYTES[0, COUNT) into its members.
LIBRARYSPLIT SPLITLIBRARY(const uint8_t* BYTES, std::size_t COUNT);

// True when the content shows a library: the first unit fits completely, is
// shorter than the file, and a second header that fits the layout follows
// it (that member may be cut short; the split then reports it).
bool LOOKSLIKELIBRARY(const uint8_t* BYTES, std::size_t COUNT);

}  // namespace UnitImage
