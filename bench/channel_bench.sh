#!/bin/sh
# Runs the channel benchmark on a private X server. Usage: channel_bench.sh <build-dir>
# (build with the release preset: cmake --preset release && cmake --build --preset release).
set -eu
build=${1:-build/release}
display=:92
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
done
DISPLAY=$display timeout 300 "$build/bench/channel_bench"
