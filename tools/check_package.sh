#!/usr/bin/env bash
# The .deb as a packager checks it: builds it with cpack, reads it with dpkg-deb (--info,
# --contents), checks that its dependencies came from the linked libraries (dpkg-shlibdeps,
# the webcam module's videoio and the media module's FFmpeg included) and that the executable
# and the modules in it are stripped with their debug information in the -dbgsym package, then unpacks it into a
# fresh root (dpkg -x, no chroot needed) and runs `zarvik --version`, `zarvik demo` and
# `zarvik track auto` (which loads the webcam module) from there.
# Usage: check_package.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/zarvik-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check_package: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log") || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/zarvik_*.deb)
ddeb=$(ls "$work"/out/zarvik-dbgsym_*.ddeb)
dpkg-deb --info "$deb" > "$work/info"
dpkg-deb --contents "$deb" > "$work/contents"
depends=$(sed -n 's/^ Depends: //p' "$work/info")
for lib in libc6 libstdc++6 libsodium23 libzip4 libcurl4 libsdl2-2.0-0 libsndfile1 libpng16-16 libfreetype6 libcairo2; do
  case ", $depends," in *", $lib "*|*", $lib,"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done
# The webcam module's OpenCV videoio (its package name carries the library's version).
case "$depends" in *libopencv-videoio*) ;; *) fail "Depends lacks libopencv-videoio (the webcam module's): $depends" ;; esac
# The media module's FFmpeg libraries.
case "$depends" in *libavcodec*) ;; *) fail "Depends lacks libavcodec (the media module's): $depends" ;; esac
case "$depends" in *-dev*) fail "Depends names a development package: $depends" ;; esac
for f in ./usr/bin/zarvik ./usr/lib/zarvik/zarvik-webcam.so ./usr/lib/zarvik/zarvik-media.so ./usr/share/zarvik/data/demo/demo.json ./usr/share/applications/zarvik.desktop \
         ./usr/share/icons/hicolor/scalable/apps/zarvik.svg; do
  grep -q " $f\$" "$work/contents" || fail "the package has no $f"
done
grep -q " ./usr/share/zarvik/content/Zarvik/version1/Android/" "$work/contents" || fail "the package has no bundles"

dpkg -x "$deb" "$work/root"
exe="$work/root/usr/bin/zarvik"
file "$exe" | grep -q "not stripped" && fail "the packaged executable is not stripped"
for module in zarvik-webcam zarvik-media; do
  file "$work/root/usr/lib/zarvik/$module.so" | grep -q "not stripped" && fail "the packaged module $module.so is not stripped"
done
# Listed into a file first: grep -q ends at its first match, and under pipefail the listing
# cut off there would count as a failure.
dpkg-deb --contents "$ddeb" > "$work/debug-contents"
[ "$(grep -c "/usr/lib/debug/.build-id/.*\.debug$" "$work/debug-contents")" -ge 3 ] ||
  fail "the -dbgsym package lacks the debug files of the executable and the modules"

mkdir -p "$work/cwd" "$work/home"
run() {
  (cd "$work/cwd" && env -u ZARVIK_DATA_DIR -u ZARVIK_CONTENT_DIR -u ZARVIK_SOURCE_DIR \
     HOME="$work/home" XDG_DATA_HOME="$work/home/share" XDG_DATA_DIRS="$work/nowhere" "$exe" "$@")
}
run --version | grep -q "^zarvik " || fail "--version"
run demo --quiet --data-dir "$work/demo" > "$work/demo.out" || { cat "$work/demo.out"; fail "zarvik demo from the unpacked package failed"; }
[ -s "$work/demo/gallery/3DAR Zarvik/Screenshot 1.png" ] || fail "the demo saved no screenshot"
# The webcam module is found and loads; no device here (or one that delivers frames) is fine.
if ! run track auto --frames 1 > "$work/track.out" 2>&1; then
  grep -q "no webcam found" "$work/track.out" || { cat "$work/track.out"; fail "the packaged program's webcam module does not work"; }
fi
echo "check_package: $(basename "$deb") depends on: $depends"
echo "check_package: unpacked into a fresh root, it runs the demo"
