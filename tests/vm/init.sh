#!/bin/busybox sh
# The guest's first process. It mounts what the tools read, then runs the
# host's commands one at a time, as they come on the console:
#   ID COMMAND...
# and answers each with its standard output, standard error and exit status,
# in base64 so that every byte (a "\r\n" too) crosses the console as it was:
#   @@QEL begin ID
#   @@QEL out BASE64...
#   @@QEL err BASE64...
#   @@QEL end ID STATUS
# The kernel opened no console for it (the archive holds no device nodes),
# so it takes its own once devtmpfs is up.
/bin/busybox mkdir -p /proc /sys /dev /tmp /run
/bin/busybox mount -t devtmpfs dev /dev
exec 0</dev/console 1>/dev/console 2>&1
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t securityfs securityfs /sys/kernel/security 2>/dev/null
mount -t tmpfs tmp /tmp
mount -t tmpfs -o mode=0755 run /run
mkdir -m 1777 /run/lock
chmod 1777 /tmp
# Kernel messages stay off the console, where they would cut the answers.
dmesg -n 1
stty -echo
export PATH=/bin:/usr/bin
cd /tmp
echo "@@QEL ready $(uname -r)"
while read -r id command; do
  [ -n "$id" ] || continue
  sh -c "$command" >/tmp/.out 2>/tmp/.err </dev/null
  status=$?
  echo "@@QEL begin $id"
  base64 /tmp/.out | sed 's/^/@@QEL out /'
  base64 /tmp/.err | sed 's/^/@@QEL err /'
  echo "@@QEL end $id $status"
done
poweroff -f
