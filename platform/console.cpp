#include "platform/console.h"

#include <cerrno>
#include <chrono>
#include <thread>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/fatal.h"

namespace Platform {

namespace {

// The console of the calling thread (batch jobs that document at the same
// time have theirs silent).
thread_local CONSOLEMODE MODE = CONSOLE_PLAIN;
thread_local int OUTFD = 1;
// Tracked cursor position (terminal mode), 1-based.
thread_local int CURX = 1;
thread_local int CURY = 1;
// Input buffer for reads from standard input.
char INBUF[4096];
std::size_t INPOS = 0;
std::size_t INLEN = 0;
bool INEOF = false;

void RAWWRITE(std::string_view S) {
  const char* p = S.data();
  std::size_t n = S.size();
  while (n > 0) {
    ssize_t w = ::write(OUTFD, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      RUNERROR(EXIT_CONSOLEIO, "console write failed");
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

// Next input character, or -1 at end of input.
int NEXTCHAR() {
  if (INPOS == INLEN) {
    if (INEOF) return -1;
    ssize_t r;
    do {
      r = ::read(0, INBUF, sizeof INBUF);
    } while (r < 0 && errno == EINTR);
    if (r < 0) RUNERROR(EXIT_CONSOLEIO, "console read failed");
    if (r == 0) {
      INEOF = true;
      return -1;
    }
    INPOS = 0;
    INLEN = static_cast<std::size_t>(r);
  }
  return static_cast<unsigned char>(INBUF[INPOS++]);
}

[[noreturn]] void LINETOOLONG() {
  RUNERROR(EXIT_CONSOLEIO,
           "a line typed at the console is longer than " + std::to_string(CONSOLELINEMAX) + " characters");
}

// Reads one whole line without its line end (LF or CR LF). Returns false at
// end of input before any character of the line. Nothing past
// CONSOLELINEMAX characters (and a CR) is read: a longer line stops the run.
bool READRAWLINE(std::string& LINE) {
  LINE.clear();
  int c = NEXTCHAR();
  if (c < 0) return false;
  while (c >= 0 && c != '\n') {
    if (LINE.size() > CONSOLELINEMAX) LINETOOLONG();
    LINE.push_back(static_cast<char>(c));
    c = NEXTCHAR();
  }
  if (!LINE.empty() && LINE.back() == '\r') LINE.pop_back();
  if (LINE.size() > CONSOLELINEMAX) LINETOOLONG();
  return true;
}

void TRACKTEXT(std::string_view S) {
  for (char ch : S) {
    if (ch == '\n') {
      CURX = 1;
      ++CURY;
    } else if (ch == '\r') {
      CURX = 1;
    } else {
      ++CURX;
    }
  }
}

// After a line typed on the terminal (echoed by the terminal itself), the
// cursor stands at the start of the next row.
void TRACKINPUTLINE() {
  CURX = 1;
  ++CURY;
}

}  // namespace

void CONSOLEINIT() {
  MODE = (::isatty(0) && ::isatty(1)) ? CONSOLE_TERMINAL : CONSOLE_PLAIN;
  CURX = 1;
  CURY = 1;
}

void SETCONSOLEMODE(CONSOLEMODE M) { MODE = M; }
CONSOLEMODE CONSOLEMODENOW() { return MODE; }
void SETCONSOLEOUTPUT(int FD) { OUTFD = FD; }

void CLRSCR() {
  CURX = 1;
  CURY = 1;
  if (MODE == CONSOLE_TERMINAL) RAWWRITE("\x1b[2J\x1b[H");
}

void CONWRITE(std::string_view S) {
  if (MODE == CONSOLE_SILENT) return;
  RAWWRITE(S);
  TRACKTEXT(S);
}

void CONWRITELN(std::string_view S) {
  if (MODE == CONSOLE_SILENT) return;
  std::string line(S);
  line.push_back('\n');
  RAWWRITE(line);
  TRACKTEXT(line);
}

std::string CONREADLINE(std::size_t MAXCHARS) {
  std::string line;
  if (!READRAWLINE(line)) RUNERROR(EXIT_CONSOLEIO, "end of input at the console prompt");
  if (MODE == CONSOLE_TERMINAL) TRACKINPUTLINE();
  if (line.size() > MAXCHARS) line.resize(MAXCHARS);
  return line;
}

char CONREADCHAR() {
  std::string line;
  if (!READRAWLINE(line)) RUNERROR(EXIT_CONSOLEIO, "end of input at the console prompt");
  if (MODE == CONSOLE_TERMINAL) TRACKINPUTLINE();
  return line.empty() ? '\r' : line[0];
}

int WHEREX() { return CURX; }
int WHEREY() { return CURY; }

void GOTOXY(int X, int Y) {
  CURX = X;
  CURY = Y;
  if (MODE == CONSOLE_TERMINAL) RAWWRITE("\x1b[" + std::to_string(Y) + ";" + std::to_string(X) + "H");
}

void CLREOL() {
  if (MODE == CONSOLE_TERMINAL) RAWWRITE("\x1b[K");
}

void DELAY(int MS) {
  if (MODE == CONSOLE_TERMINAL && MS > 0) std::this_thread::sleep_for(std::chrono::milliseconds(MS));
}

bool ISTERMINAL(int FD) { return ::isatty(FD) != 0; }

int TERMINALCOLUMNS(int FD) {
  struct winsize ws {};
  if (::ioctl(FD, TIOCGWINSZ, &ws) != 0) return 0;
  return ws.ws_col;
}

void PLAINLINEEND() {
  if (MODE == CONSOLE_PLAIN) {
    RAWWRITE("\n");
    TRACKTEXT("\n");
  }
}

}  // namespace Platform
