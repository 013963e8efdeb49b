// The two ways a run can stop before its end: a run-time error (console,
// unit file or memory failed) and the "Pointer Violation" stop of the link
// arithmetic. Both are thrown, so that the driver can close the listing
// first and so that test and fuzz harnesses can treat them as outcomes.
#pragma once

#include <string>

namespace Platform {

// Exit codes of the program.
inline constexpr int EXIT_NORMAL = 0;             // normal run
inline constexpr int EXIT_POINTERVIOLATION = 1;   // link outside the image
inline constexpr int EXIT_CONSOLEIO = 2;          // console failed or its answer is unusable
inline constexpr int EXIT_UNITFILEIO = 3;         // the unit file was not found, or could not be opened or read
inline constexpr int EXIT_NOMEMORY = 4;           // memory could not be allocated
inline constexpr int EXIT_LISTINGOUTPUT = 5;      // the listing was refused, or not created or written

struct RUNTIMEERROR {
  int EXITCODE;
  std::string MESSAGE;
};

struct POINTERVIOLATION {};

[[noreturn]] void RUNERROR(int EXITCODE, std::string MESSAGE);

}  // namespace Platform
