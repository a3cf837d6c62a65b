#!/usr/bin/env python3
"""Decoding the real corpus, side by side with lhasa, whole processes, and
in process before and after against libdeflate and zlib.

    bench/decoder/corpus_bench.py BUILD_DIR CORPUS_DIR [--runs N] [--cpu CPU]
                                  [--part whole|in-process|both]

Each class folder of CORPUS_DIR (bench/corpus/make_corpus.py) and all of them
together are packed by `jlha a0qo5`; lzh_installer turns each archive into a
host-stub installer carrying exactly its streams. Then, pinned to one CPU
with taskset, A and B alternate (one warm-up pair first) and the medians of
the wall times and of the pairwise ratios A/B are printed:
  - `mksfx test` against `lhasa tq`, for every class and for all,
  - the host stub installing everything (keys piped) against `lhasa xq`,
  - `mksfx test` against `lhasa tq` on a one-file installer of 4 KB.
Peak memory is the largest resident size of one run (GNU time's %M).

In process (bench/decoder/decoder_bench.cpp): decoder_bench_base (a build of
the commit whose decoder SFX_BENCH_BASE_DECODER names, bench/decoder/run.sh)
and decoder_bench (this tree) alternate, pinned the same way, on the same
streams, each also decoding libdeflate's and zlib's streams of the same
bytes; the medians of their ns per output byte are printed per class, with
before/after and after against each peer, and the set-up of a small entry.
"""
import argparse
import filecmp
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CLASSES = ("TEXT", "SRC", "BIN", "GZ", "MIXED")
KEYS = b"\r\r\r"  # Enter on the welcome screen, in the dialog and at the completion box


def run_once(command, cwd, stdin_path=None):
    """Wall seconds and peak resident KiB of one run; fails on a non-zero exit.
    GNU time reports the peak: a child forked by this process would count
    Python's own pages."""
    with tempfile.NamedTemporaryFile("r") as peak, \
            open(stdin_path or os.devnull, "rb") as stdin:
        start = time.perf_counter()
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak.name] + command, cwd=cwd,
                                 stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        if status != 0:
            raise SystemExit("failed (%d): %s" % (status, " ".join(command)))
        return elapsed, int(peak.read().split()[-1])


class Pair:
    """Runs A and B in turn and keeps their figures."""

    def __init__(self, cpu, runs):
        self.pin = ["taskset", "-c", str(cpu)]
        self.runs = runs

    def measure(self, a, b, fresh_dir=None, stdin_path=None):
        figures = {"a": [], "b": [], "a_kib": 0, "b_kib": 0}
        for run in range(self.runs + 1):
            for key, command in (("a", a), ("b", b)):
                cwd = fresh_dir() if fresh_dir else None
                seconds, kib = run_once(self.pin + command, cwd, stdin_path)
                if run > 0:
                    figures[key].append(seconds)
                    figures[key + "_kib"] = max(figures[key + "_kib"], kib)
                if fresh_dir:
                    shutil.rmtree(cwd)
        return figures


def pack(work, name, folder, files, lzh_installer, stub):
    """NAME.LZH by jlha from files in folder, and NAME.EXE carrying its streams."""
    archive = os.path.join(work, name + ".LZH")
    installer = os.path.join(work, name + ".EXE")
    subprocess.run(["jlha", "a0qo5", archive] + files, cwd=folder, check=True, stdout=subprocess.DEVNULL)
    subprocess.run([lzh_installer, stub, archive, installer], check=True)
    return archive, installer


def print_row(what, f, mb):
    a, b = statistics.median(f["a"]), statistics.median(f["b"])
    ratio = statistics.median(x / y for x, y in zip(f["a"], f["b"]))
    print("%-38s %8.3f s %8.3f s %6.2f %6.2fx %7.1f MB/s %6.1f MB %6.1f MB" %
          (what, a, b, ratio, 1 / ratio, mb / a, f["a_kib"] / 1024, f["b_kib"] / 1024))


def bench_figures(command):
    """{class: (bytes, ours, libdeflate, zlib)} and the set-up in us of one decoder_bench run."""
    out = subprocess.run(command, check=True, stdout=subprocess.PIPE, text=True).stdout
    figures, setup = {}, None
    for line in out.splitlines():
        words = line.split()
        if words[:1] == ["figures"]:
            figures[words[1]] = (int(words[2]),) + tuple(float(w) for w in words[3:6])
        elif words[:1] == ["setup"]:
            setup = float(words[2])
    return figures, setup


def in_process(args, work):
    """decoder_bench_base and decoder_bench in turn; medians per class."""
    base = os.path.join(args.build, "bench", "decoder", "decoder_bench_base")
    this = os.path.join(args.build, "bench", "decoder", "decoder_bench")
    if not os.path.exists(base):
        raise SystemExit("no %s: configure with SFX_BENCH_BASE_DECODER (bench/decoder/run.sh)" % base)
    streams = os.path.join(work, "streams")
    os.mkdir(streams)
    pin = ["taskset", "-c", str(args.cpu)]
    # The first run makes the streams (unpinned: the encoder runs on every CPU).
    subprocess.run([this, args.corpus, streams, "1"], check=True, stdout=subprocess.DEVNULL)
    runs = {"base": [], "this": []}
    for _ in range(args.runs):
        for key, program in (("base", base), ("this", this)):
            runs[key].append(bench_figures(pin + [program, args.corpus, streams, "3"]))
    median = statistics.median
    print("in process, ns per output byte, medians of %d runs each (best of 3 rounds a run); cpu %d" %
          (args.runs, args.cpu))
    print("%-6s %10s %8s %8s %8s %10s %8s %11s %7s" %
          ("class", "bytes", "before", "after", "speed-up", "libdeflate", "zlib", "/libdeflate", "/zlib"))
    for name in runs["this"][0][0]:
        before = median(r[0][name][1] for r in runs["base"])
        after = median(r[0][name][1] for r in runs["this"])
        libdeflate = median(r[0][name][2] for key in runs for r in runs[key])
        zlib = median(r[0][name][3] for key in runs for r in runs[key])
        print("%-6s %10d %8.3f %8.3f %7.2fx %10.3f %8.3f %10.2fx %6.2fx" %
              (name, runs["this"][0][0][name][0], before, after, before / after, libdeflate, zlib,
               after / libdeflate, after / zlib))
    before = median(r[1] for r in runs["base"])
    after = median(r[1] for r in runs["this"])
    print("set-up of a SMALL entry (its first byte alone): %.2f us before, %.2f us after, %.2fx" %
          (before, after, before / after))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("build")
    parser.add_argument("corpus")
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--part", choices=("whole", "in-process", "both"), default="both")
    args = parser.parse_args()
    if args.part != "whole":
        with tempfile.TemporaryDirectory() as work:
            in_process(args, work)
        if args.part == "in-process":
            return
    mksfx = os.path.join(args.build, "mksfx")
    stub = os.path.join(args.build, "sfx-stub")
    lzh_installer = os.path.join(args.build, "bench", "install", "lzh_installer")
    pair = Pair(args.cpu, args.runs)

    with tempfile.TemporaryDirectory() as work:
        keys = os.path.join(work, "keys")
        with open(keys, "wb") as f:
            f.write(KEYS)
        flat = os.path.join(work, "all")
        os.mkdir(flat)
        sets = []
        for name in CLASSES:
            folder = os.path.join(args.corpus, name)
            files = sorted(os.listdir(folder))
            for file in files:
                os.link(os.path.join(folder, file), os.path.join(flat, file))
            size = sum(os.path.getsize(os.path.join(folder, file)) for file in files)
            sets.append((name, size) + pack(work, name, folder, files, lzh_installer, stub))
        everything = sorted(os.listdir(flat))
        total = sum(s[1] for s in sets)
        sets.insert(0, ("all", total) + pack(work, "ALL", flat, everything, lzh_installer, stub))
        with open(os.path.join(flat, "SMALL.TXT"), "wb") as f:
            f.write(open(os.path.join(flat, everything[0]), "rb").read(4096))
        small = ("one 4 KB file", 4096) + pack(work, "SMALL", flat, ["SMALL.TXT"], lzh_installer, stub)

        # The installed files must be the corpus's, byte for byte.
        check = os.path.join(work, "check")
        os.mkdir(check)
        run_once([sets[0][3]], check, keys)
        for file in everything:
            if not filecmp.cmp(os.path.join(flat, file), os.path.join(check, "OUT", file), shallow=False):
                raise SystemExit("the installed %s differs from the corpus" % file)

        counter = [0]

        def fresh_dir():
            counter[0] += 1
            path = os.path.join(work, "run%d" % counter[0])
            os.mkdir(path)
            return path

        packed = os.path.getsize(sets[0][2])
        print("corpus: %.1f MB in %d files, %.1f MB packed by jlha a0qo5; cpu %d, median of %d runs" %
              (total / 1e6, len(everything), packed / 1e6, args.cpu, args.runs))
        print("%-38s %10s %10s %6s %7s %12s %9s %9s" %
              ("A against B", "A", "B", "A/B", "B/A", "A speed", "A peak", "B peak"))
        for name, size, archive, installer in sets + [small]:
            f = pair.measure([mksfx, "test", installer], ["lhasa", "tq", archive])
            print_row("mksfx test / lhasa tq: " + name, f, size / 1e6)
        name, size, archive, installer = sets[0]
        f = pair.measure([installer], ["lhasa", "xq", archive], fresh_dir, keys)
        print_row("stub install / lhasa xq: " + name, f, size / 1e6)


if __name__ == "__main__":
    sys.exit(main())
