/*
 * Looks up the parameter names of a library routine in constant tables. Each row of the unit table
 * ties a unit name and its check value to up to two routine lists, and each routine holds its
 * names in one blank-separated string. The lookup upper-cases both names it is given, takes the
 * rows where name and check value agree, and splits the string of the matching routine. Nothing is
 * cached or changed, so calls may come in any order.
 */
#include "model/library_names.h"

#include <cctype>
#include <cstddef>
#include <iterator>
#include <sstream>

namespace Model {

namespace {

struct ROUTINENAMES {
  // Must be written in upper case: the lookup folds only the caller's name and then compares
  // exactly.
  const char* ROUTINE;
  const char* PARAMS;  // blank-separated
};

// A unit build and its routines, in up to two lists.
struct ROUTINELIST {
  // May be nullptr only with COUNT 0, as the lookup reads COUNT entries without testing the
  // pointer.
  const ROUTINENAMES* ROUTINES;
  std::size_t COUNT;
};
struct LIBRARYUNIT {
  const char* UNIT;
  uint16_t SIG;
  // Two lists let DOS and WINDOS share DOSCOMMON70 and still add routines of their own.
  ROUTINELIST LISTS[2];
};

// TP 7.0 (TURBO.TPL, System C40A): Crt, Dos, Overlay; WinDos of its library.
constexpr ROUTINENAMES CRT70[] = {
    {"ASSIGNCRT", "F"},     {"TEXTMODE", "Mode"}, {"WINDOW", "X1 Y1 X2 Y2"}, {"GOTOXY", "X Y"},
    {"TEXTCOLOR", "Color"}, {"TEXTBACKGROUND", "Color"}, {"DELAY", "MS"}, {"SOUND", "Hz"},
};
// Dos and WinDos of TP 7.0 share their first routines (WinDos: the names of
// its own source).
constexpr ROUTINENAMES DOSCOMMON70[] = {
    {"INTR", "IntNo Regs"},
    {"MSDOS", "Regs"},
    {"GETDATE", "Year Month Day DayOfWeek"},
    {"SETDATE", "Year Month Day"},
    {"GETTIME", "Hour Minute Second Sec100"},
    {"SETTIME", "Hour Minute Second Sec100"},
    {"GETCBREAK", "Break"},
    {"SETCBREAK", "Break"},
    {"GETVERIFY", "Verify"},
    {"SETVERIFY", "Verify"},
    {"DISKFREE", "Drive"},
    {"DISKSIZE", "Drive"},
    {"GETFATTR", "F Attr"},
    {"SETFATTR", "F Attr"},
    {"GETFTIME", "F Time"},
    {"SETFTIME", "F Time"},
    {"FINDFIRST", "Path Attr F"},
    {"FINDNEXT", "F"},
    {"UNPACKTIME", "P T"},
    {"PACKTIME", "T P"},
    {"GETINTVEC", "IntNo Vector"},
    {"SETINTVEC", "IntNo Vector"},
};
constexpr ROUTINENAMES DOS70[] = {
    {"FSEARCH", "Path DirList"}, {"FEXPAND", "Path"},  {"FSPLIT", "Path Dir Name Ext"}, {"ENVSTR", "Index"},
    {"GETENV", "EnvVar"},        {"KEEP", "ExitCode"}, {"EXEC", "Path ComLine"},
};
constexpr ROUTINENAMES WINDOS70[] = {
    {"FILESEARCH", "Dest Name List"}, {"FILEEXPAND", "Dest Name"}, {"FILESPLIT", "Path Dir Name Ext"},
    {"GETCURDIR", "Dir Drive"},       {"SETCURDIR", "Dir"},        {"CREATEDIR", "Dir"},
    {"REMOVEDIR", "Dir"},             {"GETARGSTR", "Dest Index MaxLen"}, {"GETENVVAR", "VarName"},
};
constexpr ROUTINENAMES OVERLAY70[] = {{"OVRINIT", "FileName"}, {"OVRSETBUF", "Size"}, {"OVRSETRETRY", "Size"}};

// Another build of a unit needs its own row with its own check value. Two rows equal in both would
// give the names twice, since the search goes on after a match.
constexpr LIBRARYUNIT LIBRARYUNITS[] = {
    {"CRT", 0xD5E2, {{CRT70, std::size(CRT70)}, {nullptr, 0}}},
    {"DOS", 0xE727, {{DOSCOMMON70, std::size(DOSCOMMON70)}, {DOS70, std::size(DOS70)}}},
    {"WINDOS", 0x81D4, {{DOSCOMMON70, std::size(DOSCOMMON70)}, {WINDOS70, std::size(WINDOS70)}}},
    {"OVERLAY", 0x553A, {{OVERLAY70, std::size(OVERLAY70)}, {nullptr, 0}}},
};

std::string UPPER(std::string S) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

}  // namespace

// For example "Crt", 0xD5E2 and "GotoXY" give {"X", "Y"}; the same call with another check value
// gives an empty list.
std::vector<std::string> LIBRARYPARAMNAMES(const std::string& UNIT, uint16_t SIG, const std::string& ROUTINE) {
  std::vector<std::string> names;
  const std::string unit = UPPER(UNIT), routine = UPPER(ROUTINE);
  for (const LIBRARYUNIT& u : LIBRARYUNITS) {
    if (unit != u.UNIT || SIG != u.SIG) continue;
    for (const ROUTINELIST& l : u.LISTS)
      for (std::size_t i = 0; i < l.COUNT; ++i) {
        if (routine != l.ROUTINES[i].ROUTINE) continue;
        std::istringstream words(l.ROUTINES[i].PARAMS);
        for (std::string w; words >> w;) names.push_back(w);
      }
  }
  return names;
}

}  // namespace Model
