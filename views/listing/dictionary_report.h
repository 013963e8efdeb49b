// The dictionary report's block printers and the naming functions that
// other sections use to name procedures and object types.
#pragma once

#include <string>
#include <vector>

#include "unitimage/dict_format.h"
#include "views/listing/print_helpers.h"

namespace Documenter {

// The name of the entry at USRDE, qualified by its object's name for a
// method; FFFFh gives "???". At most 127 characters.
std::string NAMEOFMETHOD(UNITHEADPTR U, uint16_t USRDE);
// The same name added to T.
void ADDNAMEOFMETHOD(SHORTTEXT& T, UNITHEADPTR U, uint16_t USRDE);
// The name of the object type whose descriptor is at USRDE (seen in place
// in the image); "???" when USRDE is 0 or the descriptor is not an object
// type.
std::string_view NAMEOFOBJECT(UNITHEADPTR U, uint16_t USRDE);

// The dictionary section: every surveyed location in file order, and the
// bytes between them.
void FORMATDICTIONARY(REPORT& R);

void PRINTDICTENTRY(REPORT& R);
void PRINTTYPEENTRY(REPORT& R);
void PRINTHASHENTRY(REPORT& R);
void PRINTINLINEENTRY(REPORT& R);

}  // namespace Documenter
