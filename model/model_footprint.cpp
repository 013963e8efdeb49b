#include "model/model_footprint.h"

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace Model {

namespace {

// What the allocator adds to every block it hands out (its header and the
// rounding to 16 bytes, on average).
constexpr std::size_t BLOCKOVERHEAD = 16;
// The links of a node of a red-black tree (colour, parent, left, right).
constexpr std::size_t TREENODELINKS = 32;
// The link and the kept hash of a node of a hash map.
constexpr std::size_t HASHNODELINKS = 16;

std::size_t BLOCK(std::size_t BYTES) { return BYTES == 0 ? 0 : BYTES + BLOCKOVERHEAD; }

// The heap block of a string beyond what the string object holds inline.
std::size_t HEAPOF(const std::string& S) {
  return S.capacity() > std::string().capacity() ? BLOCK(S.capacity() + 1) : 0;
}

template <typename T>
std::size_t HEAPOF(const std::vector<T>& V) {
  return BLOCK(V.capacity() * sizeof(T));
}

std::size_t HEAPOF(const std::vector<std::string>& V) {
  std::size_t n = BLOCK(V.capacity() * sizeof(std::string));
  for (const std::string& s : V) n += HEAPOF(s);
  return n;
}

std::size_t HEAPOF(const std::vector<uint32_t>& V) { return BLOCK(V.capacity() * sizeof(uint32_t)); }

template <typename K, typename V>
std::size_t NODESOF(const std::map<K, V>& M) {
  return M.size() * BLOCK(TREENODELINKS + sizeof(typename std::map<K, V>::value_type));
}

template <typename K, typename V>
std::size_t NODESOF(const std::unordered_map<K, V>& M) {
  return M.size() * BLOCK(HASHNODELINKS + sizeof(typename std::unordered_map<K, V>::value_type)) +
         BLOCK(M.bucket_count() * sizeof(void*));
}

std::size_t HEAPOF(const ENTRY& E) {
  return HEAPOF(E.NAME) + HEAPOF(E.VALUE) + HEAPOF(E.INLINECODE) + HEAPOF(E.INLINEITEMS);
}

std::size_t HEAPOF(const ENTRYINDEX& X) {
  std::size_t n = NODESOF(X.ROUTINEBYSLOT) + NODESOF(X.HOLDERS) + NODESOF(X.VARIABLESOF) +
                  NODESOF(X.VARIABLEBYSTUB) + NODESOF(X.CONSTANTSOF) + NODESOF(X.TYPENAMES);
  for (const auto& [key, list] : X.HOLDERS) n += HEAPOF(list);
  for (const auto& [key, list] : X.VARIABLESOF) n += HEAPOF(list);
  for (const auto& [key, list] : X.CONSTANTSOF) n += HEAPOF(list);
  return n;
}

// The structures by their arrays (a model of another unit holds none).
std::size_t HEAPOF(const STRUCTURE& S) {
  return HEAPOF(S.SURVEY) + HEAPOF(S.DICTIONARY) + HEAPOF(S.DICTIONARYFAULTS) + HEAPOF(S.SEGMENTFAULTS) +
         HEAPOF(S.TRACE) + HEAPOF(S.RELOCATIONS) + HEAPOF(S.RELOCATIONENDS);
}

}  // namespace

std::size_t MODELFOOTPRINT(const UNITMODEL& M) {
  std::size_t n = sizeof(UNITMODEL) + HEAPOF(M.SIGNATURE) + HEAPOF(M.VERSION) + HEAPOF(M.NAME);
  n += HEAPOF(M.UNITLIST) + HEAPOF(M.INTERFACE) + HEAPOF(M.PROCMAP) + HEAPOF(M.SEGMENTS) + HEAPOF(M.VARBLOCKS) +
       HEAPOF(M.CONSTBLOCKS) + HEAPOF(M.CONSTDATA) + HEAPOF(M.FAULTS);
  n += BLOCK(M.SOURCES.capacity() * sizeof(SOURCEFILE));
  for (const SOURCEFILE& s : M.SOURCES) n += HEAPOF(s.NAME);
  n += NODESOF(M.ENTRIES);
  for (const auto& [at, e] : M.ENTRIES) n += HEAPOF(e);
  n += NODESOF(M.TYPES);
  for (const auto& [at, t] : M.TYPES) n += HEAPOF(t.PARAMS);
  n += HEAPOF(M.INDEX) + HEAPOF(M.STRUCTURES);
  // The image's bytes, when the model holds them (with the block of their
  // shared owner).
  if (M.IMAGE.STORE != nullptr) n += HEAPOF(*M.IMAGE.STORE) + BLOCK(sizeof(std::vector<uint8_t>) + 16);
  return n;
}

}  // namespace Model
