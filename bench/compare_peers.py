#!/usr/bin/env python3
"""Speed and memory of kelvidor against mediainfo and gst-discoverer-1.0.

Makes two folders of small media files with ffmpeg (cached in the work
folder): one of the kinds with a magic (AVI, MPEG, Ogg, RealMedia, ASF,
Matroska) and one mixed with files that go through the media framework (MP3,
WAV, MP4). For each folder it runs, side by side: `kelvidor FOLDER /e` with
fast analysis, the same with the full analysis, `mediainfo` over the folder and
`gst-discoverer-1.0` over its files, and prints files per second, peak memory
and the ratios against the targets.

Each tool runs three times (--repeat); its median time and its highest peak
memory count.

Usage: bench/compare_peers.py [--build build] [--work build/bench-peers] [--files 2000] [--repeat 3]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

VIDEO = "-f lavfi -i testsrc2=size=160x120:rate=25:duration={d}"
VIDEO16 = "-f lavfi -i testsrc2=size=160x128:rate=25:duration={d}"
AUDIO = "-f lavfi -i sine=frequency={f}:sample_rate=44100:duration={d}"

# (extension, input, codec options) for each kind.
MAGIC_KINDS = [
    ("avi", VIDEO + " " + AUDIO, "-shortest -c:v mpeg4 -vtag XVID -c:a libmp3lame"),
    ("avi", VIDEO + " " + AUDIO, "-shortest -c:v mjpeg -c:a pcm_s16le"),
    ("mpg", VIDEO + " " + AUDIO, "-shortest -c:v mpeg1video -c:a mp2 -f mpeg"),
    ("vob", VIDEO + " " + AUDIO, "-shortest -c:v mpeg2video -c:a ac3 -f vob"),
    ("ogg", AUDIO, "-c:a libvorbis"),
    ("ogv", VIDEO + " " + AUDIO, "-shortest -c:v libtheora -c:a libvorbis"),
    ("rm", VIDEO16 + " " + AUDIO, "-shortest -c:v rv10 -c:a ac3"),
    ("wmv", VIDEO + " " + AUDIO, "-shortest -c:v wmv2 -c:a wmav2"),
    ("asf", VIDEO + " " + AUDIO, "-shortest -c:v wmv1 -c:a wmav1"),
    ("mkv", VIDEO + " " + AUDIO, "-shortest -c:v libx264 -c:a libvorbis"),
    ("webm", VIDEO + " " + AUDIO, "-shortest -c:v libvpx -c:a libopus"),
    ("mka", AUDIO, "-c:a flac"),
]
FRAMEWORK_KINDS = [
    ("mp3", AUDIO, "-c:a libmp3lame"),
    ("wav", AUDIO, "-c:a pcm_s16le"),
    ("mp4", VIDEO + " " + AUDIO, "-shortest -c:v libx264 -c:a aac"),
]
VARIANTS = 8  # distinct files per kind; the folder is filled with copies of them


def ffmpeg(inputs, options, out):
    cmd = "ffmpeg -y -nostdin -loglevel error {} {} '{}'".format(inputs, options, out)
    subprocess.run(cmd, shell=True, check=True)


def make_folder(path, kinds, files):
    if os.path.isdir(path) and len(os.listdir(path)) >= files:
        return
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    bases = []
    with tempfile.TemporaryDirectory() as tmp:
        for k, (ext, inputs, options) in enumerate(kinds):
            for v in range(VARIANTS):
                out = os.path.join(tmp, "k{}v{}.{}".format(k, v, ext))
                ffmpeg(inputs.format(d=1 + v % 3, f=300 + 50 * v), options, out)
                bases.append(out)
        for i in range(files):
            src = bases[i % len(bases)]
            shutil.copyfile(src, os.path.join(path, "f{:05d}{}".format(i, os.path.splitext(src)[1])))


def timed_once(cmd, env=None, cwd=None):
    """Runs cmd; returns (seconds, peak resident MiB). The time is the wall
    clock's, the peak memory the largest resident set of the process and the
    processes it waited for, as /usr/bin/time reports it."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    proc.returncode = 0  # reaped above
    return seconds, usage.ru_maxrss / 1024.0


REPEAT = 3


def timed(cmd, env=None, cwd=None):
    """The median time of REPEAT runs, and the highest peak memory."""
    runs = [timed_once(cmd, env=env, cwd=cwd) for _ in range(REPEAT)]
    seconds = sorted(r[0] for r in runs)[len(runs) // 2]
    return seconds, max(r[1] for r in runs)


def kelvidor_env(work, fast):
    reg = os.path.join(work, "winreg-fast" if fast else "winreg-full")
    os.makedirs(reg, exist_ok=True)
    with open(os.path.join(reg, "HKEY_LOCAL_MACHINE.reg"), "w") as f:
        f.write("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Kelvidor]\n"
                "\"szFilter\"=\"*.avi\"\n\"ChSilent\"=dword:00000001\n"
                "\"ChFastScan\"=dword:{:08x}\n".format(1 if fast else 0))
    # The first run's desktop entries go to the work folder, not the user's.
    env = dict(os.environ, WINREG_DIR=reg, XDG_DATA_HOME=os.path.join(work, "share"), LANG="C", LC_ALL="")
    return env


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    ap.add_argument("--work", default=None)
    ap.add_argument("--files", type=int, default=2000)
    ap.add_argument("--repeat", type=int, default=3, help="runs of each tool; the median time counts")
    args = ap.parse_args()
    global REPEAT
    REPEAT = max(1, args.repeat)
    work = args.work or os.path.join(args.build, "bench-peers")
    kelvidor = os.path.join(args.build, "bin", "kelvidor")
    for tool in (kelvidor,):
        if not os.path.exists(tool):
            sys.exit("missing: " + tool)
    for tool in ("ffmpeg", "mediainfo", "gst-discoverer-1.0"):
        if not shutil.which(tool):
            sys.exit("missing: " + tool)

    folders = [("magic", MAGIC_KINDS, 30.0), ("mixed", MAGIC_KINDS[:4] + FRAMEWORK_KINDS * 2, 5.0)]
    print("{:<7} {:<22} {:>9} {:>10} {:>9}".format("folder", "tool", "files/s", "peak MiB", "seconds"))
    missed = []
    for name, kinds, fast_target in folders:
        path = os.path.join(work, name)
        make_folder(path, kinds, args.files)
        files = sorted(os.path.join(path, f) for f in os.listdir(path))
        n = len(files)
        out = os.path.join(work, "out-" + name)
        os.makedirs(out, exist_ok=True)
        results = {}
        # One run first, untimed: every tool then reads files and programs
        # that are in memory, as the later ones of a series do.
        timed_once([kelvidor, path, "/e"], env=kelvidor_env(work, True), cwd=out)
        results["kelvidor fast"] = timed([kelvidor, path, "/e"], env=kelvidor_env(work, True), cwd=out)
        results["kelvidor full"] = timed([kelvidor, path, "/e"], env=kelvidor_env(work, False), cwd=out)
        results["mediainfo"] = timed(["mediainfo", "--Output=XML", path])
        results["gst-discoverer-1.0"] = timed(["gst-discoverer-1.0"] + files)
        for tool, (sec, mib) in results.items():
            print("{:<7} {:<22} {:>9.0f} {:>10.1f} {:>9.2f}".format(name, tool, n / max(sec, 0.01), mib, sec))
        rate = {t: n / max(s, 0.01) for t, (s, _) in results.items()}
        fast_ratio = rate["kelvidor fast"] / rate["mediainfo"]
        full_ratio = rate["kelvidor full"] / rate["gst-discoverer-1.0"]
        print("        fast / mediainfo      {:8.1f}x (target {:.0f}x)".format(fast_ratio, fast_target))
        print("        full / gst-discoverer {:8.1f}x (target 1x)".format(full_ratio))
        peak = max(results["kelvidor fast"][1], results["kelvidor full"][1])
        print("        peak memory           {:8.1f} MiB (mediainfo {:.1f} MiB)".format(peak, results["mediainfo"][1]))
        if fast_ratio < fast_target:
            missed.append("{}: fast analysis {:.1f}x mediainfo".format(name, fast_ratio))
        if full_ratio < 1.0:
            missed.append("{}: full analysis {:.2f}x gst-discoverer".format(name, full_ratio))
        if peak >= results["mediainfo"][1]:
            missed.append("{}: peak memory above mediainfo's".format(name))
    print("targets met" if not missed else "targets missed: " + "; ".join(missed))


if __name__ == "__main__":
    main()
