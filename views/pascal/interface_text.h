// The interface of a unit as Pascal source (NAME.INT): a comment block on
// the file, then "unit NAME; interface", the uses clause and every
// interface declaration in the order the unit holds them, then an
// implementation with an empty body for each routine, so that the text
// compiles with Turbo Pascal and with Free Pascal in its TP mode. Forms that
// only a real-mode compiler accepts (inline machine code, interrupt
// handlers, types Free Pascal lacks) are kept under {$IFNDEF FPC} with a
// stand-in under {$ELSE}. Types of other units are found through the
// resolver; what cannot be found is named in a comment and replaced by a
// placeholder type. A name with bytes that no Pascal name holds (control
// codes and the like, from a damaged unit) is written with those bytes as
// character codes (#27), so that the text is safe on a terminal. Written
// from the decoded model only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "model/resolver.h"
#include "model/unit_model.h"

namespace Documenter {

struct INTERFACESOURCE {
  std::string FILE;         // the file as named, with the member for a library unit
  std::string HOMEDIR;      // its directory, where other units are looked for first
  std::string HOMELIBRARY;  // the library it is a member of ("" = none), searched first
};

// What writing the text took: the type structures made (each once for each
// place in the nesting it is written at) and the routines whose parameter
// names were looked up (each once), and the scans of the unit's names for
// the letters that parameters without names are given (one at most).
// Counted when asked for.
struct INTERFACEWORK {
  std::size_t TYPEBODIES = 0;
  std::size_t PARAMLOOKUPS = 0;
  std::size_t LETTERSCANS = 0;
};

// The text of NAME.INT, lines ended by CR LF.
std::string INTERFACETEXT(const Model::UNITMODEL& M, Model::RESOLVER& R, const INTERFACESOURCE& S,
                          INTERFACEWORK* WORK = nullptr);

// What the text says of one declaration, on one line, for the other views.
struct DECLARATIONTEXT {
  std::string VALUE;  // a constant's or typed constant's value ("" for others)
  std::string TYPE;   // the type as the text denotes it: a constant's, a variable's, or what a type entry renames
  // A type entry's kind of type (of the unit that holds it), TK_UNKNOWN when that unit is not read.
  Model::TYPEKIND TYPEKIND = Model::TK_UNKNOWN;
};

// The texts of every constant, typed constant, global variable and named
// type of model M, by the offset of its entry, as the interface text writes
// them (types of other units found through R as it finds them).
std::map<uint32_t, DECLARATIONTEXT> DECLARATIONTEXTS(const Model::UNITMODEL& M, Model::RESOLVER& R,
                                                     const INTERFACESOURCE& S);

}  // namespace Documenter
