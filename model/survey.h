// The dictionary survey: follows every link from the unit header outwards
// and records each structure of the dictionary area it reaches (entry, hash
// table, type descriptor, inline code) with its owner, in a queue sorted by
// position. The dictionary report walks that queue.
#pragma once

#include <cstdint>
#include <vector>

#include "unitimage/dict_format.h"
#include "platform/zeroed_array.h"

namespace Model {

using UnitImage::LL;
using UnitImage::UNITHEADPTR;

struct SURVEYREC {
  LL LOCLL;     // where the structure starts
  LL LOCOWN;    // its owner, 0 = none
  char LOCTYP;  // 'D' entry, 'H' hash table, 'T' type descriptor, 'I' inline code,
                // 'Z' the word after an enumeration's set (TPU9)
};

// The arrays of 64 K entries a survey hands back when it is done with
// them, all zero again (or, for the marks, all below their generation), for
// the next survey that uses the same spares: clearing 64 K entries of each
// for every unit took longer than the survey of most. A batch job keeps
// one set for all its units.
struct SURVEYSPARES {
  Platform::ZEROEDARRAY<uint32_t> QUEUEPOS, STACKPOS, POSTMARK;
  Platform::ZEROEDARRAY<uint8_t> EXPANDED;
  uint32_t POSTGEN = 0;
  // How far each array's zeroes have been written (PREWRITE).
  std::size_t QUEUEWRITTEN = 0, STACKWRITTEN = 0, POSTWRITTEN = 0, EXPANDWRITTEN = 0;
};

// The survey state of one documenting run: the queue (ascending LOCLL once
// the survey has run), the work stack and their indexes, and the current
// location of the dictionary report.
struct SURVEYSTATE {
  std::vector<SURVEYREC> SURVEYQUE;
  std::vector<SURVEYREC> SURVEYSTK;
  uint16_t SURVEYQUETOP = 0;
  uint16_t SURVEYSTKTOP = 0;
  uint16_t SURVEYSIZE = 0;
  uint16_t SURVEYLIMIT = 0;
  SURVEYREC SURVEYWORK{0, 0, 0};
  // Queue index + 1 of each queued location (0 = not queued), stack index +
  // 1 of the live record of each location (0 = none), the locations
  // expanded at or beyond the end of the area, and the dead records on the
  // stack.
  Platform::ZEROEDARRAY<uint32_t> QUEUEPOS;
  Platform::ZEROEDARRAY<uint32_t> STACKPOS;
  Platform::ZEROEDARRAY<uint8_t> EXPANDED;
  std::vector<LL> EXPANDEDAT;  // the locations marked in EXPANDED
  uint32_t DEADCOUNT = 0;
  // The marks of the wrap-up's walks of member lists.
  Platform::ZEROEDARRAY<uint32_t> POSTMARK;
  uint32_t POSTGEN = 0;
  // LL where the dictionary report's current location ends (the next
  // queued location, or UHPRC).
  LL LASTLL = 0;
  // The spares this survey takes its arrays from and gives them back to;
  // null: its own (OWNSPARES).
  SURVEYSPARES* SPARES = nullptr;
  SURVEYSPARES OWNSPARES;
};

inline SURVEYSPARES& SPARESOF(SURVEYSTATE& S) { return S.SPARES != nullptr ? *S.SPARES : S.OWNSPARES; }

// 1-based position of LOCN in the (sorted) queue, or where it belongs.
uint16_t SEARCHSURVEYQUE(const SURVEYSTATE& S, LL LOCN);
bool ISINSURVEYQUE(const SURVEYSTATE& S, LL KEY);
// True when the survey found a dictionary entry (LOCTYP 'D') at KEY.
bool ISSURVEYEDENTRY(const SURVEYSTATE& S, LL KEY);
void ADDTOSURVEYQUE(SURVEYSTATE& S, UNITHEADPTR U, const SURVEYREC& ARG);
void ADDTOSURVEYSTK(SURVEYSTATE& S, LL ARGLOC, LL ARGOWN, char ARGTYP);
void POPFROMSURVEYSTK(SURVEYSTATE& S, SURVEYREC& ARG);
// Releases both arrays: the whole survey state starts afresh (its spares
// stay).
void RELEASESURVEY(SURVEYSTATE& S);
// The survey of the dictionary of U, from its header outwards.
void SURVEYDICTIONARY(SURVEYSTATE& S, UNITHEADPTR U);

}  // namespace Model
