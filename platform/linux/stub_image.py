#!/usr/bin/env python3
"""A Linux stub's image: its linked, stripped ELF file cut to what the kernel
loads. The section header table and the section names behind the last
loaded byte serve linkers and debuggers only; they go, and the ELF header
says there are none. A program header whose bytes go with them (riscv64's
attributes, which no kernel reads) becomes an unused (PT_NULL) one: it would
describe the payload behind the stub.

  stub_image.py ELF    rewrites ELF in place
"""
import struct
import sys

PT_LOAD = 1


def main(path):
    with open(path, 'rb') as f:
        image = bytearray(f.read())
    if image[:4] != b'\x7fELF' or image[4] not in (1, 2) or image[5] != 1:
        raise SystemExit(f'{path}: not a little-endian ELF file')
    wide = image[4] == 2
    if wide:
        (phoff,) = struct.unpack_from('<Q', image, 0x20)
        phentsize, phnum = struct.unpack_from('<HH', image, 0x36)
        program_header, shoff_at, shentsize_at = '<IIQQQQ', 0x28, 0x3A
    else:
        (phoff,) = struct.unpack_from('<I', image, 0x1C)
        phentsize, phnum = struct.unpack_from('<HH', image, 0x2A)
        program_header, shoff_at, shentsize_at = '<IIIII', 0x20, 0x2E
    end = phoff + phnum * phentsize
    headers = []
    for n in range(phnum):
        at = phoff + n * phentsize
        fields = struct.unpack_from(program_header, image, at)
        # 64-bit: type, flags, offset, ..., file size; 32-bit: type, offset, ..., file size.
        kind, offset, file_size = fields[0], fields[2 if wide else 1], fields[5 if wide else 4]
        headers.append((at, kind, offset + file_size))
        if kind == PT_LOAD:
            end = max(end, offset + file_size)
    for at, kind, header_end in headers:
        if kind != PT_LOAD and header_end > end:
            image[at:at + phentsize] = bytes(phentsize)
    if wide:
        struct.pack_into('<Q', image, shoff_at, 0)
    else:
        struct.pack_into('<I', image, shoff_at, 0)
    struct.pack_into('<HHH', image, shentsize_at, 0, 0, 0)
    with open(path, 'wb') as f:
        f.write(image[:end])


if __name__ == '__main__':
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    main(sys.argv[1])
