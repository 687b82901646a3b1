#!/usr/bin/env bash
# Builds the guest's initramfs: a static busybox, setpriv, the Linux programs
# of this build with the shared libraries they load, the kernel modules of the
# OHCI controllers and the USB keyboard with everything they depend on, and
# init.sh as /init.
#   initramfs.sh KERNEL_ROOT BUILD_DIR OUTPUT
# KERNEL_ROOT is a kernel package unpacked (boot/vmlinuz-*, lib/modules/*),
# with its modules.dep made.
set -euo pipefail
kernel_root=$1 build=$2 output=$3
here=$(cd "$(dirname "$0")" && pwd)
# ./run unpacks drivers/usb, drivers/hid and drivers/input of the package only.
modules=(ohci-pci usbhid hid-generic evdev)

version=$(basename "$(echo "$kernel_root"/lib/modules/*)")
moddir=$kernel_root/lib/modules/$version
[ -f "$moddir/modules.dep" ] || { echo "initramfs.sh: no $moddir/modules.dep (./run vmtest makes it)" >&2; exit 1; }

root=$output.root
rm -rf "$root"
mkdir -p "$root"/{bin,lib,lib64,usr/bin} "$root/lib/modules/$version"

# A program and the libraries it loads, at the paths the loader looks in.
add_program() {  # add_program PATH DESTINATION
  cp "$1" "$root/$2"
  { ldd "$1" 2>/dev/null || true; } | awk '/=> \// { print $3 } /^\t\/lib/ { print $1 }' | while read -r lib; do
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
}

add_program /bin/busybox bin/busybox
add_program "$(command -v setpriv)" usr/bin/setpriv
add_program "$build/qelflash" bin/qelflash
add_program "$build/usbkeys" bin/usbkeys
install -m 755 "$here/init.sh" "$root/init"

# Each module's line of modules.dep names all it needs, so those lines alone
# let the guest's modprobe load them in order.
dep=$root/lib/modules/$version/modules.dep
: >"$dep"
for name in "${modules[@]}"; do
  line=$(grep -E "(^|/)${name}\.ko(\.[a-z]+)?:" "$moddir/modules.dep")
  for file in ${line/:/}; do
    mkdir -p "$root/lib/modules/$version/$(dirname "$file")"
    cp "$moddir/$file" "$root/lib/modules/$version/$file"
    grep -q "^$file:" "$dep" || grep "^$file:" "$moddir/modules.dep" >>"$dep"
  done
done

(cd "$root" && find . | cpio -o -H newc -R 0:0 --quiet) >"$output.tmp"
mv "$output.tmp" "$output"
rm -rf "$root"
