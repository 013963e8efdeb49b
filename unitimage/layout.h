// Address operations over the unit image: locating and counting the tables,
// walking the variable-length lists, resolving links. Positions are LLs held
// in a PTR (NIL for "none"); nothing here reads outside the image.
#pragma once

#include <string>

#include "unitimage/image_access.h"

namespace UnitImage {

// Entry head: HLINK (word), DFORM (char), DSYMB (length byte + characters).
inline constexpr uint16_t PREFIXSIZE = 4;

// The kind of the entry at AT as its TPU6 letter ('O' to 'Y'; '[' for the
// OpenString entry of TPUQ), whatever letter the image's format stores; 0
// for a letter the format does not use. A PRIVATE member's bit 7 is dropped.
char KINDAT(UNITHEADPTR U, uint32_t AT);

// ARG advanced by ADJ bytes, modulo 65536 (NIL stays NIL).
PTR PTRADJUST(PTR ARG, uint16_t ADJ);
// The LL of a position; a NIL position is a Pointer Violation.
LL FORMLL(PTR P);

PTR ADDRDICT(UNITHEADPTR U, LL AT);
PTR ADDRHASH(UNITHEADPTR U, LL AT);
// The stub of the entry at ARG: ARG + 4 + length of its name.
PTR ADDRSTUB(UNITHEADPTR U, PTR ARG);
// The procedure type that follows a subprogram's stub S.
PTR ADDRPROCTYPE(UNITHEADPTR U, PTR S);
// The type descriptor an LG denotes when it links into this unit, else NIL.
PTR ADDRTYPE(UNITHEADPTR U, LG TYPELG);
// The 'Y' entry of the unit that owns TYPELG's target, else NIL. Ends with
// NIL when the unit list returns to an entry it has already visited.
PTR ADDRLGUNIT(UNITHEADPTR U, LG TYPELG);
// Whether a donor-unit record starts at AT.
bool ISDONORRECORD(UNITHEADPTR U, uint32_t AT);

// Works out the facts of the image U once (loading calls it): the record
// starts of the donor-unit and source-file lists and the walk of the unit
// list.
void NOTEIMAGEFACTS(UNITIMAGE& U);

int16_t COUNTPMAPSLOTS(UNITHEADPTR U);
PTR ADDRPMAPTAB(UNITHEADPTR U);
int16_t COUNTCMAPSLOTS(UNITHEADPTR U);
PTR ADDRCMAPTAB(UNITHEADPTR U);
int16_t COUNTDMAPSLOTS(UNITHEADPTR U);
PTR ADDRDMAPTAB(UNITHEADPTR U);

// The source-file entry at OFFSET from USRCF when that lies inside the list.
PTR ADDRSRCTABOFF(UNITHEADPTR U, uint16_t OFFSET);
// The source-file entry after ARG, or NIL at the end of the list.
PTR ADDRNXTSRC(UNITHEADPTR U, PTR ARG);
// The name of the source-file entry that starts at OFFSET from USRCF (in
// full, cut only where the list or the image ends), or "???" when no entry
// of the list starts there.
std::string SRCNAMEAT(UNITHEADPTR U, uint16_t OFFSET);
// The same name seen in place in the image.
std::string_view SRCNAMEVIEW(UNITHEADPTR U, uint16_t OFFSET);
// The same entry's position, or NIL.
PTR SRCENTRYAT(UNITHEADPTR U, uint16_t OFFSET);

// The first trace record, NIL when UDBTS = UNDNC.
PTR ADDRTRACETAB(UNITHEADPTR U);
// Where the TREXEC bytes of the trace record T start.
uint32_t TREXECAT(UNITHEADPTR U, PTR T);
// True when the TREXEC byte B starts a two-byte count (the byte after it).
bool TRLONGCOUNT(UNITHEADPTR U, uint8_t B);
// Number of TREXEC bytes of the trace record T (0 for NIL).
uint32_t GETTREXECSIZE(UNITHEADPTR U, PTR T);
// The trace record after T, or NIL when it would start at or after UNDNC.
PTR ADDRNXTTRACE(UNITHEADPTR U, PTR T);

// Start of the relocation data, NIL when ULPTCH = 0.
PTR ADDRFIXUPS(UNITHEADPTR U);

// The area starts that the header's sizes define: the browser data (when
// the format has them) follow the non-code part, the code follows them.
// These are file offsets of 32 bits: the areas after the non-code part can
// lie beyond 64 KiB.
inline uint32_t ROUNDUP16(uint32_t N) { return (N + 15) & ~15u; }
inline uint32_t BROWSERSTART(const UNITHEADER& H) { return ROUNDUP16(H.UNDNC); }
inline uint32_t CODESTART(const UNITHEADER& H) { return ROUNDUP16(H.UNDNC) + ROUNDUP16(H.ULBROW); }

}  // namespace UnitImage
