// Byte layout of a Turbo Pascal 5.5 unit file (signature TPU6) outside its
// dictionary: the 64-byte unit header, the link records, and the records of
// the PROC map,
// CSeg map, DSeg maps, donor-unit list, source-file list, trace table and
// relocation list. All numbers are little-endian; all offsets are 16-bit.
//
// The records are plain copies of the bytes they describe; they are filled
// by the bounds-checked readers of image_access.h, never by casting the
// image buffer.
#pragma once

#include <cstdint>

namespace UnitImage {

// A local link: the offset of a byte within the image (= within the file).
using LL = uint16_t;

// A global link: the target's LL in the file of the unit that owns it, and
// that unit's identity (the LL, in this file, of the stub of its 'Y' entry).
struct LG {
  uint16_t UNTLL;
  uint16_t UNTID;
};

// Offsets of the header fields of a TPU6 unit (the other formats place
// them by their UNITFORMAT).
enum HEADEROFFSET : uint16_t {
  H_FILHD = 0, H_FILLR = 4, H_UDIRE = 8, H_UGHSH = 10, H_UHPRC = 12, H_UHCSG = 14,
  H_UHDST = 16, H_UHDSV = 18, H_URULT = 20, H_USRCF = 22, H_UDBTS = 24, H_UNDNC = 26,
  H_ULCOD = 28, H_ULTCON = 30, H_ULPTCH = 32, H_UNKNX = 34, H_ULVARS = 36, H_UHASH2 = 38,
  H_UOVRLY = 40, H_UVTPAD = 42
};
inline constexpr uint16_t HEADERSIZE = 64;
inline constexpr uint16_t HEADERFIELDSEND = 42;  // end of the interpreted fields

// The interpreted fields of the header (the reserved bytes of UVTPAD are
// not part of the record), read by the image's format.
struct UNITHEADER {
  uint8_t FILHD[4];  // signature
  uint8_t FILLR[4];
  LL UDIRE;       // the unit's own dictionary entry
  LL UGHSH;       // interface hash table: start of the dictionary area
  LL UHPRC;       // PROC map: end of the dictionary area
  LL UHCSG;       // CSeg map
  LL UHDST;       // DSeg map of typed constants
  LL UHDSV;       // DSeg map of global variables
  LL UHDLL;       // list of DLL imports (= URULT in a format without one)
  LL URULT;       // list of donor units
  LL USRCF;       // list of source files
  LL ULINE;       // source line map (= UDBTS in a format without one)
  LL UDBTS;       // trace table
  LL UNDNC;       // end of the non-code part
  uint16_t ULBROW;  // size of the browser data (0 in a format without it)
  uint16_t ULCOD;   // size of the code
  uint16_t ULTCON;  // size of the typed-constant data
  uint16_t ULPTCH;  // size of the code segments' relocation entries
  uint16_t UNKNX;   // size of the typed constants' relocation entries
  uint16_t ULVARS;  // size of the global variables
  LL UHASH2;      // debug hash table (= UGHSH when there is no separate one)
  uint16_t UOVRLY;  // flags
  LL UOBJL;         // last object type descriptor (0 in a format without it)
  uint16_t UBRDEF;  // size of the browser's definitions
  uint16_t UBRSCO;  // offset of the browser's scopes
};

// One PROC map slot (4 bytes); slot 0 is the unit's initialisation code.
// In the 8-byte records of the later formats a flag byte PMFLG comes
// first: with PMFLG_DLLIMPORT the routine is imported from a DLL, CSEGOFS is
// the offset of the DLL's record in the DLL list and CSEGJMP the ordinal.
struct PROCMAPREC {
  uint16_t CSEGOFS;  // offset of the owning CSeg map slot (index * 8); FFFFh = no code
  uint16_t CSEGJMP;  // entry point within that segment; FFFFh = none
  uint8_t PMFLG = 0; // 0 in a TPU6 unit
};
inline constexpr uint8_t PMFLG_DLLIMPORT = 0x02;
inline constexpr uint16_t PROCMAPRECSIZE = 4;  // in a TPU6 unit

// One CSeg map slot (8 bytes).
struct CSEGMAPREC {
  uint16_t CSEGWD0;
  uint16_t CSEGCNT;  // size of the segment's code
  uint16_t CSEGREL;  // size of its relocation entries (8 per entry)
  uint16_t CSEGTRC;  // offset of its trace record from UDBTS; FFFFh = none
};
inline constexpr uint16_t CSEGMAPRECSIZE = 8;

// One DSeg map slot (8 bytes), the same layout in both DSeg maps.
struct DSEGMAPREC {
  uint16_t DSEGWD0;
  uint16_t DSEGCNT;  // size of the block
  uint16_t DSEGREL;  // size of the block's relocation entries (CONST map)
  uint16_t DSEGOWN;  // 0, or the LL of the object type whose VMT this is (CONST map)
};
inline constexpr uint16_t DSEGMAPRECSIZE = 8;

// Donor-unit record: UDEXXX (word), then UDENAM (length byte + characters).
inline constexpr uint16_t UDENAMOFFSET = 2;

// Source-file entry: the fixed part; SRCNAME (length byte + characters)
// follows at offset 7.
struct SRCFILEENTRY {
  uint8_t SRCFLAG;   // 3 or 4: source file with stamps; 5: object file
  uint16_t SRCPAD;
  uint16_t SRCTIME;  // packed DOS time
  uint16_t SRCDATE;  // packed DOS date
  uint8_t SRCNAMELEN;
};
inline constexpr uint16_t SRCNAMEOFFSET = 7;
inline constexpr uint8_t SRCOBJECTFILE = 5;

// Line map record (TPUQ): the source-file entry's offset from USRCF, the
// lines taken from that file before this run, and the run's line count.
inline constexpr uint16_t LINEMAPRECSIZE = 6;

// Trace record: the fixed part; TREXEC (one byte per line, 80h escapes the
// next byte) follows at offset 10 in a TPU6 unit (the head's size and TRHDR
// are the format's).
struct TRACEREC {
  uint16_t TRNAME;  // LL of the procedure's dictionary entry; 0 = initialisation code
  uint16_t TRFILL;  // offset of the source-file entry from USRCF
  uint16_t TRPFX;   // data bytes before the code
  uint16_t TRBEG;   // line number of the BEGIN
  uint16_t TRLNOS;  // number of lines
  uint16_t TRHDR;   // global line number of the heading (0 in a format without it)
};
inline constexpr uint16_t TREXECOFFSET = 10;
inline constexpr uint8_t TRESCAPE = 0x80;

// Relocation entry (8 bytes).
struct RELOLISTENTRY {
  uint8_t RLODNR;   // offset of the donor-unit record from URULT
  uint8_t RLOFLG;   // bits 7-6 map, bits 5-4 patch size, bits 3-0 zero
  uint16_t RLOWD1;  // offset of the target's record within its map
  uint16_t RLOWD2;  // offset added to the target's address
  uint16_t RLOOFS;  // where to patch, within the segment or block
};
inline constexpr uint16_t RELOENTRYSIZE = 8;

// Hash table: BAS (= 2N), then N + 1 slots of one LL each.
inline constexpr uint16_t HASHSLOTOFFSET = 2;

}  // namespace UnitImage
