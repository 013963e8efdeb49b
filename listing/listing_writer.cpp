#include "listing/listing_writer.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/filesys.h"

namespace ListingWriter {

namespace {

thread_local TEXTWRITER SPAREWRITER;

}  // namespace

thread_local TEXTWRITER* WRITER = &SPAREWRITER;

namespace {

constexpr int32_t UNLIMITED = std::numeric_limits<int32_t>::max();

void FEEDBACK() {
  TEXTWRITER& W = *WRITER;
  if (W.FILESTATE == FILEACTIVE) {
    W.LINESREMAINING = W.MAXLINESONPAGE - W.CURRENTLINE + 1;
    W.COLUMNSREMAINING = W.MAXCOLSPERLINE - W.CURRENTCOLUMN + 1;
    W.COLUMNSUSED = W.CURRENTCOLUMN - 1;
  } else {
    W.LINESREMAINING = 0;
    W.COLUMNSREMAINING = 0;
    W.COLUMNSUSED = 0;
  }
  W.FILESTATUS = W.FILESTATE;
}

bool FLUSHBUFFER() {
  TEXTWRITER& W = *WRITER;
  if (W.OUTLEN == 0) return true;
  bool ok = W.TEXTFILE.FD < 0 || Platform::WRITEALL(W.TEXTFILE.FD, W.OUTBUF, W.OUTLEN);
  W.OUTLEN = 0;
  return ok;
}

// Drops the file unfinished (its target stays as it was).
void RELEASEFILE() {
  TEXTWRITER& W = *WRITER;
  Platform::ABANDONOUTPUT(W.TEXTFILE);
  W.TEXTSINK = nullptr;
  W.OUTLEN = 0;
}

// Ends the file: puts it in place; after a failed write (WRITEERROR, an
// errno value) still puts what was written in place, unless that would
// replace a listing that was there before: that one is then kept whole.
void FINISHFILE(int WRITEERROR) {
  TEXTWRITER& W = *WRITER;
  if (W.TEXTFILE.FD < 0) return;
  std::string target = W.TEXTFILE.TARGET;
  if (WRITEERROR != 0) {
    std::string why = "cannot write " + target + ": " + std::strerror(WRITEERROR);
    if (W.TEXTFILE.EXISTED) {
      Platform::ABANDONOUTPUT(W.TEXTFILE);
      W.FAULT = why + " (the " + target + " that was there is left as it was)";
      return;
    }
    W.FAULT = why + " (what was written is kept)";
  }
  std::string why = Platform::COMMITOUTPUT(W.TEXTFILE, W.RULESINUSE != nullptr ? *W.RULESINUSE : W.TEXTRULES);
  if (!why.empty()) W.FAULT = why;
}

void QUIETEN() {
  TEXTWRITER& W = *WRITER;
  W.CURRENTLINE = 0;
  W.CURRENTCOLUMN = 0;
  W.MAXLINESONPAGE = 0;
  W.MAXCOLSPERLINE = 0;
  W.FILESTATE = FILEQUIET;
  W.NOLINEWRAP = true;
  W.NOPAGEBREAK = true;
}

// A write failed: close the file as CLOSETXT does (the end-of-file byte is
// attempted first, errors ignored) and go quiet.
void FAILCLOSE() {
  TEXTWRITER& W = *WRITER;
  if (W.CLOSING) return;
  W.CLOSING = true;
  int error = errno != 0 ? errno : EIO;
  W.OUTLEN = 0;
  W.OUTBUF[W.OUTLEN++] = CTL_EOF;
  FLUSHBUFFER();
  FINISHFILE(error);
  RELEASEFILE();
  QUIETEN();
  W.CLOSING = false;
}

void PUTCR() {
  TEXTWRITER& W = *WRITER;
  PUTCTL(std::string_view(&CTL_CR, 1));
  W.CURRENTCOLUMN = 1;
}

void PUTFF() {
  TEXTWRITER& W = *WRITER;
  PUTCTL(std::string_view(&CTL_FF, 1));
  W.CURRENTLINE = 1;
}

void PUTLF() {
  TEXTWRITER& W = *WRITER;
  if (W.NOPAGEBREAK) {
    PUTCTL(std::string_view(&CTL_LF, 1));
  } else if (W.CURRENTLINE == W.MAXLINESONPAGE) {
    static constexpr char LFFF[2] = {CTL_LF, CTL_FF};
    PUTCTL(std::string_view(LFFF, 2));
    W.CURRENTLINE = 0;
  } else {
    PUTCTL(std::string_view(&CTL_LF, 1));
  }
  ++W.CURRENTLINE;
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
  TEXTWRITER& W = *WRITER;
  W.NOPAGEBREAK = !(LINEMAX >= 1 && LINEMAX <= 255);
  W.MAXLINESONPAGE = W.NOPAGEBREAK ? UNLIMITED : LINEMAX;
  W.NOLINEWRAP = !(COLUMNMAX >= 1 && COLUMNMAX <= 255);
  W.MAXCOLSPERLINE = W.NOLINEWRAP ? UNLIMITED : COLUMNMAX;
  W.CURRENTLINE = 1;
  W.CURRENTCOLUMN = 1;
  W.FILESTATE = FILEACTIVE;
}

}  // namespace

void INITLISTINGWRITER() {
  TEXTWRITER& W = *WRITER;
  RELEASEFILE();
  W.FAULT.clear();
  W.MAXLINESONPAGE = W.MAXCOLSPERLINE = W.CURRENTLINE = W.CURRENTCOLUMN = 0;
  W.NOPAGEBREAK = W.NOLINEWRAP = true;
  W.FILESTATE = FILEQUIET;
  FEEDBACK();
}

void OPENTXT(const std::string& S, int16_t LINEMAX, int16_t COLUMNMAX, const Platform::OUTPUTRULES& RULES) {
  TEXTWRITER& W = *WRITER;
  if (W.FILESTATE == FILEACTIVE) CLOSETXT();
  START(LINEMAX, COLUMNMAX);
  W.FAULT.clear();
  W.TEXTRULES = RULES;
  W.RULESINUSE = nullptr;
  std::string why = Platform::BEGINOUTPUT(S, W.TEXTRULES, W.TEXTFILE);
  if (!why.empty()) {
    W.FAULT = why;
    W.FILESTATE = FILEFAILURE;
    FEEDBACK();
    return;
  }
  FEEDBACK();
}

void OPENTXTSTRING(std::string* SINK, int16_t LINEMAX, int16_t COLUMNMAX) {
  TEXTWRITER& W = *WRITER;
  if (W.FILESTATE == FILEACTIVE) CLOSETXT();
  START(LINEMAX, COLUMNMAX);
  W.FAULT.clear();
  W.TEXTSINK = SINK;
  FEEDBACK();
}

void PUTCTL(std::string_view S) {
  TEXTWRITER& W = *WRITER;
  if (W.FILESTATE != FILEACTIVE) return;
  if (W.TEXTSINK) {
    W.TEXTSINK->append(S);
    return;
  }
  if (W.OUTLEN + S.size() > FLUSHAT) {
    if (!FLUSHBUFFER()) {
      FAILCLOSE();
      return;
    }
    if (S.size() > FLUSHAT) {
      if (!Platform::WRITEALL(W.TEXTFILE.FD, S.data(), S.size())) FAILCLOSE();
      return;
    }
  }
  char* out = W.OUTBUF + W.OUTLEN;
  if (S.size() <= 8) {
    for (char c : S) *out++ = c;
  } else {
    std::memcpy(out, S.data(), S.size());
  }
  W.OUTLEN += S.size();
}

void PUTTXT(std::string_view S) {
  TEXTWRITER& W = *WRITER;
  std::size_t CTLPOS = SCANCTLS(S);
  // The common case: text without control characters that fits in one
  // piece is written whole, after the wrap and page checks.
  if (CTLPOS == 0 && W.FILESTATE == FILEACTIVE && !S.empty() && static_cast<int64_t>(S.size()) <= W.MAXCOLSPERLINE) {
    if (W.CURRENTCOLUMN > W.MAXCOLSPERLINE) PUTCRLF();
    if (W.CURRENTLINE > W.MAXLINESONPAGE) PUTFF();
    PUTCTL(S);
    W.CURRENTCOLUMN += static_cast<int32_t>(S.size());
    FEEDBACK();
    return;
  }
  while (!S.empty()) {
    if (W.CURRENTCOLUMN > W.MAXCOLSPERLINE) PUTCRLF();
    if (W.CURRENTLINE > W.MAXLINESONPAGE) PUTFF();
    int64_t SLICE = static_cast<int64_t>(S.size());
    if (CTLPOS == 0) {
      CTLPOS = S.size() + 1;
    } else if (static_cast<int64_t>(CTLPOS) <= SLICE) {
      SLICE = static_cast<int64_t>(CTLPOS) - 1;
    }
    if (SLICE > W.MAXCOLSPERLINE) SLICE = W.MAXCOLSPERLINE;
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
      W.CURRENTCOLUMN += static_cast<int32_t>(n);
    }
  }
  FEEDBACK();
}

void NEWTXTLINE() {
  PUTCRLF();
  FEEDBACK();
}

void NEWTXTPAGE() {
  TEXTWRITER& W = *WRITER;
  if (W.CURRENTCOLUMN > 1) PUTCRLF();
  PUTFF();
  FEEDBACK();
}

void SETCOL(int16_t I) {
  TEXTWRITER& W = *WRITER;
  if (W.FILESTATE == FILEACTIVE && I < W.MAXCOLSPERLINE) {
    if (I < W.CURRENTCOLUMN) PUTCRLF();
    // Blanks one by one, gathered: the column stays below the margin, so
    // no blank wraps or turns a page.
    if (W.CURRENTCOLUMN < I && W.CURRENTLINE > W.MAXLINESONPAGE) PUTFF();
    if (W.FILESTATE == FILEACTIVE && W.CURRENTCOLUMN < I) {
      static const std::string SPACES(256, ' ');
      int32_t n = I - W.CURRENTCOLUMN;
      PUTCTL(std::string_view(SPACES.data(), static_cast<std::size_t>(n)));
      W.CURRENTCOLUMN += n;
    }
  }
  FEEDBACK();
}

void CLOSETXT() {
  TEXTWRITER& W = *WRITER;
  if (W.FILESTATE != FILEACTIVE) return;
  PUTEOF();
  if (W.FILESTATE == FILEACTIVE) {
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

const std::string& LISTINGFAULT() { return WRITER->FAULT; }

std::string SAVELISTING(const std::string& TARGET, std::string_view TEXT, const Platform::OUTPUTRULES& RULES) {
  TEXTWRITER& W = *WRITER;
  INITLISTINGWRITER();
  W.RULESINUSE = &RULES;
  std::string why = Platform::BEGINOUTPUT(TARGET, RULES, W.TEXTFILE);
  if (why.empty()) {
    FINISHFILE(Platform::WRITEALL(W.TEXTFILE.FD, TEXT.data(), TEXT.size()) ? 0 : (errno != 0 ? errno : EIO));
    RELEASEFILE();
  }
  W.RULESINUSE = nullptr;
  if (!why.empty()) return why;
  why = W.FAULT;
  W.FAULT.clear();
  return why;
}

}  // namespace ListingWriter
