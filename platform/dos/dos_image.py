#!/usr/bin/env python3
"""The DOS stub's image from its linked ELF file (see stub.ld).

  dos_image.py check ELF     fails when the link could read data through the
                             code segment (see check_code_segment)
  dos_image.py write ELF EXE writes the MZ executable
"""
import struct
import subprocess
import sys

SHT_SYMTAB, SHT_REL = 2, 9
SHF_ALLOC = 0x2
SHN_ABS = 0xFFF1
STT_FUNC = 2
R_386_32, R_386_PC32, R_386_16, R_386_PC16 = 1, 2, 20, 21
ABSOLUTE = (R_386_32, R_386_16)
RELATIVE = (R_386_PC32, R_386_PC16)
LOADED_SECTIONS = ('.text', '.data', '.bss')
HEADER_BYTES = 32           # the MZ header without relocations, in whole paragraphs
DATA_SEGMENT_BYTES = 0x10000


class Elf:
    def __init__(self, path):
        with open(path, 'rb') as f:
            self.raw = f.read()
        if self.raw[:4] != b'\x7fELF' or self.raw[4] != 1:
            raise SystemExit(f'{path}: not a 32-bit ELF file')
        (shoff,) = struct.unpack_from('<I', self.raw, 0x20)
        shentsize, shnum, shstrndx = struct.unpack_from('<HHH', self.raw, 0x2E)
        self.sections = [struct.unpack_from('<IIIIIIIIII', self.raw, shoff + n * shentsize)
                         for n in range(shnum)]
        names = self.sections[shstrndx]
        self.names = [self.string(names[4], s[0]) for s in self.sections]
        self.symbols = []
        for s in self.sections:
            if s[1] == SHT_SYMTAB:
                strings = self.sections[s[6]][4]
                for at in range(s[4], s[4] + s[5], 16):
                    name, value, size, info, _, shndx = struct.unpack_from('<IIIBBH', self.raw, at)
                    self.symbols.append((self.string(strings, name), value, info & 0xF, shndx))

    def string(self, table_offset, at):
        end = self.raw.index(b'\0', table_offset + at)
        return self.raw[table_offset + at:end].decode()

    def section(self, name):
        return self.sections[self.names.index(name)]

    def contents(self, name):
        s = self.section(name)
        return self.raw[s[4]:s[4] + s[5]]

    def symbol(self, name):
        for symbol in self.symbols:
            if symbol[0] == name:
                return symbol[1]
        raise SystemExit(f'symbol {name} missing from the link')

    def relocations(self, target_name):
        """(offset, type, symbol) of each relocation kept for a section."""
        target = self.names.index(target_name)
        for s in self.sections:
            if s[1] == SHT_REL and s[7] == target:
                for at in range(s[4], s[4] + s[5], 8):
                    offset, info = struct.unpack_from('<II', self.raw, at)
                    yield offset, info & 0xFF, self.symbols[info >> 8]


def check_code_segment(elf, path):
    """Code reaches its data through DS only. Faults this catches: a loaded
    section other than .text/.data/.bss (its bytes would sit where no segment
    register expects them), an absolute address taken by the code of a place
    in .text that starts no function (data placed in the code segment and
    read through DS), a call or jump into data, and any CS override."""
    faults = []
    for name, s in zip(elf.names, elf.sections):
        if s[2] & SHF_ALLOC and s[5] and name not in LOADED_SECTIONS:
            faults.append(f'loaded section {name} is neither code nor data')
    text = elf.names.index('.text')
    code = elf.contents('.text')
    functions = {value for _, value, symbol_type, shndx in elf.symbols if symbol_type == STT_FUNC and shndx == text}
    found_relocations = False
    for offset, kind, (name, value, symbol_type, shndx) in elf.relocations('.text'):
        found_relocations = True
        if shndx == SHN_ABS:
            continue
        if kind in ABSOLUTE and shndx == text:
            # The field holds the linked address; only a function's entry
            # may be taken (a pointer called through CS).
            width = 2 if kind == R_386_16 else 4
            target = int.from_bytes(code[offset:offset + width], 'little')
            if target not in functions:
                faults.append(f'code at {offset:#06x} takes the address {target:#06x} in the code segment, '
                              'which starts no function: data there would be read through DS')
        if kind in RELATIVE and shndx != text:
            faults.append(f'code at {offset:#06x} branches into {elf.names[shndx]} ({name})')
    if not found_relocations:
        faults.append('the link kept no relocations (link with --emit-relocs)')
    listing = subprocess.run(['objdump', '-d', '-j', '.text', '-m', 'i386', '-M', 'i8086', path],
                             check=True, capture_output=True, text=True).stdout
    for line in listing.splitlines():
        if '%cs:' in line:
            faults.append(f'code reads through CS: {line.strip()}')
    for fault in faults:
        print(f'{path}: {fault}', file=sys.stderr)
    return not faults


def write_mz(elf, out_path):
    text = elf.contents('.text')
    data = elf.contents('.data')
    data_paragraph = elf.symbol('__data_paragraph')
    if elf.symbol('_start') != 0 or data_paragraph * 16 < len(text):
        raise SystemExit('unexpected layout of the link')
    # The data segment starts at data_paragraph; its first 16 bytes stay zero.
    image = text.ljust(data_paragraph * 16 + 0x10, b'\0') + data
    if len(image) != elf.symbol('__image_bytes'):
        raise SystemExit('image size differs from the link')
    file_bytes = HEADER_BYTES + len(image)
    extra_paragraphs = (data_paragraph * 16 + DATA_SEGMENT_BYTES - len(image) + 15) // 16
    header = struct.pack('<2sHHHHHHHHHHHHH4x', b'MZ',
                         file_bytes % 512, (file_bytes + 511) // 512,
                         0,                          # relocations
                         HEADER_BYTES // 16,
                         extra_paragraphs,           # minimum: the rest of the data segment
                         0xFFFF,                     # maximum: the start-up code gives back the rest
                         data_paragraph, elf.symbol('__stack_top'),
                         0,                          # checksum
                         0, 0,                       # CS:IP
                         0x1C, 0)                    # relocation table offset, overlay
    assert len(header) == HEADER_BYTES
    with open(out_path, 'wb') as f:
        f.write(header + image)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'check':
        sys.exit(0 if check_code_segment(Elf(sys.argv[2]), sys.argv[2]) else 1)
    if len(sys.argv) == 4 and sys.argv[1] == 'write':
        write_mz(Elf(sys.argv[2]), sys.argv[3])
        return
    raise SystemExit(__doc__)


if __name__ == '__main__':
    main()
