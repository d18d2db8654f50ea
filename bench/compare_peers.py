#!/usr/bin/env python3
"""Speed and memory of kelvidor against mediainfo (and gst-discoverer-1.0).

Makes its folders with ffmpeg (cached in the work folder):
- magic: small files of the kinds with a magic (AVI, MPEG, Ogg, RealMedia,
  ASF, Matroska);
- mixed: small files of some magic kinds and of kinds that go through the
  media framework (MP3, WAV, MP4), and links to files of the sizes users
  have: a four-minute MP3 at 192 kbit/s with an ID3v2 tag and a Xing header,
  a minute of 720p H.264/AAC in MP4, a minute of WAV;
- real-mp3, real-wav, real-mp4: links to files of those sizes of one kind
  (MP3s of several rates, WAVs of several codecs, MP4s), one kind per folder;
- real: the three together, as a music and video folder is;
- real-mov: QuickTime and ISO files (a phone's 1080p MOV, M4A music in AAC
  and ALAC, an old Sorenson movie, a camera's Motion JPEG, a 3GP clip);
- nomagic: every kind without a container magic of the sizes users have
  (those above, FLAC, AIFF, ADTS AAC, AC-3, FLV, MPEG-TS).
The files of the sizes users have are hard links to a few made once.

For each folder it runs, side by side: `kelvidor FOLDER /e` with fast
analysis, the same with the full analysis, `kelvidor --json --fast FOLDER`
(the JSON report, which is to be as fast as the fast "/e" run), and `mediainfo` over the folder
(`gst-discoverer-1.0` over its files with --discoverer), and prints files per
second, the processor time, the peak of the memory of all the tool's processes together (the sum
of their proportional set sizes, sampled; for kelvidor the program, its media
helper and the helper's discovery processes), the peak resident set of the
largest process (as /usr/bin/time reports it), the processors used (processor
time over wall-clock time) and the ratios against the targets: of fast
analysis against mediainfo both in wall-clock time (files per second) and
in processor time (mediainfo's over kelvidor's, for the same files).

Each tool runs three times (--repeat) after one untimed run, runs of a few
milliseconds as often as make a second together (at most 51), and once more
with the memory of its processes sampled; its median time and its highest
peak memory count.

Usage: bench/compare_peers.py [--build build] [--work BUILD/bench-peers] [--files 2000]
                              [--repeat 3] [--only FOLDER,...] [--discoverer]
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import threading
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

# Files of the sizes users have: (name, input, codec options). Made once, then
# hard-linked into the folders.
# Two tones, one per channel: four minutes at 44.1 kHz, a minute at {r} Hz.
SINE4 = ("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=240 "
         "-f lavfi -i sine=frequency=660:sample_rate=44100:duration=240 -filter_complex amerge=inputs=2")
SINE1 = ("-f lavfi -i sine=frequency=440:sample_rate={r}:duration=60 "
         "-f lavfi -i sine=frequency=550:sample_rate={r}:duration=60 -filter_complex amerge=inputs=2")
ID3 = "-id3v2_version 3 -metadata title=Song -metadata artist=Band -metadata album=Record -metadata track=3"
REAL_MP3 = [
    ("song192.mp3", SINE4, "-c:a libmp3lame -abr 1 -b:a 192k " + ID3),
    ("song128.mp3", SINE4, "-c:a libmp3lame -b:a 128k " + ID3),
    ("song320.mp3", SINE4, "-c:a libmp3lame -b:a 320k " + ID3),
    ("songvbr.mp3", SINE4, "-c:a libmp3lame -q:a 2 " + ID3),
]
REAL_WAV = [
    ("take-s16.wav", SINE1.format(r=44100), "-c:a pcm_s16le"),
    ("take-s24.wav", SINE1.format(r=48000), "-c:a pcm_s24le"),
    ("take-f32.wav", SINE1.format(r=48000), "-c:a pcm_f32le"),
    ("take-adpcm.wav", SINE1.format(r=44100), "-c:a adpcm_ms"),
    ("take-alaw.wav", SINE1.format(r=8000), "-c:a pcm_alaw"),
    ("take-mp3.wav", SINE1.format(r=44100), "-c:a libmp3lame -b:a 128k"),
]
REAL_MP4 = [
    ("clip720.mp4", "-f lavfi -i testsrc2=size=1280x720:rate=30:duration=60 " + SINE1.format(r=48000),
     "-shortest -c:v libx264 -preset veryfast -crf 28 -c:a aac -b:a 128k"),
    ("clip480.mp4", "-f lavfi -i testsrc2=size=854x480:rate=25:duration=60 " + SINE1.format(r=44100),
     "-shortest -c:v libx264 -preset veryfast -crf 28 -c:a aac -b:a 96k"),
]
# QuickTime and ISO files as phones, cameras and music stores make them, and
# old QuickTime movies.
REAL_MOV = [
    ("phone1080.mov", "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=20 " + SINE1.format(r=48000),
     "-shortest -c:v libx264 -preset ultrafast -crf 30 -c:a aac -b:a 128k -f mov"),
    ("music.m4a", SINE4, "-c:a aac -b:a 256k -metadata title=Song"),
    ("lossless.m4a", SINE1.format(r=44100), "-c:a alac"),
    ("old-svq1.mov", "-f lavfi -i testsrc2=size=320x240:rate=15:duration=60 " + SINE1.format(r=22050),
     "-shortest -c:v svq1 -c:a mp2 -b:a 128k"),
    ("camera-mjpeg.mov", "-f lavfi -i testsrc2=size=640x480:rate=30:duration=10 " + SINE1.format(r=44100),
     "-shortest -c:v mjpeg -q:v 8 -c:a pcm_s16le"),
    ("clip.3gp", "-f lavfi -i testsrc2=size=176x144:rate=15:duration=60 " + SINE1.format(r=22050),
     "-shortest -c:v h263 -c:a aac -ac 1 -b:a 32k"),
]
# The other kinds without a magic: lossless and compressed music, TV and web video.
REAL_OTHER = [
    ("song.flac", SINE4, "-c:a flac " + ID3.replace("-id3v2_version 3 ", "")),
    ("take.aiff", SINE1.format(r=44100), "-c:a pcm_s16be"),
    ("song.aac", SINE4, "-c:a aac -b:a 128k -f adts"),
    ("film.ac3", SINE1.format(r=48000), "-c:a ac3 -b:a 192k"),
    ("clip.flv", "-f lavfi -i testsrc2=size=640x360:rate=25:duration=60 " + SINE1.format(r=44100),
     "-shortest -c:v flv1 -c:a libmp3lame -b:a 96k"),
    ("tv.ts", "-f lavfi -i testsrc2=size=720x576:rate=25:duration=30 " + SINE1.format(r=48000),
     "-shortest -c:v libx264 -preset ultrafast -crf 30 -c:a mp2 -b:a 192k -f mpegts"),
]
# The three of the mixed folder.
REAL_IN_MIXED = ["song192.mp3", "clip720.mp4", "take-s16.wav"]
# Links in each folder of files of the sizes users have: (name, files, links).
REAL_FOLDERS = [
    ("real-mp3", REAL_MP3, 300),
    ("real-wav", REAL_WAV, 150),
    ("real-mp4", REAL_MP4, 120),
    ("real", REAL_MP3 + REAL_WAV + REAL_MP4, 570),
    ("real-mov", REAL_MOV, 120),
    ("nomagic", REAL_MP3 + REAL_WAV + REAL_MP4 + REAL_MOV + REAL_OTHER, 600),
]
# Fast analysis against mediainfo, in wall-clock and in processor time, where
# the folder has targets of its own.
TARGETS = {"real-mp3": (20.0, 0.0), "nomagic": (20.0, 10.0)}


def ffmpeg(inputs, options, out):
    cmd = "ffmpeg -y -nostdin -loglevel error {} {} '{}'".format(inputs, options, out)
    subprocess.run(cmd, shell=True, check=True)


def make_folder(path, kinds, files, links=()):
    """A folder of files copies of small files of the kinds, and hard links to
    the files of the sizes users have named in links."""
    if os.path.isdir(path) and len(os.listdir(path)) >= files + len(links):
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
    for i, src in enumerate(links):
        name, ext = os.path.splitext(os.path.basename(src))
        os.link(src, os.path.join(path, "r{:04d}-{}{}".format(i, name, ext)))


def make_real_files(work, entries):
    """The files of the sizes users have, made once in work/real-files."""
    folder = os.path.join(work, "real-files")
    os.makedirs(folder, exist_ok=True)
    paths = {}
    for name, inputs, options in entries:
        out = os.path.join(folder, name)
        if not os.path.exists(out):
            ffmpeg(inputs, options, out + ".part." + os.path.splitext(name)[1].lstrip("."))
            os.rename(out + ".part." + os.path.splitext(name)[1].lstrip("."), out)
        paths[name] = out
    return paths


def tree_of(root):
    """The process root and its descendants, from /proc."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/{}/stat".format(entry)) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rfind(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def pss_kib(pid):
    try:
        with open("/proc/{}/smaps_rollup".format(pid)) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class TreeMemory:
    """Samples the memory of a process and its descendants together (the sum
    of their proportional set sizes, so that what they share counts once)
    until stopped; peak in MiB."""

    def __init__(self, pid, interval=0.01):
        self.pid, self.interval, self.peak = pid, interval, 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopping.is_set():
            self.peak = max(self.peak, sum(pss_kib(p) for p in tree_of(self.pid)))
            self.stopping.wait(self.interval)

    def stop(self):
        self.stopping.set()
        self.thread.join()
        return self.peak / 1024.0


def timed_once(cmd, env=None, cwd=None, sample=False):
    """Runs cmd; returns (seconds, peak MiB of all its processes together,
    peak resident MiB of the largest, processor seconds). The time is the wall
    clock's; the largest resident set is that of the process and the processes
    it waited for, as /usr/bin/time reports it; the processor time is that of
    the process and its descendants that were waited for. The memory of all
    the processes is sampled only when asked (else 0): reading it slows the
    processes read."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    memory = TreeMemory(proc.pid) if sample else None
    _, _, usage = os.wait4(proc.pid, 0)
    seconds = time.perf_counter() - start
    together = memory.stop() if memory else 0.0
    proc.returncode = 0  # reaped above
    cpu = usage.ru_utime + usage.ru_stime
    return seconds, together, usage.ru_maxrss / 1024.0, cpu


REPEAT = 3
# The JSON report runs at the speed of the fast "/e" run on the same folder
# (within the noise of a few runs).
JSON_TARGET = 0.95


# Runs of a few milliseconds are repeated until they take this long together
# (at most MAX_RUNS runs): one disturbance of the machine is then one run of
# many, not the median of three.
SHORT_TOTAL = 1.0
MAX_RUNS = 51


def timed(cmd, env=None, cwd=None):
    """The median time of at least REPEAT runs (and its processor time), and
    the highest peaks of memory, of one more run with the memory of all the
    processes sampled."""
    runs = []
    while len(runs) < REPEAT or (sum(r[0] for r in runs) < SHORT_TOTAL and len(runs) < MAX_RUNS):
        runs.append(timed_once(cmd, env=env, cwd=cwd))
    runs.sort(key=lambda r: r[0])
    sampled = timed_once(cmd, env=env, cwd=cwd, sample=True)
    median = runs[len(runs) // 2]
    largest = max([r[2] for r in runs] + [sampled[2]])
    # A run of a few milliseconds may end before the first sample: all the
    # processes together hold at least what the largest of them held.
    return median[0], max(sampled[1], largest), largest, median[3]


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
    ap.add_argument("--files", type=int, default=2000, help="small files in the magic and mixed folders")
    ap.add_argument("--repeat", type=int, default=3, help="runs of each tool; the median time counts")
    ap.add_argument("--only", default="", help="folders to run, by name, comma-separated")
    ap.add_argument("--discoverer", action="store_true", help="run gst-discoverer-1.0 too")
    args = ap.parse_args()
    global REPEAT
    REPEAT = max(1, args.repeat)
    # Absolute, since the tools run in folders of their own.
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work or os.path.join(build, "bench-peers"))
    kelvidor = os.path.join(build, "bin", "kelvidor")
    for tool in (kelvidor,):
        if not os.path.exists(tool):
            sys.exit("missing: " + tool)
    for tool in ("ffmpeg", "mediainfo") + (("gst-discoverer-1.0",) if args.discoverer else ()):
        if not shutil.which(tool):
            sys.exit("missing: " + tool)

    os.makedirs(work, exist_ok=True)
    real = make_real_files(work, REAL_MP3 + REAL_WAV + REAL_MP4 + REAL_MOV + REAL_OTHER)
    # (name, small kinds, small files, links, fast target, full target)
    folders = [
        ("magic", MAGIC_KINDS, args.files, [], 30.0, 1.0),
        ("mixed", MAGIC_KINDS[:4] + FRAMEWORK_KINDS * 2, args.files,
         [real[n] for n in REAL_IN_MIXED for _ in range(20)], 5.0, 1.0),
    ]
    for name, entries, links in REAL_FOLDERS:
        fast_target = TARGETS.get(name, (5.0, 0.0))[0]
        folders.append((name, [], 0, [real[e[0]] for e in entries] * (links // len(entries)), fast_target, 1.0))
    if args.only:
        wanted = args.only.split(",")
        folders = [f for f in folders if f[0] in wanted]

    print("{:<8} {:<18} {:>8} {:>8} {:>8} {:>7} {:>8} {:>8}".format(
        "folder", "tool", "files/s", "MiB all", "MiB max", "procs", "seconds", "cpu s"))
    missed = []
    summary = []
    for name, kinds, files, links, fast_target, full_target in folders:
        path = os.path.join(work, name)
        make_folder(path, kinds, files, links)
        entries = sorted(os.path.join(path, f) for f in os.listdir(path))
        n = len(entries)
        out = os.path.join(work, "out-" + name)
        os.makedirs(out, exist_ok=True)
        results = {}
        # One run first, untimed: every tool then reads files and programs
        # that are in memory, as the later ones of a series do.
        timed_once([kelvidor, path, "/e"], env=kelvidor_env(work, True), cwd=out)
        timed_once(["mediainfo", "--Output=XML", path])
        results["kelvidor fast"] = timed([kelvidor, path, "/e"], env=kelvidor_env(work, True), cwd=out)
        results["kelvidor full"] = timed([kelvidor, path, "/e"], env=kelvidor_env(work, False), cwd=out)
        results["kelvidor --json"] = timed([kelvidor, "--json", "--fast", path], env=kelvidor_env(work, True), cwd=out)
        results["mediainfo"] = timed(["mediainfo", "--Output=XML", path])
        if args.discoverer:
            results["gst-discoverer-1.0"] = timed(["gst-discoverer-1.0"] + entries)
        for tool, (sec, together, largest, cpu) in results.items():
            print("{:<8} {:<18} {:>8.0f} {:>8.1f} {:>8.1f} {:>7.1f} {:>8.2f} {:>8.2f}".format(
                name, tool, n / max(sec, 0.001), together, largest, cpu / max(sec, 0.001), sec, cpu))
        rate = {t: n / max(r[0], 0.001) for t, r in results.items()}
        fast_ratio = rate["kelvidor fast"] / rate["mediainfo"]
        full_ratio = rate["kelvidor full"] / rate["mediainfo"]
        # Processor time for the same files: mediainfo's over kelvidor's.
        fast_cpu_ratio = results["mediainfo"][3] / max(results["kelvidor fast"][3], 0.001)
        cpu_target = TARGETS.get(name, (0.0, 0.0))[1]
        json_ratio = rate["kelvidor --json"] / rate["kelvidor fast"]
        peak = max(results["kelvidor fast"][1], results["kelvidor full"][1])
        peer_peak = results["mediainfo"][1]
        print("         fast / mediainfo {:6.1f}x wall (target {:.0f}x), {:6.1f}x processor{}; "
              "full / mediainfo {:6.2f}x (target {:.0f}x); memory {:.1f} MiB (mediainfo {:.1f} MiB)".format(
                  fast_ratio, fast_target, fast_cpu_ratio,
                  " (target {:.0f}x)".format(cpu_target) if cpu_target else "", full_ratio, full_target,
                  peak, peer_peak))
        print("         --json / fast /e {:6.2f}x (target {:.2f}x)".format(json_ratio, JSON_TARGET))
        summary.append((name, n, fast_ratio, fast_cpu_ratio, full_ratio, peak, peer_peak, json_ratio))
        if json_ratio < JSON_TARGET:
            missed.append("{}: --json {:.2f}x the fast /e run".format(name, json_ratio))
        if fast_ratio < fast_target:
            missed.append("{}: fast analysis {:.1f}x mediainfo".format(name, fast_ratio))
        if fast_cpu_ratio < cpu_target:
            missed.append("{}: fast analysis {:.1f}x mediainfo's processor time".format(name, fast_cpu_ratio))
        if full_ratio < full_target:
            missed.append("{}: full analysis {:.2f}x mediainfo".format(name, full_ratio))
        if peak >= peer_peak:
            missed.append("{}: memory above mediainfo's".format(name))
    print()
    print("| Folder | Files | Fast / mediainfo, wall | Fast / mediainfo, processor | Full / mediainfo | "
          "Memory (all processes) | mediainfo | --json / fast /e |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, n, fast_ratio, fast_cpu_ratio, full_ratio, peak, peer_peak, json_ratio in summary:
        print("| {} | {} | {:.1f}x | {:.1f}x | {:.2f}x | {:.1f} MiB | {:.1f} MiB | {:.2f}x |".format(
            name, n, fast_ratio, fast_cpu_ratio, full_ratio, peak, peer_peak, json_ratio))
    print("targets met" if not missed else "targets missed: " + "; ".join(missed))


if __name__ == "__main__":
    main()
