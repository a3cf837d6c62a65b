#!/usr/bin/env bash
# Runs PROGRAM, copied into the root of drive C, in DOSBox, headless, with the
# directory DIR/c as drive C (and DIR/d as drive D when there is one), and
# waits at most TIMEOUT seconds (default 60). MACHINE is DOSBox's machine
# type (default svga_s3; hercules gives the monochrome text mode 7).
#   run_dosbox.sh PROGRAM DIR [TIMEOUT [MACHINE]]
# PROGRAM is RUNNER.COM (which runs C:\SETUP.EXE; DIR/c must hold SETUP.EXE
# and KEYS.BIN, and the results are left in DIR/c, see runner.asm) or a batch
# file, which writes STATUS.BIN itself. DOSBox keeps its configuration and
# state under DIR, never in the caller's home. PATH is Z:\;C:\BIN. Exit
# status 0 when the program wrote C:\STATUS.BIN.
set -euo pipefail
program=$1
dir=$(cd "$2" && pwd)
limit=${3:-60}
machine=${4:-svga_s3}
command -v dosbox >/dev/null || { echo "dosbox is not installed" >&2; exit 77; }
name=$(basename "$program")
cp "$program" "$dir/c/$name"
rm -f "$dir/c/STATUS.BIN"
mount_d=
[ -d "$dir/d" ] && mount_d="mount d \"$dir/d\""
cat > "$dir/dosbox.conf" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=$machine
memsize=16
[cpu]
core=normal
cputype=386
cycles=fixed 30000
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[autoexec]
mount c "$dir/c"
$mount_d
c:
SET PATH=Z:\;C:\BIN
CALL $name
exit
CONF
status=0
HOME=$dir SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
  timeout -k 5 "$limit" dosbox -conf "$dir/dosbox.conf" -exit </dev/null >"$dir/dosbox.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  echo "dosbox ended with status $status (124: timed out); log in $dir/dosbox.log" >&2
  exit 1
fi
[ -f "$dir/c/STATUS.BIN" ] || { echo "$name wrote no STATUS.BIN; log in $dir/dosbox.log" >&2; exit 1; }
