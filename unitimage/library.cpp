#include "unitimage/library.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "unitimage/hex.h"
#include "unitimage/image_access.h"

namespace UnitImage {

namespace {

uint32_t ROUND16(uint32_t N) { return (N + 15u) & ~15u; }

std::string HEXFIELD(uint16_t V) { return HEXW(V) + "h"; }

std::string SHOWFIELD(const HEADERFIELD& F, uint16_t V) { return std::string(F.NAME) + " (" + HEXFIELD(V) + ")"; }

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

// The first 16-byte boundary after AT at which a member of format F starts
// (its header fits, the member may run past the end), or COUNT.
std::size_t NEXTMEMBERAT(const MEMBERFORMAT& F, const uint8_t* BYTES, std::size_t COUNT, std::size_t AT) {
  for (std::size_t at = (AT + 16) & ~static_cast<std::size_t>(15); at < COUNT; at += 16) {
    if (COUNT - at < 4 || !std::equal(F.SIGNATURE, F.SIGNATURE + 4, BYTES + at)) continue;
    if (CHECKMEMBER(F, BYTES, COUNT, at).FIT != MEMBERBROKEN) return at;
  }
  return COUNT;
}

}  // namespace

const MEMBERFORMAT& MEMBERFORMATOF(const uint8_t* BYTES, std::size_t COUNT) {
  for (const MEMBERFORMAT* f : {&TPU9MEMBER, &TPUQMEMBER})
    if (COUNT >= 4 && std::equal(f->SIGNATURE, f->SIGNATURE + 4, BYTES)) return *f;
  return TPU6MEMBER;
}

MEMBERCHECK CHECKMEMBER(const MEMBERFORMAT& F, const uint8_t* BYTES, std::size_t COUNT, std::size_t AT) {
  if (AT >= COUNT) return BROKEN("no bytes left for a unit header");
  std::size_t left = COUNT - AT;
  // A view of at most one image's worth of bytes from AT: every read below
  // is checked against it.
  const uint32_t most = IMAGESIZELIMIT(reinterpret_cast<const uint8_t*>(F.SIGNATURE), 4);
  UNITIMAGE view{BYTES + AT, static_cast<uint32_t>(std::min<std::size_t>(left, most))};
  std::string header = std::to_string(F.HEADERBYTES) + "-byte unit header";
  if (!INIMAGE(&view, 0, F.HEADERBYTES))
    return BROKEN("only " + std::to_string(left) + " bytes left, too few for a " + header);
  uint8_t sig[4];
  for (uint16_t i = 0; i < 4; ++i) sig[i] = GETBYTE(&view, i);
  if (!std::equal(sig, sig + 4, F.SIGNATURE))
    return BROKEN("signature \"" + SHOWSIGNATURE(sig) + "\" is not \"" + F.SIGNATURE + "\"");

  const HEADERFIELD& dictstart = F.SECTIONS[0];
  const HEADERFIELD& dictend = F.SECTIONS[1];
  uint16_t ughsh = GETWORD(&view, dictstart.AT);
  uint16_t uhprc = GETWORD(&view, dictend.AT);
  if (ughsh < F.HEADERBYTES)
    return BROKEN("header field " + SHOWFIELD(dictstart, ughsh) + " lies inside the " +
                  std::to_string(F.HEADERBYTES) + "-byte header");
  for (std::size_t i = 1; i < F.NSECTIONS; ++i) {
    uint16_t before = GETWORD(&view, F.SECTIONS[i - 1].AT);
    uint16_t v = GETWORD(&view, F.SECTIONS[i].AT);
    if (v < before)
      return BROKEN("header field " + SHOWFIELD(F.SECTIONS[i], v) + " lies before " +
                    SHOWFIELD(F.SECTIONS[i - 1], before));
  }
  // The unit's own entry and the debug hash table lie in the dictionary area.
  for (const HEADERFIELD& inside : {F.OWNENTRY, F.DEBUGHASH}) {
    uint16_t v = GETWORD(&view, inside.AT);
    if (v < ughsh || v >= uhprc)
      return BROKEN("header field " + SHOWFIELD(inside, v) + " lies outside the dictionary area " + HEXFIELD(ughsh) +
                    ".." + HEXFIELD(uhprc));
  }
  uint32_t size = ROUND16(GETWORD(&view, F.SECTIONS[F.NSECTIONS - 1].AT));
  for (std::size_t i = 0; i < F.NAREAS; ++i) size += ROUND16(GETWORD(&view, F.AREAS[i].AT));
  if (size > most)
    return BROKEN("its areas add up to " + std::to_string(size) + " bytes, more than a unit holds (" +
                      std::to_string(most) + ")",
                  size);
  // The own entry's name: its length byte may lie past the bytes at hand
  // only when the member is cut short, which the size shows below.
  uint16_t udire = GETWORD(&view, F.OWNENTRY.AT);
  uint32_t nameat = static_cast<uint32_t>(udire) + F.ENTRYNAMEAT;
  if (nameat >= uhprc || (INIMAGE(&view, nameat, 1) && nameat + 1 + GETBYTE(&view, nameat) > uhprc))
    return BROKEN("the unit's own entry at " + HEXFIELD(udire) + " runs past the dictionary area");
  if (size > left)
    return MEMBERCHECK{MEMBERTRUNCATED, size,
                       "its areas add up to " + std::to_string(size) + " bytes, which runs past the end of the file (" +
                           std::to_string(left) + " bytes left)"};
  return MEMBERCHECK{MEMBERFITS, size, std::string()};
}

LIBRARYSPLIT SPLITLIBRARY(const MEMBERFORMAT& F, const uint8_t* BYTES, std::size_t COUNT) {
  LIBRARYSPLIT split;
  std::size_t at = 0;
  while (at < COUNT) {
    MEMBERCHECK c = CHECKMEMBER(F, BYTES, COUNT, at);
    if (c.FIT == MEMBERFITS) {
      UNITIMAGE member{BYTES + at, c.SIZE};
      LL udire = GETWORD(&member, F.OWNENTRY.AT);
      split.MEMBERS.push_back(LIBMEMBER{static_cast<uint32_t>(at), c.SIZE,
                                        GETSTRING(&member, static_cast<LL>(udire + F.ENTRYNAMEAT), 63)});
      at += c.SIZE;  // at least the header's size: the loop ends
      continue;
    }
    std::size_t left = COUNT - at;
    std::string text;
    if (c.FIT == MEMBERBROKEN && left < F.HEADERBYTES && !split.MEMBERS.empty()) {
      text = "the members add up to " + std::to_string(at) + " bytes, the file has " + std::to_string(COUNT) +
             ": the last " + std::to_string(left) + " bytes are not a unit";
    } else {
      text = "member " + std::to_string(split.MEMBERS.size() + 1) + " at offset " + std::to_string(at) + ": " + c.FAULT;
    }
    // The members after a damaged one are found by their headers.
    std::size_t next = NEXTMEMBERAT(F, BYTES, COUNT, at);
    split.FAULTS.push_back(LIBFAULT{static_cast<uint32_t>(at), static_cast<uint32_t>(next), std::move(text)});
    at = next;
  }
  return split;
}

bool LOOKSLIKELIBRARY(const MEMBERFORMAT& F, const uint8_t* BYTES, std::size_t COUNT) {
  MEMBERCHECK first = CHECKMEMBER(F, BYTES, COUNT, 0);
  if (first.FIT != MEMBERFITS || first.SIZE >= COUNT) return false;
  return CHECKMEMBER(F, BYTES, COUNT, first.SIZE).FIT != MEMBERBROKEN;
}

}  // namespace UnitImage
