// The batch command line: the options as data, their reading, the help
// and version texts.
#include <algorithm>
#include <string>
#include <string_view>

#include "driver/batch_run.h"
#include "driver/messages.h"
#include "platform/number_text.h"

namespace Documenter {

namespace {

// Turns the argument list of a batch run into one BATCHCOMMAND, and holds the help and version
// texts that RUNBATCH prints. PARSEBATCHARGS goes through the arguments once, from left to right:
// it looks each option up in OPTIONTABLE through FINDLONG or FINDSHORT, settles where its value
// comes from, and lets APPLYOPTION store the result. The first usage error, --help or --version
// met ends the reading at once. Only when all arguments are read are the combinations of options
// checked, so the order in which options are given doesn't matter to those checks. Nothing here
// opens a file or writes to the console.
constexpr const char* VERSIONTEXT =
    "tpulens " TPULENS_VERSION "\n"
    "Copyright (c) 2027 the tpulens authors.\n"
    "License MIT: the LICENSE file of the source; this is free software: you are\n"
    "free to change and redistribute it. There is NO WARRANTY.\n"
    "The source is the tpulens repository this program was built from; its\n"
    "README says how to build, test and use it.\n";

// Written by hand, not built from OPTIONTABLE: an option added, renamed or removed there has to be
// changed here too. RUNBATCH takes the length with strlen, so the text must hold no zero byte.
constexpr const char* HELPTEXT =
    "Usage: tpulens [OPTION]... FILE...\n"
    "Document Turbo Pascal 5.5 (TPU6), 6.0 (TPU9) and 7.0 (TPUQ) unit files\n"
    "(.TPU) and the units of unit libraries (.TPL) as paginated listings\n"
    "NAME.LST, NAME being each unit's own name.\n"
    "Started without arguments, tpulens asks for the unit to document instead.\n"
    "\n"
    "  -d, --disasm           disassemble the object code (default: hex dump)\n"
    "  -a, --annotate         disassemble, and name in a comment the target of\n"
    "                           every relocated place, near call and jump\n"
    "  -o, --output-dir=DIR   write the listings into DIR, made when missing\n"
    "                           (default: the current directory)\n"
    "      --stdout           write the listings to standard output (one FILE)\n"
    "  -i, --interface        write each unit's interface as Pascal, NAME.INT,\n"
    "                           instead of its listing\n"
    "      --json             write each unit as a JSON document, NAME.JSON,\n"
    "                           instead of its listing (with -d: and its\n"
    "                           instructions)\n"
    "      --pat              write each unit's signature patterns, NAME.PAT,\n"
    "                           instead of its listing: a line per code block\n"
    "                           for the signature makers and appliers\n"
    "      --units=PATH       with -i, -a, --json, --pat and --map: look for\n"
    "                           the other units a unit refers to in PATH\n"
    "                           (':'-separated directories and .TPL libraries),\n"
    "                           after the unit's own directory and before the\n"
    "                           directories of PATH; in the unit's directory and\n"
    "                           in those of PATH, the compiler's library too\n"
    "                           (TURBO.TPL; for TP 7.0 also TPP.TPL and\n"
    "                           TPW.TPL); each entry must exist\n"
    "  -m, --map              each FILE is a DOS program built by Turbo Pascal:\n"
    "                           write its map PROG.MAP in the compiler's layout\n"
    "                           (with --json: PROG.JSON), naming the routines,\n"
    "                           typed constants and variables of its units\n"
    "                           (its directory, --units, TURBO.TPL)\n"
    "      --symbols          with --map: also PROG.SYM, a line NAME SSSS:OOOO\n"
    "                           per public\n"
    "      --base=SEG         the load segment added in PROG.SYM (hexadecimal,\n"
    "                           default 1000)\n"
    "  -j, --jobs=N           document up to N files at once (default: one per\n"
    "                           processor); the output is the same for any N\n"
    "      --lf               listings for Unix tools: LF line ends, no form\n"
    "                           feeds, no end-of-file byte (default: CR LF, a\n"
    "                           form feed between pages, a final 1Ah)\n"
    "  -q, --quiet            no progress line (shown only on a terminal) and no\n"
    "                           summary on standard error\n"
    "      --force            overwrite listings that were there before the run\n"
    "  -h, --help             display this help and exit\n"
    "      --version          output version information and exit\n"
    "\n"
    "A long option may be given by the start of its name when that is no other's.\n"
    "Each FILE is read as given (no search along PATH); a FILE of - is standard\n"
    "input. A file named *.TPL, or one that holds several units back to back, is\n"
    "a library: each of its units is documented into a listing of its own. A run\n"
    "never replaces a listing it wrote: a later unit of the same name gets\n"
    "NAME-2.LST (then -3, ...), with a warning. After more than one FILE a summary\n"
    "line counts the units documented, those stopped by a Pointer Violation, the\n"
    "inputs and listings refused, and the listings written.\n"
    "\n"
    "Exit status:\n"
    "  0  every unit was documented\n"
    "  1  a unit met a Pointer Violation (its partial listing is kept)\n"
    "  3  an input file could not be documented\n"
    "  5  a listing could not be written\n"
    " 64  the command line is wrong, or names a --units entry that does not exist\n"
    "     (nothing is documented)\n"
    "The highest status that applies is returned.\n";

// The command-line options, as data.
enum OPTIONID : uint8_t {
  // The table names the identifier of each row outright, so the order here is free and need not
  // follow that of OPTIONTABLE.
  OPT_DISASM, OPT_OUTDIR, OPT_STDOUT, OPT_QUIET, OPT_FORCE, OPT_HELP, OPT_VERSION, OPT_INTERFACE, OPT_UNITS,
  OPT_ANNOTATE, OPT_JOBS, OPT_JSON, OPT_PAT, OPT_LF, OPT_MAP, OPT_SYMBOLS, OPT_BASE
};

// One row of OPTIONTABLE. LONGNAME is stored without its leading "--". TAKESVALUE decides in
// PARSEBATCHARGS whether the rest of an argument, or the argument after it, belongs to the option.
struct OPTIONDEF {
  char SHORTNAME;  // 0 = long form only
  const char* LONGNAME;
  bool TAKESVALUE;
  OPTIONID ID;
};

// A new row also needs a case in APPLYOPTION; without one the option would be accepted and do
// nothing. A new long name can also make a shortened form ambiguous that was unique before. The
// order of the rows is the order in which FINDLONG lists its candidates.
constexpr OPTIONDEF OPTIONTABLE[] = {
    {'d', "disasm", false, OPT_DISASM}, {'o', "output-dir", true, OPT_OUTDIR}, {0, "stdout", false, OPT_STDOUT},
    {'q', "quiet", false, OPT_QUIET},   {0, "force", false, OPT_FORCE},        {'h', "help", false, OPT_HELP},
    {0, "version", false, OPT_VERSION}, {'i', "interface", false, OPT_INTERFACE}, {0, "units", true, OPT_UNITS},
    {'a', "annotate", false, OPT_ANNOTATE}, {'j', "jobs", true, OPT_JOBS},
    {0, "json", false, OPT_JSON},       {0, "pat", false, OPT_PAT}, {0, "lf", false, OPT_LF},
    {'m', "map", false, OPT_MAP},
    {0, "symbols", false, OPT_SYMBOLS}, {0, "base", true, OPT_BASE},
};

// At most this many jobs at once.
constexpr unsigned MAXJOBS = 1024;

// The long option NAME names: its whole name, or the start of one name
// only. Null when none does; AMBIGUOUS then lists the names it starts
// ("'--stdout' '--stdin'"), empty when it starts none.
const OPTIONDEF* FINDLONG(const std::string& NAME, std::string& AMBIGUOUS) {
  AMBIGUOUS.clear();
  // A whole name wins before any shortened form is tried, so an option stays reachable even if its
  // name is also the start of a longer one.
  for (const OPTIONDEF& d : OPTIONTABLE)
    if (NAME == d.LONGNAME) return &d;
  const OPTIONDEF* found = nullptr;
  int count = 0;
  for (const OPTIONDEF& d : OPTIONTABLE) {
    // An empty name, as "--=x" gives, would be the start of every name; skipping it leaves
    // AMBIGUOUS empty, and the caller reports an unrecognized option. For example, "js" fits only
    // json, while "j" fits jobs and json and yields "'--jobs' '--json'".
    if (NAME.empty() || std::string_view(d.LONGNAME).substr(0, NAME.size()) != NAME) continue;
    found = &d;
    ++count;
    AMBIGUOUS += (AMBIGUOUS.empty() ? "'--" : " '--") + std::string(d.LONGNAME) + "'";
  }
  // With a single match the list holds that one name and must be emptied, since a filled list
  // stands for an ambiguous name.
  if (count == 1) {
    AMBIGUOUS.clear();
    return found;
  }
  return nullptr;
}

const OPTIONDEF* FINDSHORT(char C) {
  // Case matters: 'd' is found, 'D' is not. Rows that have only a long form carry 0 and are passed
  // over, so a zero character can't match them.
  for (const OPTIONDEF& d : OPTIONTABLE)
    if (d.SHORTNAME != 0 && d.SHORTNAME == C) return &d;
  return nullptr;
}

// Declared ahead because APPLYOPTION calls it before its definition.
BATCHCOMMAND USAGEERROR(BATCHCOMMAND C, std::string WHY);

// Applies one option to C; returns the request it makes (REQUESTRUN to go
// on; a usage error is set in C).
BATCHREQUEST APPLYOPTION(const OPTIONDEF& D, const std::string& VALUE, BATCHCOMMAND& C) {
  // O refers into C, so each assignment below changes the caller's command directly. A value
  // option given twice keeps the later value; a flag, once set, is not cleared by another option.
  BATCHOPTIONS& O = C.OPTIONS;
  switch (D.ID) {
    case OPT_DISASM: O.DISASM = true; break;
    case OPT_OUTDIR:
      O.HASOUTDIR = true;
      O.OUTDIR = VALUE;
      break;
    case OPT_STDOUT: O.TOSTDOUT = true; break;
    case OPT_QUIET: O.QUIET = true; break;
    case OPT_FORCE: O.FORCE = true; break;
    case OPT_HELP: return REQUESTHELP;
    case OPT_VERSION: return REQUESTVERSION;
    case OPT_INTERFACE: O.INTERFACE = true; break;
    case OPT_ANNOTATE:
      O.ANNOTATE = true;
      // Annotating implies disassembling. The check of --map against DISASM therefore sees -a as
      // well.
      O.DISASM = true;
      break;
    case OPT_UNITS: O.UNITSPATH = VALUE; break;
    case OPT_JSON: O.JSON = true; break;
    case OPT_PAT: O.PAT = true; break;
    case OPT_LF: O.LF = true; break;
    case OPT_MAP: O.MAP = true; break;
    case OPT_SYMBOLS: O.SYMBOLS = true; break;
    case OPT_BASE: {
      uint16_t n = 0;
      bool ok = Platform::PARSEHEXWORD(VALUE, n);
      if (!ok) {
        C = USAGEERROR(C, "invalid load segment '" + SHOWTEXT(VALUE) + "' (hexadecimal, 0 to FFFF)");
        return REQUESTUSAGEERROR;
      }
      // Kept apart from BASE, because a given value may equal the default of 1000 hexadecimal; the
      // checks on --base need to know that the option was there at all.
      O.HASBASE = true;
      O.BASE = n;
      break;
    }
    case OPT_JOBS: {
      unsigned n = 0;
      // Four digits at most keep n at 9999 or below, so the sum can't overflow. Leading zeros
      // count towards the four: "0016" gives 16, "00016" is refused.
      bool digits = !VALUE.empty() && VALUE.size() <= 4;
      for (char ch : VALUE) {
        // Once a character is not a digit, digits stays false and n is no longer added to. "12"
        // runs 0, 1, 12; a sign or a blank is refused like any other character.
        digits = digits && ch >= '0' && ch <= '9';
        if (digits) n = n * 10 + static_cast<unsigned>(ch - '0');
      }
      // Zero is refused rather than passed on, since JOBS == 0 means that no number was given and
      // RUNBATCH then goes by the processors.
      if (!digits || n < 1 || n > MAXJOBS) {
        C = USAGEERROR(C, "invalid number of jobs '" + SHOWTEXT(VALUE) + "' (1 to " + std::to_string(MAXJOBS) + ")");
        return REQUESTUSAGEERROR;
      }
      O.JOBS = n;
      break;
    }
  }
  return REQUESTRUN;
}

// Takes the command by value, so a caller may assign the result back to the very object it passed
// in. The options read so far stay in the copy. WHY carries neither program name nor line end, as
// RUNBATCH adds both.
BATCHCOMMAND USAGEERROR(BATCHCOMMAND C, std::string WHY) {
  C.REQUEST = REQUESTUSAGEERROR;
  C.ERROR = std::move(WHY);
  return C;
}

}  // namespace

const char* BATCHHELPTEXT() { return HELPTEXT; }
const char* BATCHVERSIONTEXT() { return VERSIONTEXT; }

BATCHCOMMAND PARSEBATCHARGS(const std::vector<std::string>& ARGS) {
  BATCHCOMMAND c{REQUESTRUN, BATCHOPTIONS{}, std::string()};
  BATCHOPTIONS& o = c.OPTIONS;
  bool optionsended = false;
  for (std::size_t i = 0; i < ARGS.size(); ++i) {
    const std::string& a = ARGS[i];
    // A lone "-" and an empty argument are too short to be options and count as files. After "--"
    // everything is a file, yet a "-" there still means standard input, because RUNBATCH compares
    // the text only.
    if (optionsended || a.size() < 2 || a[0] != '-') {
      o.FILES.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsended = true;
      continue;
    }
    if (a[1] == '-') {
      // The first '=' separates name and value, so "--units=a=b" gives the name "units" and the
      // value "a=b".
      std::size_t eq = a.find('=');
      std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      std::string candidates;
      const OPTIONDEF* d = FINDLONG(name, candidates);
      if (d == nullptr && !candidates.empty())
        return USAGEERROR(c, "option '--" + SHOWTEXT(name) + "' is ambiguous; possibilities: " + candidates);
      if (d == nullptr) return USAGEERROR(c, "unrecognized option '--" + SHOWTEXT(name) + "'");
      // Messages from here on show the full name, even when the user typed only its start.
      name = d->LONGNAME;
      std::string value;
      if (eq != std::string::npos) {
        if (!d->TAKESVALUE) return USAGEERROR(c, "option '--" + name + "' doesn't allow an argument");
        // An '=' with nothing after it gives an empty value and does not reach for the next
        // argument.
        value = a.substr(eq + 1);
      } else if (d->TAKESVALUE) {
        if (i + 1 >= ARGS.size()) return USAGEERROR(c, "option '--" + name + "' requires an argument");
        // The next argument is consumed whatever it looks like, even when it starts with '-';
        // moving i on keeps it from being read again as an option or file.
        value = ARGS[++i];
      }
      BATCHREQUEST r = APPLYOPTION(*d, value, c);
      if (r != REQUESTRUN) {
        c.REQUEST = r;
        return c;
      }
      continue;
    }
    // Letters are applied one by one until one takes a value. "-dj4" sets DISASM, then hands "4"
    // to 'j'. An '=' has no special role here: "-o=DIR" gives the value "=DIR".
    for (std::size_t j = 1; j < a.size(); ++j) {
      const OPTIONDEF* d = FINDSHORT(a[j]);
      if (d == nullptr) return USAGEERROR(c, "invalid option -- '" + SHOWTEXT(std::string(1, a[j])) + "'");
      std::string value;
      if (d->TAKESVALUE) {
        if (j + 1 < a.size()) {
          value = a.substr(j + 1);
        } else if (i + 1 < ARGS.size()) {
          value = ARGS[++i];
        } else {
          return USAGEERROR(c, std::string("option requires an argument -- '") + d->SHORTNAME + "'");
        }
        // The rest of the argument was the value, or there was no rest; either way no letters are
        // left to read.
        j = a.size();
      }
      BATCHREQUEST r = APPLYOPTION(*d, value, c);
      if (r != REQUESTRUN) {
        // Returning here skips the checks below, so --help and --version work without any FILE.
        c.REQUEST = r;
        return c;
      }
    }
  }
  // LISTINGPATH looks at the last character of OUTDIR and so relies on a name that is not empty.
  if (o.HASOUTDIR && o.OUTDIR.empty()) return USAGEERROR(c, "the output directory name is empty");
  if (o.FILES.empty()) return USAGEERROR(c, "no input files");
  if (std::count(o.FILES.begin(), o.FILES.end(), "-") > 1)
    return USAGEERROR(c, "standard input ('-') can be read only once");
  if (o.INTERFACE && o.JSON) return USAGEERROR(c, "--interface and --json exclude each other");
  if (o.ANNOTATE && o.JSON) return USAGEERROR(c, "--annotate and --json exclude each other (the document names the targets itself)");
  if (o.ANNOTATE && o.INTERFACE) return USAGEERROR(c, "--annotate and --interface exclude each other (the interface has no code)");
  // The three checks above leave at most one of INTERFACE, JSON and ANNOTATE set, so the message
  // names the one that clashes.
  if (o.PAT && (o.INTERFACE || o.JSON || o.ANNOTATE))
    return USAGEERROR(c, std::string("--pat and ") + (o.INTERFACE ? "--interface" : o.JSON ? "--json" : "--annotate") +
                             " exclude each other");
  if (o.LF && (o.INTERFACE || o.JSON || o.PAT))
    return USAGEERROR(c, std::string("--lf applies to listings, not to ") + (o.JSON ? "--json" : o.PAT ? "--pat" : "--interface"));
  if (o.MAP && (o.INTERFACE || o.ANNOTATE || o.DISASM))
    return USAGEERROR(c, "--map excludes --interface, --annotate and --disasm");
  if (o.MAP && std::count(o.FILES.begin(), o.FILES.end(), "-") > 0)
    return USAGEERROR(c, "--map reads program files, not standard input");
  if ((o.SYMBOLS || o.HASBASE) && !o.MAP) return USAGEERROR(c, "--symbols and --base go with --map");
  // BASE is used for PROG.SYM alone. --map is already certain here, as the check before it refused
  // both options without it.
  if (o.HASBASE && !o.SYMBOLS) return USAGEERROR(c, "--base goes with --symbols");
  if (o.SYMBOLS && o.TOSTDOUT) return USAGEERROR(c, "--symbols writes a file of its own and excludes --stdout");
  if (o.MAP && (o.PAT || o.LF)) return USAGEERROR(c, std::string("--map excludes ") + (o.PAT ? "--pat" : "--lf"));
  if (o.TOSTDOUT && o.HASOUTDIR) return USAGEERROR(c, "--stdout and --output-dir exclude each other");
  // With one FILE, RUNBATCH brings the number of jobs down to one, so jobs side by side never
  // share standard output.
  if (o.TOSTDOUT && o.FILES.size() > 1) return USAGEERROR(c, "--stdout takes one FILE only");
  return c;
}

}  // namespace Documenter
