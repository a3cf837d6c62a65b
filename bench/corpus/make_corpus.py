#!/usr/bin/env python3
"""Builds a benchmark corpus from this machine's own files, in a fixed order.

    bench/corpus/make_corpus.py OUTDIR [MEGABYTES]      (default 45)

Five classes of a fifth of the total each, cut into 1 MiB files with DOS 8.3
names, one folder per class (names are unique across folders):

    TEXT/TEXTnn.TXT   unpacked Debian documentation (/usr/share/doc, .gz unpacked)
    SRC/SRCnn.H       C and C++ headers (/usr/include)
    BIN/BINnn.BIN     shared libraries (/usr/lib/<multiarch>)
    GZ/GZnn.GZ        already gzipped files (/usr/share/doc, /usr/share/man) as they are
    MIXED/MIXEDnn.BIN 32 KiB slices of the four in turn, taken after their own class

Directories are walked with sorted names and symbolic links are skipped, so
the same machine gives the same corpus. Each source file gives at most its
first 256 KiB, so no single large file fills a class. OUTDIR is emptied of
these five folders first. The last line printed is the corpus's SHA-256.
"""
import glob
import gzip
import hashlib
import os
import shutil
import sys
import zlib

CLASSES = ("TEXT", "SRC", "BIN", "GZ", "MIXED")
SUFFIX = {"TEXT": ".TXT", "SRC": ".H", "BIN": ".BIN", "GZ": ".GZ", "MIXED": ".BIN"}
FILE_BYTES = 1 << 20
PER_SOURCE_FILE = 256 << 10
MIXED_SLICE = 32 << 10
SMALL_GZIP = 16 << 10
NOT_TEXT = (".png", ".jpg", ".jpeg", ".gif", ".ico", ".pdf", ".woff", ".woff2", ".ttf",
            ".bz2", ".xz", ".zst", ".zip", ".jar")


def walk(root, accept, recursive=True):
    """Paths of regular files under root that accept(name) takes, sorted by path."""
    for directory, subdirectories, names in os.walk(root):
        subdirectories.sort()
        if not recursive:
            subdirectories.clear()
        for name in sorted(names):
            path = os.path.join(directory, name)
            if accept(name) and not os.path.islink(path) and os.path.isfile(path):
                yield path


def read_head(path, unpack=False):
    """The first PER_SOURCE_FILE bytes of path (unpacked first), or b"" if unreadable."""
    try:
        if unpack:
            with gzip.open(path, "rb") as f:
                return f.read(PER_SOURCE_FILE)
        with open(path, "rb") as f:
            return f.read(PER_SOURCE_FILE)
    except (OSError, EOFError, zlib.error):
        return b""


def text_files():
    """Documentation that is text once unpacked: no NUL byte in it."""
    for path in walk("/usr/share/doc", lambda n: not n.lower().removesuffix(".gz").endswith(NOT_TEXT)):
        text = read_head(path, unpack=path.endswith(".gz"))
        if b"\0" not in text:
            yield text


def header_files():
    for path in walk("/usr/include", lambda n: n.endswith((".h", ".hpp", ".hh"))):
        yield read_head(path)


def library_files():
    for root in sorted(glob.glob("/usr/lib/*-linux-gnu")):
        for path in walk(root, lambda n: ".so" in n, recursive=False):
            yield read_head(path)


def gzipped_files():
    """Whole gzip files of at most SMALL_GZIP bytes: jlha would store a
    stretch of large ones (no redundancy left) as -lh0-, which no installer
    entry is."""
    for root in ("/usr/share/doc", "/usr/share/man"):
        for path in walk(root, lambda n: n.endswith(".gz")):
            if os.path.getsize(path) <= SMALL_GZIP:
                yield read_head(path)


class Stream:
    """The concatenation of a generator's byte strings, taken in pieces."""

    def __init__(self, parts):
        self.parts = parts
        self.buffer = bytearray()

    def take(self, size):
        while len(self.buffer) < size:
            part = next(self.parts, None)
            if part is None:
                raise SystemExit("not enough source files for the corpus")
            self.buffer += part
        piece = bytes(self.buffer[:size])
        del self.buffer[:size]
        return piece


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    out = sys.argv[1]
    megabytes = float(sys.argv[2]) if len(sys.argv) == 3 else 45.0
    class_bytes = int(megabytes * 1e6) // len(CLASSES)
    streams = {"TEXT": Stream(text_files()), "SRC": Stream(header_files()),
               "BIN": Stream(library_files()), "GZ": Stream(gzipped_files())}
    data = {name: stream.take(class_bytes) for name, stream in streams.items()}
    mixed = bytearray()
    while len(mixed) < class_bytes:
        for stream in streams.values():
            mixed += stream.take(MIXED_SLICE)
    data["MIXED"] = bytes(mixed[:class_bytes])

    digest = hashlib.sha256()
    for name in CLASSES:
        folder = os.path.join(out, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        content = data[name]
        files = 0
        for offset in range(0, len(content), FILE_BYTES):
            piece = content[offset:offset + FILE_BYTES]
            with open(os.path.join(folder, "%s%02d%s" % (name, files, SUFFIX[name])), "wb") as f:
                f.write(piece)
            digest.update(piece)
            files += 1
        print("%-5s %2d files %10d bytes" % (name, files, len(content)))
    print("sha256 %s" % digest.hexdigest())


if __name__ == "__main__":
    main()
