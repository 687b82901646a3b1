#!/usr/bin/env bash
# The keyboard switch on a virtual board: off, then on again, with the two
# OHCI controllers' HcControl shown before and after each run (bit 2,
# PeriodicListEnable, is the one that changes). elapsed_us is the run's virtual
# time: the 3 s pause costs nothing here.
# Usage: demo-usbkeys.sh BUILD_DIR BOARD_DIR
set -euo pipefail
build=$1
board=$2

show_usb() {
    "$build/qelboard" show "$board" | grep -E '^(hc0|hc1|lpc40|port92|stray_writes|elapsed_us)='
}

# HcControl bit 2 of the controller at device 0x0A (key hc0) or 0x0B (hc1).
periodic_bit() {
    local value
    value=$("$build/qelboard" show "$board" | sed -n "s/^$1=//p")
    echo $(( (value >> 2) & 1 ))
}

# Runs usbkeys on the board; its exit status tells the action taken, and
# bit 2 of both controllers must then be the requested one.
switch_keyboard() {
    local action=$1 expected=$2 bit=$3 status=0
    echo "\$ QEL_BOARD=$board usbkeys $action"
    QEL_BOARD=$board "$build/usbkeys" "$action" || status=$?
    echo "exit status $status"
    if [ "$status" -ne "$expected" ]; then
        echo "demo: usbkeys $action ended with status $status, expected $expected" >&2
        exit 1
    fi
    show_usb
    for hc in hc0 hc1; do
        if [ "$(periodic_bit $hc)" -ne "$bit" ]; then
            echo "demo: after usbkeys $action, $hc bit 2 is not $bit" >&2
            exit 1
        fi
    done
}

echo "== usbkeys: the board before"
show_usb
echo "== usbkeys: keyboard off"
switch_keyboard -d 1 0
echo "== usbkeys: keyboard on again"
switch_keyboard -e 0 1
