#!/usr/bin/env python3
"""Runs the examples of the user guide and checks what they print.

    guide_examples.py GUIDE WORKDIR

Fenced blocks of the guide take part by their info string:

    ```tavir file=F            the block's lines are added to the script F
    ```tavir run=NAME          ... to NAME.inp, which is run once, after its
                               last block, as `tavir_mt -nt 2 NAME.inp`
    ```sh run                  the lines run by bash -e, at their place
    ... status=N               (run and sh) the exit status expected (0)
    ```log check=T             every line shown is in T, in this order

T is a file the examples wrote (a log, a table) or `stdout`, the output of
the nearest `sh run` block above.  Scripts and shell blocks run in the order
of the guide in WORKDIR, with tavir, tavir_mt and termpeek on the PATH; the
checks run after all of them.  A shown line matches a line of T when their
blank-separated words agree: numbers within a relative 1e-6 (the printed
values of a run differ between processors, with or without the vector
kernels, in their last bits, which some steps of dynamics carry into the
printed digits), other words exactly.  A line that is only "..." marks
lines left out.  Every tavir_mt command of a shell block gives its team size
(-nt), and every link to a section of the guide (#anchor) names a heading.  Exit status: 0 when every block ran as expected and every check
held, 1 otherwise.
"""
import os
import re
import shlex
import subprocess
import sys

REL_TOL = 1e-6
TEAM = "2"          # threads of the scripts run here (CI machines have 2 cores)
TIMEOUT = 600       # seconds per script or shell block


class Block:
    def __init__(self, line, lang, opts, text):
        self.line, self.lang, self.opts, self.text = line, lang, opts, text


def parse_blocks(path):
    blocks, inside, start, info, lines = [], False, 0, "", []
    with open(path, encoding="utf-8") as f:
        for n, raw in enumerate(f, 1):
            s = raw.rstrip("\n")
            if not inside and s.startswith("```"):
                inside, start, info, lines = True, n, s[3:].strip(), []
            elif inside and s.strip() == "```":
                inside = False
                words = info.split()
                if not words:
                    continue
                opts = {}
                for w in words[1:]:
                    k, _, v = w.partition("=")
                    opts[k] = v
                blocks.append(Block(start, words[0], opts, lines))
            elif inside:
                lines.append(s)
    if inside:
        raise SystemExit("guide line %d: a fenced block is not closed" % start)
    return blocks


def anchor(heading):
    """The anchor Markdown renderers give a heading."""
    a = heading.strip().lower()
    a = re.sub(r"[^\w\- ]", "", a)
    return a.replace(" ", "-")


def broken_links(path):
    """Links to sections of the guide (#anchor) that name no heading."""
    text, inside, heads = [], False, set()
    with open(path, encoding="utf-8") as f:
        for s in f:
            if s.startswith("```"):
                inside = not inside
                continue
            if inside:
                continue
            text.append(s)
            if s.startswith("#"):
                heads.add(anchor(s.lstrip("#")))
    links = re.findall(r"\]\(#([^)]+)\)", "".join(text))
    return sorted({l for l in links if l not in heads})


def is_number(w):
    try:
        float(w)
        return True
    except ValueError:
        return False


def same_words(shown, actual):
    a, b = shown.split(), actual.split()
    if len(a) != len(b):
        return False
    for x, y in zip(a, b):
        if x == y:
            continue
        if not (is_number(x) and is_number(y)):
            return False
        fx, fy = float(x), float(y)
        if abs(fx - fy) > REL_TOL * max(abs(fx), abs(fy), 1.0):
            return False
    return True


def check_lines(shown, target_lines):
    """None when every shown line is found in order, else the first missing."""
    at = 0
    for s in shown:
        if not s.strip() or s.strip() == "...":
            continue
        k = at
        while k < len(target_lines) and not same_words(s, target_lines[k]):
            k += 1
        if k == len(target_lines):
            return s
        at = k + 1
    return None


def main():
    guide, work = sys.argv[1], sys.argv[2]
    blocks = parse_blocks(guide)
    fails = []

    def fail(msg):
        print("FAIL: " + msg)
        fails.append(msg)

    for link in broken_links(guide):
        fail("a link to #%s, which no heading of the guide gives" % link)

    runs = [b for b in blocks if b.lang == "tavir" and ("run" in b.opts or "file" in b.opts)]
    shells = [b for b in blocks if b.lang == "sh" and "run" in b.opts]
    checks = [b for b in blocks if "check" in b.opts]
    if not runs or not checks:
        fail("the guide marks no runnable scripts or no checked output")

    # the scripts' texts, and where each runnable script is complete
    scripts, last_block = {}, {}
    for b in runs:
        name = b.opts.get("file") or b.opts["run"] + ".inp"
        scripts.setdefault(name, []).extend(b.text)
        if "run" in b.opts:
            last_block[b.opts["run"]] = b
    for name, text in scripts.items():
        with open(os.path.join(work, name), "w") as f:
            f.write("\n".join(text) + "\n")

    for b in shells:
        for cmd in b.text:
            words = cmd.split()
            if "tavir_mt" in words and "-nt" not in words:
                fail("guide line %d: tavir_mt without its team size (-nt): %s" % (b.line, cmd))

    outputs = {}   # line of a shell block -> its output
    for b in blocks:
        if b.lang == "tavir" and b.opts.get("run") and last_block.get(b.opts["run"]) is b:
            name = b.opts["run"]
            cmd = ["tavir_mt", "-nt", TEAM, name + ".inp"]
            what = "script %s.inp (guide line %d)" % (name, b.line)
        elif b in shells:
            cmd = ["bash", "-e", "-c", "\n".join(b.text)]
            what = "shell block at guide line %d" % b.line
        else:
            continue
        want = int(b.opts.get("status") or 0)
        try:
            p = subprocess.run(cmd, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               timeout=TIMEOUT)
            out, rc = p.stdout.decode("utf-8", "replace"), p.returncode
        except subprocess.TimeoutExpired:
            out, rc = "(timed out after %d s)" % TIMEOUT, -1
        outputs[b.line] = out
        if rc != want:
            fail("%s ended with status %d, the guide expects %d; its output:\n%s" %
                 (what, rc, want, out[-3000:]))
        else:
            print("ok: %s ran (status %d)" % (what, rc))

    for c in checks:
        target = c.opts["check"]
        if target == "stdout":
            above = [s for s in shells if s.line < c.line]
            if not above:
                fail("guide line %d: check=stdout without a shell block above it" % c.line)
                continue
            text = outputs.get(above[-1].line, "")
            where = "the output of the shell block at line %d" % above[-1].line
        else:
            path = os.path.join(work, target)
            if not os.path.isfile(path):
                fail("guide line %d: no file %s to check" % (c.line, target))
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            where = target
        missing = check_lines(c.text, text.splitlines())
        if missing is None:
            print("ok: guide line %d: every shown line is in %s" % (c.line, where))
        else:
            fail("guide line %d: this line is not in %s (in its order):\n    %s" %
                 (c.line, where, missing))

    print("%d scripts, %d shell blocks, %d checked outputs" %
          (len(last_block), len(shells), len(checks)))
    return 1 if fails else 0


if __name__ == "__main__":
    sys.exit(main())
