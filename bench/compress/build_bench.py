#!/usr/bin/env python3
"""Building installers against jlha, whole processes, median of several runs.

    bench/compress/build_bench.py BUILD_DIR CORPUS_DIR [--runs N] [--level L]

From the real corpus (bench/corpus/make_corpus.py):
  - 200 files of 50 KB (40 slices of each class): `mksfx create` against
    `jlha a0qo5` of the same files, on all allowed CPUs, then mksfx on 1, 2,
    4 and 8 of them (taskset: the thread count follows the affinity mask),
    each installer compared byte for byte with the first;
  - one 64 MiB file (the corpus over and over): time and peak memory.
Peak memory is the largest resident size of one run (GNU time's %M).
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

CLASSES = ("TEXT", "SRC", "BIN", "GZ", "MIXED")
SLICE = 50 * 1000
SLICES_PER_CLASS = 40
BIG = 64 << 20


def run_once(command, cwd):
    """Wall seconds and peak resident KiB of one run; fails on a non-zero exit."""
    with tempfile.NamedTemporaryFile("r") as peak:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command, cwd=cwd,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if status != 0:
            raise SystemExit("failed (%d): %s" % (status, " ".join(command)))
        return elapsed, int(peak.read().split()[-1])


def measure(commands, cwd, runs, before=None):
    """Runs the commands in turn, one warm-up round first; medians and peaks."""
    times = [[] for _ in commands]
    peaks = [0] * len(commands)
    for run in range(runs + 1):
        for i, command in enumerate(commands):
            if before:
                before()
            seconds, kib = run_once(command, cwd)
            if run:
                times[i].append(seconds)
                peaks[i] = max(peaks[i], kib)
    return [statistics.median(t) for t in times], peaks, times


def write_description(folder, names):
    with open(os.path.join(folder, "setup.toml"), "w") as f:
        f.write('title = "Benchmark"\ndefault_dir = \'\\BENCH\'\nrun_after = ""\nstop_on_crc_error = false\n'
                'overwrite = "replace"\nfinal_message = ""\nerror_line1 = ""\nerror_line2 = ""\n'
                'done_line1 = ""\ndone_line2 = ""\nrequired_bytes = "auto"\nwelcome = "welcome.txt"\n'
                'files = [%s]\n' % ", ".join('"%s"' % n for n in names))
    with open(os.path.join(folder, "welcome.txt"), "w") as f:
        f.write("Benchmark\n")


def corpus_bytes(corpus, name):
    folder = os.path.join(corpus, name)
    return b"".join(open(os.path.join(folder, f), "rb").read() for f in sorted(os.listdir(folder)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("corpus")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--level", type=int, default=6)
    args = parser.parse_args()
    mksfx = os.path.join(args.build, "mksfx")
    # The same stub as in the earlier figures: the build machine's Linux one.
    stub = os.path.join(args.build, "sfx-stub")
    cpus = sorted(os.sched_getaffinity(0))

    with tempfile.TemporaryDirectory() as work:
        small = os.path.join(work, "small")
        os.mkdir(small)
        names = []
        for name in CLASSES:
            data = corpus_bytes(args.corpus, name)
            step = max(SLICE, (len(data) - SLICE) // SLICES_PER_CLASS)
            for i in range(SLICES_PER_CLASS):
                file = "%s%03d.DAT" % (name[:4], i)
                with open(os.path.join(small, file), "wb") as f:
                    f.write(data[i * step:i * step + SLICE])
                names.append(file)
        write_description(small, names)
        archive = os.path.join(work, "SMALL.LZH")
        installer = os.path.join(work, "SMALL.EXE")

        def fresh_archive():
            if os.path.exists(archive):
                os.remove(archive)

        ours = [mksfx, "create", "-q", "-c", "setup.toml", "-o", installer, "-l", str(args.level), "--stub", stub]
        theirs = ["jlha", "a0qo5", archive] + names
        (a, b), (a_kib, b_kib), (a_times, b_times) = measure([ours, theirs], small, args.runs, fresh_archive)
        ratio = statistics.median(x / y for x, y in zip(a_times, b_times))
        print("%d files of %d bytes, level %d, %d CPUs allowed, median of %d runs" %
              (len(names), SLICE, args.level, len(cpus), args.runs))
        print("  mksfx create %8.3f s %7.1f MB   jlha a0qo5 %8.3f s %7.1f MB   mksfx/jlha %.2f" %
              (a, a_kib / 1024, b, b_kib / 1024, ratio))
        reference = os.path.join(work, "REFERENCE.EXE")
        os.rename(installer, reference)
        print("  threads (affinity):", end="")
        for count in (1, 2, 4, 8):
            if count > len(cpus):
                break
            pinned = ["taskset", "-c", ",".join(str(c) for c in cpus[:count])] + ours
            (seconds,), _, _ = measure([pinned], small, args.runs)
            same = filecmp.cmp(installer, reference, shallow=False)
            print(" %d: %.3f s%s" % (count, seconds, "" if same else " (DIFFERENT OUTPUT)"), end="")
            if not same:
                raise SystemExit("\nthe installer differs with %d threads" % count)
        print()

        big = os.path.join(work, "big")
        os.mkdir(big)
        everything = b"".join(corpus_bytes(args.corpus, name) for name in CLASSES)
        with open(os.path.join(big, "BIG.DAT"), "wb") as f:
            f.write((everything * (BIG // len(everything) + 1))[:BIG])
        del everything
        write_description(big, ["BIG.DAT"])
        archive = os.path.join(work, "BIG.LZH")
        installer = os.path.join(work, "BIG.EXE")
        ours = [mksfx, "create", "-q", "-c", "setup.toml", "-o", installer, "-l", str(args.level), "--stub", stub]
        theirs = ["jlha", "a0qo5", archive, "BIG.DAT"]
        (a, b), (a_kib, b_kib), _ = measure([ours, theirs], big, max(1, args.runs // 2), fresh_archive)
        print("one file of %d bytes, level %d" % (BIG, args.level))
        print("  mksfx create %8.3f s %7.1f MB   jlha a0qo5 %8.3f s %7.1f MB   peak mksfx/jlha %.2f" %
              (a, a_kib / 1024, b, b_kib / 1024, a_kib / b_kib))
        print("  packed: mksfx %d bytes (installer), jlha %d bytes (archive)" %
              (os.path.getsize(installer), os.path.getsize(archive)))


if __name__ == "__main__":
    sys.exit(main())
