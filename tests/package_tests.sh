#!/usr/bin/env bash
# The programs as a user gets them: `cmake --install` into a temporary prefix,
# the tree moved after installing, tmt-capture run from another directory; the
# manual pages against --help; the desktop entry, the AppStream metadata and
# the window's class; the Debian package's files, dependencies and lintian.
# Usage: package_tests.sh BUILD_DIR SOURCE_DIR APPSTREAM_ID
set -euo pipefail
build=$(realpath "${1:?usage: package_tests.sh BUILD_DIR SOURCE_DIR APPSTREAM_ID}")
source=$(realpath "${2:?source dir}")
appstream_id=${3:?AppStream id}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "NOTE: $*" >&2; }
for tool in desktop-file-validate appstreamcli lintian dpkg-shlibdeps dpkg-parsechangelog xvfb-run xprop xdotool; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is needed (scripts/ensure-deps test installs it)" >&2; exit 1; }
done

# Everything an install holds, relative to the prefix, and its mode: no more,
# no less. The package holds the same under /usr.
expected=(
  "bin/tmt-preview 755"
  "bin/tmt-capture 755"
  "share/tmt-preview/head.rwx 644"
  "share/applications/tmt-preview.desktop 644"
  "share/metainfo/$appstream_id.metainfo.xml 644"
  "share/man/man6/tmt-preview.6.gz 644"
  "share/man/man1/tmt-capture.1.gz 644"
  "share/doc/tmt-preview/copyright 644"
  "share/doc/tmt-preview/changelog.gz 644"
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/tmt-preview.png 644")
done
check_tree() {  # root, what to call it
  local listed actual
  listed=$(printf '%s\n' "${expected[@]}" | sort)
  actual=$(cd "$1" && find . ! -type d -printf '%P %m\n' | sort)
  [ "$listed" = "$actual" ] || fail "$2 holds other files than the table:
$(diff <(echo "$listed") <(echo "$actual") | grep '^[<>]')"
}

# --- a relocatable install --------------------------------------------------
cmake --install "$build" --prefix "$work/stage" >/dev/null
mv "$work/stage" "$work/moved"  # a tree moved after installing still works
prefix=$work/moved
check_tree "$prefix" "the install"

# The same capture from the build tree and from the moved install, each run
# from a directory of its own: the same timeline, and the same head at
# retrace 1625 (so the model was found). Then without the model: the frame
# differs and tmt-capture says so in its own name.
capture() {  # executable, directory
  mkdir -p "$2"
  (cd "$2" && "$1" --out run --frames 1625:1625 --time-of-day 20:00:00 --quiet 2>err.txt)
}
capture "$build/tools/capture/tmt-capture" "$work/reference"
capture "$prefix/bin/tmt-capture" "$work/elsewhere"
cmp -s "$work/reference/run/timeline.tsv" "$work/elsewhere/run/timeline.tsv" ||
  fail "the installed tmt-capture's timeline differs from the build tree's"
cmp -s "$work/reference/run/frame-01625.png" "$work/elsewhere/run/frame-01625.png" ||
  fail "the installed tmt-capture draws another head at retrace 1625: $(cat "$work/elsewhere/err.txt")"
[ ! -s "$work/elsewhere/err.txt" ] || fail "the installed tmt-capture complained: $(cat "$work/elsewhere/err.txt")"
mv "$prefix/share/tmt-preview/head.rwx" "$work/head.rwx"
capture "$prefix/bin/tmt-capture" "$work/no-model"
mv "$work/head.rwx" "$prefix/share/tmt-preview/head.rwx"
! cmp -s "$work/reference/run/frame-01625.png" "$work/no-model/run/frame-01625.png" ||
  fail "without its model tmt-capture still draws the head: the lookup test proves nothing"
grep -q '^tmt-capture: .*head\.rwx' "$work/no-model/err.txt" ||
  fail "a missing model is not reported by tmt-capture in its own name: '$(cat "$work/no-model/err.txt")'"

# --- manual pages against --help ----------------------------------------------
# The options a page describes: the tags of the .TP paragraphs under OPTIONS.
page_options() {
  zcat "$1" | sed -n '/^\.SH OPTIONS/,/^\.SH [^O]/p' | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
    grep -oE '(\\-)+[a-z][a-z0-9]*(\\-[a-z0-9]+)*' | sed 's/\\-/-/g' | sort -u
}
# The options --help lists (CLI11: "  -h,--help  ...", "  --out DIR=capture ...").
help_options() { grep -E '^  +-' "$1" | awk '{ print $1 }' | tr ',' '\n' | grep -E '^--?[a-z]' | sort -u; }
compare_options() {  # program, page, list of what it should describe
  local missing extra
  missing=$(comm -23 "$3" <(page_options "$2") | tr '\n' ' ')
  extra=$(comm -13 "$3" <(page_options "$2") | tr '\n' ' ')
  [ -z "$missing" ] || fail "$1: options not described in $(basename "$2"): $missing(docs/man/)"
  [ -z "$extra" ] || fail "$1: $(basename "$2") describes options it does not have: $extra(docs/man/)"
}
"$prefix/bin/tmt-capture" --help >"$work/capture-help.txt"
help_options "$work/capture-help.txt" >"$work/capture-options.txt"
[ -s "$work/capture-options.txt" ] || fail "no options read from tmt-capture --help"
compare_options tmt-capture "$prefix/share/man/man1/tmt-capture.1.gz" "$work/capture-options.txt"
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 5 "$prefix/bin/tmt-preview" --help >"$work/preview-help.txt" ||
  fail "tmt-preview --help did not answer"
help_options "$work/preview-help.txt" >"$work/preview-options.txt"
[ -s "$work/preview-options.txt" ] || fail "no options read from tmt-preview --help"
compare_options tmt-preview "$prefix/share/man/man6/tmt-preview.6.gz" "$work/preview-options.txt"
# The keys: every key the --help block under "Keys" names in its first column
# ("  Space  pause", "  9 / 0  volume", "  f, F11, Alt+Enter  fullscreen";
# deeper lines continue a description) is a tag under KEYS in the page.
page_keys() {
  zcat "$1" | sed -n '/^\.SH KEYS/,/^\.SH [^K]/p' | awk 'tag { print; tag = 0 } /^\.TP/ { tag = 1 }' |
    sed -E 's/^\.[A-Z]+ //; s/"//g; s/\\-/-/g' | tr ',' '\n' | tr -s ' ' '\n' | grep . | tr 'A-Z' 'a-z' | sort -u
}
awk '/^ *[Kk]eys/ { keys = 1; next } keys && !/^ / { keys = 0 } keys && /^  [^ ]/' "$work/preview-help.txt" |
  sed -E 's/^ +//; s/( {2,}|: ).*//; s/ (or|\/) /,/g' | tr ',' '\n' | sed -E 's/^ +| +$//g' | grep . |
  tr 'A-Z' 'a-z' | sort -u >"$work/help-keys.txt" || true
[ -s "$work/help-keys.txt" ] || fail "tmt-preview --help lists no keys under a 'Keys' line to check the page against"
missing=$(comm -23 "$work/help-keys.txt" <(page_keys "$prefix/share/man/man6/tmt-preview.6.gz") | tr '\n' ' ')
[ -z "$missing" ] || fail "tmt-preview: keys of --help not under KEYS in tmt-preview.6: $missing(docs/man/)"
for page in "$prefix"/share/man/man*/*.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# --- desktop entry, AppStream, window class -----------------------------------
desktop=$prefix/share/applications/tmt-preview.desktop
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $out"
[ -z "$out" ] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --pedantic "$prefix/share/metainfo/$appstream_id.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $out"
out=$(appstreamcli validate-tree --no-net --pedantic "$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Exec)" = tmt-preview ] || fail "the desktop entry runs '$(entry Exec)'"
[ -f "$prefix/share/icons/hicolor/48x48/apps/$(entry Icon).png" ] || fail "no icon named '$(entry Icon)'"
# The window manager pairs the window with the entry by its class, whatever
# the executable is called: run a renamed copy and read the class.
cp "$prefix/bin/tmt-preview" "$prefix/bin/renamed"
cat >"$work/class.sh" <<'EOF'
cd "$(dirname "$0")"  # not the program's folder
SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy "$1" >/dev/null 2>preview-err.txt &
pid=$!
for _ in $(seq 100); do
  window=$(xdotool search --pid "$pid" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] && xprop -id "$window" WM_CLASS
kill "$pid"
wait "$pid" || true
EOF
# A second try only if no window came: two xvfb-run -a started at once can
# pick the same display.
for _ in 1 2; do
  class=$(xvfb-run -a bash "$work/class.sh" "$prefix/bin/renamed" | sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", "\([^"]*\)"$/\2/p')
  [ -n "$class" ] && break
done
rm "$prefix/bin/renamed"
[ "$class" = "$(entry StartupWMClass)" ] ||
  fail "the window's class is '$class', the desktop entry's StartupWMClass '$(entry StartupWMClass)'"
# It said nothing at start, so it found the model too.
[ ! -s "$work/preview-err.txt" ] || fail "the installed tmt-preview said: $(cat "$work/preview-err.txt")"

# --- the Debian package ---------------------------------------------------------
version=$("$prefix/bin/tmt-capture" --version | awk '{ print $2 }')
[ "$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)" = "$version" ] ||
  fail "packaging/changelog's latest entry is not version $version"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.txt" 2>&1 ||
  { cat "$work/cpack.txt" >&2; fail "cpack failed"; }
deb=$work/deb/tmt-preview_${version}_$(dpkg --print-architecture).deb
if [ ! -f "$deb" ]; then
  fail "cpack made no $(basename "$deb")"
else
  dpkg-deb -x "$deb" "$work/unpacked"
  expected=("${expected[@]/#/usr/}")
  check_tree "$work/unpacked" "the package"
  owners=$(dpkg-deb -c "$deb" | awk '$2 != "root/root"')
  [ -z "$owners" ] || fail "files not owned by root: $owners"
  zcat "$work/unpacked/usr/share/man/man6/tmt-preview.6.gz" | grep -q "tmt-preview $version" ||
    fail "the packaged tmt-preview(6) does not name version $version"
  # Depends as dpkg-shlibdeps computed it from what the programs link: each
  # library package with a lower bound, and nothing from a build.
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  for package in libc6 libgcc-s1 libstdc++6 libpng16-16 libsdl2-2.0-0; do
    tr ',' '\n' <<<"$depends" | sed 's/^ *//' | awk -v p="$package" '$1 == p && $2 == "(>=" { found = 1 } END { exit !found }' ||
      fail "Depends lacks a computed $package: $depends"
  done
  ! grep -qE -- '-dev\b|libasan|libtsan|libubsan' <<<"$depends" || fail "Depends names a build's package: $depends"
  lintian --fail-on error --info "$deb" >"$work/lintian.txt" 2>&1 && linted=0 || linted=$?
  echo "lintian (exit $linted):"
  grep -v 'running with root privileges' "$work/lintian.txt" | sed 's/^/  /' | grep . || echo "  (no tags)"
  [ "$linted" -eq 0 ] || fail "lintian reports errors"
fi

[ "$failures" -eq 0 ] || exit 1
echo "package: all checks passed"
