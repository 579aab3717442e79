#!/usr/bin/env bash
# Builds the Debian package from a finished build folder, unpacks it into a scratch root (never
# over the machine's own system) and runs the installed programs from there: --version of each,
# the window's help file where it was installed, and a batch readout of the simulated camera saved
# as FITS, which fitsverify must pass. With lintian installed, the package must have no errors.
# usage: scripts/package-check.sh [BUILD_DIR]      (default: $BUILD_DIR, else build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath "${1:-${BUILD_DIR:-build}}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "package-check: $*" >&2; exit 1; }

# cpack builds what is out of date first; in a finished build folder that is nothing.
cpack --config "$dir/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
debs=("$tmp"/pkg/qdm-r4c_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single qdm-r4c_*.deb in $tmp/pkg"
deb=${debs[0]}
depends=$(dpkg-deb -f "$deb" Depends)
# The dependencies come from the linked libraries (dpkg-shlibdeps), not from a written list.
for lib in libusb-1.0 libcfitsio libqt6widgets6; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

root="$tmp/root"
dpkg -x "$deb" "$root"
for f in usr/bin/qdm-r4c usr/bin/qdm-r4c-cli usr/share/qdm-r4c/qdm-r4c-help.html \
         usr/share/applications/qdm-r4c.desktop usr/share/icons/hicolor/scalable/apps/qdm-r4c.svg \
         usr/share/doc/qdm-r4c/copyright usr/share/doc/qdm-r4c/changelog.gz \
         usr/share/man/man1/qdm-r4c.1.gz usr/share/man/man1/qdm-r4c-cli.1.gz; do
    [ -f "$root/$f" ] || fail "the package lacks /$f"
done
if [ -f "$dir/src/indi/indi_qdm_r4c" ]; then
    for f in usr/bin/indi_qdm_r4c usr/share/indi/indi_qdm_r4c.xml \
             usr/share/man/man1/indi_qdm_r4c.1.gz; do
        [ -f "$root/$f" ] || fail "the package lacks /$f"
    done
    "$root/usr/bin/indi_qdm_r4c" --version >/dev/null || fail "indi_qdm_r4c --version failed"
fi
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$root/usr/share/applications/qdm-r4c.desktop" || fail "desktop entry"
fi

version=$("$root/usr/bin/qdm-r4c-cli" --version) || fail "qdm-r4c-cli --version failed"
echo "${version%%$'\n'*}"
"$root/usr/bin/qdm-r4c" --version >/dev/null || fail "qdm-r4c --version failed"
help=$("$root/usr/bin/qdm-r4c" --help | sed -n 's/^help file: //p')
[ "$help" = "$root/usr/share/qdm-r4c/qdm-r4c-help.html" ] ||
    fail "the installed window finds its help file at \"$help\", not under $root/usr/share"

# A batch readout from the installed tool, against the simulated camera, on a scratch data root.
mkdir "$tmp/run"
(cd "$tmp/run" && "$root/usr/bin/qdm-r4c-cli" --root "$tmp/data" --camera sim --clock virtual \
    camera-readout mode=1 exposure-ms=1000 sky.fit >/dev/null 2>"$tmp/run.log") ||
    { cat "$tmp/run.log" >&2; fail "the installed qdm-r4c-cli could not save a readout"; }
[ -s "$tmp/run/sky.fit" ] || fail "the readout's file was not saved"
verdict=$(fitsverify -q "$tmp/run/sky.fit" || true)
[[ $verdict == "verification OK"* ]] ||
    { fitsverify "$tmp/run/sky.fit" >&2; fail "fitsverify refused the saved file"; }

if command -v lintian >/dev/null; then
    lintian --fail-on error "$deb" || fail "lintian found errors in the package"
fi
echo "package-check: $(basename "$deb") ($(du -k "$deb" | cut -f1) kB) installs and runs"
