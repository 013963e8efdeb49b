// File system access: name splitting, environment, search, size look-up,
// binary reading, and writing to a descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

struct PATHPARTS {
  std::string DIR;   // up to and including the last '/'
  std::string NAME;  // at most 8 characters
  std::string EXT;   // at most 4 characters, dot included; may be empty
};

PATHPARTS FSPLIT(std::string_view PATH);
std::string GETENV(const char* NAME);

// What a search matches (after following links).
enum SEARCHKIND : uint8_t { SEARCHREGULAR, SEARCHDIRECTORY };

// Searches FILENAME first in the current directory, then in each directory
// of DIRLIST (':'-separated, an empty entry is the current directory). In
// each directory an exact match is preferred to a case-insensitive one. Only
// regular files match, or only directories with SEARCHDIRECTORY. Returns
// the path found, or "" when there is none.
std::string FSEARCH(std::string_view FILENAME, std::string_view DIRLIST, SEARCHKIND KIND = SEARCHREGULAR);

// Size of the file at PATH when it is a regular, not hidden file (the
// read-only/system/archive attribute set); -1 otherwise.
int64_t FILESIZE(const std::string& PATH);

// Reads exactly COUNT bytes from the start of the file at PATH. Returns false
// when the file cannot be opened or fewer bytes can be read.
bool READBINARY(const std::string& PATH, std::size_t COUNT, std::vector<uint8_t>& OUT, std::string& ERRTEXT);

// The identity of a file: the device it lives on and its inode.
struct FILEID {
  uint64_t DEV = 0;
  uint64_t INO = 0;
  bool operator==(const FILEID&) const = default;
};
struct FILEIDHASH {
  std::size_t operator()(const FILEID& ID) const noexcept {
    return static_cast<std::size_t>(ID.INO * 0x9E3779B97F4A7C15ull ^ ID.DEV);
  }
};

// What one look-up of a file tells of it.
struct FILEINFO {
  int ERR = 0;  // errno of a failed look-up, 0 when the fields are set
  bool REGULAR = false;
  bool DIRECTORY = false;
  bool LINK = false;  // a symbolic link (DESCRIBELINK only)
  uint64_t SIZE = 0;
  FILEID ID;
};
// The open file FD, the file PATH names (links followed), and PATH itself
// (a link is not followed): one system call each.
FILEINFO DESCRIBEFD(int FD);
FILEINFO DESCRIBEPATH(const std::string& PATH);
FILEINFO DESCRIBELINK(const std::string& PATH);
// The identity of the file PATH names (links followed); false when there is
// none.
bool FILEIDOF(const std::string& PATH, FILEID& ID);
// Removes the name PATH (a link itself, not what it leads to); false when
// that fails.
bool REMOVEFILE(const std::string& PATH);

// Reads FD up to its end into OUT, at most MAXCOUNT bytes. False with
// ERRTEXT when a read fails; TOOLONG is set (and OUT holds MAXCOUNT bytes)
// when more bytes follow.
bool READTOEND(int FD, std::size_t MAXCOUNT, std::vector<uint8_t>& OUT, bool& TOOLONG, std::string& ERRTEXT);

// Writes all LEN bytes of DATA to the descriptor FD; false on failure (errno
// tells why). Output files are created by outfile.h.
bool WRITEALL(int FD, const char* DATA, std::size_t LEN);

}  // namespace Platform
