#!/usr/bin/env python3
"""Kelvidor over folders of very many small files: rate and memory.

Each folder holds N hard links to the small files of the kinds with a magic
that compare_peers.py makes (its `magic` folder, made first when missing), so
that a million files take the disk space of a hundred. For each N it runs
`kelvidor FOLDER /e` with fast analysis three times (--repeat) after one
untimed run and prints files per second (from the median wall-clock time),
the processor time, and the largest resident set of one process (the
program's: its list and the export it builds), with the memory per file.

Usage: bench/many_files.py [--build build] [--work BUILD/bench-many]
                           [--files 200000,1000000] [--repeat 3]
"""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import compare_peers  # noqa: E402


def make_many(path, bases, files):
    if os.path.isdir(path) and len(os.listdir(path)) >= files:
        return
    os.makedirs(path, exist_ok=True)
    for i in range(files):
        src = bases[i % len(bases)]
        dst = os.path.join(path, "f{:07d}{}".format(i, os.path.splitext(src)[1]))
        if not os.path.exists(dst):
            os.link(src, dst)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(compare_peers.ROOT, "build"))
    ap.add_argument("--work", default=None)
    ap.add_argument("--files", default="200000,1000000", help="folder sizes, comma-separated")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "bench-many"))
    kelvidor = os.path.join(build, "bin", "kelvidor")
    magic = os.path.join(work, "magic")
    kinds = len(compare_peers.MAGIC_KINDS) * compare_peers.VARIANTS
    compare_peers.make_folder(magic, compare_peers.MAGIC_KINDS, kinds)
    bases = sorted(os.path.join(magic, n) for n in os.listdir(magic))
    env = compare_peers.kelvidor_env(work, True)
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    print("{:>9} {:>10} {:>9} {:>8} {:>12} {:>11}".format("files", "files/s", "seconds", "cpu s", "largest MiB",
                                                         "bytes/file"))
    for n in [int(x) for x in args.files.split(",") if x]:
        folder = os.path.join(work, "many-{}".format(n))
        make_many(folder, bases, n)
        cmd = [kelvidor, folder, "/e"]
        compare_peers.timed_once(cmd, env=env, cwd=out)
        runs = sorted((compare_peers.timed_once(cmd, env=env, cwd=out) for _ in range(args.repeat)),
                      key=lambda r: r[0])
        seconds, _, _, cpu = runs[len(runs) // 2]
        largest = max(r[2] for r in runs)
        with open(os.path.join(out, "filelist.csv"), "rb") as f:
            rows = sum(1 for _ in f) - 1
        if rows != n:
            print("the export holds {} rows, not {}".format(rows, n))
            return 1
        print("{:>9} {:>10.0f} {:>9.2f} {:>8.2f} {:>12.1f} {:>11.0f}".format(
            n, n / seconds, seconds, cpu, largest, largest * 1024 * 1024 / n))
    return 0


if __name__ == "__main__":
    sys.exit(main())
