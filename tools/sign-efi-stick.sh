#!/usr/bin/env bash
# sign-efi-stick.sh KEY CERT IMAGE
#
# Signs every UEFI program on the boot stick's image IMAGE (the release's
# qel-efi-VERSION.img, or one made by make-efi-stick.sh) for a machine with
# Secure Boot on: each .EFI file of its EFI system partition (the launcher
# \EFI\BOOT\BOOTX64.EFI and the tools beside QEL.CMD) is signed with sbsign
# (package sbsigntool) and put back in its place. KEY and CERT (PEM) are a
# key the machine's firmware trusts: one enrolled in its db. Run it once, on
# an unsigned image; then write the image to the stick.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: sign-efi-stick.sh KEY CERT IMAGE" >&2
  exit 2
fi
key=$1
cert=$2
image=$3
for file in "$key" "$cert" "$image"; do
  [ -f "$file" ] || { echo "sign-efi-stick.sh: $file is missing" >&2; exit 1; }
done
for tool in sbsign mdir mcopy; do
  command -v "$tool" >/dev/null || { echo "sign-efi-stick.sh: $tool is needed (packages sbsigntool, mtools)" >&2; exit 1; }
done

fat="$image@@1048576"  # the stick's EFI system partition starts at 1 MiB
export SOURCE_DATE_EPOCH=1704067200 TZ=UTC MTOOLS_SKIP_CHECK=1  # the time stamps the image has
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

programs=$(mdir -i "$fat" -/ -b :: | grep -i '\.efi$') ||
  { echo "sign-efi-stick.sh: $image holds no UEFI program (is it a boot stick's image?)" >&2; exit 1; }
while IFS= read -r program; do
  mcopy -n -i "$fat" "$program" "$work/unsigned.efi"
  sbsign --key "$key" --cert "$cert" --output "$work/signed.efi" "$work/unsigned.efi" 2>"$work/sbsign.err" ||
    { cat "$work/sbsign.err" >&2; echo "sign-efi-stick.sh: $program could not be signed" >&2; exit 1; }
  mcopy -o -i "$fat" "$work/signed.efi" "$program"
  echo "signed $program"
done <<<"$programs"
