#include "model/library_names.h"

#include <cctype>
#include <sstream>

namespace Model {

namespace {

struct ROUTINENAMES {
  const char* ROUTINE;
  const char* PARAMS;  // blank-separated
};

struct LIBRARYUNIT {
  const char* UNIT;
  uint16_t SIG;
  const ROUTINENAMES* ROUTINES;
  std::size_t COUNT;
};

// TP 7.0 (TURBO.TPL, System C40A).
constexpr ROUTINENAMES CRT70[] = {
    {"ASSIGNCRT", "F"},     {"TEXTMODE", "Mode"}, {"WINDOW", "X1 Y1 X2 Y2"}, {"GOTOXY", "X Y"},
    {"TEXTCOLOR", "Color"}, {"TEXTBACKGROUND", "Color"}, {"DELAY", "MS"}, {"SOUND", "Hz"},
};
constexpr ROUTINENAMES DOS70[] = {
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
    {"FSEARCH", "Path DirList"},
    {"FEXPAND", "Path"},
    {"FSPLIT", "Path Dir Name Ext"},
    {"ENVSTR", "Index"},
    {"GETENV", "EnvVar"},
    {"KEEP", "ExitCode"},
    {"EXEC", "Path ComLine"},
};
constexpr ROUTINENAMES OVERLAY70[] = {{"OVRINIT", "FileName"}, {"OVRSETBUF", "Size"}, {"OVRSETRETRY", "Size"}};

constexpr LIBRARYUNIT LIBRARYUNITS[] = {
    {"CRT", 0xD5E2, CRT70, std::size(CRT70)},
    {"DOS", 0xE727, DOS70, std::size(DOS70)},
    {"OVERLAY", 0x553A, OVERLAY70, std::size(OVERLAY70)},
};

std::string UPPER(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

}  // namespace

std::vector<std::string> LIBRARYPARAMNAMES(const std::string& UNIT, uint16_t SIG, const std::string& ROUTINE) {
  std::vector<std::string> names;
  const std::string unit = UPPER(UNIT), routine = UPPER(ROUTINE);
  for (const LIBRARYUNIT& u : LIBRARYUNITS) {
    if (unit != u.UNIT || SIG != u.SIG) continue;
    for (std::size_t i = 0; i < u.COUNT; ++i) {
      if (routine != u.ROUTINES[i].ROUTINE) continue;
      std::istringstream words(u.ROUTINES[i].PARAMS);
      for (std::string w; words >> w;) names.push_back(w);
    }
  }
  return names;
}

}  // namespace Model
