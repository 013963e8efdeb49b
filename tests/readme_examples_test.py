#!/usr/bin/env python3
"""Runs the example command lines of README.md as they are written, and checks
the outputs the README shows against the real ones.

The README's code blocks (fenced, or indented by four spaces) are read; a
line is an example command when it begins with a `$ ` prompt or runs tpulens
or unasm. Each block's commands run in order in a fresh scratch directory that
holds the files they name (the demo unit, corpus units under the README's
names, a program for --map), with tpulens and unasm on PATH being the build's.
The commands of a `$` block are one session; those of another block are
examples side by side, each run on its own. Every command must be in KNOWN (what it must exit with, and the files it must
leave) or in NOT_RUN (why it cannot run as written), so that an example added
to the README later fails this test until it is looked at. The lines a `$`
block shows after a command, and the blocks of output in SHOWN, must appear in
the real output in their order, a `...` line standing for any lines.

Usage: readme_examples_test.py README TPULENS UNASM DEMOUNIT CORPUSDIR EXEDIR TP7DIR
(TPULENS_CORPUS_DIR, when set, names another corpus). Exits 77 (skipped)
when the corpus, the programs or the compiler's library are missing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

SKIP = 77

# The commands that run as written: expected exit status, files they leave,
# and the placeholder paths the README uses that stand for real ones
# ("TP7TPL" is the compiler's TP 7.0 TURBO.TPL).
KNOWN = {
    "printf 'demo\\ny\\n' | tpulens": dict(files=["DEMO.LST"]),
    "tpulens -q -a --lf --stdout FILEOPS.TPU | grep 'SYSTEM.WriteStr'": dict(),
    "diff <(tpulens -q -d --lf --stdout old/CRT.TPU) <(tpulens -q -d --lf --stdout new/CRT.TPU)": dict(),
    "tpulens -d -o listings src/*.TPU": dict(files=["listings/CRT.LST", "listings/DOS.LST"]),
    "tpulens -q -j 8 -o lst cdrom/*/*.TPU": dict(files=["lst/CRT.LST", "lst/DOS.LST"]),
    "tpulens -q -o rtl TURBO.TPL": dict(files=["rtl/SYSTEM.LST", "rtl/CRT.LST", "rtl/DOS.LST"]),
    "tpulens --stdout -d CRT.TPU | less": dict(),
    "unzip -p units.zip CRT.TPU | tpulens -q -": dict(files=["CRT.LST"], needs="unzip"),
    "tpulens -i --units /tp/TURBO.TPL -o int units/*.TPU": dict(files=["int/CRT.INT", "int/DOS.INT"],
                                                                subs={"/tp/TURBO.TPL": "TURBO.TPL"}),
    "tpulens -i --stdout --units /tp/TURBO.TPL OBJECTS.TPU | less": dict(subs={"/tp/TURBO.TPL": "TURBO.TPL"}),
    "tpulens -q --json --stdout DOS.TPU | jq -r '.procedures[] | select(.interface) | \"\\(.name) \\(.code_size)\"'":
        dict(needs="jq"),
    "tpulens -q --json --stdout --units TURBO.TPL DOS.TPU | "
    "jq -r '.dictionary.entries[] | select(.kind == \"constant\") | \"\\(.name) = \\(.value)\"'": dict(needs="jq"),
    "tpulens -q --json --stdout TURBO.TPL | jq -r '.units[].unit.name'": dict(needs="jq"),
    "tpulens -q --json -o rtl TURBO.TPL": dict(files=["rtl/CRT.JSON", "rtl/DOS.JSON"], needs="jq"),
    "jq -r '\"\\(.unit.name): \\([.units_used[].name] | join(\" \"))\"' rtl/*.JSON": dict(needs="jq"),
    "jq -r '.relocations[].target // empty' rtl/CRT.JSON | sort | uniq -c | sort -rn | head -3": dict(needs="jq"),
    "tpulens --map --units /tp/TURBO.TPL GAME.EXE": dict(files=["GAME.MAP"], subs={"/tp/TURBO.TPL": "TP7TPL"}),
    "tpulens -m --symbols --units /tp/TURBO.TPL GAME.EXE": dict(files=["GAME.MAP", "GAME.SYM"],
                                                                subs={"/tp/TURBO.TPL": "TP7TPL"}),
    "tpulens -m --json -o maps */*.EXE": dict(files=["maps/GAME.JSON"]),
    "unasm --org 100 GREET.COM": dict(),
    "unasm --skip=62 --org=7C3E --cpu=386 BOOT.BIN": dict(),
    # A makefile's recipe: its block is the makefile, run by make (the
    # folder lst/ that it leaves to another rule made first).
    "tpulens -q -d --force -o lst $<": dict(makefile="mkdir -p lst && make -s lst/CRT.LST lst/DOS.LST",
                                            files=["lst/CRT.LST", "lst/DOS.LST"], needs="make"),
}

# The example lines that cannot run as they are written, and why.
NOT_RUN = {
    "tpulens [-d|--disasm] [-a|--annotate] [-o DIR|--output-dir DIR] [--stdout]":
        "the synopsis of batch mode, not a command",
    "unasm [--cpu 86|186|286|386] [--org HEX] [--skip N] [--length N] FILE": "the synopsis of unasm, not a command",
}

# Blocks of output the README shows without a `$` prompt, by their first
# line (the listing's by its second, its first being a rule of = signs):
# the commands that make the output (run in a fresh scratch directory),
# where it is read (stdout, stderr or a file) and the exit status.
SHOWN = [
    ("Enter Name of Unit to Document: demo", ["printf 'demo\\ny\\n' | tpulens"], "dialogue", 0),
    ("* Unit Header For: \"DEMO\"", ["printf 'demo\\ny\\n' | tpulens"], "DEMO.LST", 0),
    ("File \"BIG.TPU\" Not Found!", ["printf 'big\\nn\\n' | tpulens"], "stdout+stderr", 3),
    ("tpulens: warning: OLD.TPU: signature", ["printf 'old\\nn\\n' | tpulens"], "stderr", 0),
    ("tpulens: warning: b/CRT.TPU: lst/CRT.LST", ["tpulens -o lst a/CRT.TPU b/CRT.TPU"], "stderr", 0),
    ("{ Interface of unit DOS, written by tpulens", ["tpulens -i TURBO.TPL"], "DOS.INT", 0),
    ("; ------------> Code From Line: 111", ["tpulens -a --units TURBO.TPL --lf --stdout FILEOPS.TPU"], "stdout", 0),
    ("0B38  06 90 00 00 00 01 77 00", ["tpulens -a --units TURBO.TPL --lf --stdout FILEOPS.TPU"], "stdout", 0),
    ("5589E5B802009A", ["tpulens --pat --stdout --units TP7TPL OWNDEAD.TPU"], "stdout", 0),
    # The counts of the README's summary are those of a larger run: only
    # the words are compared.
    ("Summary: ", ["tpulens -o x CRT.TPU DEMO.TPU BAD.TPU"], "stderr#", 3),
]

# Blocks of output the README shows that no command here makes, and why.
NOT_CHECKED = {
    "tpulens: warning: src/APP.TPU: unit D not found":
        "the warnings of a project's units (a unit that uses a missing one, a library of another build)",
}

PROMPT = re.compile(r"^\$ ")
PROGRESS = re.compile(r"^(\w.*, Finished in) +[0-9.]+ seconds$")
RUNS_TOOL = re.compile(r"(^|[|(;&]\s*)(tpulens|unasm)( |$)")


def code_blocks(text):
    """The README's code blocks, each a list of its lines without the indent."""
    blocks, cur, fenced, prev_blank = [], None, False, True
    for line in text.split("\n"):
        if line.startswith("```"):
            if cur is not None and not fenced:
                blocks.append(cur)
                cur = None
            if fenced:
                blocks.append(cur)
                cur, fenced = None, False
            else:
                cur, fenced = [], True
            continue
        if fenced:
            cur.append(line)
            continue
        if (line.startswith("    ") or line.startswith("\t")) and (cur is not None or prev_blank):
            if cur is None:
                cur = []
            cur.append(line[4:] if line.startswith("    ") else line[1:])
        elif cur is not None and line.strip() == "":
            cur.append("")
        else:
            if cur is not None:
                while cur and cur[-1] == "":
                    cur.pop()
                blocks.append(cur)
                cur = None
        prev_blank = line.strip() == ""
    if cur:
        blocks.append(cur)
    return blocks


def commands_of(block):
    """The commands of a block, each with the output lines shown after it."""
    out, i = [], 0
    while i < len(block):
        line = block[i].strip()
        if PROMPT.match(line) or RUNS_TOOL.search(line):
            prompted = bool(PROMPT.match(line))
            cmd = line[2:] if prompted else line
            while cmd.endswith("|") and i + 1 < len(block):
                i += 1
                cmd += " " + block[i].strip()
            cmd = re.sub(r"\s+#.*$", "", cmd)
            shown = []
            if prompted:
                while i + 1 < len(block) and not PROMPT.match(block[i + 1].strip()):
                    i += 1
                    shown.append(block[i])
            out.append((cmd, shown))
        i += 1
    return out


def find_in_order(expected, actual):
    """Empty when the lines of EXPECTED appear in ACTUAL in order, each run of
    lines between `...` lines one after another; else what is missing."""
    act = [a.rstrip() for a in actual]
    segments, seg = [], []
    for e in expected:
        if e.strip() == "...":
            if seg:
                segments.append(seg)
            seg = []
        else:
            seg.append(e.rstrip())
    if seg:
        segments.append(seg)
    pos = 0
    for seg in segments:
        found = -1
        for k in range(pos, len(act) - len(seg) + 1):
            if act[k:k + len(seg)] == seg:
                found = k
                break
        if found < 0:
            return "not found after output line %d:\n    %s" % (pos + 1, "\n    ".join(seg))
        pos = found + len(seg)
    return ""


def text_lines(data):
    lines = data.decode("latin-1").replace("\x1a", "").replace("\f", "").replace("\r", "").split("\n")
    return lines[:-1] if lines and lines[-1] == "" else lines


class Scratch:
    """A fresh directory holding every file the examples name."""

    def __init__(self, root, src):
        self.dir = tempfile.mkdtemp(dir=root)
        d = self.dir
        for rel, path in src["files"].items():
            os.makedirs(os.path.dirname(os.path.join(d, rel)), exist_ok=True)
            shutil.copyfile(path, os.path.join(d, rel))
        for rel, data in src["made"].items():
            with open(os.path.join(d, rel), "wb") as f:
                f.write(data)
        with zipfile.ZipFile(os.path.join(d, "units.zip"), "w") as z:
            z.write(os.path.join(d, "CRT.TPU"), "CRT.TPU")

    def run(self, cmd, env):
        return subprocess.run(["bash", "-c", cmd], cwd=self.dir, env=env, capture_output=True, timeout=60)


def main():
    readme, tpulens, unasm, demounit, corpus, exedir, tp7dir = map(os.path.abspath, sys.argv[1:8])
    corpus = os.path.abspath(os.environ.get("TPULENS_CORPUS_DIR", corpus))
    tp7tpl = os.path.join(tp7dir, "TURBO.TPL")
    prog = os.path.join(exedir, "own", "P06DEAD")
    tp55 = "TPU6_ExploitIngest_AncientStuff-RandomPascal_"
    need = {
        "CRT.TPU": os.path.join(corpus, tp55 + "TURBO_TPL_CRT.TPU"),
        "DOS.TPU": os.path.join(corpus, tp55 + "TURBO_TPL_DOS.TPU"),
        "TURBO.TPL": os.path.join(corpus, "libraries", tp55 + "TURBO.TPL"),
        "FILEOPS.TPU": os.path.join(corpus, "TPU6_apsteinmetz_turboPascal_EXE_FILEOPS.TPU"),
        "OBJECTS.TPU": os.path.join(corpus, "TPU6_apsteinmetz_turboPascal_EXE_OBJECTS.TPU"),
        "OWNDEAD.TPU": os.path.join(prog, "OWNDEAD.TPU"),
        "GAME.EXE": os.path.join(prog, "P06DEAD.EXE"),
        "TP7TPL": tp7tpl,
    }
    for name, path in need.items():
        if not os.path.isfile(path):
            print("%s (%s) is missing: the corpus is looked for in %s%s, the programs in %s, "
                  "the compiler's library in %s" %
                  (name, path, corpus,
                   " (named by TPULENS_CORPUS_DIR)" if "TPULENS_CORPUS_DIR" in os.environ
                   else " (set TPULENS_CORPUS_DIR to the folder of the corpus to use another)",
                   exedir, tp7dir))
            return SKIP

    work = tempfile.mkdtemp(prefix="readme-examples-")
    try:
        return run_all(readme, tpulens, unasm, demounit, need, tp7tpl, prog, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_all(readme, tpulens, unasm, demounit, need, tp7tpl, prog, work):
    bindir = os.path.join(work, "bin")
    os.makedirs(bindir)
    os.symlink(os.path.abspath(tpulens), os.path.join(bindir, "tpulens"))
    os.symlink(os.path.abspath(unasm), os.path.join(bindir, "unasm"))
    with open(os.path.join(bindir, "less"), "w") as f:  # a pager that does not wait
        f.write("#!/bin/sh\nexec cat \"$@\"\n")
    os.chmod(os.path.join(bindir, "less"), 0o755)
    env = dict(os.environ, PATH=bindir + ":" + os.environ.get("PATH", "/usr/bin:/bin"), LC_ALL="C")

    demo = os.path.join(work, "DEMO.TPU")
    subprocess.run([demounit, demo], check=True)
    with open(demo, "rb") as f:
        demobytes = f.read()
    files = {
        "DEMO.TPU": demo, "CRT.TPU": need["CRT.TPU"], "DOS.TPU": need["DOS.TPU"],
        "TURBO.TPL": need["TURBO.TPL"], "FILEOPS.TPU": need["FILEOPS.TPU"],
        "OBJECTS.TPU": need["OBJECTS.TPU"], "OWNDEAD.TPU": need["OWNDEAD.TPU"],
        "src/CRT.TPU": need["CRT.TPU"], "src/DOS.TPU": need["DOS.TPU"],
        "cdrom/a/CRT.TPU": need["CRT.TPU"], "cdrom/b/DOS.TPU": need["DOS.TPU"],
        "units/CRT.TPU": need["CRT.TPU"], "units/DOS.TPU": need["DOS.TPU"],
        "old/CRT.TPU": need["CRT.TPU"], "new/CRT.TPU": need["CRT.TPU"],
        "a/CRT.TPU": need["CRT.TPU"], "b/CRT.TPU": need["CRT.TPU"],
        "GAME.EXE": need["GAME.EXE"], "progs/GAME.EXE": need["GAME.EXE"],
    }
    for unit in ("OWNDEAD.TPU", "OWNUTIL.TPU"):  # the program's own units beside it
        files["progs/" + unit] = os.path.join(prog, unit)
    made = {
        "GREET.COM": bytes.fromhex("5589E5CD3546FCC3"),
        "BOOT.BIN": bytes(0x3E) + bytes.fromhex("FA31C08ED0BC007CFBEBFE") + bytes(512 - 0x3E - 11),
        "OLD.TPU": b"TPUX" + demobytes[4:],
        "BIG.TPU": b"TPU6" + bytes(70144 - 4),
        "BAD.TPU": b"x",
    }
    src = {"files": files, "made": made}
    placeholders = {"TP7TPL": tp7tpl}
    faults = []

    def run_in(scratch, cmd, subs):
        for old, new in subs.items():
            cmd = cmd.replace(old, placeholders.get(new, new))
        for old, new in placeholders.items():
            cmd = cmd.replace(old, new)
        return scratch.run(cmd, env)

    with open(readme, encoding="utf-8") as f:
        text = f.read()
    seen = set()
    ran = 0
    for block in code_blocks(text):
        cmds = commands_of(block)
        if not cmds:
            continue
        # The commands of a block with prompts are a session, run one after
        # another in one directory; those of a block without are examples
        # side by side, each run in a directory of its own.
        session = any(PROMPT.match(line.strip()) for line in block)
        scratch = Scratch(work, src)
        for cmd, shown in cmds:
            seen.add(cmd)
            if not session:
                scratch = Scratch(work, src)
            if cmd in NOT_RUN:
                continue
            if cmd not in KNOWN:
                faults.append("README example not known to this test (add it to KNOWN or NOT_RUN): " + cmd)
                continue
            ex = KNOWN[cmd]
            if ex.get("needs") and shutil.which(ex["needs"]) is None:
                print("not run, %s is not installed: %s" % (ex["needs"], cmd))
                continue
            if "makefile" in ex:
                with open(os.path.join(scratch.dir, "Makefile"), "w") as f:
                    f.write("\n".join(block) + "\n")
                r = run_in(scratch, ex["makefile"], {})
            else:
                r = run_in(scratch, cmd, ex.get("subs", {}))
            ran += 1
            if r.returncode != ex.get("exit", 0):
                faults.append("%s: exit %d, expected %d; stderr:\n%s" %
                              (cmd, r.returncode, ex.get("exit", 0), r.stderr.decode("latin-1")))
                continue
            for rel in ex.get("files", []):
                if not os.path.isfile(os.path.join(scratch.dir, rel)):
                    faults.append("%s: wrote no %s" % (cmd, rel))
            if shown:
                miss = find_in_order(shown, text_lines(r.stdout))
                if miss:
                    faults.append("%s: the output the README shows is %s" % (cmd, miss))

    for cmd in list(KNOWN) + list(NOT_RUN):
        if cmd not in seen:
            faults.append("no longer in the README (remove it from this test's tables): " + cmd)

    blocks = code_blocks(text)
    for first, cmds, where, status in SHOWN:
        block = next((b for b in blocks if b and b[0].strip().startswith(first) or
                      len(b) > 1 and b[1].strip().startswith(first)), None)
        if block is None:
            faults.append("no block of the README begins with " + first)
            continue
        expected = block
        scratch = Scratch(work, src)
        for cmd in cmds:
            r = run_in(scratch, cmd, {})
            ran += 1
        if r.returncode != status:
            faults.append("%s: exit %d, expected %d" % (cmds[-1], r.returncode, status))
        if where == "dialogue":
            # The answers come from a pipe, so they are not echoed; on a
            # terminal each section's progress line is rewritten in place,
            # so the screen keeps the last; the time taken varies.
            expected = [re.sub(r"(Document:|\[Y\|N\]) .*$", r"\1", e) for e in expected]
            actual = []
            for a in text_lines(r.stdout):
                if actual and PROGRESS.match(a) and PROGRESS.match(actual[-1]):
                    actual.pop()
                actual.append(a)
            expected = [PROGRESS.sub(r"\1", e) for e in expected]
            actual = [PROGRESS.sub(r"\1", a) for a in actual]
        elif where == "stdout":
            actual = text_lines(r.stdout)
        elif where == "stderr":
            actual = text_lines(r.stderr)
        elif where == "stderr#":
            actual = [re.sub(r"[0-9]+", "N", a) for a in text_lines(r.stderr)]
            expected = [re.sub(r"[0-9]+", "N", e) for e in expected]
        elif where == "stdout+stderr":
            actual = text_lines(r.stdout) + text_lines(r.stderr)
        else:
            with open(os.path.join(scratch.dir, where), "rb") as f:
                actual = text_lines(f.read())
        miss = find_in_order(expected, actual)
        if miss:
            faults.append("the README's block beginning %s: %s" % (first, miss))

    for first in NOT_CHECKED:
        if not any(b and b[0].strip().startswith(first) for b in blocks):
            faults.append("no block of the README begins with %s (remove it from NOT_CHECKED)" % first)

    for fault in faults:
        print("FAIL: " + fault)
    print("%d commands run, %d README examples known, %d not runnable as written" %
          (ran, len(KNOWN), len(NOT_RUN)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
