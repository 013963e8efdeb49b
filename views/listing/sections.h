// The section formatters of the listing, in the order the driver runs them
// (the dictionary's survey and report are declared beside them).
#pragma once

#include "views/listing/dictionary_report.h"
#include "views/listing/framing.h"

namespace Documenter {

void FORMATHEADER(REPORT& R);
// The PROC and CSeg maps, with what the cross-reference tables of the
// model found for each entry.
void FORMATPROCMAP(REPORT& R);
void FORMATCSEGMAP(REPORT& R);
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
void FORMATOBJECTCODE(REPORT& R);
void FORMATDATAAREAS(REPORT& R);
void FORMATRELOLIST(REPORT& R);
// Bytes after the last section (a file with trailing bytes).
void FORMATTRAILINGBYTES(REPORT& R);

}  // namespace Documenter
