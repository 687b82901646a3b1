#!/usr/bin/env bash
# ./run demo: the tools' main jobs on a fresh virtual board. Identify the
# flash, program a sample image, dump it back and compare, checksum it, then
# switch the USB keyboard off and on again.
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
board=$work/board
export QEL_BOARD=$board

step() { printf '\n== %s\n$ %s\n' "$1" "$2"; }

step "a fresh virtual board with a W25X40 (512 KB, protect bits set)" \
     "qelboard create board --chip W25X40"
"$build/qelboard" create "$board" --chip W25X40
"$build/qelboard" show "$board" | grep -E '^(chip|id|size|status|ec_reset|watchdog)='

cd "$work"
step "identify the flash part behind the EC" "qelflash /GETID"
QEL_TRACE=$work/getid.trace "$build/qelflash" /GETID
echo "-- the first accesses of that run (QEL_TRACE): watchdog stop, command 0xD8 to port 0x66, reset bit"
head -n 24 "$work/getid.trace"

# A sample firmware image: 300 KB of random bytes.
head -c 307200 /dev/urandom > "$work/sample.bin"
step "program a 300 KB sample image (read back and compared by the tool)" "qelflash /FLASH sample.bin"
"$build/qelflash" /FLASH sample.bin

step "dump it back" "qelflash /DUMP -V4B000 back.bin"
"$build/qelflash" /DUMP -V4B000 back.bin
if cmp -s "$work/sample.bin" "$work/back.bin"; then
  echo "demo: sample.bin and back.bin match ($(stat -c %s "$work/back.bin") bytes)"
else
  echo "demo: the dump differs from the image" >&2
  exit 1
fi

step "ask the flash whether it holds the image, writing nothing" "qelflash /VERIFY sample.bin"
"$build/qelflash" /VERIFY sample.bin

step "checksum the whole part" "qelflash /CHKSUM"
"$build/qelflash" /CHKSUM
"$build/qelboard" show "$board" | grep -E '^(status|ec_reset|accesses|elapsed_us)='

echo
"$(dirname "$0")/demo-usbkeys.sh" "$build" "$board"
