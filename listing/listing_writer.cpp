#include "listing/listing_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/filesys.h"

namespace ListingWriter {

namespace {

constexpr int32_t UNLIMITED = std::numeric_limits<int32_t>::max();

void FEEDBACK(TEXTWRITER& W) {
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
  W.FASTCOLUMNS = W.FILESTATE == FILEACTIVE && (W.TEXTSINK == nullptr || W.SINKGATHERED) &&
                          W.CURRENTLINE <= W.MAXLINESONPAGE && W.MAXCOLSPERLINE >= static_cast<int32_t>(FASTTEXT)
                      ? W.MAXCOLSPERLINE
                      : 0;
}

bool FLUSHBUFFER(TEXTWRITER& W) {
  if (W.OUTLEN == 0) return true;
  bool ok = true;
  if (W.TEXTSINK) {
    W.TEXTSINK->append(W.OUTBUF, W.OUTLEN);
  } else {
    ok = W.TEXTFILE.FD < 0 || Platform::WRITEALL(W.TEXTFILE.FD, W.OUTBUF, W.OUTLEN);
  }
  W.OUTLEN = 0;
  return ok;
}

// Drops the file unfinished (its target stays as it was).
void RELEASEFILE(TEXTWRITER& W) {
  Platform::ABANDONOUTPUT(W.TEXTFILE);
  W.AHEAD = nullptr;
  W.TEXTSINK = nullptr;
  W.SINKGATHERED = false;
  W.OUTLEN = 0;
}

// Why a listing was not written whole (ERRNUM, an errno value), and what
// became of TARGET: an earlier one that EXISTED is kept as it was, else
// there is none (what was written is dropped).
std::string WRITEFAULT(const std::string& TARGET, int ERRNUM, bool EXISTED) {
  return "cannot write " + TARGET + ": " + std::strerror(ERRNUM) +
         (EXISTED ? " (the " + TARGET + " that was there is left as it was)"
                  : " (nothing is left under that name)");
}

// Ends the file: puts it in place; after a failed write (WRITEERROR, an
// errno value) drops it, so that no file cut short takes the name (an
// earlier one stays as it was).
void FINISHFILE(TEXTWRITER& W, int WRITEERROR) {
  if (W.TEXTFILE.FD < 0) return;
  // Written ahead: closed into its record, which is checked and put in
  // place later.
  if (W.AHEAD != nullptr) {
    Platform::CLOSEOUTPUT(W.TEXTFILE);
    W.AHEAD->FILE = W.TEXTFILE;
    W.AHEAD->WRITEERROR = WRITEERROR;
    W.TEXTFILE = Platform::OUTPUTFILE{};
    W.AHEAD = nullptr;
    return;
  }
  if (WRITEERROR != 0) {
    W.FAULT = WRITEFAULT(W.TEXTFILE.TARGET, WRITEERROR, W.TEXTFILE.EXISTED);
    Platform::ABANDONOUTPUT(W.TEXTFILE);
    return;
  }
  std::string why = Platform::COMMITOUTPUT(W.TEXTFILE, W.RULESINUSE != nullptr ? *W.RULESINUSE : W.TEXTRULES);
  if (!why.empty()) W.FAULT = why;
}

void QUIETEN(TEXTWRITER& W) {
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
void FAILCLOSE(TEXTWRITER& W) {
  if (W.CLOSING) return;
  W.CLOSING = true;
  int error = errno != 0 ? errno : EIO;
  W.OUTLEN = 0;
  if (!W.LFLINES) W.OUTBUF[W.OUTLEN++] = CTL_EOF;
  FLUSHBUFFER(W);
  FINISHFILE(W, error);
  RELEASEFILE(W);
  QUIETEN(W);
  W.CLOSING = false;
}

void PUTCONTROL(TEXTWRITER& W, std::string_view S);

void PUTCR(TEXTWRITER& W) {
  PUTCONTROL(W, std::string_view(&CTL_CR, 1));
  W.CURRENTCOLUMN = 1;
}

void PUTFF(TEXTWRITER& W) {
  PUTCONTROL(W, std::string_view(&CTL_FF, 1));
  W.CURRENTLINE = 1;
}

// A form feed that turns the page (none with LF line ends).
void PAGEFF(TEXTWRITER& W) {
  if (!W.LFLINES) PUTCONTROL(W, std::string_view(&CTL_FF, 1));
  W.CURRENTLINE = 1;
}

void PUTLF(TEXTWRITER& W) {
  if (W.NOPAGEBREAK) {
    PUTCONTROL(W, std::string_view(&CTL_LF, 1));
  } else if (W.CURRENTLINE == W.MAXLINESONPAGE) {
    static constexpr char LFFF[2] = {CTL_LF, CTL_FF};
    PUTCONTROL(W, std::string_view(LFFF, W.LFLINES ? 1 : 2));
    W.CURRENTLINE = 0;
  } else {
    PUTCONTROL(W, std::string_view(&CTL_LF, 1));
  }
  ++W.CURRENTLINE;
}

// PUTCR then PUTLF, as one piece of output when it fits in the buffer (so
// that the buffer is written out at the same places either way).
void PUTCRLF(TEXTWRITER& W) {
  if (W.FILESTATE == FILEACTIVE && W.OUTLEN + 3 <= FLUSHAT) {
    bool pageend = !W.NOPAGEBREAK && W.CURRENTLINE == W.MAXLINESONPAGE;
    PUTCONTROL(W, std::string_view(W.ENDS, pageend ? W.PAGEENDLEN : W.ENDLEN));
    W.CURRENTCOLUMN = 1;
    W.CURRENTLINE = pageend ? 1 : W.CURRENTLINE + 1;
    return;
  }
  if (W.LFLINES) {
    W.CURRENTCOLUMN = 1;
  } else {
    PUTCR(W);
  }
  PUTLF(W);
}

void PUTEOF(TEXTWRITER& W) { PUTCONTROL(W, std::string_view(&CTL_EOF, 1)); }

// The end-of-file byte that closes a listing (none with LF line ends).
void CLOSINGEOF(TEXTWRITER& W) {
  if (!W.LFLINES) PUTEOF(W);
}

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
// Eight bytes at a time are passed over when none of them is below 27
// (CR, LF, FF and EOF all are).
std::size_t SCANCTLS(std::string_view S) {
  const char* p = S.data();
  std::size_t n = S.size(), i = 0;
  while (i < n) {
    if (n - i >= 8) {
      uint64_t x;
      std::memcpy(&x, p + i, 8);
      if (!ANYBELOW27(x)) {
        i += 8;
        continue;
      }
    }
    for (std::size_t end = std::min(n, i + 8); i < end; ++i)
      if (CTLS.IS[static_cast<unsigned char>(p[i])]) return i + 1;
  }
  return 0;
}

void START(TEXTWRITER& W, int16_t LINEMAX, int16_t COLUMNMAX) {
  W.NOPAGEBREAK = !(LINEMAX >= 1 && LINEMAX <= 255);
  W.MAXLINESONPAGE = W.NOPAGEBREAK ? UNLIMITED : LINEMAX;
  W.NOLINEWRAP = !(COLUMNMAX >= 1 && COLUMNMAX <= 255);
  W.MAXCOLSPERLINE = W.NOLINEWRAP ? UNLIMITED : COLUMNMAX;
  W.CURRENTLINE = 1;
  W.CURRENTCOLUMN = 1;
  W.FILESTATE = FILEACTIVE;
}

}  // namespace

void USELFLINES(TEXTWRITER& W, bool LF) {
  W.LFLINES = LF;
  const char ends[2][4] = {{CTL_CR, CTL_LF, CTL_FF, 0}, {CTL_LF, 0, 0, 0}};
  std::memcpy(W.ENDS, ends[LF ? 1 : 0], 4);
  W.ENDLEN = LF ? 1 : 2;
  W.PAGEENDLEN = LF ? 1 : 3;
}

void INITLISTINGWRITER(TEXTWRITER& W) {
  RELEASEFILE(W);
  W.FAULT.clear();
  W.MAXLINESONPAGE = W.MAXCOLSPERLINE = W.CURRENTLINE = W.CURRENTCOLUMN = 0;
  W.NOPAGEBREAK = W.NOLINEWRAP = true;
  W.FILESTATE = FILEQUIET;
  FEEDBACK(W);
}

void OPENTXT(TEXTWRITER& W, const std::string& S, int16_t LINEMAX, int16_t COLUMNMAX, const Platform::OUTPUTRULES& RULES) {
  if (W.FILESTATE == FILEACTIVE) CLOSETXT(W);
  START(W, LINEMAX, COLUMNMAX);
  W.FAULT.clear();
  W.TEXTRULES = RULES;
  W.RULESINUSE = nullptr;
  std::string why = Platform::BEGINOUTPUT(S, W.TEXTRULES, W.TEXTFILE);
  if (!why.empty()) {
    W.FAULT = why;
    W.FILESTATE = FILEFAILURE;
    FEEDBACK(W);
    return;
  }
  FEEDBACK(W);
}

namespace {

// A new file beside TARGET that a signal removes, for P; false, with
// nothing made, when there can be none.
bool CREATEAHEAD(const std::string& TARGET, PREPAREDLISTING& P, Platform::OUTPUTFILE& F) {
  P = PREPAREDLISTING{};
  if (!Platform::CREATEOUTPUT(TARGET, F).empty()) return false;
  if (!F.UNNAMED && F.PENDING < 0) {
    Platform::ABANDONOUTPUT(F);
    return false;
  }
  P.TARGET = TARGET;
  return true;
}

}  // namespace

bool OPENTXTAHEAD(TEXTWRITER& W, const std::string& TARGET, PREPAREDLISTING& P, int16_t LINEMAX, int16_t COLUMNMAX) {
  if (W.FILESTATE == FILEACTIVE) CLOSETXT(W);
  Platform::OUTPUTFILE f;
  if (!CREATEAHEAD(TARGET, P, f)) return false;
  START(W, LINEMAX, COLUMNMAX);
  W.FAULT.clear();
  W.RULESINUSE = nullptr;
  W.TEXTFILE = f;
  W.AHEAD = &P;
  FEEDBACK(W);
  return true;
}

bool SAVEAHEAD(const std::string& TARGET, std::string_view TEXT, PREPAREDLISTING& P) {
  Platform::OUTPUTFILE f;
  if (!CREATEAHEAD(TARGET, P, f)) return false;
  P.WRITEERROR = Platform::WRITEOUTPUT(f, TEXT.data(), TEXT.size());
  Platform::CLOSEOUTPUT(f);
  P.FILE = f;
  return true;
}

void OPENTXTSTRING(TEXTWRITER& W, std::string* SINK, int16_t LINEMAX, int16_t COLUMNMAX, bool GATHERED) {
  if (W.FILESTATE == FILEACTIVE) CLOSETXT(W);
  START(W, LINEMAX, COLUMNMAX);
  W.FAULT.clear();
  W.TEXTSINK = SINK;
  W.SINKGATHERED = GATHERED;
  FEEDBACK(W);
}

namespace {

// Output that does not fit in the buffer: what is there goes first, then S
// is gathered or, when it is larger than the buffer, goes on by itself.
void SPILL(TEXTWRITER& W, std::string_view S) {
  if (!FLUSHBUFFER(W)) {
    FAILCLOSE(W);
    return;
  }
  if (S.size() > FLUSHAT) {
    if (W.TEXTSINK) {
      W.TEXTSINK->append(S);
    } else if (!Platform::WRITEALL(W.TEXTFILE.FD, S.data(), S.size())) {
      FAILCLOSE(W);
    }
    return;
  }
  std::memcpy(W.OUTBUF, S.data(), S.size());
  W.OUTLEN = S.size();
}

// S to the text of an active writer: a string that is read while it is
// written gets it at once; a file, or a string that is read when closed,
// gets it through the buffer.
inline void PUTRAW(TEXTWRITER& W, std::string_view S) {
  if (W.TEXTSINK != nullptr && !W.SINKGATHERED) {
    W.TEXTSINK->append(S);
    return;
  }
  if (W.OUTLEN + S.size() > FLUSHAT) return SPILL(W, S);
  char* out = W.OUTBUF + W.OUTLEN;
  if (S.size() <= 8) {
    for (char c : S) *out++ = c;
  } else {
    std::memcpy(out, S.data(), S.size());
  }
  W.OUTLEN += S.size();
}

void PUTCONTROL(TEXTWRITER& W, std::string_view S) {
  if (W.FILESTATE == FILEACTIVE) PUTRAW(W, S);
}

}  // namespace

void PUTCTL(TEXTWRITER& W, std::string_view S) {
  PUTCONTROL(W, S);
  FEEDBACK(W);
}

namespace {

// PUTTXT in general: wrap and page checks, pieces cut at control
// characters and at the margin.
[[gnu::noinline]] void PUTPIECES(TEXTWRITER& W, std::string_view S) {
  std::size_t CTLPOS = SCANCTLS(S);
  // The common case: text without control characters that fits in one
  // piece is written whole, after the wrap and page checks.
  if (CTLPOS == 0 && W.FILESTATE == FILEACTIVE && !S.empty() && static_cast<int64_t>(S.size()) <= W.MAXCOLSPERLINE) {
    if (W.CURRENTCOLUMN > W.MAXCOLSPERLINE) PUTCRLF(W);
    if (W.CURRENTLINE > W.MAXLINESONPAGE) PAGEFF(W);
    if (W.FILESTATE == FILEACTIVE) PUTRAW(W, S);
    W.CURRENTCOLUMN += static_cast<int32_t>(S.size());
    FEEDBACK(W);
    return;
  }
  while (!S.empty()) {
    if (W.CURRENTCOLUMN > W.MAXCOLSPERLINE) PUTCRLF(W);
    if (W.CURRENTLINE > W.MAXLINESONPAGE) PAGEFF(W);
    int64_t SLICE = static_cast<int64_t>(S.size());
    if (CTLPOS == 0) {
      CTLPOS = S.size() + 1;
    } else if (static_cast<int64_t>(CTLPOS) <= SLICE) {
      SLICE = static_cast<int64_t>(CTLPOS) - 1;
    }
    if (SLICE > W.MAXCOLSPERLINE) SLICE = W.MAXCOLSPERLINE;
    if (SLICE <= 0) {
      switch (S[0]) {
        case CTL_EOF: PUTEOF(W); break;
        case CTL_FF: PUTFF(W); break;
        case CTL_LF: PUTLF(W); break;
        default: PUTCR(W); break;
      }
      S.remove_prefix(1);
      if (!S.empty()) CTLPOS = SCANCTLS(S);
    } else {
      std::size_t n = static_cast<std::size_t>(SLICE);
      PUTCONTROL(W, S.substr(0, n));
      S.remove_prefix(n);
      CTLPOS -= n;
      W.CURRENTCOLUMN += static_cast<int32_t>(n);
    }
  }
  FEEDBACK(W);
}

}  // namespace

void PUTTXTPIECES(TEXTWRITER& W, std::string_view S) { PUTPIECES(W, S); }

void ENDLINE(TEXTWRITER& W) {
  PUTCRLF(W);
  FEEDBACK(W);
}

void PUTWORDS(TEXTWRITER& W, std::string_view S) {
  const std::size_t width = W.MAXCOLSPERLINE > 0 ? static_cast<std::size_t>(W.MAXCOLSPERLINE) : 0;
  if (W.FILESTATE != FILEACTIVE || W.NOLINEWRAP || S.size() <= width || SCANCTLS(S) != 0) return PUTTXT(W, S);
  // Each piece is at most a line's width, as PUTTXT cuts them; only the
  // place of a cut inside a word moves back.
  while (S.size() > width) {
    std::size_t cut = width;
    if (S[cut - 1] != ' ' && S[cut] != ' ') {
      // After the last item of a list (", ") that the piece holds whole,
      // else before the last word.
      std::size_t blank = S.rfind(", ", cut - 2);
      blank = blank != std::string_view::npos ? blank + 1 : S.rfind(' ', cut - 1);
      if (blank != std::string_view::npos && blank > 0) {
        PUTTXT(W, S.substr(0, blank));
        ENDLINE(W);
        S.remove_prefix(blank + 1);
        continue;
      }
    }
    PUTTXT(W, S.substr(0, cut));
    S.remove_prefix(cut);
  }
  if (!S.empty()) PUTTXT(W, S);
}

void NEWTXTPAGE(TEXTWRITER& W) {
  if (W.CURRENTCOLUMN > 1) PUTCRLF(W);
  PAGEFF(W);
  FEEDBACK(W);
}

namespace {

constexpr char SPACES[] =
    "                                                                "
    "                                                                ";

[[gnu::noinline]] void MOVETOCOL(TEXTWRITER& W, int16_t I) {
  if (W.FILESTATE == FILEACTIVE && I < W.MAXCOLSPERLINE) {
    if (I < W.CURRENTCOLUMN) PUTCRLF(W);
    // Blanks one by one, gathered: the column stays below the margin, so
    // no blank wraps or turns a page.
    if (W.CURRENTCOLUMN < I && W.CURRENTLINE > W.MAXLINESONPAGE) PAGEFF(W);
    while (W.FILESTATE == FILEACTIVE && W.CURRENTCOLUMN < I) {
      int32_t n = std::min<int32_t>(I - W.CURRENTCOLUMN, static_cast<int32_t>(sizeof SPACES - 1));
      PUTRAW(W, std::string_view(SPACES, static_cast<std::size_t>(n)));
      W.CURRENTCOLUMN += n;
    }
  }
  FEEDBACK(W);
}

}  // namespace

void MOVETOCOLUMN(TEXTWRITER& W, int16_t I) { MOVETOCOL(W, I); }

void CLOSETXT(TEXTWRITER& W) {
  if (W.FILESTATE != FILEACTIVE) return;
  CLOSINGEOF(W);
  if (W.FILESTATE == FILEACTIVE) {
    if (FLUSHBUFFER(W)) {
      FINISHFILE(W, 0);
    } else {
      FINISHFILE(W, errno != 0 ? errno : EIO);
    }
    RELEASEFILE(W);
    QUIETEN(W);
  }
  FEEDBACK(W);
}

const std::string& LISTINGFAULT(const TEXTWRITER& W) { return W.FAULT; }

std::string SAVELISTING(TEXTWRITER& W, const std::string& TARGET, std::string_view TEXT, const Platform::OUTPUTRULES& RULES) {
  INITLISTINGWRITER(W);
  W.RULESINUSE = &RULES;
  std::string why = Platform::BEGINOUTPUT(TARGET, RULES, W.TEXTFILE);
  if (why.empty()) {
    FINISHFILE(W, Platform::WRITEOUTPUT(W.TEXTFILE, TEXT.data(), TEXT.size()));
    RELEASEFILE(W);
  }
  W.RULESINUSE = nullptr;
  if (!why.empty()) return why;
  why = W.FAULT;
  W.FAULT.clear();
  return why;
}

std::string PLACELISTING(PREPAREDLISTING& P, const Platform::OUTPUTRULES& RULES) {
  // Written whole: putting it in place checks the target (the check
  // SAVELISTING makes before it writes gives the same answer now).
  if (P.WRITEERROR == 0) {
    std::string why = Platform::COMMITOUTPUT(P.FILE, RULES);
    P = PREPAREDLISTING{};
    return why;
  }
  // The checks and texts of SAVELISTING, in its order; what was written
  // is dropped either way.
  bool existed = false;
  std::string why = Platform::OUTPUTREFUSAL(P.TARGET, RULES, existed);
  if (why.empty()) why = WRITEFAULT(P.TARGET, P.WRITEERROR, existed);
  DROPLISTING(P);
  return why;
}

void RETARGET(PREPAREDLISTING& P, const std::string& TARGET) {
  if (P.TARGET.empty()) return;
  P.TARGET = TARGET;
  P.FILE.TARGET = TARGET;
}

void DROPLISTING(PREPAREDLISTING& P) {
  Platform::ABANDONOUTPUT(P.FILE);
  P = PREPAREDLISTING{};
}

}  // namespace ListingWriter
