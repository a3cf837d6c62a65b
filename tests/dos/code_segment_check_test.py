#!/usr/bin/env python3
"""The code-segment check must tell a sound link from one that puts read-only
data into the code segment (where the code, reading through DS, would find
other bytes). Relinks the DOS stub's own objects both ways.

  code_segment_check_test.py LD STUB_LD DOS_IMAGE_PY OBJECT_LIST
"""
import os
import subprocess
import sys
import tempfile

ld, script, checker, object_list = sys.argv[1:5]
with open(object_list) as f:
    objects = [line for line in f.read().splitlines() if line]
with open(script) as f:
    sound = f.read()
rodata = '    *(.rodata .rodata.*)\n'
assert rodata in sound, 'stub.ld no longer has the expected .rodata line'
faulty = sound.replace(rodata, '').replace('    *(.text .text.*)\n', '    *(.text .text.*)\n' + rodata)


def check(script_text, work):
    script_path = os.path.join(work, 'stub.ld')
    elf = os.path.join(work, 'stub.elf')
    with open(script_path, 'w') as f:
        f.write(script_text)
    subprocess.run([ld, '-m', 'elf_i386', '-T', script_path, '--gc-sections', '--emit-relocs',
                    '--no-check-sections', '-o', elf] + objects, check=True)
    return subprocess.run([sys.executable, checker, 'check', elf], capture_output=True, text=True)


with tempfile.TemporaryDirectory() as work:
    good = check(sound, work)
    bad = check(faulty, work)
failures = []
if good.returncode != 0:
    failures.append('the sound link was rejected:\n' + good.stderr)
if bad.returncode == 0 or 'starts no function' not in bad.stderr:
    failures.append('the link with read-only data in the code segment passed:\n' + bad.stderr)
for failure in failures:
    print(failure, file=sys.stderr)
print('code segment check: sound link accepted, faulty link rejected' if not failures else 'FAILED')
sys.exit(1 if failures else 0)
