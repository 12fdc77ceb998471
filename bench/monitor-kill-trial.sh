#!/usr/bin/env bash
# The monitor's kill trial in one command: mounts a tmpfs of 256 MB for
# the reports (so that every filing copies from the temporary folder to
# another file system), starts a virtual display with a window manager, runs
# `monitor-bench --kill-trial` there and removes all of it again.
#
#   bench/monitor-kill-trial.sh [--display N] [monitor-bench options]
#
# Options after --display go to monitor-bench (--kills K, --requests N,
# --seed S, --program PATH). Runs as root (the mount); needs Xvfb, openbox,
# xdotool and qpdf. Environment: HGSD_BUILD_DIR, the build folder (default
# build); TMPDIR, where the trial's folder (and the mount point in it) is
# made. The exit status is the trial's: 0 when every request was filed once
# and whole, every script run once, nothing was left over and none of the
# user's files changed.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${HGSD_BUILD_DIR:-build}
display=97
if [ "${1:-}" = "--display" ]; then
  display=$2
  shift 2
fi
bench=$build/bench/monitor-bench
for tool in "$bench" Xvfb openbox xdotool qpdf; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "monitor-kill-trial: $tool is missing" >&2
    exit 2
  fi
done
if [ "$(id -u)" != 0 ]; then
  echo "monitor-kill-trial: the tmpfs mount needs root" >&2
  exit 2
fi

work=$(mktemp -d)
out=$work/reports
mkdir "$out"
xvfb=
wm=
cleanup() {
  [ -n "$wm" ] && kill "$wm" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  mountpoint -q "$out" && umount "$out"
  rm -rf "$work"
}
trap cleanup EXIT
mount -t tmpfs -o size=256m tmpfs "$out"

Xvfb ":$display" -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  DISPLAY=":$display" xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done
DISPLAY=":$display" openbox >"$work/openbox.log" 2>&1 &
wm=$!

# A settings store, home, state and runtime folder of the trial's own.
mkdir -p "$work/registry" "$work/home" "$work/state"
mkdir -m 0700 "$work/runtime"
DISPLAY=":$display" HGSD_REGISTRY_DIR="$work/registry" HOME="$work/home" XDG_STATE_HOME="$work/state" \
  XDG_RUNTIME_DIR="$work/runtime" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  "$bench" --kill-trial --out "$out" "$@"
