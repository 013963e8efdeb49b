#include "unitimage/library.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "unitimage/hex.h"
#include "unitimage/image_access.h"

namespace UnitImage {

namespace {

// The header fields that bound the sections of the non-code part, in the
// order the sections lie in the file.
struct BOUNDFIELD {
  const char* NAME;
  uint16_t AT;
};
constexpr BOUNDFIELD BOUNDFIELDS[] = {
    {"UGHSH", H_UGHSH}, {"UHPRC", H_UHPRC}, {"UHCSG", H_UHCSG}, {"UHDST", H_UHDST}, {"UHDSV", H_UHDSV},
    {"URULT", H_URULT}, {"USRCF", H_USRCF}, {"UDBTS", H_UDBTS}, {"UNDNC", H_UNDNC},
};

uint32_t ROUND16(uint32_t N) { return (N + 15u) & ~15u; }

std::string HEXFIELD(uint16_t V) { return HEXW(V) + "h"; }

// The signature as text: printable characters as they are, others as \xNN.
std::string SHOWSIGNATURE(const uint8_t* S) {
  std::string t;
  for (int i = 0; i < 4; ++i) {
    if (S[i] >= 0x20 && S[i] < 0x7F) {
      t.push_back(static_cast<char>(S[i]));
    } else {
      t += "\\x" + HEXB(S[i]);
    }
  }
  return t;
}

MEMBERCHECK BROKEN(std::string WHY, uint32_t SIZE = 0) { return MEMBERCHECK{MEMBERBROKEN, SIZE, std::move(WHY)}; }

}  // namespace

uint32_t UNITFILESIZE(const UNITHEADER& H) {
  return ROUND16(H.UNDNC) + ROUND16(H.ULCOD) + ROUND16(H.ULTCON) + ROUND16(H.ULPTCH) + ROUND16(H.UNKNX);
}

MEMBERCHECK CHECKMEMBER(const uint8_t* BYTES, std::size_t COUNT, std::size_t AT) {
  if (AT >= COUNT) return BROKEN("no bytes left for a unit header");
  std::size_t left = COUNT - AT;
  // A view of at most one image's worth of bytes from AT: every read below
  // is checked against it.
  UNITIMAGE view{BYTES + AT, static_cast<uint32_t>(std::min<std::size_t>(left, MAXIMAGESIZE))};
  if (!INIMAGE(&view, 0, HEADERSIZE))
    return BROKEN("only " + std::to_string(left) + " bytes left, too few for a 64-byte unit header");
  UNITHEADER h = GETHEADER(&view);
  if (!std::equal(h.FILHD, h.FILHD + 4, MEMBERSIGNATURE))
    return BROKEN("signature \"" + SHOWSIGNATURE(h.FILHD) + "\" is not \"" + MEMBERSIGNATURE + "\"");

  if (h.UGHSH < HEADERSIZE)
    return BROKEN("header field UGHSH (" + HEXFIELD(h.UGHSH) + ") lies inside the 64-byte header");
  for (std::size_t i = 1; i < std::size(BOUNDFIELDS); ++i) {
    uint16_t before = GETWORD(&view, BOUNDFIELDS[i - 1].AT);
    uint16_t v = GETWORD(&view, BOUNDFIELDS[i].AT);
    if (v < before)
      return BROKEN(std::string("header field ") + BOUNDFIELDS[i].NAME + " (" + HEXFIELD(v) + ") lies before " +
                    BOUNDFIELDS[i - 1].NAME + " (" + HEXFIELD(before) + ")");
  }
  // The unit's own entry and the debug hash table lie in the dictionary area.
  if (h.UDIRE < h.UGHSH || h.UDIRE >= h.UHPRC)
    return BROKEN("header field UDIRE (" + HEXFIELD(h.UDIRE) + ") lies outside the dictionary area " +
                  HEXFIELD(h.UGHSH) + ".." + HEXFIELD(h.UHPRC));
  if (h.UHASH2 < h.UGHSH || h.UHASH2 >= h.UHPRC)
    return BROKEN("header field UHASH2 (" + HEXFIELD(h.UHASH2) + ") lies outside the dictionary area " +
                  HEXFIELD(h.UGHSH) + ".." + HEXFIELD(h.UHPRC));
  uint32_t size = UNITFILESIZE(h);
  if (size > MAXIMAGESIZE)
    return BROKEN("its areas add up to " + std::to_string(size) + " bytes, more than a unit holds (" +
                      std::to_string(MAXIMAGESIZE) + ")",
                  size);
  // The own entry's name: its length byte may lie past the bytes at hand
  // only when the member is cut short, which the size shows below.
  uint32_t nameat = static_cast<uint32_t>(h.UDIRE) + 3;
  if (nameat >= h.UHPRC || (INIMAGE(&view, nameat, 1) && nameat + 1 + GETBYTE(&view, nameat) > h.UHPRC))
    return BROKEN("the unit's own entry at " + HEXFIELD(h.UDIRE) + " runs past the dictionary area");
  if (size > left)
    return MEMBERCHECK{MEMBERTRUNCATED, size,
                       "its areas add up to " + std::to_string(size) + " bytes, which runs past the end of the file (" +
                           std::to_string(left) + " bytes left)"};
  return MEMBERCHECK{MEMBERFITS, size, std::string()};
}

LIBRARYSPLIT SPLITLIBRARY(const uint8_t* BYTES, std::size_t COUNT) {
  LIBRARYSPLIT split{{}, std::string(), 0};
  std::size_t at = 0;
  while (at < COUNT) {
    MEMBERCHECK c = CHECKMEMBER(BYTES, COUNT, at);
    if (c.FIT != MEMBERFITS) {
      split.FAULTAT = static_cast<uint32_t>(at);
      std::size_t left = COUNT - at;
      if (c.FIT == MEMBERBROKEN && left < HEADERSIZE && !split.MEMBERS.empty()) {
        split.FAULT = "the members add up to " + std::to_string(at) + " bytes, the file has " +
                      std::to_string(COUNT) + ": the last " + std::to_string(left) + " bytes are not a unit";
      } else {
        split.FAULT = "member " + std::to_string(split.MEMBERS.size() + 1) + " at offset " + std::to_string(at) +
                      ": " + c.FAULT;
      }
      return split;
    }
    UNITIMAGE member{BYTES + at, c.SIZE};
    LL udire = GETWORD(&member, H_UDIRE);
    split.MEMBERS.push_back(
        LIBMEMBER{static_cast<uint32_t>(at), c.SIZE, GETSTRING(&member, static_cast<LL>(udire + 3), 63)});
    at += c.SIZE;  // at least 64: the loop ends
  }
  return split;
}

bool LOOKSLIKELIBRARY(const uint8_t* BYTES, std::size_t COUNT) {
  MEMBERCHECK first = CHECKMEMBER(BYTES, COUNT, 0);
  if (first.FIT != MEMBERFITS || first.SIZE >= COUNT) return false;
  return CHECKMEMBER(BYTES, COUNT, first.SIZE).FIT != MEMBERBROKEN;
}

}  // namespace UnitImage
