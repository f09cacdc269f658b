#!/usr/bin/env bash
# Runs an AArch64 program on Android 8.0's own runtime under qemu-aarch64: the android preset's
# emulator, through which CTest runs each test program and the tests start the project's.
#
#   scripts/run-on-bionic.sh ROOT SCRATCH [qemu-aarch64 options] PROGRAM [ARGUMENTS]
#
# ROOT is the device root of the kit's bionic build (qemu-aarch64 -L ROOT). A device program
# looks for logd's socket at /dev/socket/logdw, and qemu applies -L neither to access() nor to
# a socket's address: so the program runs in a mount namespace of its own, whose /dev is an
# overlay of the host's with an empty /dev/socket of its own. The overlay's files live on a
# tmpfs mounted on the folder SCRATCH inside that namespace: the host's /dev is never written,
# and nothing is left once the namespace's last process ends. The mounts below the host's /dev
# (/dev/pts, /dev/shm) are not carried over; nothing run here needs them. A program started
# through this script from inside such a namespace (HALVO_BIONIC_NAMESPACE is set there) runs
# in it too, and shares its /dev/socket: the tests start logd there and the relay finds it.
# Needs root, for the namespace.
set -euo pipefail

if [ $# -lt 3 ]; then
    echo "usage: scripts/run-on-bionic.sh ROOT SCRATCH [qemu options] PROGRAM [ARGUMENTS]" >&2
    exit 2
fi
root=$1 scratch=$2
shift 2
if [ -n "${HALVO_BIONIC_NAMESPACE:-}" ]; then
    exec qemu-aarch64 -L "$root" "$@"
fi
mkdir -p "$scratch"
exec unshare --mount --propagation private bash -euo pipefail -c '
    root=$1 scratch=$2
    shift 2
    mount -t tmpfs -o mode=0755 halvo-dev "$scratch"
    mkdir "$scratch/upper" "$scratch/work" "$scratch/socket"
    mount -t overlay -o "lowerdir=/dev,upperdir=$scratch/upper,workdir=$scratch/work" \
        halvo-dev /dev
    mkdir -p /dev/socket
    mount --bind "$scratch/socket" /dev/socket
    HALVO_BIONIC_NAMESPACE=1 exec qemu-aarch64 -L "$root" "$@"' \
    run-on-bionic "$root" "$scratch" "$@"
