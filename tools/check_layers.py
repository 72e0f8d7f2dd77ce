#!/usr/bin/env python3
"""The folders of src/ stack in layers (src/README.md); check that the code
keeps to them.

  check_layers.py includes SRC
      every #include "folder/file.h" of src/ points to the file's own folder,
      one below it, or a sibling the layer table allows.
  check_layers.py objects SRC OBJ...
      reads the object files given (or found under a directory given, CMake's
      <target>.dir) with nm, each of the folder named after src/ in its
      path, and fails when
        - an object of a folder needs a symbol that only objects of folders
          it may not use define (the link runs up the layers), or
        - a folder defines a member of a class, or a function, declared in
          the headers of another folder (code outside the folder of its class).

Exit status 0 when clean, 1 with one line per finding, 2 on bad usage."""
import os
import re
import subprocess
import sys

# rank of each folder; a folder may use its own, those of lower rank, and
# the extra pairs below.  Folders of one rank do not use each other unless
# listed.
RANK = {
    "base": 0,
    "numeric": 1, "script": 1, "threads": 1,
    "molsys": 2, "forcefield": 2,
    "force": 3,
    "engine": 4,
    "bias": 5,
    "trajectory": 6,
    "commands": 7, "interp": 7,
    "app": 8,
}
SIDEWAYS = {("molsys", "forcefield"), ("commands", "interp"), ("interp", "commands")}
# the command handlers of the interpreter's class live in commands/
ONE_HOME = [{"commands", "interp"}]


def may_use(user, used):
    if user == used:
        return True
    if (user, used) in SIDEWAYS:
        return True
    return RANK[used] < RANK[user]


def folder_of(path, src):
    rel = os.path.relpath(path, src)
    top = rel.split(os.sep)[0]
    return top if top in RANK else None


def check_includes(src):
    bad = []
    inc = re.compile(r'^\s*#\s*include\s*"([a-z]+)/[^"]+"')
    for root, _, files in os.walk(src):
        for f in sorted(files):
            if not f.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, f)
            user = folder_of(path, src)
            if user is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                for n, line in enumerate(fh, 1):
                    m = inc.match(line)
                    if m and m.group(1) in RANK and not may_use(user, m.group(1)):
                        bad.append("%s:%d: %s includes %s" % (os.path.relpath(path, src), n, user,
                                                            line.strip()))
    return bad


def objects(args):
    """(folder, path) of every object file given, or found below src/<folder>/
    of a directory given (CMake's <target>.dir)."""
    out = []
    for a in args:
        if a.endswith(".o"):
            parts = a.replace(os.sep, "/").split("/")
            if "src" in parts[:-1]:
                folder = parts[len(parts) - 1 - parts[::-1].index("src") + 1]
                if folder in RANK:
                    out.append((folder, a))
            continue
        top = os.path.join(a, "src")
        if not os.path.isdir(top):
            continue
        for folder in sorted(os.listdir(top)):
            if folder not in RANK:
                continue
            for root, _, files in os.walk(os.path.join(top, folder)):
                out += [(folder, os.path.join(root, f)) for f in sorted(files) if f.endswith(".o")]
    return out


def read_symbols(paths):
    """{path: (defined strong symbols, undefined symbols)}, mangled and demangled."""
    res = {p: (set(), set()) for p in paths}
    for i in range(0, len(paths), 200):
        chunk = paths[i:i + 200]
        text = subprocess.run(["nm", "-A", "-C", "--format=posix"] + chunk, check=True,
                              capture_output=True, text=True).stdout
        for line in text.splitlines():
            line = line.rstrip()
            # "<path>: <name> <type> [<value> <size>]"; the name may hold spaces
            head, sep, rest = line.partition(": ")
            if not sep or head not in res:
                continue
            # read from the right: the type letter, then up to two hex numbers
            tok = rest.split(" ")
            kind = None
            for n in (3, 2, 1):
                if len(tok) > n and re.fullmatch(r"[A-Za-z]", tok[-n]) and \
                        all(re.fullmatch(r"[0-9a-f]+", t) for t in tok[len(tok) - n + 1:]):
                    kind, name = tok[-n], " ".join(tok[:-n])
                    break
            if kind is None:
                continue
            if kind in "TDBR":
                res[head][0].add(name)
            elif kind == "U":
                res[head][1].add(name)
    return res


def split_top(name):
    """'A::B::f(int)' -> ['A', 'B', 'f'] (templates and the parameter list skipped)."""
    depth = 0
    parts, cur = [], ""
    i = 0
    while i < len(name):
        c = name[i]
        if c in "<(":
            if c == "(" and depth == 0 and cur and not cur.endswith("operator"):
                break
            depth += 1
        elif c in ">)":
            depth -= 1
        if depth == 0 and name.startswith("::", i):
            parts.append(cur)
            cur = ""
            i += 2
            continue
        cur += c
        i += 1
    parts.append(cur)
    return [re.sub(r"<.*", "", p) for p in parts]


def header_index(src):
    """{class name: folders of headers defining it}, {function name: folders of headers declaring it}."""
    classes, funcs = {}, {}
    cls = re.compile(r"^\s*(?:class|struct)\s+(?:alignas\([^)]*\)\s+)?([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^;]*)?\{?\s*$")
    fn = re.compile(r"^(?:[A-Za-z_][\w:<>,*& ]*[\s*&])([A-Za-z_]\w*)\s*\(")
    for root, _, files in os.walk(src):
        for f in files:
            if not f.endswith(".h"):
                continue
            path = os.path.join(root, f)
            folder = folder_of(path, src)
            if folder is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as fh:
                for line in fh:
                    m = cls.match(line)
                    if m:
                        classes.setdefault(m.group(1), set()).add(folder)
                        continue
                    # free functions: declared at the start of a line
                    m = fn.match(line)
                    if m and not line.startswith(("return", "#")):
                        funcs.setdefault(m.group(1), set()).add(folder)
    return classes, funcs


def check_objects(src, objdirs):
    objs = objects(objdirs)
    if not objs:
        return ["no object files under %s: build the programs first" % " ".join(objdirs)]
    syms = read_symbols([p for _, p in objs])
    defined_in = {}
    for folder, p in objs:
        for s in syms[p][0]:
            defined_in.setdefault(s, set()).add(folder)
    bad = set()
    # links that run up
    for folder, p in objs:
        for s in syms[p][1]:
            where = defined_in.get(s)
            if where and not any(may_use(folder, w) for w in where):
                bad.add("%s needs %s, defined in %s: %s" % (folder, s, "/".join(sorted(where)),
                                                          os.path.relpath(p)))
    # definitions outside the folder of their declaration
    classes, funcs = header_index(src)
    for s, where in defined_in.items():
        if s.startswith(("vtable for", "typeinfo", "VTT for", "guard variable", "construction vtable")):
            continue
        parts = split_top(s)
        if len(parts) >= 2 and parts[0] != "std":
            home = None
            for c in reversed(parts[:-1]):
                if c in classes:
                    home = classes[c]
                    break
        elif len(parts) == 1 and "(" in s:
            home = funcs.get(parts[0])
        else:
            home = None
        if home:
            for h in ONE_HOME:
                if home & h:
                    home = home | h
        if home and not (where & home):
            bad.add("%s is declared in %s, defined in %s" % (s, "/".join(sorted(home)), "/".join(sorted(where))))
    return sorted(bad)


def main(argv):
    if len(argv) >= 2 and argv[0] == "includes":
        bad = check_includes(argv[1])
    elif len(argv) >= 3 and argv[0] == "objects":
        bad = check_objects(argv[1], argv[2:])
    else:
        sys.stderr.write(__doc__)
        return 2
    for b in bad:
        print(b)
    print("%d finding(s)" % len(bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
