// The paginated listing file: line and column accounting, page breaks with
// form feeds, the wrap rule, the control characters CR, LF, FF and EOF inside
// text, and the position feedback that the report code reads.
//
// The writer never stops the program: after a failed create or write it goes
// quiet and accepts every later call without writing anything; LISTINGFAULT
// then says what failed.
//
// A listing file is written as a new file beside its name and renamed into
// place when it is closed (platform/outfile.h): it is never written through
// a symbolic link or into anything but a regular file, never onto a
// protected file, and a listing it replaces is replaced whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/outfile.h"

namespace ListingWriter {

enum FILEFLAGS : uint8_t { FILEACTIVE = 0, FILEQUIET = 1, FILEFAILURE = 2 };

inline constexpr char CTL_CR = 13;
inline constexpr char CTL_LF = 10;
inline constexpr char CTL_FF = 12;
inline constexpr char CTL_EOF = 26;

inline constexpr std::size_t FLUSHAT = 1 << 16;
// Room behind FLUSHAT for a column move's blanks, which are stored in one
// piece of this size whatever their number.
inline constexpr std::size_t BLANKRUN = 64;
// The longest text that goes straight into the buffer (PUTTXT below).
inline constexpr std::size_t FASTTEXT = 64;

// A listing written to a new file beside its target ahead of the checks
// that depend on what was written before it (a job beside others writes
// its own; the run puts them in place in input order).
struct PREPAREDLISTING {
  std::string TARGET;
  Platform::OUTPUTFILE FILE;  // the new file, closed
  int WRITEERROR = 0;         // errno value of a failed write
};

// The state of one listing being written, owned by whoever writes it (a
// run, a batch job) and handed to every operation. It holds the output
// buffer, so it is large: owners keep it on the heap.
struct TEXTWRITER {
  // Published feedback, recomputed at the end of every public operation.
  int32_t LINESREMAINING = 0;
  int32_t COLUMNSREMAINING = 0;
  int32_t COLUMNSUSED = 0;
  FILEFLAGS FILESTATUS = FILEQUIET;
  // The column up to which short text and column moves can go straight into
  // the buffer (the margin), or 0 when they cannot (not active, not
  // buffered, a page to turn first, or a margin narrower than FASTTEXT,
  // which would cut such a text).
  int32_t FASTCOLUMNS = 0;

  int32_t MAXLINESONPAGE = 0;
  int32_t MAXCOLSPERLINE = 0;
  int32_t CURRENTLINE = 0;
  int32_t CURRENTCOLUMN = 0;
  bool NOPAGEBREAK = true;
  bool NOLINEWRAP = true;
  // The writer's own line ends and page breaks (USELFLINES): CR LF, a form
  // feed after the last line of a page, and an end-of-file byte at the
  // close; or LF alone, no form feed (pages are still counted) and no
  // end-of-file byte. ENDS holds the bytes of a line end followed by those
  // of a page's end; ENDLEN and PAGEENDLEN say how many of them each takes.
  bool LFLINES = false;
  char ENDS[4] = {CTL_CR, CTL_LF, CTL_FF, 0};
  uint8_t ENDLEN = 2;
  uint8_t PAGEENDLEN = 3;
  FILEFLAGS FILESTATE = FILEQUIET;
  // The text file: a new file beside its target, or a string held by the
  // caller.
  Platform::OUTPUTFILE TEXTFILE;
  Platform::OUTPUTRULES TEXTRULES;
  // The rules of a SAVELISTING call, which are not copied (a batch run's
  // hold every input); nullptr: TEXTRULES.
  const Platform::OUTPUTRULES* RULESINUSE = nullptr;
  std::string* TEXTSINK = nullptr;
  // A listing written ahead (OPENTXTAHEAD): where its closed file goes.
  PREPAREDLISTING* AHEAD = nullptr;
  // The string gets the text in large pieces, the last when it is closed.
  bool SINKGATHERED = false;
  // Why the last listing was not written whole; empty when it was.
  std::string FAULT;
  // Output to a descriptor is gathered here and written in large pieces.
  std::size_t OUTLEN = 0;
  bool CLOSING = false;
  char OUTBUF[FLUSHAT + BLANKRUN];
};

// Module initialisation: no file, quiet, all counters 0.
void INITLISTINGWRITER(TEXTWRITER& W);

// Chooses the line ends of the listings W writes from now on: LF alone,
// with no form feeds and no end-of-file byte (LF), or the listing's own
// CR LF, form feeds and end-of-file byte (the default). Control characters
// inside a text are written as they are either way.
void USELFLINES(TEXTWRITER& W, bool LF);

// Starts the listing file S (an existing S is replaced when it is closed,
// if RULES allow) at line 1, column 1. Page breaking is off unless
// 1 <= LINEMAX <= 255, wrapping off unless 1 <= COLUMNMAX <= 255. A file
// that RULES refuse, or that cannot be created, gives FILEFAILURE.
void OPENTXT(TEXTWRITER& W, const std::string& S, int16_t LINEMAX, int16_t COLUMNMAX,
             const Platform::OUTPUTRULES& RULES = Platform::OUTPUTRULES{});
// The same into a string held by the caller. The string holds all that was
// written at any time; GATHERED: the text is gathered and reaches the
// string in large pieces, all of it when the listing is closed (cheaper for
// a whole listing that is read only then).
void OPENTXTSTRING(TEXTWRITER& W, std::string* SINK, int16_t LINEMAX, int16_t COLUMNMAX, bool GATHERED = false);

// PUTTXT and SETCOL in general (what the inline calls below hand on).
void PUTTXTPIECES(TEXTWRITER& W, std::string_view S);
void MOVETOCOLUMN(TEXTWRITER& W, int16_t I);

inline bool ANYBELOW27(uint64_t X) {
  constexpr uint64_t ONES = 0x0101010101010101ull;
  return ((X - ONES * 27) & ~X & (ONES * 0x80)) != 0;
}

// Whether S holds a character below 27 (a control character among them).
inline bool ANYBELOW27IN(std::string_view S) {
  const char* p = S.data();
  const std::size_t n = S.size();
  // Eight at a time, the last eight overlapping those before; fewer than
  // eight in two loads of four that overlap, or one by one.
  if (n >= 8) {
    uint64_t a;
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::memcpy(&a, p + i, 8);
      if (ANYBELOW27(a)) return true;
    }
    std::memcpy(&a, p + n - 8, 8);
    return ANYBELOW27(a);
  }
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return ANYBELOW27((static_cast<uint64_t>(a) << 32) | b);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) < 27) return true;
  return false;
}

// Most of a listing is short text between column moves. Text of 1 to
// FASTTEXT characters without a control character (none below 27), on an
// active buffered listing whose line and page need no check, goes straight
// into the buffer; anything else the general way.
inline void PUTTXT(TEXTWRITER& W, std::string_view S) {
  const std::size_t n = S.size();
  if (n - 1 < FASTTEXT && W.CURRENTCOLUMN <= W.FASTCOLUMNS && W.OUTLEN + n <= FLUSHAT) {
    const char* p = S.data();
    char* out = W.OUTBUF + W.OUTLEN;
    // Eight characters at a time, the last eight overlapping those before;
    // fewer than eight in two loads that overlap, or one by one. What is
    // copied before a control character is found is not counted.
    if (n >= 8) {
      uint64_t a;
      for (std::size_t i = 0; i + 8 < n; i += 8) {
        std::memcpy(&a, p + i, 8);
        if (ANYBELOW27(a)) return PUTTXTPIECES(W, S);
        std::memcpy(out + i, &a, 8);
      }
      std::memcpy(&a, p + n - 8, 8);
      if (ANYBELOW27(a)) return PUTTXTPIECES(W, S);
      std::memcpy(out + n - 8, &a, 8);
    } else if (n >= 4) {
      uint32_t a, b;
      std::memcpy(&a, p, 4);
      std::memcpy(&b, p + n - 4, 4);
      if (ANYBELOW27((static_cast<uint64_t>(a) << 32) | b)) return PUTTXTPIECES(W, S);
      std::memcpy(out, &a, 4);
      std::memcpy(out + n - 4, &b, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (static_cast<unsigned char>(p[i]) < 27) return PUTTXTPIECES(W, S);
        out[i] = p[i];
      }
    }
    W.OUTLEN += n;
    W.CURRENTCOLUMN += static_cast<int32_t>(n);
    W.COLUMNSREMAINING = W.MAXCOLSPERLINE - W.CURRENTCOLUMN + 1;
    W.COLUMNSUSED = W.CURRENTCOLUMN - 1;
    return;
  }
  PUTTXTPIECES(W, S);
}

// A move forward on the line by at most BLANKRUN blanks that needs no page
// check goes straight into the buffer.
inline void SETCOL(TEXTWRITER& W, int16_t I) {
  const int32_t n = I - W.CURRENTCOLUMN;
  if (static_cast<uint32_t>(n) <= BLANKRUN && I < W.FASTCOLUMNS &&
      W.OUTLEN + static_cast<std::size_t>(n) <= FLUSHAT) {
    static constexpr char BLANKS[BLANKRUN + 1] = "                                                                ";
    std::memcpy(W.OUTBUF + W.OUTLEN, BLANKS, BLANKRUN);
    W.OUTLEN += static_cast<std::size_t>(n);
    W.CURRENTCOLUMN = I;
    W.COLUMNSREMAINING = W.MAXCOLSPERLINE - W.CURRENTCOLUMN + 1;
    W.COLUMNSUSED = W.CURRENTCOLUMN - 1;
    return;
  }
  MOVETOCOLUMN(W, I);
}

// Room for N characters of text without control characters that go on the
// current line, straight into the buffer, as the same text given in pieces
// (with column moves forward between them) would: non-null when the line
// stays short of the margin and the buffer has the room. The caller writes
// exactly N characters there and then calls USEROOM(N).
inline char* TAKEROOM(TEXTWRITER& W, std::size_t N) {
  if (N == 0 || N > FLUSHAT - W.OUTLEN || static_cast<int64_t>(W.CURRENTCOLUMN) + static_cast<int64_t>(N) >= W.FASTCOLUMNS)
    return nullptr;
  return W.OUTBUF + W.OUTLEN;
}
// The same for N characters whose last LAST are one piece that may run on
// past the margin, as one piece of at most a line's width that starts
// short of the margin is written whole: non-null when the characters
// before it stay short of the margin.
inline char* TAKEROOMTHROUGH(TEXTWRITER& W, std::size_t N, std::size_t LAST) {
  if (N == 0 || LAST > N || N > FLUSHAT - W.OUTLEN || static_cast<int64_t>(LAST) > W.MAXCOLSPERLINE ||
      static_cast<int64_t>(W.CURRENTCOLUMN) + static_cast<int64_t>(N - LAST) >= W.FASTCOLUMNS)
    return nullptr;
  return W.OUTBUF + W.OUTLEN;
}
inline void USEROOM(TEXTWRITER& W, std::size_t N) {
  W.OUTLEN += N;
  W.CURRENTCOLUMN += static_cast<int32_t>(N);
  W.COLUMNSREMAINING = W.MAXCOLSPERLINE - W.CURRENTCOLUMN + 1;
  W.COLUMNSUSED = W.CURRENTCOLUMN - 1;
}

void ENDLINE(TEXTWRITER& W);

// PUTTXT for a text of words (a comment of names, a list of them joined by
// ", "): where the line's width would cut the text inside a word, the line
// ends after the last ", " of the piece, else at the blank before that word,
// and the rest begins the next line (the blank is not written). A word
// longer than a line is cut as PUTTXT cuts it, and a text with a control
// character is written by PUTTXT whole.
void PUTWORDS(TEXTWRITER& W, std::string_view S);

// A line end on an active buffered listing (the form feed after it when
// the page is full).
inline void NEWTXTLINE(TEXTWRITER& W) {
  if (W.FASTCOLUMNS != 0 && W.OUTLEN + 3 <= FLUSHAT) {
    const bool pageend = !W.NOPAGEBREAK && W.CURRENTLINE == W.MAXLINESONPAGE;
    std::memcpy(W.OUTBUF + W.OUTLEN, W.ENDS, 4);
    W.OUTLEN += pageend ? W.PAGEENDLEN : W.ENDLEN;
    W.CURRENTCOLUMN = 1;
    W.CURRENTLINE = pageend ? 1 : W.CURRENTLINE + 1;
    W.LINESREMAINING = W.MAXLINESONPAGE - W.CURRENTLINE + 1;
    W.COLUMNSREMAINING = W.MAXCOLSPERLINE;
    W.COLUMNSUSED = 0;
    if (W.CURRENTLINE > W.MAXLINESONPAGE) W.FASTCOLUMNS = 0;
    return;
  }
  ENDLINE(W);
}
void NEWTXTPAGE(TEXTWRITER& W);
// Ends the file and puts it in place under its name. After a failed write
// nothing is: no file cut short takes the name, and a listing that was
// there before stays as it was.
void CLOSETXT(TEXTWRITER& W);
// Writes S unchanged, without accounting.
void PUTCTL(TEXTWRITER& W, std::string_view S);

// Why the listing last opened was refused, not created, not written whole
// or not put in place ("cannot create X.LST: Permission denied"); empty
// when nothing failed.
const std::string& LISTINGFAULT(const TEXTWRITER& W);

// Writes TEXT, a whole listing, to the file TARGET in the same safe way;
// returns "" or why it failed. Resets the writer first.
std::string SAVELISTING(TEXTWRITER& W, const std::string& TARGET, std::string_view TEXT, const Platform::OUTPUTRULES& RULES);

// Starts a listing written ahead to a new file beside TARGET, without
// looking at TARGET; CLOSETXT closes the file into P (with the errno value
// of a failed write), to be put in place with PLACELISTING. False, with
// nothing open, when that new file cannot be made (or a signal could not
// remove it): the listing is then to be written otherwise.
bool OPENTXTAHEAD(TEXTWRITER& W, const std::string& TARGET, PREPAREDLISTING& P, int16_t LINEMAX, int16_t COLUMNMAX);
// Writes TEXT, a whole output (an interface text, a JSON document), ahead
// to a new file beside TARGET, closed into P as CLOSETXT closes a listing
// written ahead (without a listing's end mark), to be put in place with
// PLACELISTING. False, with nothing made, when that new file cannot be.
bool SAVEAHEAD(const std::string& TARGET, std::string_view TEXT, PREPAREDLISTING& P);
// Checks TARGET and puts the prepared listing in place, as SAVELISTING
// would have saved it: returns "" or the same text SAVELISTING returns.
// The new file is gone afterwards either way.
std::string PLACELISTING(PREPAREDLISTING& P, const Platform::OUTPUTRULES& RULES);
// Gives the prepared listing P the target TARGET instead, a name in the
// same directory (where its new file is). Nothing when none is prepared.
void RETARGET(PREPAREDLISTING& P, const std::string& TARGET);
// Removes the new file of a listing that is refused. Safe to call when
// nothing is prepared.
void DROPLISTING(PREPAREDLISTING& P);

}  // namespace ListingWriter
