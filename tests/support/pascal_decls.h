// A reader of the interface part of Pascal unit source, for comparing a
// unit's own source with the interface tpulens writes: both texts are
// reduced to the same normalised declarations (case, spacing, comments and
// the order within a section do not matter).
#pragma once

#include <map>
#include <string>
#include <vector>

namespace TestSupport {

struct PASCALDECL {
  std::string KIND;   // USES, CONST, TYPEDCONST, TYPE, VAR, ROUTINE, FIELD, METHOD
  std::string NAME;   // upper case; members as TYPE.MEMBER
  std::string TYPE;   // normalised type text, type class for TYPE
  std::string VALUE;  // constants: the value when it is a single literal, else ""
  int PARAMS = -1;    // routines and methods
  std::string MODES;  // per parameter: V value, R var, C const, U untyped var
  std::string PTYPES; // parameter types, ',' between
  std::string RESULT; // function result type
};

// The declarations of the interface part of SOURCE (the text between
// "interface" and "implementation"), keyed by KIND + " " + NAME.
// Conditional directives are evaluated with FPC not defined. A type that
// is declared as another type's plain alias (T = U) is written as U
// wherever it is used, since a compiled unit records only the type; ALIASES
// adds such names that other units declare (name -> type).
std::map<std::string, PASCALDECL> INTERFACEDECLS(const std::string& SOURCE,
                                                 const std::map<std::string, std::string>& ALIASES = {});

// True when SOURCE cannot be read whole on its own: it includes other files
// ({$I name}).
bool SOURCEINCOMPLETE(const std::string& SOURCE);

// The unit name of SOURCE ("" when there is no unit heading).
std::string UNITNAMEOFSOURCE(const std::string& SOURCE);

// The differences between the declarations of a source (EXPECT) and of a
// written interface (GOT), one line each: "KEY: what differs".
std::vector<std::string> DECLDIFFERENCES(const std::map<std::string, PASCALDECL>& EXPECT,
                                         const std::map<std::string, PASCALDECL>& GOT);

}  // namespace TestSupport
