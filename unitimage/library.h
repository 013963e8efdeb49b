// Turbo Pascal unit libraries (.TPL): several unit images stored back to
// back, each exactly as long as its own header says.
//
// The length of a unit file follows from its header: the non-code part
// ((UNDNC + 15) and FFF0h), then the code (ULCOD), the typed-constant data
// (ULTCON), the code segments' relocation entries (ULPTCH) and the typed
// constants' relocation entries (UNKNX), each area rounded up to a multiple
// of 16 bytes. A library is split by walking these lengths from its first
// byte; every member must carry a header that fits this layout. When one
// does not, the next member is looked for at the following 16-byte
// boundaries (members are multiples of 16 bytes long): the bytes in between
// are reported, the members after them are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "unitimage/unit_format.h"

namespace UnitImage {

// A header field: its name in messages and its offset in the header.
struct HEADERFIELD {
  const char* NAME;
  uint16_t AT;
};

// What the header of a library member shows in one unit format, as data:
// the checks of CHECKMEMBER read every field through it.
struct MEMBERFORMAT {
  char SIGNATURE[5];            // the 4 characters at offset 0
  uint16_t HEADERBYTES;         // the dictionary starts at or after them
  HEADERFIELD OWNENTRY;         // the unit's own dictionary entry (UDIRE)
  uint16_t ENTRYNAMEAT;         // where an entry's name (length byte first) starts in it
  HEADERFIELD DEBUGHASH;        // the debug hash table, in the dictionary area
  const HEADERFIELD* SECTIONS;  // section starts in file order: dictionary
  uint8_t NSECTIONS;            // start, its end, ..., end of the non-code part
  const HEADERFIELD* AREAS;     // the sizes of the areas after the non-code part
  uint8_t NAREAS;
};

inline constexpr HEADERFIELD TPU6SECTIONS[] = {
    {"UGHSH", H_UGHSH}, {"UHPRC", H_UHPRC}, {"UHCSG", H_UHCSG}, {"UHDST", H_UHDST}, {"UHDSV", H_UHDSV},
    {"URULT", H_URULT}, {"USRCF", H_USRCF}, {"UDBTS", H_UDBTS}, {"UNDNC", H_UNDNC},
};
inline constexpr HEADERFIELD TPU6AREAS[] = {
    {"ULCOD", H_ULCOD}, {"ULTCON", H_ULTCON}, {"ULPTCH", H_ULPTCH}, {"UNKNX", H_UNKNX}};
// The unit formats this program documents.
inline constexpr MEMBERFORMAT TPU6MEMBER = {
    "TPU6", HEADERSIZE, {"UDIRE", H_UDIRE}, 3, {"UHASH2", H_UHASH2}, TPU6SECTIONS,
    static_cast<uint8_t>(std::size(TPU6SECTIONS)), TPU6AREAS, static_cast<uint8_t>(std::size(TPU6AREAS))};

inline constexpr HEADERFIELD TPU9SECTIONS[] = {
    {"UGHSH", 0x0A}, {"UHPRC", 0x0C}, {"UHCSG", 0x0E}, {"UHDST", 0x10}, {"UHDSV", 0x12},
    {"UHDLL", 0x14}, {"URULT", 0x16}, {"USRCF", 0x18}, {"UDBTS", 0x1A}, {"UNDNC", 0x1C},
};
inline constexpr HEADERFIELD TPU9AREAS[] = {
    {"ULCOD", 0x1E}, {"ULTCON", 0x20}, {"ULPTCH", 0x22}, {"ULCREL", 0x24}};
inline constexpr MEMBERFORMAT TPU9MEMBER = {
    "TPU9", 80, {"UDIRE", 0x08}, 3, {"UHASH2", 0x28}, TPU9SECTIONS,
    static_cast<uint8_t>(std::size(TPU9SECTIONS)), TPU9AREAS, static_cast<uint8_t>(std::size(TPU9AREAS))};

// TPUQ: the browser data (ULBROW) lie between the non-code part and the code.
inline constexpr HEADERFIELD TPUQSECTIONS[] = {
    {"UGHSH", 0x0A}, {"UHPRC", 0x0C}, {"UHCSG", 0x0E}, {"UHDST", 0x10}, {"UHDSV", 0x12}, {"UHDLL", 0x14},
    {"URULT", 0x16}, {"USRCF", 0x18}, {"ULINE", 0x1A}, {"UDBTS", 0x1C}, {"UNDNC", 0x1E},
};
inline constexpr HEADERFIELD TPUQAREAS[] = {
    {"ULBROW", 0x20}, {"ULCOD", 0x22}, {"ULTCON", 0x24}, {"ULPTCH", 0x26}, {"ULCREL", 0x28}};
inline constexpr MEMBERFORMAT TPUQMEMBER = {
    "TPUQ", 96, {"UDIRE", 0x08}, 3, {"UHASH2", 0x2C}, TPUQSECTIONS,
    static_cast<uint8_t>(std::size(TPUQSECTIONS)), TPUQAREAS, static_cast<uint8_t>(std::size(TPUQAREAS))};

// The member format of a library whose first bytes are BYTES[0, COUNT): the
// format of its first signature, TPU6 for any other.
const MEMBERFORMAT& MEMBERFORMATOF(const uint8_t* BYTES, std::size_t COUNT);

// A library is read whole; larger files are refused.
inline constexpr uint32_t MAXLIBRARYSIZE = 16u * 1024u * 1024u;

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

// Checks the header of the member of format F that starts at AT within
// BYTES[0, COUNT).
MEMBERCHECK CHECKMEMBER(const MEMBERFORMAT& F, const uint8_t* BYTES, std::size_t COUNT, std::size_t AT);

struct LIBMEMBER {
  uint32_t OFFSET;   // where the member starts in the library
  uint32_t SIZE;     // its length
  std::string NAME;  // the unit's own name (its entry at UDIRE), as stored
};

// A stretch of the library that holds no member that fits.
struct LIBFAULT {
  uint32_t AT;       // where a member was expected
  uint32_t END;      // where the next member was found, or the library's size
  std::string TEXT;  // what does not fit at AT
};

struct LIBRARYSPLIT {
  std::vector<LIBMEMBER> MEMBERS;  // the members that fit, in file order
  std::vector<LIBFAULT> FAULTS;    // in file order; none when the members add up to the file
};

// Splits BYTES[0, COUNT) into its members of format F.
LIBRARYSPLIT SPLITLIBRARY(const MEMBERFORMAT& F, const uint8_t* BYTES, std::size_t COUNT);

// True when the content shows a library: the first unit fits completely, is
// shorter than the file, and a second header that fits the layout follows
// it (that member may be cut short; the split then reports it).
bool LOOKSLIKELIBRARY(const MEMBERFORMAT& F, const uint8_t* BYTES, std::size_t COUNT);

}  // namespace UnitImage
