#!/usr/bin/env python3
"""Compares the exports of two builds of kelvidor, field by field.

Runs `kelvidor FOLDER /e` of each build, with fast and with full analysis,
over a folder of the given files (hard links to them, in the second build's
folder; the sample files by default)
and prints every field that differs, by file. The first build's export is the
reference. Exit code 1 when a field differs.

Usage: scripts/compare-exports.py [--ref-env VAR=VALUE ...] REFERENCE_BUILD BUILD [FILE_OR_FOLDER ...]

--ref-env sets a variable for the reference build's runs only: with
KELVIDOR_OWN_READERS=0 one build compares its own readers with GStreamer's
preroll (`scripts/compare-exports.py --ref-env KELVIDOR_OWN_READERS=0 build build FILES`).
"""
import csv
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def distinct_files(args):
    """The files named or in the folders named, one of each content."""
    seen, files = set(), []
    for a in args:
        names = [os.path.join(a, f) for f in sorted(os.listdir(a))] if os.path.isdir(a) else [a]
        for n in names:
            if not os.path.isfile(n):
                continue
            st = os.stat(n)
            with open(n, "rb") as f:
                key = (st.st_size, hashlib.sha1(f.read(1 << 16)).hexdigest())
            if key not in seen:
                seen.add(key)
                files.append(os.path.abspath(n))
    return files


def export(build, folder, fast, work, extra_env=None):
    reg = os.path.join(work, "winreg")
    os.makedirs(reg, exist_ok=True)
    with open(os.path.join(reg, "HKEY_LOCAL_MACHINE.reg"), "w") as f:
        f.write("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Kelvidor]\n"
                "\"ChSilent\"=dword:00000001\n\"ChFastScan\"=dword:{:08x}\n".format(1 if fast else 0))
    env = dict(os.environ, WINREG_DIR=reg, XDG_DATA_HOME=os.path.join(work, "share"), LANG="C", LC_ALL="")
    env.update(extra_env or {})
    subprocess.run([os.path.join(build, "bin", "kelvidor"), folder, "/e"], cwd=work, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    rows = {}
    for name in os.listdir(work):
        if name.endswith(".csv"):
            with open(os.path.join(work, name), newline="", encoding="utf-8", errors="replace") as f:
                text = f.read()
            reader = list(csv.reader(text.splitlines(), delimiter=";"))
            header, body = reader[0], reader[1:]
            for row in body:
                rows[row[0] if row else ""] = dict(zip(header, row))
    return rows


def main():
    args = sys.argv[1:]
    ref_env = {}
    while len(args) >= 2 and args[0] == "--ref-env" and "=" in args[1]:
        name, value = args[1].split("=", 1)
        ref_env[name] = value
        args = args[2:]
    if len(args) < 2:
        sys.exit(__doc__)
    ref, new = (os.path.abspath(b) for b in args[:2])
    files = distinct_files(args[2:] or [os.path.join(ROOT, "samples")])
    differences = 0
    rows = 0
    with tempfile.TemporaryDirectory(dir=new) as tmp:
        folder = os.path.join(tmp, "files")
        os.makedirs(folder)
        for i, f in enumerate(files):
            link = os.path.join(folder, "{:03d}-{}".format(i, os.path.basename(f)))
            try:
                os.link(f, link)
            except OSError:
                shutil.copyfile(f, link)
        for fast in (True, False):
            runs = []
            for k, build in enumerate((ref, new)):
                work = os.path.join(tmp, "{}-{}".format("fast" if fast else "full", k))
                os.makedirs(work)
                runs.append(export(build, folder, fast, work, ref_env if k == 0 else None))
            a, b = runs
            rows += len(a)
            for key in sorted(set(a) | set(b)):
                ra, rb = a.get(key, {}), b.get(key, {})
                for field in list(ra) + [f for f in rb if f not in ra]:
                    if ra.get(field) != rb.get(field):
                        differences += 1
                        print("{} {}: {}: {!r} -> {!r}".format("fast" if fast else "full", os.path.basename(key),
                                                               field, ra.get(field), rb.get(field)))
    print("{} files, {} records, {} differences".format(len(files), rows, differences))
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
