#!/usr/bin/env bash
# The installed tree as a user gets it: installs the build into a temporary prefix, moves the
# prefix elsewhere, and runs `zarvik --version`, `zarvik demo` and `zarvik play` on the
# installed demo scenario from there, with nothing of the source or build tree in reach (no
# ZARVIK_* variables, empty XDG folders, a working folder of its own); then asks for the
# webcam, with the installed webcam module and without it.
# Usage: test_install.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zarvik-install.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "test_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/first" --strip > "$work/install.log"
mv "$work/first" "$work/moved"
prefix="$work/moved"
exe="$prefix/bin/zarvik"
for f in bin/zarvik lib/zarvik/zarvik-webcam.so lib/zarvik/zarvik-media.so share/zarvik/data/demo/demo.json share/zarvik/data/scenes/build.json \
         share/applications/zarvik.desktop share/icons/hicolor/scalable/apps/zarvik.svg; do
  [ -e "$prefix/$f" ] || fail "the installed tree has no $f"
done
ls "$prefix/share/zarvik/content/Zarvik/version1/Android/"* > /dev/null 2>&1 || fail "no packed bundles installed"
if grep -q -a -F -e "$source" -e "$build" "$exe"; then fail "the installed executable names the source or build folder"; fi
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$prefix/share/applications/zarvik.desktop"; fi

mkdir -p "$work/cwd" "$work/home"
run() {
  (cd "$work/cwd" && env -u ZARVIK_DATA_DIR -u ZARVIK_CONTENT_DIR -u ZARVIK_SOURCE_DIR \
     HOME="$work/home" XDG_DATA_HOME="$work/home/share" XDG_DATA_DIRS="$work/nowhere" "$exe" "$@")
}
run --version | grep -q "^zarvik " || fail "--version"
run demo --quiet --data-dir "$work/demo" > "$work/demo.out" || { cat "$work/demo.out"; fail "zarvik demo failed"; }
[ -s "$work/demo/gallery/3DAR Zarvik/Screenshot 1.png" ] || fail "the demo saved no screenshot"
[ -s "$work/demo/persistent/Recordings/msg_1.wav" ] || fail "the demo saved no recording"
run play "$prefix/share/zarvik/data/demo/demo.json" --quiet --data-dir "$work/play" || fail "zarvik play on the installed demo scenario failed"

# The webcam: the installed module loads and looks for devices (there may be none here).
if ! run track auto --frames 1 > "$work/webcam.out" 2>&1; then
  grep -q "no webcam found" "$work/webcam.out" || { cat "$work/webcam.out"; fail "the installed webcam module does not work"; }
fi
# Without the module, asking for the webcam says so in one line and the window goes on
# with the drawn table.
rm "$prefix/lib/zarvik/zarvik-webcam.so"
run track auto --frames 1 > "$work/nowebcam.out" 2>&1 && fail "zarvik track auto ran without the webcam module"
grep -q "^track: no webcam support: the webcam module zarvik-webcam.so is not installed" "$work/nowebcam.out" ||
  { cat "$work/nowebcam.out"; fail "no clear line for the missing webcam module"; }
(cd "$work/cwd" && env -u ZARVIK_DATA_DIR -u ZARVIK_CONTENT_DIR -u ZARVIK_SOURCE_DIR -u DISPLAY -u WAYLAND_DISPLAY \
   HOME="$work/home" XDG_DATA_HOME="$work/home/share" XDG_DATA_DIRS="$work/nowhere" SDL_VIDEODRIVER=offscreen \
   SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 "$exe" --camera auto --frames 3 --set audioBackend=virtual \
   --data-dir "$work/window") > "$work/window.out" 2>&1 || { cat "$work/window.out"; fail "the window without the webcam module failed"; }
grep -q "^Camera: no webcam support: .*; the drawn table stands in" "$work/window.out" ||
  { cat "$work/window.out"; fail "the window does not say the webcam module is missing"; }
echo "test_install: the moved installation runs the demo, plays the demo scenario and goes on without its webcam module"
