// The dictionary survey: follows every link from the unit header outwards
// and records each structure of the dictionary area it reaches (entry, hash
// table, type descriptor, inline code) with its owner, in a queue sorted by
// position. The dictionary report walks that queue.
#pragma once

#include <cstdint>
#include <vector>

#include "dictionary/dict_format.h"

namespace Documenter {

struct SURVEYREC {
  LL LOCLL;     // where the structure starts
  LL LOCOWN;    // its owner, 0 = none
  char LOCTYP;  // 'D' entry, 'H' hash table, 'T' type descriptor, 'I' inline code,
                // 'Z' the word after an enumeration's set (TPU9)
};

// The queue (ascending LOCLL once the survey has run) and the work stack.
extern std::vector<SURVEYREC> SURVEYQUE;
extern std::vector<SURVEYREC> SURVEYSTK;
extern uint16_t SURVEYQUETOP;
extern uint16_t SURVEYSTKTOP;
extern uint16_t SURVEYSIZE;
extern uint16_t SURVEYLIMIT;
extern SURVEYREC SURVEYWORK;

// 1-based position of LOCN in the (sorted) queue, or where it belongs.
uint16_t SEARCHSURVEYQUE(LL LOCN);
bool ISINSURVEYQUE(LL KEY);
// True when the survey found a dictionary entry (LOCTYP 'D') at KEY.
bool ISSURVEYEDENTRY(LL KEY);
void ADDTOSURVEYQUE(UNITHEADPTR U, const SURVEYREC& ARG);
void ADDTOSURVEYSTK(UNITHEADPTR U, LL ARGLOC, LL ARGOWN, char ARGTYP);
void POPFROMSURVEYSTK(SURVEYREC& ARG);
// Releases both arrays.
void RELEASESURVEY();
// The survey of the dictionary of U, from its header outwards.
void SURVEYDICTIONARY(UNITHEADPTR U);

}  // namespace Documenter
