#!/usr/bin/env bash
# How fast tmt-capture runs against the demo's own length: a whole run
# without frames (best of five), then one with every frame as PNG.
# Usage: tools/capture/measure-speed.sh [path/to/tmt-capture]
set -euo pipefail
capture="${1:-build/release/tools/capture/tmt-capture}"
[ -x "$capture" ] || { echo "no tmt-capture at $capture (build it, or pass its path)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

seconds_of() {  # wall seconds of one run
  local start end
  start=$(date +%s.%N)
  "$capture" --quiet --time-of-day 20:00:00 --out "$work/out" "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

best=""
for _ in 1 2 3 4 5; do
  t=$(seconds_of)
  if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
done
length=$(awk -F'\t' 'END { print $2 }' "$work/out/timeline.tsv")
retraces=$(awk -F'\t' 'END { print $1 }' "$work/out/timeline.tsv")
rm -rf "$work/out"
frames=$(seconds_of --frames "1:$retraces")
bytes=$(du -sb "$work/out" | cut -f1)

printf 'demo length (virtual)        %10.3f s  (%d retraces)\n' "$length" "$retraces"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
printf 'capture, no frames (best/5)  %10.3f s  %8sx real time\n' "$best" "$(ratio "$length" "$best")"
printf 'capture, every frame as PNG  %10.3f s  %8sx real time, %d MB\n' "$frames" "$(ratio "$length" "$frames")" \
  "$((bytes / 1000000))"
