// Console access for the dialogue and the progress lines.
//
// On a terminal the screen is cleared, the cursor is moved with ANSI
// sequences and the progress lines wait as they should. When standard input
// or output is not a terminal the console is "plain": no escape sequences,
// no waits, cursor moves are ignored and each progress line ends with a line
// break. A third mode, silent, writes nothing (used by tests).
#pragma once

#include <string>
#include <string_view>

namespace Platform {

enum CONSOLEMODE : unsigned char { CONSOLE_TERMINAL, CONSOLE_PLAIN, CONSOLE_SILENT };

// Chooses the mode from the streams (terminal when both stdin and stdout are
// terminals) and resets the tracked cursor.
void CONSOLEINIT();
void SETCONSOLEMODE(CONSOLEMODE MODE);
CONSOLEMODE CONSOLEMODENOW();
// Console output goes to this descriptor (1 by default; batch runs use 2).
// Mode, output and cursor are the calling thread's own.
void SETCONSOLEOUTPUT(int FD);

void CLRSCR();
void CONWRITE(std::string_view S);
void CONWRITELN(std::string_view S);
// The longest line the console reads (its line end not counted).
inline constexpr std::size_t CONSOLELINEMAX = 255;
// Reads one line (LF or CR LF ended) and keeps at most MAXCHARS characters;
// the rest of the line is discarded. End of input, and a line longer than
// CONSOLELINEMAX (of which no more is read), are run-time errors.
std::string CONREADLINE(std::size_t MAXCHARS);
// Reads one character and discards the rest of the line. An empty line gives
// the line-end character (13). End of input and overlong lines as above.
char CONREADCHAR();
// Cursor, 1-based. In terminal mode the position is tracked from what the
// program writes and reads (the screen was cleared at the start).
int WHEREX();
int WHEREY();
void GOTOXY(int X, int Y);
void CLREOL();
void DELAY(int MS);
// Whether the descriptor FD is a terminal, and how many columns it has (0
// when that is not known).
bool ISTERMINAL(int FD);
int TERMINALCOLUMNS(int FD);
// Ends the current console line in plain mode (no effect on a terminal,
// where the cursor is moved instead).
void PLAINLINEEND();

}  // namespace Platform
