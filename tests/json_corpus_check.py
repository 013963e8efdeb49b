#!/usr/bin/env python3
"""Checks of the JSON documents of every corpus unit, against the schema and
against the listing of the same unit:

  schema     every document (with and without -d) validates (draft 2020-12);
  bytemap    the items with "offset" and "size" that hold no such item cover
             every byte of the file exactly once;
  unknown    the bytes the document calls unknown are bytes the listing shows
             under "The Purpose of the data below is Unknown" (the same ones
             for TP 5.5 units, whose listing explains nothing the document
             does not);
  procedures the PROC map's entry points, sizes and names equal the listing's;
  code       the code blocks start where the listing's "Code For" lines say,
             with the same names, and with -d every instruction starts on a
             listing line with the same mnemonic and operands;
  relocations each entry's unit, map and patch size equal the listing's;
  interface  the values and types of the declarations are those the
             interface text (-i) writes;
  library    a library with --stdout is one document whose units are the
             documents its members get as files;
  damaged    the documents of damaged copies of a few units validate and map
             every byte once; those of copies whose CSeg map counts far more
             relocation entries than the list holds validate and name each
             such record among the faults.

Usage: json_corpus_check.py TPULENS SCHEMA CORPUSDIR (TPULENS_CORPUS_DIR, when
set, names another corpus).
Exits 77 (skipped) when the corpus or the jsonschema module is missing.
"""
import concurrent.futures
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

SKIP = 77


def main():
    binary, schemapath, corpus = sys.argv[1:4]
    corpus = os.environ.get("TPULENS_CORPUS_DIR", corpus)
    if not os.path.isdir(corpus):
        print("no unit corpus: the corpus is looked for in " + corpus +
              (" (named by TPULENS_CORPUS_DIR)" if "TPULENS_CORPUS_DIR" in os.environ
               else " (set TPULENS_CORPUS_DIR to the folder of the corpus to use another)") +
              ", which is not a folder")
        return SKIP
    try:
        import jsonschema
    except ImportError:
        print("the jsonschema module is not installed (Debian: python3-jsonschema)")
        return SKIP
    with open(schemapath, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)

    inputs = []
    for folder in ("", "tpu9", "tpuq", "libraries"):
        d = os.path.join(corpus, folder)
        if not os.path.isdir(d):
            continue
        for name in sorted(os.listdir(d)):
            path = os.path.join(d, name)
            ext = os.path.splitext(name)[1].upper()
            if ext in (".TPU", ".TPP", ".TPW", ".TPL") and os.path.getsize(path) <= 65535 * 16:
                inputs.append(path)

    workers = max(1, min(8, (os.cpu_count() or 2) // 2))
    with tempfile.TemporaryDirectory() as work:
        jobs = [(binary, path, os.path.join(work, str(n)), schema) for n, path in enumerate(inputs)]
        with concurrent.futures.ProcessPoolExecutor(workers) as pool:
            results = list(pool.map(checkinput, jobs))
        # Damaged units: the documents of mutants of a few units validate and
        # map every byte once too.
        import random
        validator = jsonschema.Draft202012Validator(schema)
        units = [p for p in inputs if not p.upper().endswith(".TPL")][:8]
        for n, path in enumerate(units):
            results.append(checkmutants(binary, path, os.path.join(work, "m%d" % n), validator, random.Random(n)))
    failures = [f for r in results for f in r[2]]
    counts = {"documents": sum(r[0] for r in results), "units": sum(r[1] for r in results)}
    print("%d documents of %d units checked" % (counts["documents"], counts["units"]))
    for f in failures[:60]:
        print("FAIL " + f)
    if counts["documents"] == 0:
        print("no documents were written")
        return 1
    print("json_corpus_check: %d passed, %d failed" % (counts["documents"], len(failures)))
    return 1 if failures else 0


def checkinput(job):
    """Documents one input in the four ways and checks its documents;
    returns (documents, units, failures)."""
    import jsonschema
    binary, path, work, schema = job
    validator = jsonschema.Draft202012Validator(schema)
    outs = {}
    for mode, args in (("json", ["--json"]), ("jsond", ["--json", "-d"]), ("lst", []), ("lstd", ["-d"]), ("int", ["-i"])):
        out = os.path.join(work, mode)
        os.makedirs(out)
        subprocess.run([binary, "-q", "-o", out] + args + [path], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=False)
        outs[mode] = out
    failures = []
    documents = units = 0
    for doc in sorted(os.listdir(outs["json"])):
        stem = doc[:-len(".JSON")]
        label = os.path.basename(path) + (":" + stem if path.upper().endswith(".TPL") else "")
        units += 1
        dumped = read(os.path.join(outs["lst"], stem + ".LST"))
        for mode, lstmode in (("json", "lst"), ("jsond", "lstd")):
            lst = read(os.path.join(outs[lstmode], stem + ".LST"))
            text = read(os.path.join(outs[mode], doc))
            if text is None:
                failures.append(label + " (" + mode + "): no document")
                continue
            documents += 1
            try:
                d = json.loads(text)
            except ValueError as e:
                failures.append(label + " (" + mode + "): not JSON: " + str(e))
                continue
            failures += [label + " (" + mode + ") " + f for f in check(d, lst, dumped, validator, mode == "jsond")]
            if mode == "json":
                failures += [label + " " + f for f in checkinterface(d, read(os.path.join(outs["int"], stem + ".INT")))]
    if path.upper().endswith(".TPL"):
        documents += 1
        failures += [os.path.basename(path) + " (--stdout) " + f for f in checklibrary(binary, path, outs["json"], validator)]
    return documents, units, failures


def checkinterface(doc, text):
    """The constants' and typed constants' values and the variables' types
    in document DOC are those the interface text TEXT writes on their lines
    ("  NAME = VALUE;", "  NAME: TYPE = VALUE;", "  NAME: TYPE;")."""
    if text is None:
        return []
    # A declaration with the lines it is wrapped onto (indented deeper), and
    # the end of a record type written in it.
    joined = []
    for l in text.replace("\r", "").split("\n"):
        if (l.startswith("    ") or re.match(r"^  end\b", l)) and joined:
            joined[-1] += " " + l.strip()
        else:
            joined.append(l)
    lines = {}
    for l in joined:
        m = re.match(r"^  ([A-Za-z_][A-Za-z_0-9]*)(: | = )(.*);$", l)
        if m:
            lines.setdefault(m.group(1), []).append(m.group(2) + m.group(3))
    named = {}
    for e in doc["dictionary"]["entries"]:
        named[e["name"]] = named.get(e["name"], 0) + 1
    faults = []
    for e in doc["dictionary"]["entries"]:
        said = lines.get(e["name"], [])
        # Only names declared once in the unit and once in the text.
        if len(said) != 1 or named[e["name"]] != 1 or e["kind"] not in ("constant", "variable"):
            continue
        if "value" not in e and "type_name" not in e:
            continue
        if e["kind"] == "constant":
            mine = " = " + e.get("value", "")
        elif "value" in e:
            mine = ": " + e.get("type_name", "") + " = " + e["value"]
        else:
            mine = ": " + e.get("type_name", "")
        # A variable's line may say more after its type (absolute ...).
        if said[0] != mine and not (e["kind"] == "variable" and said[0].startswith(mine + " ")):
            faults.append("interface: %s%s here, the interface text %s" % (e["name"], mine, said[0]))
    return faults[:3]


def checklibrary(binary, path, written, validator):
    """The one document of library PATH on standard output: it validates,
    and its units are the documents written to the folder WRITTEN."""
    r = subprocess.run([binary, "-q", "--json", "--stdout", path], capture_output=True, check=False)
    if not r.stdout and not os.listdir(written):
        return []  # a library that is refused (of TP 4.0 units, say) has no document either way
    try:
        d = json.loads(r.stdout)
    except ValueError as e:
        return ["not one JSON document: " + str(e)]
    errors = [e.message[:200] for e in list(validator.iter_errors(d))[:2]]
    if errors or "units" not in d:
        return ["schema: " + e for e in errors] or ["no units"]
    members = {}
    for name in os.listdir(written):
        m = json.loads(read(os.path.join(written, name)))
        members[m["file"]["member"]] = m
    ones = {u["file"]["member"]: u for u in d["units"]}
    faults = []
    if sorted(ones) != sorted(members):
        faults.append("members %s, written %s" % (sorted(ones), sorted(members)))
    faults += ["member %d differs from its document" % k for k in sorted(ones) if k in members and ones[k] != members[k]]
    if d["library"]["size"] != os.path.getsize(path):
        faults.append("size %d" % d["library"]["size"])
    return faults


def checkmutants(binary, path, work, validator, rng, count=12):
    """Documents COUNT damaged copies of PATH (flipped bits, a header word
    set at random, a cut) in both modes; returns (documents, 0, failures)."""
    with open(path, "rb") as f:
        image = f.read()
    os.makedirs(work)
    unit = os.path.join(work, "M.TPU")
    documents, failures = 0, []
    for k in range(count):
        m = bytearray(image)
        if k % 3 == 0:
            for _ in range(rng.randint(1, 8)):
                m[rng.randrange(len(m))] ^= 1 << rng.randrange(8)
        elif k % 3 == 1:
            at = rng.randrange(0, 42, 2)
            m[at], m[at + 1] = rng.randrange(256), rng.randrange(256)
        else:
            m = m[:rng.randrange(1, len(m))]
        with open(unit, "wb") as f:
            f.write(m)
        for args in ([], ["-d"]):
            r = subprocess.run([binary, "-q", "--json", "--stdout"] + args + [unit], capture_output=True, check=False)
            if not r.stdout:
                continue
            documents += 1
            label = "%s mutant %d%s" % (os.path.basename(path), k, " (-d)" if args else "")
            try:
                d = json.loads(r.stdout)
            except ValueError as e:
                failures.append(label + ": not JSON: " + str(e))
                continue
            errors = list(validator.iter_errors(d))[:2]
            failures += [label + ": schema: " + e.message[:200] for e in errors]
            if not errors:
                failures += [label + ": bytemap: " + f for f in bytemapfaults(d)]
    # The first five CSeg map records made to count 8 191 relocation entries
    # each (FFF8h bytes): the running index passes 32 767, the document
    # validates and names each of them among the faults.
    uhcsg, uhdst = struct.unpack_from("<HH", image, 0x0E)
    records = min(5, (uhdst - uhcsg) // 8) if uhcsg < uhdst <= len(image) else 0
    if records > 0:
        m = bytearray(image)
        for i in range(records):
            struct.pack_into("<H", m, uhcsg + 8 * i + 4, 0xFFF8)
        with open(unit, "wb") as f:
            f.write(m)
        label = "%s with CSEGREL FFF8h" % os.path.basename(path)
        r = subprocess.run([binary, "-q", "--json", "--stdout", unit], capture_output=True, check=False)
        try:
            d = json.loads(r.stdout)
        except ValueError as e:
            return documents, 0, failures + [label + ": not JSON: " + str(e)]
        documents += 1
        failures += [label + ": schema: " + e.message[:200] for e in list(validator.iter_errors(d))[:2]]
        for i in range(records):
            fault = "relocation entries of CSeg map record at %d run past the end of the relocation list" % (uhcsg + 8 * i)
            if fault not in d.get("faults", []):
                failures.append(label + ": no fault: " + fault)
    return documents, 0, failures


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read().decode("latin-1") if path.endswith(".LST") else f.read().decode("utf-8")
    except OSError:
        return None


def leaves(doc):
    """The (offset, size) of every item that has both and holds no such item."""
    found = []

    def walk(o):
        inner = False
        if isinstance(o, dict):
            for v in o.values():
                inner = walk(v) or inner
            if "offset" in o and "size" in o:
                if not inner:
                    found.append((o["offset"], o["size"]))
                return True
            return inner
        if isinstance(o, list):
            for v in o:
                inner = walk(v) or inner
        return inner

    walk(doc)
    return found


def bytemapfaults(doc):
    size = doc["file"]["size"]
    covered = bytearray(size)
    faults = []
    for at, n in leaves(doc):
        if n == 0:
            continue
        if at + n > size:
            faults.append("item at %d (%d bytes) ends beyond the file" % (at, n))
            continue
        for i in range(at, at + n):
            covered[i] += 1
    twice = [i for i, c in enumerate(covered) if c > 1]
    never = [i for i, c in enumerate(covered) if c == 0]
    if twice:
        faults.append("%d bytes covered more than once, first at %d" % (len(twice), twice[0]))
    if never:
        faults.append("%d bytes not covered, first at %d" % (len(never), never[0]))
    return faults


# Addresses are 4 digits, or 5 in a file over 65535 bytes; the rest of a
# line keeps its columns.
HEXLINE = re.compile(r"^([0-9A-F]{4} |[0-9A-F]{5}) ((?:[0-9A-F]{2} ?)+)\s*$")


def listingunknown(lst):
    """The offsets the listing shows as of unknown purpose."""
    offsets = set()
    lines = [l.lstrip("\f") for l in lst.replace("\r", "").split("\n")]
    i = 0
    while i < len(lines):
        if lines[i].startswith("- The Purpose of the data below is Unknown"):
            i += 2
            while i < len(lines):
                m = HEXLINE.match(lines[i])
                if not m:
                    break
                at = int(m.group(1), 16)
                offsets.update(range(at, at + len(m.group(2).split())))
                i += 1
        else:
            i += 1
    return offsets


def section(lst, start, end):
    lines = [l.lstrip("\f") for l in lst.replace("\r", "").split("\n")]
    out, inside = [], False
    for l in lines:
        if l.startswith(start):
            inside = True
        elif inside and end is not None and l.startswith(end):
            break
        elif inside:
            out.append(l)
    return out


MAPLINE = re.compile(r"^([0-9A-F]{4} |[0-9A-F]{5}) \[\+[0-9A-F]{4,5}\]: (?:[0-9A-F]{2} )+\s+([0-9A-F]{4,8}) ([0-9A-F]{4})  (.*)$")
IMPORTLINE = re.compile(r"^([0-9A-F]{4} |[0-9A-F]{5}) \[\+[0-9A-F]{4,5}\]: (?:[0-9A-F]{2} )+\s+Import (\S*)\.([0-9]+)  (.*)$")
CODEFOR = re.compile(r'^\s+Code For (?:PROC|PUBLIC) "(.*)" starts at ([0-9A-F]{4,5})$')
CODELINE = re.compile(r"^([0-9A-F]{4} |[0-9A-F]{5}) \[\+[0-9A-F]{4,5}\]: ")
RELOLINE = re.compile(r"^([0-9A-F]{4} |[0-9A-F]{5}) (?:[0-9A-F]{2} ){8}")
SIZES = {"WORD": "word", "WD+E": "word_plus_segment", "SEG": "segment", "FPTR": "far_pointer", "????": None}
MAPS = {"PROC": "PROC", "CSeg": "CSeg", "DATA": "DATA", "CONS": "CONST", "???": None}


def check(doc, lst, dumped, validator, disasm):
    """The faults of document DOC against the listing LST of the same mode;
    the tables are compared with the dumped listing DUMPED (a disassembly
    that runs past the end of the code shifts what follows it)."""
    faults = []
    for e in sorted(validator.iter_errors(doc), key=lambda e: list(e.path))[:3]:
        faults.append("schema: %s at %s" % (e.message[:200], "/".join(str(p) for p in e.path)))
    if faults:
        return faults
    faults += ["bytemap: " + f for f in bytemapfaults(doc)]
    if lst is None or dumped is None:
        return faults + ["no listing to compare with"]

    # Unknown bytes.
    mine = set()
    for u in doc["unknown"]:
        mine.update(range(u["offset"], u["offset"] + u["size"]))
    theirs = listingunknown(dumped)
    if not mine <= theirs:
        faults.append("unknown: %d bytes unknown here but explained by the listing, first at %d"
                      % (len(mine - theirs), min(mine - theirs)))
    if doc["format"]["signature"] == "TPU6" and theirs - mine:
        faults.append("unknown: %d bytes unknown in the listing only, first at %d"
                      % (len(theirs - mine), min(theirs - mine)))

    # PROC map.
    shown = {}
    imported = {}
    for l in section(dumped, "- PROC Map Table Begins Here", "- "):
        m = MAPLINE.match(l)
        if m:
            shown[int(m.group(1), 16)] = (int(m.group(2), 16), int(m.group(3), 16), m.group(4).rstrip())
        m = IMPORTLINE.match(l)
        if m:
            imported[int(m.group(1), 16)] = (m.group(2), int(m.group(3)))
            shown[int(m.group(1), 16)] = (0xFFFF, 0, m.group(4).rstrip())
    procs = {p["offset"]: p for p in doc["procedures"]}
    if set(shown) != set(procs):
        faults.append("procedures: records at %s in the listing, %s here"
                      % (sorted(set(shown) - set(procs))[:3], sorted(set(procs) - set(shown))[:3]))
    for at, (entry, size, name) in shown.items():
        p = procs.get(at)
        if p is None:
            continue
        code = 0xFFFF if p["code_offset"] is None else p["code_offset"]
        if (entry, size) != (code, p["code_size"]):
            faults.append("procedures: at %d entry/size %04X/%04X, listing %04X/%04X" % (at, code, p["code_size"], entry, size))
        if at in imported and "import" not in p:
            faults.append("procedures: at %d the listing's import %s.%d is none here" % ((at,) + imported[at]))
        elif at in imported and (p["import"]["dll"], p["import"]["ordinal"]) != imported[at]:
            faults.append("procedures: at %d import %r, listing %r" % (at, p["import"], imported[at]))
        if p["slot"] > 0 and name != (p["name"] if p["name"] is not None else "???"):
            faults.append("procedures: at %d name %r, listing %r" % (at, p["name"], name))

    # Code blocks and instructions.
    code = section(lst, "- Object Code Begins Here", None)
    starts = {}
    for l in code:
        m = CODEFOR.match(l)
        if m:
            starts[int(m.group(2), 16)] = m.group(1)
    blocks = {}
    instructions = {}
    undecoded = 1 << 32  # the listing's lines from here on decode past the code
    for seg in doc["code"]:
        for b in seg["blocks"]:
            at = b.get("offset", b.get("code_offset"))
            if b["kind"] in ("procedure", "initialization") or b["procedure"] is not None and b["kind"] == "private":
                blocks[at] = b
            for ins in b.get("instructions", []):
                instructions[ins["offset"]] = ins
            if "undecoded" in b:
                undecoded = min(undecoded, b["undecoded"]["offset"])
    for at, name in starts.items():
        b = blocks.get(at)
        if b is None:
            faults.append("code: the listing's code for %r at %04X is no block here" % (name, at))
        elif b["procedure"] != name:
            faults.append("code: block at %04X is %r, listing %r" % (at, b["procedure"], name))
    if disasm:
        lines = {}
        for l in code:
            m = CODELINE.match(l)
            # Instruction lines leave columns 37-38 blank (data rows do not).
            if m and len(l) > 38 and l[36:38] == "  " and int(m.group(1), 16) < undecoded:
                lines[int(m.group(1), 16)] = " ".join(l[38:].split())
        if set(lines) != set(instructions):
            faults.append("code: %d listing lines start no instruction here (first %s), %d instructions no line (first %s)"
                          % (len(set(lines) - set(instructions)), sorted(set(lines) - set(instructions))[:1],
                             len(set(instructions) - set(lines)), sorted(set(instructions) - set(lines))[:1]))
        for at, text in lines.items():
            ins = instructions.get(at)
            if ins is not None and " ".join((ins["mnemonic"] + " " + ins["operands"]).split()) != text:
                faults.append("code: at %04X %s %s, listing %s" % (at, ins["mnemonic"], ins["operands"], text))
                break

    # Relocation entries.
    relos = {r["offset"]: r for r in doc["relocations"]}
    seen = set()
    for l in section(dumped, "- Relocation Data Table Follows", None):
        m = RELOLINE.match(l)
        if not m or "Align to Paragraph Boundary" in l:
            continue
        at = int(m.group(1), 16)
        seen.add(at)
        r = relos.get(at)
        size, mp, unit = l[32:36].strip(), l[37:41].strip(), l[42:].rstrip()
        if r is None:
            faults.append("relocations: the listing's entry at %04X is missing" % at)
        elif (SIZES.get(size, "?"), MAPS.get(mp, "?"), unit) != (r["patch_size"], r["map"], r["unit"]):
            faults.append("relocations: at %04X %s/%s/%s, listing %s/%s/%s"
                          % (at, r["patch_size"], r["map"], r["unit"], size, mp, unit))
    if set(relos) != seen:
        faults.append("relocations: %d entries not in the listing" % len(set(relos) - seen))
    return faults


if __name__ == "__main__":
    sys.exit(main())
