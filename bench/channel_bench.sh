#!/bin/sh
# Runs the channel benchmark on a private X server. Usage: channel_bench.sh [build-dir]
# (build with the release preset: cmake --preset release && cmake --build --preset release).
set -eu
build=${1:-build/release}
numberfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null || true; rm -f "$numberfile"' EXIT INT TERM
for _ in $(seq 100); do
    [ -s "$numberfile" ] && break
    sleep 0.1
done
DISPLAY=:$(cat "$numberfile") timeout 300 "$build/bench/channel_bench"
