// The section formatters of the listing, in the order the driver runs them
// (the dictionary's survey and report are declared beside them).
#pragma once

#include "views/listing/dictionary_report.h"
#include "model/survey.h"
#include "views/listing/framing.h"
#include "unitimage/xref_maps.h"

namespace Documenter {

void FORMATHEADER(REPORT& R);
// PE and LIMIT (the PROC map and its slot count) are accepted as the driver
// passes them; the report reads the cross-reference tables X instead.
void FORMATPROCMAP(REPORT& R, UnitImage::PTR PE, int16_t LIMIT, const UnitImage::XREFTABLES& X);
// PE and PELIM are accepted and not read; CE and CELIM are the CSeg
// cross-reference table and its record count.
void FORMATCSEGMAP(REPORT& R, const UnitImage::PMAPREFREC* PE, int16_t PELIM,
                   const UnitImage::CMAPREFREC* CE, int16_t CELIM);
void FORMATTYPEDCONMAP(REPORT& R);
void FORMATGLOBALVARMAP(REPORT& R);
// The DLL list, the line map and the browser data: sections of the later
// formats, which print nothing for a format without them.
void FORMATDLLLIST(REPORT& R);
void FORMATUNITDONORLIST(REPORT& R);
void FORMATSOURCEFILELIST(REPORT& R);
void FORMATLINEMAP(REPORT& R);
void FORMATTRACETABLE(REPORT& R);
void FORMATENDNONCODE(REPORT& R);
void FORMATBROWSER(REPORT& R);
void FORMATOBJECTCODE(REPORT& R, const UnitImage::XREFTABLES& X);
void FORMATDATAAREAS(REPORT& R);
void FORMATRELOLIST(REPORT& R, const UnitImage::XREFTABLES& X);
// Bytes after the last section (a file with trailing bytes).
void FORMATTRAILINGBYTES(REPORT& R);

}  // namespace Documenter
