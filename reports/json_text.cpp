#include "reports/json_text.h"

namespace Documenter {

namespace {

bool BREAKS(const JSONTEXT& J, std::size_t DEPTH) {
  if (DEPTH == 0) return false;
  return J.ARRAY[DEPTH - 1] ? DEPTH <= J.BREAKDEPTH : DEPTH <= J.KEYDEPTH;
}

// Before a value or a key: the comma after an earlier one, and the line
// break and indentation of the outer levels.
void SEPARATE(JSONTEXT& J) {
  if (J.AFTERKEY) {
    J.AFTERKEY = false;
    return;
  }
  if (J.FIRST.empty()) return;
  if (!J.FIRST.back()) J.TEXT.push_back(',');
  J.FIRST.back() = false;
  if (BREAKS(J, J.FIRST.size())) {
    J.TEXT.push_back('\n');
    J.TEXT.append(J.FIRST.size(), ' ');
  }
}

void OPEN(JSONTEXT& J, char C) {
  SEPARATE(J);
  J.TEXT.push_back(C);
  J.FIRST.push_back(true);
  J.ARRAY.push_back(C == '[');
}

void CLOSE(JSONTEXT& J, char C) {
  bool empty = J.FIRST.empty() || J.FIRST.back();
  bool broke = BREAKS(J, J.FIRST.size());
  if (!J.FIRST.empty()) {
    J.FIRST.pop_back();
    J.ARRAY.pop_back();
  }
  if (!empty && broke) {
    J.TEXT.push_back('\n');
    J.TEXT.append(J.FIRST.size(), ' ');
  }
  J.TEXT.push_back(C);
  if (J.FIRST.empty()) J.TEXT.push_back('\n');
}

void APPENDQUOTED(std::string& OUT, std::string_view S) {
  static const char* HEX = "0123456789abcdef";
  OUT.push_back('"');
  for (char ch : S) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      OUT.push_back('\\');
      OUT.push_back(ch);
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      OUT += "\\u00";
      OUT.push_back(HEX[c >> 4]);
      OUT.push_back(HEX[c & 15]);
    } else if (c < 0x80) {
      OUT.push_back(ch);
    } else {
      OUT.push_back(static_cast<char>(0xC0 | (c >> 6)));
      OUT.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  OUT.push_back('"');
}

}  // namespace

void JBEGINOBJECT(JSONTEXT& J) { OPEN(J, '{'); }
void JENDOBJECT(JSONTEXT& J) { CLOSE(J, '}'); }
void JBEGINARRAY(JSONTEXT& J) { OPEN(J, '['); }
void JENDARRAY(JSONTEXT& J) { CLOSE(J, ']'); }

void JKEY(JSONTEXT& J, std::string_view KEY) {
  SEPARATE(J);
  APPENDQUOTED(J.TEXT, KEY);
  J.TEXT.push_back(':');
  J.AFTERKEY = true;
}

void JSTRING(JSONTEXT& J, std::string_view S) {
  SEPARATE(J);
  APPENDQUOTED(J.TEXT, S);
}

void JNUMBER(JSONTEXT& J, int64_t N) {
  SEPARATE(J);
  J.TEXT += std::to_string(N);
}

void JBOOL(JSONTEXT& J, bool B) {
  SEPARATE(J);
  J.TEXT += B ? "true" : "false";
}

void JNULL(JSONTEXT& J) {
  SEPARATE(J);
  J.TEXT += "null";
}

std::string JQUOTED(std::string_view S) {
  std::string out;
  APPENDQUOTED(out, S);
  return out;
}

}  // namespace Documenter
