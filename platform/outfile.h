// Output files written safely: never through a symbolic link, never into
// anything but a regular file, never onto a protected file (an input), and
// never half-replaced. The text goes to a new file in the target's
// directory that has no name (O_TMPFILE) where the file system allows, or
// else a hidden one, and gets the target's name only when it is complete;
// an existing file is thus replaced whole or not at all, and a program
// ended early leaves no part of a file under a target's name.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/filesys.h"

namespace Platform {

struct OUTPUTRULES {
  bool REPLACE = true;  // an existing regular file may be replaced
  // The new file is synced before it replaces an old one, so that a crash
  // leaves one of the two whole. Off for a file that is itself new and not
  // yet synced (a listing the same run wrote before): nothing to keep.
  bool SYNCREPLACED = true;
  // Files that are never replaced, and how the messages name each.
  std::unordered_map<FILEID, std::string, FILEIDHASH> PROTECTED;
};

struct OUTPUTFILE {
  int FD = -1;
  std::string TARGET;    // the name the file gets when complete
  std::string TEMPPATH;  // the new file's hidden name beside it, when it has one
  bool UNNAMED = false;  // the new file has no name: FD stays open until it is put in place or dropped
  bool EXISTED = false;  // TARGET existed when the file was begun
  int PENDING = -1;      // its slot among the files a signal removes; -1: none
  int CLOSEERROR = 0;    // closed before it was put in place: errno of a failed close
};

// Why TARGET may not be written under RULES ("" when it may).
std::string OUTPUTREFUSAL(const std::string& TARGET, const OUTPUTRULES& RULES);
// The same, and whether TARGET exists (from the same look-up).
std::string OUTPUTREFUSAL(const std::string& TARGET, const OUTPUTRULES& RULES, bool& EXISTS);

// Checks TARGET and creates the new file beside it. Returns "" and fills
// OUT, or returns why not (nothing is created then).
std::string BEGINOUTPUT(const std::string& TARGET, const OUTPUTRULES& RULES, OUTPUTFILE& OUT);
// Creates the new file beside TARGET without looking at TARGET (which is
// checked when the file is put in place). Returns "" and fills OUT, or
// returns why not.
std::string CREATEOUTPUT(const std::string& TARGET, OUTPUTFILE& OUT);
// The text is written to OUT.FD with WRITEALL (filesys.h), or, when it is
// at hand whole, with WRITEOUTPUT: the file's space is allocated first (on
// Linux) and then the text written; returns 0 or the errno value of the
// failed write (the file then holds what was written).
int WRITEOUTPUT(OUTPUTFILE& F, const char* DATA, std::size_t SIZE);
// Closes the new file ahead of COMMITOUTPUT or ABANDONOUTPUT, which then
// find it by its name (a failed close is reported by COMMITOUTPUT); a file
// without a name stays open, as it lives only while it is open.
void CLOSEOUTPUT(OUTPUTFILE& F);
// Syncs and closes the new file and gives it the name TARGET (checked
// again first). Returns "" or why not; the new file is removed on failure.
std::string COMMITOUTPUT(OUTPUTFILE& F, const OUTPUTRULES& RULES);
// Closes and removes the new file; TARGET is left as it was. Safe to call
// when nothing was begun.
void ABANDONOUTPUT(OUTPUTFILE& F);
// A file that COMMITOUTPUT replaces is held open while it is renamed over
// and let go by a thread of its own (the last hold frees its blocks). This
// waits until all of them are let go.
void RELEASEREPLACED();

// A new file with a hidden name (".NAME.LST.XXXXXX" beside NAME.LST) is
// removed when the program is ended by SIGINT, SIGTERM, SIGHUP, SIGPIPE or
// SIGXFSZ (a file larger than the process may write) before it is put in
// place or abandoned (up to 256 such files at once, each of a path shorter
// than 4096 bytes; OUTPUTFILE.PENDING is -1 for one beyond that); after
// such a signal no new file is begun (CREATEOUTPUT says why not). A file
// without a name needs nothing of that: it vanishes with the program. At
// most half the descriptors the process may hold are taken by files
// without a name; beyond that new files have a hidden name.
//
// Whether new files may be made without a name where the file system
// allows (the default); off, each has a hidden name from the start, as on a
// system without O_TMPFILE.
void SETUNNAMEDOUTPUT(bool ALLOWED);

}  // namespace Platform
