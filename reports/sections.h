// The section formatters of the listing, in the order the driver runs them
// (the dictionary's survey and report are declared beside them).
#pragma once

#include "dictionary/dictionary_report.h"
#include "dictionary/survey.h"
#include "framing/framing.h"
#include "unitimage/xref_maps.h"

namespace Documenter {

void FORMATHEADER(UNITHEADPTR U);
// PE and LIMIT (the PROC map and its slot count) are accepted as the driver
// passes them; the report reads the cross-reference tables X instead.
void FORMATPROCMAP(UNITHEADPTR UPT, UnitImage::PTR PE, int16_t LIMIT, const UnitImage::XREFTABLES& X);
// PE and PELIM are accepted and not read; CE and CELIM are the CSeg
// cross-reference table and its record count.
void FORMATCSEGMAP(UNITHEADPTR UPT, const UnitImage::PMAPREFREC* PE, int16_t PELIM,
                   const UnitImage::CMAPREFREC* CE, int16_t CELIM);
void FORMATTYPEDCONMAP(UNITHEADPTR U);
void FORMATGLOBALVARMAP(UNITHEADPTR U);
// The DLL list, the line map and the browser data: sections of the later
// formats, which print nothing for a format without them.
void FORMATDLLLIST(UNITHEADPTR U);
void FORMATUNITDONORLIST(UNITHEADPTR U);
void FORMATSOURCEFILELIST(UNITHEADPTR U);
void FORMATLINEMAP(UNITHEADPTR U);
void FORMATTRACETABLE(UNITHEADPTR U);
void FORMATENDNONCODE(UNITHEADPTR U);
void FORMATBROWSER(UNITHEADPTR U);
void FORMATOBJECTCODE(UNITHEADPTR UH, const UnitImage::XREFTABLES& X);
void FORMATDATAAREAS(UNITHEADPTR U);
void FORMATRELOLIST(UNITHEADPTR U, const UnitImage::XREFTABLES& X);
// Bytes after the last section (a file with trailing bytes).
void FORMATTRAILINGBYTES(UNITHEADPTR U);

}  // namespace Documenter
