/*
 * Raises a run-time error as an exception owning its message.
 */
#include "platform/fatal.h"

#include <utility>

namespace Platform {

void RUNERROR(int EXITCODE, std::string MESSAGE) { throw RUNTIMEERROR{EXITCODE, std::move(MESSAGE)}; }

}  // namespace Platform
