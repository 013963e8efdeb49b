// The interactive program: the two questions, the search for the unit, the
// console echo, and the listing NAME.LST in the current directory.
#pragma once

#include <string>

namespace Documenter {

// Runs the dialogue and documents the unit. Returns the exit code: 0, 3
// when the unit is not found or not read, 1 after the "Pointer Violation" stop (the
// listing written so far is kept), 2 for a typed name that is refused, 5
// when the listing was refused or not created or written whole. Other
// run-time errors are thrown.
int RUNDIALOGUE();

// Writes TEXT as one line on standard error, ending first a progress line
// that the terminal shows.
void REPORTERROR(const std::string& TEXT);

}  // namespace Documenter
