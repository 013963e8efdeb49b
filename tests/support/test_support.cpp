/*
 * Runs the documenter for the tests, either in this process over an image in memory or as a child
 * process, and reads back what it produced. The in-process helpers collect a listing in a string;
 * SHOWNBYTES recovers addresses and bytes from such a listing, and CHECKBYTEMAP holds them against
 * the image. Other helpers find corpus files, read and write files, and derive damaged images. The
 * folders made by TEMPDIR are remembered in a shared list and removed when the test program exits.
 */
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "driver/documenter.h"
#include "listing/listing_writer.h"
#include "model/resolver.h"
#include "platform/console.h"
#include "platform/fatal.h"
#include "unassembler/unassembler.h"
#include "unitimage/image_access.h"
#include "views/json/unit_json.h"

namespace TestSupport {

namespace {

// The tests never write to the console.
const bool QUIETCONSOLE = (Platform::SETCONSOLEMODE(Platform::CONSOLE_SILENT), true);

// Must be declared before CLEANUP: statics are destroyed in reverse order, so the list still
// exists when the destructor below walks it.
std::vector<std::string> TEMPDIRS;

struct TEMPCLEANUP {
  ~TEMPCLEANUP() {
    for (const std::string& d : TEMPDIRS) {
      // With an error code, a folder that cannot be removed raises no exception, which would end
      // the program if it left a destructor.
      std::error_code ec;
      std::filesystem::remove_all(d, ec);
    }
  }
} CLEANUP;

// When TPULENS_KEEP_LISTINGS names a directory, every listing the helpers
// produce is also written there, named after the running test, so that the
// listings of two builds can be compared (tests/compare_listings.sh).
void KEEPLISTING(const std::string& LISTING) {
  const char* dir = std::getenv("TPULENS_KEEP_LISTINGS");
  if (dir == nullptr || *dir == 0) return;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "outside-tests";
  // GoogleTest puts slashes into the names of parameterised tests; in a file name they would be
  // read as folders.
  for (char& c : name)
    if (c == '/') c = '_';
  // Several listings of one test are numbered 1, 2, 3 as they come; the count starts again at 1
  // when the name changes.
  static std::string last;
  static int count = 0;
  count = name == last ? count + 1 : 1;
  last = name;
  std::ofstream(std::string(dir) + "/" + name + "." + std::to_string(count) + ".LST", std::ios::binary) << LISTING;
}

bool ISHEX(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
// Right only for characters that ISHEX accepts, as nothing is checked here.
uint8_t HEXVAL(char c) { return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10); }

}  // namespace

// COL counts from 1: CAP("ab", "X", 5) pads to four characters and puts X in column 5. A LEFT that
// already reaches COL is not cut, the caption just follows it. COL 0 is tested first because COL -
// 1 would wrap.
std::string CAP(std::string LEFT, const std::string& CAPTION, std::size_t COL) {
  if (COL > 0 && LEFT.size() < COL - 1) LEFT.resize(COL - 1, ' ');
  return LEFT + CAPTION;
}

// Fills the digits from the right and keeps only the low 16 bits: 0x12345 gives "2345".
std::string HEX4(unsigned V) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, V >>= 4) s[static_cast<std::size_t>(i)] = digits[V & 15];
  return s;
}

// Returns -1 with an empty LISTING when the image is refused at the start, 1 when the run reports
// failure, and 0 otherwise. A run that failed still hands over what it wrote.
int DOCUMENT(const std::vector<uint8_t>& IMG, bool DISASM, std::string& LISTING) {
  (void)QUIETCONSOLE;
  LISTING.clear();
  UnitImage::UNITIMAGE image{nullptr, 0};
  if (!Documenter::STARTIMAGERUN(IMG.data(), IMG.size(), image)) return -1;
  auto writer = std::make_unique<ListingWriter::TEXTWRITER>();
  ListingWriter::OPENTXTSTRING(*writer, &LISTING, 60, 80);
  int stopped = Documenter::DOCUMENTIMAGERUN(*writer, &image, DISASM) ? 0 : 1;
  KEEPLISTING(LISTING);
  return stopped;
}

// Both checks are EXPECTs, so a failure is recorded and the caller still gets the listing.
std::string DOCUMENTED(const std::vector<uint8_t>& IMG, bool DISASM) {
  std::string listing;
  EXPECT_EQ(DOCUMENT(IMG, DISASM, listing), 0);
  EXPECT_EQ(CHECKBYTEMAP(IMG, listing, DISASM), "");
  return listing;
}

// An image refused at the start gives an empty string, which a caller can tell from a document.
std::string JSONDOCUMENTOF(const std::vector<uint8_t>& IMG, bool DISASM) {
  UnitImage::UNITIMAGE image{nullptr, 0};
  if (!Documenter::STARTIMAGERUN(IMG.data(), IMG.size(), image)) return std::string();
  Model::RESOLVER r = Model::MAKERESOLVER("", "");
  Documenter::JSONSOURCE src;
  src.FILENAME = "X.TPU";
  return Documenter::UNITJSON(Model::BUILDMODEL(image, Model::MP_ALL), src, DISASM, r);
}

std::string CAPTURE(const std::vector<uint8_t>& IMG, const std::function<void(Documenter::REPORT&)>& BODY,
                    bool GATHERED) {
  return CAPTUREWITH(IMG, [](Model::UNITMODEL&) {}, BODY, GATHERED);
}

// PREPARE may change the model after it is built and before BODY sees it through the report. The
// report refers to locals of this call, so BODY must not keep it. Unlike DOCUMENT, this builds
// only the MP_STRUCTURES part of the model.
std::string CAPTUREWITH(const std::vector<uint8_t>& IMG, const std::function<void(Model::UNITMODEL&)>& PREPARE,
                        const std::function<void(Documenter::REPORT&)>& BODY, bool GATHERED) {
  std::string out;
  UnitImage::UNITIMAGE image{nullptr, 0};
  Documenter::STARTIMAGERUN(IMG.data(), IMG.size(), image);
  Model::UNITMODEL model = Model::BUILDMODEL(image, Model::MP_STRUCTURES);
  PREPARE(model);
  auto writer = std::make_unique<ListingWriter::TEXTWRITER>();
  Documenter::REPORT run{*writer, &model, &model.IMAGE};
  ListingWriter::OPENTXTSTRING(*writer, &out, 60, 80, GATHERED);
  BODY(run);
  // Gathered text still in the buffer is handed on by closing the listing,
  // without the end-of-file byte that adds.
  if (GATHERED && writer->FILESTATE == ListingWriter::FILEACTIVE) {
    ListingWriter::CLOSETXT(*writer);
    out.pop_back();
  }
  KEEPLISTING(out);
  return out;
}

// Only CR LF ends a line; a lone CR or LF stays in the text. "a\r\n" gives one line, not a second
// empty one, and a last line without an ending is kept.
std::vector<std::string> LINES(const std::string& LISTING) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < LISTING.size()) {
    std::size_t end = LISTING.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(LISTING.substr(start));
      break;
    }
    lines.push_back(LISTING.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Drops form feeds and the end-of-file byte 26 wherever they stand. A last line that held nothing
// else is then empty and is removed, but only that one.
std::vector<std::string> TEXTLINES(const std::string& LISTING) {
  std::vector<std::string> lines = LINES(LISTING);
  for (std::string& l : lines) {
    std::string t;
    for (char c : l)
      if (c != '\f' && c != 26) t.push_back(c);
    l = t;
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// Returns the bytes in the order of the listing, without sorting or merging, so that gaps and
// repeats stay visible to CHECKBYTEMAP. DISASM must be the value the listing was made with, since
// it decides how lines in the object code are read.
std::vector<std::pair<uint32_t, uint8_t>> SHOWNBYTES(const std::string& LISTING, bool DISASM) {
  std::vector<std::pair<uint32_t, uint8_t>> shown;
  std::vector<std::string> lines = LINES(LISTING);
  for (std::string& l : lines)
    while (!l.empty() && (l[0] == '\f' || l[0] == 26)) l.erase(0, 1);
  bool incode = false;   // inside the object code section
  bool dumping = true;   // rows of bytes (else disassembled instructions)
  for (std::size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    if (line == "- Object Code Begins Here") incode = true;
    if (line.rfind("----  END OF ALL OBJECT CODE", 0) == 0) incode = false;
    // Headings inside the object code switch the reading: preamble data is always rows of bytes,
    // while what follows a code heading is instructions if DISASM is set.
    if (incode) {
      if (line.find("(Preamble Data Begins at ") == 6) dumping = true;
      if (line.find("Code For ") == 6 || line.find("(PRIVATE Code or Data Begins at ") == 6 ||
          line.rfind("----  Code Segment at ", 0) == 0)
        dumping = !DISASM;
    }
    // The address: 4 digits and two blanks, or (in a file over 64 KiB) 5
    // digits and one blank.
    if (line.size() < 8 || !ISHEX(line[0]) || !ISHEX(line[1]) || !ISHEX(line[2]) || !ISHEX(line[3]) ||
        line[5] != ' ' || (line[4] != ' ' && !ISHEX(line[4])))
      continue;
    uint32_t ll = (HEXVAL(line[0]) << 12) | (HEXVAL(line[1]) << 8) | (HEXVAL(line[2]) << 4) | HEXVAL(line[3]);
    // A fifth digit moves the others up: "101A0" is first read as 101A, then becomes 101A0.
    if (line[4] != ' ') ll = (ll << 4) | HEXVAL(line[4]);
    std::size_t pos = 6;
    // With an offset in brackets after the address, the bytes begin at index 15 instead of 6.
    if (line.compare(6, 2, "[+") == 0 && line.size() >= 15 && line.compare(12, 3, "]: ") == 0) pos = 15;
    std::vector<uint8_t> row;
    if (incode && !dumping && pos == 15) {
      // An instruction: its code text runs from column 16 to column 38, or
      // fills the whole line when the mnemonic had to go to the next one.
      bool longcode = n + 1 < lines.size() && lines[n + 1].size() > 38 &&
                      lines[n + 1].find_first_not_of(' ') == 38;
      std::istringstream groups(longcode ? line.substr(15) : line.substr(15, 23));
      std::string g;
      while (groups >> g) {
        // A mark at the end of a group is not part of its digits and would upset the pairing.
        if (std::string(">|:rs").find(g.back()) != std::string::npos) g.pop_back();
        std::vector<uint8_t> field;
        for (std::size_t i = 0; i + 1 < g.size(); i += 2)
          field.push_back(static_cast<uint8_t>((HEXVAL(g[i]) << 4) | HEXVAL(g[i + 1])));
        // A group is written with its high byte first while the file holds the low byte first, so
        // the pairs are added backwards: "1234" gives 34, then 12.
        row.insert(row.end(), field.rbegin(), field.rend());
      }
    } else {
      // A row of bytes: two digits and a blank (or the line end) each.
      std::size_t p = pos;
      // Stops at the first thing that is not two digits followed by a blank or the line end, so
      // that other text on the line is not read as bytes.
      while (p + 1 < line.size() && ISHEX(line[p]) && ISHEX(line[p + 1]) &&
             (p + 2 == line.size() || line[p + 2] == ' ')) {
        row.push_back(static_cast<uint8_t>((HEXVAL(line[p]) << 4) | HEXVAL(line[p + 1])));
        p += 3;
      }
    }
    // Only the first byte of a row has its address written; the others are counted on from it.
    for (std::size_t i = 0; i < row.size(); ++i) shown.emplace_back(ll + i, row[i]);
  }
  return shown;
}

// The shown bytes must have the addresses 0, 1, 2 and so on, and the values of the image. If byte
// 5 is left out, entry 5 carries address 6 and that is what is reported. The sizes are compared
// last, which catches a missing or surplus end.
std::string CHECKBYTEMAP(const std::vector<uint8_t>& IMG, const std::string& LISTING, bool DISASM) {
  std::vector<std::pair<uint32_t, uint8_t>> shown = SHOWNBYTES(LISTING, DISASM);
  std::ostringstream why;
  for (std::size_t i = 0; i < shown.size() && i < IMG.size(); ++i) {
    if (shown[i].first != i) {
      why << "byte " << i << " is shown at LL " << shown[i].first;
      return why.str();
    }
    if (shown[i].second != IMG[i]) {
      why << "byte " << i << " is shown as " << int(shown[i].second) << ", the file holds " << int(IMG[i]);
      return why.str();
    }
  }
  if (shown.size() != IMG.size()) {
    why << shown.size() << " bytes shown, the file has " << IMG.size();
    return why.str();
  }
  return std::string();
}

// Counts the bytes in the blocks under the "Unknown" heading. A block lasts until the first line
// that is not purely an address and bytes; that line ends it and is not counted.
std::size_t UNKNOWNBYTES(const std::string& LISTING) {
  std::istringstream in(LISTING);
  std::string line;
  std::size_t count = 0;
  bool inblock = false;
  int skip = 0;
  auto ishex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("- The Purpose of the data below is Unknown", 0) == 0) {
      inblock = true;
      skip = 1;  // the block's closing line
      continue;
    }
    if (!inblock) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    // A line of bytes only: an address, then "XX " groups.
    std::size_t at = line.find(' ');
    bool bytesonly = at != std::string::npos && at >= 4 && line.size() > 6;
    std::size_t n = 0;
    // Groups start at index 6 and take three characters each: "0010  AA BB CC" gives 3.
    for (std::size_t i = 6; bytesonly && i < line.size(); i += 3) {
      if (i + 1 >= line.size() || !ishex(line[i]) || !ishex(line[i + 1])) {
        // Blanks up to the end of the line are allowed after the last group; anything else means
        // this is no line of bytes.
        bytesonly = line.find_first_not_of(' ', i) == std::string::npos;
        break;
      }
      ++n;
    }
    if (!bytesonly || n == 0) {
      inblock = false;
      continue;
    }
    count += n;
  }
  return count;
}

// The environment variable goes before the path compiled in, even when it is set but empty.
std::string CORPUSDIR() {
  if (const char* env = std::getenv("TPULENS_CORPUS_DIR")) return env;
  return TPULENS_CORPUS;
}

bool HAVECORPUS() { return std::filesystem::is_directory(CORPUSDIR()); }

std::string NOCORPUS(const std::string& WHAT) {
  const bool named = std::getenv("TPULENS_CORPUS_DIR") != nullptr;
  return WHAT + ": the corpus is looked for in " + CORPUSDIR() +
         (named ? " (named by TPULENS_CORPUS_DIR)" : " (set TPULENS_CORPUS_DIR to the folder of the corpus to use another)") +
         (HAVECORPUS() ? "" : ", which is not a folder");
}

// Looks only at the top folder, and the extension must be .TPU in upper case. No corpus gives an
// empty list.
std::vector<std::string> CORPUSUNITS() {
  std::vector<std::string> units;
  if (!HAVECORPUS()) return units;
  for (const auto& e : std::filesystem::directory_iterator(CORPUSDIR())) {
    if (!e.is_regular_file() || e.path().extension() != ".TPU") continue;
    units.push_back(e.path().string());
  }
  // The order of a directory_iterator is unspecified; sorting gives the tests the same order on
  // each run.
  std::sort(units.begin(), units.end());
  return units;
}

std::vector<std::string> CORPUSUNITSIN(const std::string& FOLDER, uint64_t MAXBYTES) {
  std::vector<std::string> units;
  std::filesystem::path dir = std::filesystem::path(CORPUSDIR()) / FOLDER;
  std::error_code ec;
  // A folder that is missing gives an empty list rather than an exception.
  if (!std::filesystem::is_directory(dir, ec)) return units;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    if (!e.is_regular_file() || (ext != ".TPU" && ext != ".TPP" && ext != ".TPW")) continue;
    // The limit is inclusive: a file of exactly MAXBYTES is kept.
    if (e.file_size() > MAXBYTES) continue;
    units.push_back(e.path().string());
  }
  std::sort(units.begin(), units.end());
  return units;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<uint8_t> READFILE(const std::string& PATH) {
  std::ifstream in(PATH, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WRITEFILE(const std::string& PATH, const std::vector<uint8_t>& BYTES) {
  std::ofstream out(PATH, std::ios::binary);
  out.write(reinterpret_cast<const char*>(BYTES.data()), static_cast<std::streamsize>(BYTES.size()));
}

// Binary mode writes the text as it stands, line endings included; an existing file is
// overwritten.
void WRITEFILE(const std::string& PATH, const std::string& TEXT) {
  std::ofstream out(PATH, std::ios::binary);
  out << TEXT;
}

std::string FILETEXT(const std::string& PATH) {
  std::vector<uint8_t> b = READFILE(PATH);
  return std::string(b.begin(), b.end());
}

// Gives bare names, subfolders included, and throws when DIR cannot be read.
std::vector<std::string> FILESIN(const std::string& DIR) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(DIR)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string TEMPDIR() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tpulens-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable copy ended by a zero byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  char* d = ::mkdtemp(buf.data());
  // Callers get "" when no folder could be made; such a name must not reach the list for removal.
  std::string dir = d ? std::string(d) : std::string();
  if (!dir.empty()) TEMPDIRS.push_back(dir);
  return dir;
}

RUNRESULT RUNTPULENS(const std::string& DIR, const std::string& STDIN, const std::vector<std::string>& ARGS,
                     const std::vector<std::string>& ENV) {
  return RUNTPULENSWITH(DIR, STDIN, ARGS, ENV, nullptr);
}

// Runs the program twice over an existing TARGET. Without --force it must exit with 5, name the
// file in its error output and leave "mine" in place; with --force it must succeed and leave
// WRITTEN. ARGS is a copy because the option is put in front of it.
void CHECKREPLACEDONLYBYFORCE(const std::string& DIR, std::vector<std::string> ARGS, const std::string& TARGET,
                              const std::string& WRITTEN) {
  std::string path = DIR + "/" + TARGET;
  WRITEFILE(path, std::string("mine"));
  RUNRESULT again = RUNTPULENS(DIR, "", ARGS);
  EXPECT_EQ(again.EXITCODE, 5) << again.ERR;
  EXPECT_NE(again.ERR.find(std::filesystem::path(TARGET).filename().string()), std::string::npos) << again.ERR;
  EXPECT_EQ(FILETEXT(path), "mine");
  ARGS.insert(ARGS.begin(), "--force");
  RUNRESULT forced = RUNTPULENS(DIR, "", ARGS);
  EXPECT_EQ(forced.EXITCODE, 0) << forced.ERR;
  EXPECT_EQ(FILETEXT(path), WRITTEN);
}

// Runs the program in a child process with its three streams tied to files in DIR, so that no pipe
// can fill up and block it, and waits for it to end. DIR must be writable, and should be an
// absolute path because the child changes into it before opening those files.
RUNRESULT RUNTPULENSWITH(const std::string& DIR, const std::string& STDIN, const std::vector<std::string>& ARGS,
                         const std::vector<std::string>& ENV, const std::function<void()>& SETUP) {
  std::string in = DIR + "/.stdin";
  std::string out = DIR + "/.stdout";
  std::string err = DIR + "/.stderr";
  WRITEFILE(in, STDIN);
  pid_t pid = ::fork();
  if (pid == 0) {
    // _exit skips the static destructors the child took over from the test process; CLEANUP among
    // them would delete folders that are still in use. 127 is the code for any failure before the
    // program starts.
    if (::chdir(DIR.c_str()) != 0) ::_exit(127);
    std::FILE* fi = std::freopen(in.c_str(), "rb", stdin);
    std::FILE* fo = std::freopen(out.c_str(), "wb", stdout);
    std::FILE* fe = std::freopen(err.c_str(), "wb", stderr);
    if (!fi || !fo || !fe) ::_exit(127);
    // putenv keeps the pointer instead of copying, so the strings of ENV must last until execv,
    // which they do here.
    for (const std::string& e : ENV) ::putenv(const_cast<char*>(e.c_str()));
    // Runs in the child only, after the redirection, so process settings it changes reach the
    // program but not the tests.
    if (SETUP) SETUP();
    std::vector<char*> argv;
    std::string prog = TPULENS_BINARY;
    argv.push_back(prog.data());
    // argv points into these copies, so ARGS itself stays untouched and the copies must not be
    // resized once their addresses are taken.
    std::vector<std::string> args = ARGS;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(prog.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  RUNRESULT r;
  // A program ended by a signal is reported the way shells do it: signal 11 gives 139.
  r.EXITCODE = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::vector<uint8_t> o = READFILE(out), e = READFILE(err);
  r.OUT.assign(o.begin(), o.end());
  r.ERR.assign(e.begin(), e.end());
  // Removed so that a test listing DIR afterwards finds only what the program or the test put
  // there.
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// Derives a damaged copy of IMG; K picks the kind of damage and RNG the details, so the same seed
// and the same calls repeat the same images. IMG must have at least 42 bytes, since the header
// case writes up to offset 41.
std::vector<uint8_t> MUTATE(const std::vector<uint8_t>& IMG, std::mt19937& RNG, int K) {
  std::vector<uint8_t> m = IMG;
  std::uniform_int_distribution<int> byte(0, 255);
  switch (K % 4) {
    case 0: {  // flips anywhere
      // One to eight flips; two may hit the same bit and cancel out.
      int flips = 1 + static_cast<int>(RNG() % 8);
      for (int i = 0; i < flips; ++i) m[RNG() % m.size()] ^= static_cast<uint8_t>(1u << (RNG() % 8));
      break;
    }
    case 1: {  // a header field or a link-sized word set to an arbitrary value
      // K = 1, 9, 17 pick one of the 21 words at even offsets 0 to 40, K = 5, 13, 21 any offset
      // that leaves room for two bytes.
      std::size_t at = (K % 8 == 1) ? (RNG() % 21) * 2 : RNG() % (m.size() - 1);
      m[at] = static_cast<uint8_t>(byte(RNG));
      m[at + 1] = static_cast<uint8_t>(byte(RNG));
      break;
    }
    case 2:  // cut
      // Keeps at least one byte, and may keep them all.
      m.resize(1 + RNG() % m.size());
      break;
    default: {  // appended bytes
      std::size_t extra = 1 + RNG() % 300;
      // Adds up to 300 bytes but stops once the image has 65535.
      for (std::size_t i = 0; i < extra && m.size() < 65535; ++i) m.push_back(static_cast<uint8_t>(byte(RNG)));
      break;
    }
  }
  return m;
}

}  // namespace TestSupport
