/*
 * A scanner hands out one token at a time, and a single forward pass takes the heading's name,
 * then the uses list, going no further than that clause's semicolon.
 */
#include "model/program_source.h"

#include "model/placement_unit.h"

namespace Model {

namespace {

bool ISIDSTART(char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; }
bool ISIDCHAR(char C) { return ISIDSTART(C) || (C >= '0' && C <= '9'); }

// The source's words and punctuation, comments and strings left out.
struct SCANNER {
  std::string_view T;
  std::size_t AT = 0;
  // The next token: an identifier, or one character; "" at the end.
  std::string NEXT() {
    while (AT < T.size()) {
      char c = T[AT];
      if (c == '{') {
        std::size_t e = T.find('}', AT + 1);
        // An unclosed comment swallows the rest of the text, so the caller gets the empty end
        // token.
        AT = e == std::string_view::npos ? T.size() : e + 1;
      } else if (c == '(' && AT + 1 < T.size() && T[AT + 1] == '*') {
        std::size_t e = T.find("*)", AT + 2);
        AT = e == std::string_view::npos ? T.size() : e + 2;
      } else if (c == '/' && AT + 1 < T.size() && T[AT + 1] == '/') {
        std::size_t e = T.find('\n', AT);
        AT = e == std::string_view::npos ? T.size() : e + 1;
      } else if (c == '\'') {
        // A doubled quote needs no case of its own: 'it''s' is passed over as two strings, 'it'
        // and 's'.
        std::size_t e = T.find('\'', AT + 1);
        AT = e == std::string_view::npos ? T.size() : e + 1;
      } else if (static_cast<unsigned char>(c) <= ' ') {
        ++AT;
      } else if (ISIDSTART(c)) {
        std::size_t s = AT;
        while (AT < T.size() && ISIDCHAR(T[AT])) ++AT;
        return std::string(T.substr(s, AT - s));
      } else {
        ++AT;
        return std::string(1, c);
      }
    }
    return std::string();
  }
};

}  // namespace

PROGRAMHEADING READPROGRAMHEADING(std::string_view TEXT) {
  PROGRAMHEADING h;
  h.NAME = "PROGRAM";
  SCANNER s{TEXT};
  std::string t = s.NEXT();
  if (UPPERNAME(t) == "PROGRAM") {
    std::string n = s.NEXT();
    if (!n.empty() && ISIDSTART(n[0])) h.NAME = n;
    // Up to the end of the heading (it may name files in parentheses).
    while (!t.empty() && t != ";") t = s.NEXT();
    t = s.NEXT();
  }
  // Without a heading, t is still the source's first token, so a uses clause that opens the text
  // is found too.
  if (UPPERNAME(t) == "USES") {
    for (t = s.NEXT(); !t.empty() && t != ";"; t = s.NEXT())
      if (ISIDSTART(t[0])) {
        h.USES.push_back(UPPERNAME(t));
        // The test follows the push, so the list ends at 1025 names at most.
        if (h.USES.size() > 1024) break;
      }
  }
  return h;
}

}  // namespace Model
