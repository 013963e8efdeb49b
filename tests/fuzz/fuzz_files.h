// The files of the fuzz targets that run the program on files: the split
// of an input into files, private
// work directories (in memory when /dev/shm is there) that are removed when
// the target ends, and the writing, reading and clearing of their files. A
// failure ends the run (std::abort) with a message.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace FuzzFiles {

// The files of a fuzz input: its bytes split at each "#IN#" into at most
// MOST files (the last one holds the rest, separators and all).
std::vector<std::string_view> SPLITINPUT(std::string_view INPUT, std::size_t MOST);

// A new empty directory NAME-XXXXXX, removed at exit when it is empty.
std::string MAKEWORKDIR(const char* NAME);

// Writes BYTES into the new file PATH.
void PUTFILE(const std::string& PATH, std::string_view BYTES);

// The bytes of the file PATH.
std::string FILETEXT(const std::string& PATH);

// The names in the directory PATH, sorted; CHECK sees each (its name and
// path) before it is removed.
std::vector<std::string> TAKEENTRIES(const std::string& PATH,
                                     const std::function<void(const std::string&, const std::string&)>& CHECK = {});

}  // namespace FuzzFiles
