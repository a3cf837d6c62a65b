# Sourced by the tests that run each Linux stub: stub_runner FILE QEMU
# prints nothing for a stub this kernel runs itself (the bare stub ends
# with 3, no payload; one it cannot execute gives the shell's 126), else
# the path of qemu-QEMU-static, called directly since there may be no
# binfmt; fails when that is missing. A qemu that binfmt_misc runs would
# not be found inside an empty root: such a stub is run through it too.
stub_runner() {
    local file=$1 qemu=$2 status=0
    if [ ! -e "/proc/sys/fs/binfmt_misc/qemu-$qemu" ]; then
        "$file" </dev/null >/dev/null 2>&1 || status=$?
        [ $status = 126 ] || { echo ""; return; }
    fi
    command -v "qemu-$qemu-static"
}
