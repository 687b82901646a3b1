#!/usr/bin/env bash
# make-efi-stick.sh IMAGE LAUNCHER QELFLASH.EFI USBKEYS.EFI README.TXT QEL.CMD
#
# Makes IMAGE, the UEFI boot stick as a raw disk image to write to a USB
# stick with dd: a GPT with one EFI system partition (FAT16, 7 MB), holding
# LAUNCHER as \EFI\BOOT\BOOTX64.EFI, where firmware boots removable media
# from, and the other files in its root under their own names. The same
# files make the same bytes: the disk and partition GUIDs, the volume's
# serial number and every time stamp are fixed.
set -euo pipefail

if [ $# -ne 6 ]; then
  echo "usage: make-efi-stick.sh IMAGE LAUNCHER QELFLASH.EFI USBKEYS.EFI README.TXT QEL.CMD" >&2
  exit 2
fi
image=$1
launcher=$2
shift 2
for file in "$launcher" "$@"; do
  [ -f "$file" ] || { echo "make-efi-stick.sh: $file is missing" >&2; exit 1; }
done
sfdisk=${SFDISK:-sfdisk}  # /usr/sbin, often not on a user's PATH
for tool in "$sfdisk" mformat mmd mcopy; do
  command -v "$tool" >/dev/null || { echo "make-efi-stick.sh: $tool is needed (packages fdisk, mtools)" >&2; exit 1; }
done

disk_sectors=16384     # 8 MiB
first=2048             # the partition at 1 MiB, as partitioning tools align it
last_usable=$((disk_sectors - 34))  # the backup GPT takes the last 33 sectors
export SOURCE_DATE_EPOCH=1704067200 TZ=UTC  # 2024-01-01 00:00:00 for every time stamp mtools writes
export MTOOLS_SKIP_CHECK=1

rm -f "$image"
truncate -s $((disk_sectors * 512)) "$image"
"$sfdisk" --quiet --no-reread --no-tell-kernel "$image" >/dev/null <<EOF
label: gpt
label-id: 5145C000-0000-4000-8000-00000000B007
first-lba: $first
unit: sectors
start=$first, size=$((last_usable - first + 1)), type=C12A7328-F81F-11D2-BA4B-00A0C93EC93B, uuid=5145C000-0000-4000-8000-000000000E51, name="QEL"
EOF

fat="$image@@$((first * 512))"
mformat -i "$fat" -T $((last_usable - first + 1)) -H $first -h 64 -s 32 -c 2 -N 5145C0B7 -v QELBOOT ::
mmd -i "$fat" ::/EFI ::/EFI/BOOT
mcopy -i "$fat" "$launcher" ::/EFI/BOOT/BOOTX64.EFI
for file in "$@"; do
  mcopy -i "$fat" "$file" "::/$(basename "$file")"
done
