#include "listing/listing_writer.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/filesys.h"

namespace ListingWriter {

int32_t LINESREMAINING = 0;
int32_t COLUMNSREMAINING = 0;
int32_t COLUMNSUSED = 0;
FILEFLAGS FILESTATUS = FILEQUIET;

namespace {

constexpr int32_t UNLIMITED = std::numeric_limits<int32_t>::max();
constexpr std::size_t FLUSHAT = 1 << 16;

int32_t MAXLINESONPAGE = 0;
int32_t MAXCOLSPERLINE = 0;
int32_t CURRENTLINE = 0;
int32_t CURRENTCOLUMN = 0;
bool NOPAGEBREAK = true;
bool NOLINEWRAP = true;
FILEFLAGS FILESTATE = FILEQUIET;

// The text file: a new file beside its target, or a string held by the
// caller.
Platform::OUTPUTFILE TEXTFILE;
Platform::OUTPUTRULES TEXTRULES;
std::string* TEXTSINK = nullptr;
// Why the last listing was not written whole; empty when it was.
std::string FAULT;
// Output to a descriptor is gathered here and written in large pieces.
char OUTBUF[FLUSHAT];
std::size_t OUTLEN = 0;
bool CLOSING = false;

void FEEDBACK() {
  if (FILESTATE == FILEACTIVE) {
    LINESREMAINING = MAXLINESONPAGE - CURRENTLINE + 1;
    COLUMNSREMAINING = MAXCOLSPERLINE - CURRENTCOLUMN + 1;
    COLUMNSUSED = CURRENTCOLUMN - 1;
  } else {
    LINESREMAINING = 0;
    COLUMNSREMAINING = 0;
    COLUMNSUSED = 0;
  }
  FILESTATUS = FILESTATE;
}

bool FLUSHBUFFER() {
  if (OUTLEN == 0) return true;
  bool ok = TEXTFILE.FD < 0 || Platform::WRITEALL(TEXTFILE.FD, OUTBUF, OUTLEN);
  OUTLEN = 0;
  return ok;
}

// Drops the file unfinished (its target stays as it was).
void RELEASEFILE() {
  Platform::ABANDONOUTPUT(TEXTFILE);
  TEXTSINK = nullptr;
  OUTLEN = 0;
}

// Ends the file: puts it in place; after a failed write (WRITEERROR, an
// errno value) still puts what was written in place, unless that would
// replace a listing that was there before: that one is then kept whole.
void FINISHFILE(int WRITEERROR) {
  if (TEXTFILE.FD < 0) return;
  std::string target = TEXTFILE.TARGET;
  if (WRITEERROR != 0) {
    std::string why = "cannot write " + target + ": " + std::strerror(WRITEERROR);
    if (TEXTFILE.EXISTED) {
      Platform::ABANDONOUTPUT(TEXTFILE);
      FAULT = why + " (the " + target + " that was there is left as it was)";
      return;
    }
    FAULT = why + " (what was written is kept)";
  }
  std::string why = Platform::COMMITOUTPUT(TEXTFILE, TEXTRULES);
  if (!why.empty()) FAULT = why;
}

void QUIETEN() {
  CURRENTLINE = 0;
  CURRENTCOLUMN = 0;
  MAXLINESONPAGE = 0;
  MAXCOLSPERLINE = 0;
  FILESTATE = FILEQUIET;
  NOLINEWRAP = true;
  NOPAGEBREAK = true;
}

// A write failed: close the file as CLOSETXT does (the end-of-file byte is
// attempted first, errors ignored) and go quiet.
void FAILCLOSE() {
  if (CLOSING) return;
  CLOSING = true;
  int error = errno != 0 ? errno : EIO;
  OUTLEN = 0;
  OUTBUF[OUTLEN++] = CTL_EOF;
  FLUSHBUFFER();
  FINISHFILE(error);
  RELEASEFILE();
  QUIETEN();
  CLOSING = false;
}

void PUTCR() {
  PUTCTL(std::string_view(&CTL_CR, 1));
  CURRENTCOLUMN = 1;
}

void PUTFF() {
  PUTCTL(std::string_view(&CTL_FF, 1));
  CURRENTLINE = 1;
}

void PUTLF() {
  if (NOPAGEBREAK) {
    PUTCTL(std::string_view(&CTL_LF, 1));
  } else if (CURRENTLINE == MAXLINESONPAGE) {
    static constexpr char LFFF[2] = {CTL_LF, CTL_FF};
    PUTCTL(std::string_view(LFFF, 2));
    CURRENTLINE = 0;
  } else {
    PUTCTL(std::string_view(&CTL_LF, 1));
  }
  ++CURRENTLINE;
}

void PUTCRLF() {
  PUTCR();
  PUTLF();
}

void PUTEOF() { PUTCTL(std::string_view(&CTL_EOF, 1)); }

struct CTLTABLE {
  bool IS[256];
};
constexpr CTLTABLE MAKECTLTABLE() {
  CTLTABLE t{};
  t.IS[static_cast<unsigned char>(CTL_CR)] = true;
  t.IS[static_cast<unsigned char>(CTL_LF)] = true;
  t.IS[static_cast<unsigned char>(CTL_FF)] = true;
  t.IS[static_cast<unsigned char>(CTL_EOF)] = true;
  return t;
}
constexpr CTLTABLE CTLS = MAKECTLTABLE();

// 1-based position of the first control character of S, 0 when none.
std::size_t SCANCTLS(std::string_view S) {
  for (std::size_t i = 0; i < S.size(); ++i)
    if (CTLS.IS[static_cast<unsigned char>(S[i])]) return i + 1;
  return 0;
}

void START(int16_t LINEMAX, int16_t COLUMNMAX) {
  NOPAGEBREAK = !(LINEMAX >= 1 && LINEMAX <= 255);
  MAXLINESONPAGE = NOPAGEBREAK ? UNLIMITED : LINEMAX;
  NOLINEWRAP = !(COLUMNMAX >= 1 && COLUMNMAX <= 255);
  MAXCOLSPERLINE = NOLINEWRAP ? UNLIMITED : COLUMNMAX;
  CURRENTLINE = 1;
  CURRENTCOLUMN = 1;
  FILESTATE = FILEACTIVE;
}

}  // namespace

void INITLISTINGWRITER() {
  RELEASEFILE();
  FAULT.clear();
  MAXLINESONPAGE = MAXCOLSPERLINE = CURRENTLINE = CURRENTCOLUMN = 0;
  NOPAGEBREAK = NOLINEWRAP = true;
  FILESTATE = FILEQUIET;
  FEEDBACK();
}

void OPENTXT(const std::string& S, int16_t LINEMAX, int16_t COLUMNMAX, const Platform::OUTPUTRULES& RULES) {
  if (FILESTATE == FILEACTIVE) CLOSETXT();
  START(LINEMAX, COLUMNMAX);
  FAULT.clear();
  TEXTRULES = RULES;
  std::string why = Platform::BEGINOUTPUT(S, TEXTRULES, TEXTFILE);
  if (!why.empty()) {
    FAULT = why;
    FILESTATE = FILEFAILURE;
    FEEDBACK();
    return;
  }
  FEEDBACK();
}

void OPENTXTSTRING(std::string* SINK, int16_t LINEMAX, int16_t COLUMNMAX) {
  if (FILESTATE == FILEACTIVE) CLOSETXT();
  START(LINEMAX, COLUMNMAX);
  FAULT.clear();
  TEXTSINK = SINK;
  FEEDBACK();
}

void PUTCTL(std::string_view S) {
  if (FILESTATE != FILEACTIVE) return;
  if (TEXTSINK) {
    TEXTSINK->append(S);
    return;
  }
  if (OUTLEN + S.size() > FLUSHAT) {
    if (!FLUSHBUFFER()) {
      FAILCLOSE();
      return;
    }
    if (S.size() > FLUSHAT) {
      if (!Platform::WRITEALL(TEXTFILE.FD, S.data(), S.size())) FAILCLOSE();
      return;
    }
  }
  char* out = OUTBUF + OUTLEN;
  if (S.size() <= 8) {
    for (char c : S) *out++ = c;
  } else {
    std::memcpy(out, S.data(), S.size());
  }
  OUTLEN += S.size();
}

void PUTTXT(std::string_view S) {
  std::size_t CTLPOS = SCANCTLS(S);
  // The common case: text without control characters that fits in one
  // piece is written whole, after the wrap and page checks.
  if (CTLPOS == 0 && FILESTATE == FILEACTIVE && !S.empty() && static_cast<int64_t>(S.size()) <= MAXCOLSPERLINE) {
    if (CURRENTCOLUMN > MAXCOLSPERLINE) PUTCRLF();
    if (CURRENTLINE > MAXLINESONPAGE) PUTFF();
    PUTCTL(S);
    CURRENTCOLUMN += static_cast<int32_t>(S.size());
    FEEDBACK();
    return;
  }
  while (!S.empty()) {
    if (CURRENTCOLUMN > MAXCOLSPERLINE) PUTCRLF();
    if (CURRENTLINE > MAXLINESONPAGE) PUTFF();
    int64_t SLICE = static_cast<int64_t>(S.size());
    if (CTLPOS == 0) {
      CTLPOS = S.size() + 1;
    } else if (static_cast<int64_t>(CTLPOS) <= SLICE) {
      SLICE = static_cast<int64_t>(CTLPOS) - 1;
    }
    if (SLICE > MAXCOLSPERLINE) SLICE = MAXCOLSPERLINE;
    if (SLICE <= 0) {
      switch (S[0]) {
        case CTL_EOF: PUTEOF(); break;
        case CTL_FF: PUTFF(); break;
        case CTL_LF: PUTLF(); break;
        default: PUTCR(); break;
      }
      S.remove_prefix(1);
      if (!S.empty()) CTLPOS = SCANCTLS(S);
    } else {
      std::size_t n = static_cast<std::size_t>(SLICE);
      PUTCTL(S.substr(0, n));
      S.remove_prefix(n);
      CTLPOS -= n;
      CURRENTCOLUMN += static_cast<int32_t>(n);
    }
  }
  FEEDBACK();
}

void NEWTXTLINE() {
  PUTCRLF();
  FEEDBACK();
}

void NEWTXTPAGE() {
  if (CURRENTCOLUMN > 1) PUTCRLF();
  PUTFF();
  FEEDBACK();
}

void SETCOL(int16_t I) {
  if (FILESTATE == FILEACTIVE && I < MAXCOLSPERLINE) {
    if (I < CURRENTCOLUMN) PUTCRLF();
    // Blanks one by one, gathered: the column stays below the margin, so
    // no blank wraps or turns a page.
    if (CURRENTCOLUMN < I && CURRENTLINE > MAXLINESONPAGE) PUTFF();
    if (FILESTATE == FILEACTIVE && CURRENTCOLUMN < I) {
      static const std::string SPACES(256, ' ');
      int32_t n = I - CURRENTCOLUMN;
      PUTCTL(std::string_view(SPACES.data(), static_cast<std::size_t>(n)));
      CURRENTCOLUMN += n;
    }
  }
  FEEDBACK();
}

void CLOSETXT() {
  if (FILESTATE != FILEACTIVE) return;
  PUTEOF();
  if (FILESTATE == FILEACTIVE) {
    if (FLUSHBUFFER()) {
      FINISHFILE(0);
    } else {
      FINISHFILE(errno != 0 ? errno : EIO);
    }
    RELEASEFILE();
    QUIETEN();
  }
  FEEDBACK();
}

const std::string& LISTINGFAULT() { return FAULT; }

std::string SAVELISTING(const std::string& TARGET, std::string_view TEXT, const Platform::OUTPUTRULES& RULES) {
  INITLISTINGWRITER();
  TEXTRULES = RULES;
  std::string why = Platform::BEGINOUTPUT(TARGET, TEXTRULES, TEXTFILE);
  if (!why.empty()) return why;
  FINISHFILE(Platform::WRITEALL(TEXTFILE.FD, TEXT.data(), TEXT.size()) ? 0 : (errno != 0 ? errno : EIO));
  RELEASEFILE();
  why = FAULT;
  FAULT.clear();
  return why;
}

}  // namespace ListingWriter
