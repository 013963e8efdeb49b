// A strict reader of JSON text for the tests: the whole grammar (objects,
// arrays, strings with every escape, numbers, literals), nothing more.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport {

struct JSONVALUE {
  enum KINDS { NUL, BOOLEAN, NUMBER, STRING, ARRAY, OBJECT } KIND = NUL;
  bool B = false;
  double N = 0;
  std::string S;  // UTF-8
  std::vector<JSONVALUE> A;     // an array's elements, or an object's member values
  std::vector<std::string> KEYS;  // an object's member names, in order (A holds their values)
  // The member KEY of an object, or nullptr.
  const JSONVALUE* GET(const std::string& KEY) const;
};

// Reads TEXT (one value, white space around it allowed); "" or why not.
std::string PARSEJSON(const std::string& TEXT, JSONVALUE& OUT);

// The (offset, size) of every object that has both and holds no such object.
std::vector<std::pair<uint64_t, uint64_t>> LEAFRANGES(const JSONVALUE& DOC);
// "" when the leaf ranges of DOC cover [0, FILESIZE) exactly once, else
// what is wrong first.
std::string BYTEMAPFAULT(const JSONVALUE& DOC, uint64_t FILESIZE);

}  // namespace TestSupport
