# Shared start of the window scripts: sourced with the script's name and the
# tmt-preview path. Leaves us in a scratch directory, with fail() and TMT_PRELOAD.
preview=$(realpath "${2:?usage: $1 path/to/tmt-preview}")
command -v xvfb-run >/dev/null || { echo "FAIL: xvfb-run is needed (package xvfb)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Under AddressSanitizer Mesa's software GL driver stays loaded to the end:
# it is unloaded when the X connection closes, which orphans its own
# allocations, and LeakSanitizer would report them as an unknown module's.
asan=$(ldd "$preview" | awk '/libasan/ { print $3 }')
dri=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1 || true)
preload=""
[ -n "$asan" ] && [ -n "$dri" ] && preload="$asan $dri"
export TMT_PRELOAD="$preload"
