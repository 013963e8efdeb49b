// The structures of a unit file as they are found in it, read once: the
// survey of the dictionary area and the extent of each structure there, the
// cross-reference tables of code segments and procedures, the trace records
// with the lines of code each holds, and the relocation entries with the
// places they patch.
//
// A walk that meets a link leading outside the file ends there and says so
// (its CUT flag): a view that goes the same way stops at the same place, as
// a walk of its own would have stopped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/scratch.h"
#include "model/survey.h"
#include "model/xref_maps.h"
#include "unitimage/image_access.h"

namespace Model {

// A source line of a trace record that produced code: its number, its
// count of code bytes, and which remark its marker carries.
struct CODELINE {
  uint16_t LINE;
  uint16_t COUNT;
  char REMARK;  // 'B' BEGIN, 'E' END, 0 none
};

// The lines of the trace record at T that produced code, in order (lines
// without code only advance the line number, so a walk of the record's
// code needs only these).
std::vector<CODELINE> TRACECODELINES(UnitImage::UNITHEADPTR U, UnitImage::PTR T);

// A trace record of the table: where it starts, the size of its TREXEC
// bytes, its head and the lines that produced code.
struct TRACEPLACE {
  uint32_t AT = 0;
  uint32_t EXECSIZE = 0;
  UnitImage::TRACEREC REC{};
  std::vector<CODELINE> LINES;
};

// A structure of the dictionary area with its extent, in file order: those
// the survey reached, and type descriptors that fit a gap after the first
// hash table. SIZE is 0 for one that starts inside an earlier one
// (OVERLAPPED, in a damaged unit).
struct DICTITEM {
  char TYP;          // 'D' entry, 'T' type descriptor, 'H' hash table, 'I' inline code, 'Z' a word
  uint32_t AT;
  uint32_t SIZE;
  uint32_t OWNER;
  bool REACHED;      // found by the survey (false: a descriptor in a gap)
  bool OVERLAPPED;
};

// A relocation entry: its place, the segment or typed-constant block whose
// bytes it patches, and the patched place in the file.
struct RELOCATION {
  uint32_t AT = 0;        // the entry in the file
  bool CODE = true;       // of a code segment, else of a typed-constant block
  uint32_t SLOT = 0;      // the segment's or block's place in its map
  uint32_t BASE = 0;      // the segment's or block's first byte in the file
  UnitImage::RELOLISTENTRY E{};
  uint16_t DONOR = 0;     // the offset of the unit-list record it refers to, from URULT
  bool KNOWN = true;      // its flag bits are of a known form
  uint32_t SITE() const { return BASE + E.RLOOFS; }
};

// The offset from URULT of the unit-list record that relocation entry E
// refers to (the later formats keep its bits 11-8 in RLOFLG), and whether
// its flag bits are of a known form.
uint16_t RELODONOR(UnitImage::UNITHEADPTR U, const UnitImage::RELOLISTENTRY& E);
bool RELOFLAGSKNOWN(UnitImage::UNITHEADPTR U, const UnitImage::RELOLISTENTRY& E);

// The name of the donor unit whose record starts at OFFSET from URULT, or
// "???" when no record of the list starts there (seen in place in the
// image).
std::string_view DONORNAMEAT(UnitImage::UNITHEADPTR U, uint16_t OFFSET);

// The type descriptors found in a gap from FROM to UPTO after the first hash
// table, where no link reaches: one that fits there, and in the later
// formats those that follow it back to back while they fit and have a
// known type code.
std::vector<UnitImage::LL> GAPDESCRIPTORS(UnitImage::UNITHEADPTR U, uint32_t FROM, UnitImage::LL UPTO);

struct STRUCTURE {
  bool READ = false;
  // The survey's queue in file order; SURVEYCUT: the survey met a link
  // outside the file (the queue is then empty).
  std::vector<SURVEYREC> SURVEY;
  bool SURVEYCUT = false;
  // Every structure of the dictionary area with its extent, and what could
  // not be read ("dictionary structure at N could not be read").
  std::vector<DICTITEM> DICTIONARY;
  std::vector<std::string> DICTIONARYFAULTS;
  // The cross-reference tables; XREFCUT: their building met a link outside
  // the file (the tables are then empty).
  XREFTABLES XREF;
  bool XREFCUT = false;
  // The CSeg map records whose relocation entries, as the map counts them,
  // run past the end of the code segments' relocation list (ULPTCH bytes
  // from its start) or of the file, one note each ("relocation entries of
  // CSeg map record at N run past the end of the relocation list").
  std::vector<std::string> SEGMENTFAULTS;
  // The trace records in table order; TRACECUT: the record after the last
  // one lies outside the file.
  std::vector<TRACEPLACE> TRACE;
  bool TRACECUT = false;
  // The relocation entries in file order: those of the code segments, then
  // those of the typed-constant blocks, each as far as it lies whole in the
  // file; RELOCATIONSCUT: an entry the maps count does not. RELOCATIONEND:
  // the end of each part that the next area follows at a paragraph
  // boundary.
  std::vector<RELOCATION> RELOCATIONS;
  bool RELOCATIONSCUT = false;
  std::vector<uint32_t> RELOCATIONENDS;
};

// Reads the structures of the unit image U into S (the survey and the scans
// take their arrays from SCRATCH, their own when null). Never stops with a
// Pointer Violation: what cannot be read is left out and said so.
void READSTRUCTURE(const UnitImage::UNITIMAGE& U, STRUCTURE& S, SCRATCH* SCRATCH = nullptr);

// True when the survey found a dictionary entry (LOCTYP 'D') at KEY.
bool ISSURVEYEDENTRY(const STRUCTURE& S, UnitImage::LL KEY);

// The trace record of S that starts at AT, or nullptr.
const TRACEPLACE* TRACEAT(const STRUCTURE& S, uint32_t AT);

}  // namespace Model
