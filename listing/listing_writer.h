// The paginated listing file: line and column accounting, page breaks with
// form feeds, the wrap rule, the control characters CR, LF, FF and EOF inside
// text, and the position feedback that the report code reads.
//
// The writer never stops the program: after a failed create or write it goes
// quiet and accepts every later call without writing anything.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ListingWriter {

enum FILEFLAGS : uint8_t { FILEACTIVE = 0, FILEQUIET = 1, FILEFAILURE = 2 };

inline constexpr char CTL_CR = 13;
inline constexpr char CTL_LF = 10;
inline constexpr char CTL_FF = 12;
inline constexpr char CTL_EOF = 26;

// Published feedback, recomputed at the end of every public operation.
extern int32_t LINESREMAINING;
extern int32_t COLUMNSREMAINING;
extern int32_t COLUMNSUSED;
extern FILEFLAGS FILESTATUS;

// Module initialisation: no file, quiet, all counters 0.
void INITLISTINGWRITER();

// Creates (truncates) the file S and starts at line 1, column 1. Page
// breaking is off unless 1 <= LINEMAX <= 255, wrapping off unless
// 1 <= COLUMNMAX <= 255.
void OPENTXT(const std::string& S, int16_t LINEMAX, int16_t COLUMNMAX);
// The same into a string held by the caller (tests, fuzzing).
void OPENTXTSTRING(std::string* SINK, int16_t LINEMAX, int16_t COLUMNMAX);

void PUTTXT(std::string_view S);
void NEWTXTLINE();
void NEWTXTPAGE();
void SETCOL(int16_t I);
void CLOSETXT();
// Writes S unchanged, without accounting.
void PUTCTL(std::string_view S);

}  // namespace ListingWriter
