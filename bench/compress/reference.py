#!/usr/bin/env python3
"""How far each class of the corpus can be packed beyond a lazy-matching
encoder, measured in the neighbouring deflate format, where an optimal-parse
encoder (zopfli) exists to compare with.

    bench/compress/reference.py CORPUS_DIR      (made by bench/corpus/make_corpus.py)

Per class, in bytes:
    order-0   the order-0 entropy of the class: what literals alone can reach
    zlib-8K   zlib level 9 with an 8 KB window, the window -lh5- has: a lazy
              peer of jlha's kind (compress_bench prints jlha's own figure)
    gzip-9    gzip -9, a 32 KB window
    zopfli    zopfli with 15 iterations on the same files, and zopfli/gzip-9:
              what an optimal parse gains over a lazy one
"""
import collections
import math
import os
import subprocess
import sys
import zlib


def order0_bytes(data):
    counts = collections.Counter(data)
    return sum(-n * math.log2(n / len(data)) for n in counts.values()) / 8


def zlib_8k(data):
    packer = zlib.compressobj(9, zlib.DEFLATED, -13, 9)
    return len(packer.compress(data) + packer.flush())


def piped(command, path):
    with open(path, "rb") as f:
        return len(subprocess.run(command, stdin=f, stdout=subprocess.PIPE, check=True).stdout)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    root = sys.argv[1]
    print("%-6s %11s %11s %11s %11s %11s %7s" % ("class", "bytes", "order-0", "zlib-8K", "gzip-9", "zopfli",
                                                 "zop/gz"))
    totals = [0] * 5
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if not os.path.isdir(folder):
            continue
        paths = [os.path.join(folder, f) for f in sorted(os.listdir(folder))]
        row = [0] * 5
        for path in paths:
            with open(path, "rb") as f:
                data = f.read()
            row[0] += len(data)
            row[1] += order0_bytes(data)
            row[2] += zlib_8k(data)
            row[3] += piped(["gzip", "-9", "-c"], path)
            row[4] += len(subprocess.run(["zopfli", "--i15", "-c", path], stdout=subprocess.PIPE,
                                         check=True).stdout)
        totals = [t + r for t, r in zip(totals, row)]
        print("%-6s %11d %11d %11d %11d %11d %7.4f" % (name, *row, row[4] / row[3]))
    print("%-6s %11d %11d %11d %11d %11d %7.4f" % ("total", *totals, totals[4] / totals[3]))


if __name__ == "__main__":
    main()
