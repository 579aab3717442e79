#!/usr/bin/env bash
# The driver under a real indiserver, driven by INDI's command-line clients: a private port and
# socket, the server ended by its process id, every wait bounded. Usage: indi_process_test.sh DRIVER_DIR
set -uo pipefail
[ -n "${TRACE:-}" ] && set -x
driver_dir=$1
dev="QDM R4C"
work=$(mktemp -d)
port=$((20000 + $$ % 20000))
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
export QDM_R4C_ROOT=$work/root HOME=$work INDICONFIG=$work/config.xml
mkdir -p "$QDM_R4C_ROOT"
cd "$work"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
set_() { indi_setprop -p $port -t 3 "$@" >/dev/null || fail "indi_setprop $*"; }
get() { indi_getprop -p $port -t 3 -1 "$dev.$1"; }
waitfor() { indi_eval -p $port -t "${2:-10}" -w "$1" >/dev/null; }
state() { get "$1._STATE"; }
card() { fitsverify -l "$1" 2>/dev/null | grep -E "^ *[0-9]+ \| $2 *=" | head -1 | sed -E "s/^[^=]*= *'?([^'/]*)'? *(\/.*)?$/\1/; s/ *$//"; }

# Takes one image of CCD1 or CCD2 into $work/img.fits; $1 the exposure property, $2 the seconds.
expose() {
    local prop=$1 seconds=$2 blob=CCD1
    [ "$prop" = GUIDER_EXPOSURE ] && blob=CCD2
    rm -f "$dev.$blob.$blob.fits" img.fits
    timeout 30 indi_getprop -p $port -m -t 25 "$dev.$blob.$blob" >/dev/null 2>&1 &
    local getter=$!
    sleep 0.3
    local element=CCD_EXPOSURE_VALUE
    [ "$prop" = GUIDER_EXPOSURE ] && element=GUIDER_EXPOSURE_VALUE
    set_ "$dev.$prop.$element=$seconds"
    for _ in $(seq 1 200); do
        [ -s "$dev.$blob.$blob.fits" ] && break
        sleep 0.05
    done
    sleep 0.2
    kill $getter 2>/dev/null; wait $getter 2>/dev/null
    [ -s "$dev.$blob.$blob.fits" ] && mv "$dev.$blob.$blob.fits" img.fits
}

# --version and --help answer at once, without INDI's loop, and leave no configuration file.
version=$(timeout 5 "$driver_dir/indi_qdm_r4c" --version </dev/null) || fail "--version failed"
[[ $version == "indi_qdm_r4c "* && $version == *"INDI: built with"* ]] ||
    fail "--version printed: $version"
timeout 5 "$driver_dir/indi_qdm_r4c" --help </dev/null | grep -q "^usage: indi_qdm_r4c" ||
    fail "--help printed no usage"
[ ! -e "$INDICONFIG" ] || fail "--version or --help wrote $INDICONFIG"

PATH=$driver_dir:$PATH timeout 300 indiserver -p $port -u "$work/sock" indi_qdm_r4c >server.log 2>&1 &
server=$!
for _ in $(seq 1 50); do get "CONNECTION.CONNECT" >/dev/null 2>&1 && break; sleep 0.1; done
set_ "$dev.SIM_OPTIONS.OPTIONS=stars=1,seeing=0,periodic=0,drift-x=0,drift-y=0,hot-pixels=0,noise=0"
set_ "$dev.SIMULATION.ENABLE=On"
set_ "$dev.CONNECTION.CONNECT=On"
waitfor '"QDM R4C.CONNECTION.CONNECT"==1' || fail "no connection"

# Full frame: size, depth, a valid file, the matrix pattern of each phase of a sub-frame origin.
expose CCD_EXPOSURE 1
[ -s img.fits ] || fail "no full-frame image"
fitsverify -q img.fits >/dev/null || fail "fitsverify refused the full frame"
[ "$(card img.fits NAXIS1)/$(card img.fits NAXIS2)/$(card img.fits BITPIX)" = "1392/1040/16" ] ||
    fail "full frame is $(card img.fits NAXIS1) x $(card img.fits NAXIS2) x $(card img.fits BITPIX)"
for phase in "0 0 RGGB" "1 0 GRBG" "0 1 GBRG" "1 1 BGGR"; do
    set -- $phase
    set_ "$dev.CCD_FRAME.X;Y;WIDTH;HEIGHT=$1;$2;1000;800"
    expose CCD_EXPOSURE 0.1
    [ "$(card img.fits BAYERPAT)" = "$3" ] || fail "origin $1,$2: BAYERPAT $(card img.fits BAYERPAT), not $3"
    [ "$(card img.fits NAXIS1)x$(card img.fits NAXIS2)" = "1000x800" ] || fail "sub-frame size"
done
set_ "$dev.CCD_FRAME.X;Y;WIDTH;HEIGHT=0;0;1392;1040"

# Binning 2 to 4: the camera's own readouts at their true sizes, mono.
for b in "2 696 520" "3 464 346" "4 348 260"; do
    set -- $b
    set_ "$dev.CCD_BINNING.HOR_BIN;VER_BIN=$1;$1"
    expose CCD_EXPOSURE 0.2
    [ "$(card img.fits NAXIS1)x$(card img.fits NAXIS2)" = "$2x$3" ] ||
        fail "binning $1: $(card img.fits NAXIS1)x$(card img.fits NAXIS2), not $2x$3"
    [ -z "$(card img.fits BAYERPAT)" ] || fail "binning $1 carries BAYERPAT"
done
# A refused binning answers Alert and changes nothing.
set_ "$dev.CCD_BINNING.HOR_BIN;VER_BIN=5;5"
sleep 0.3
[ "$(state CCD_BINNING)" = Alert ] || fail "binning 5 gave $(state CCD_BINNING)"
[ "$(get CCD_BINNING.HOR_BIN)" = 4 ] || fail "binning 5 changed the binning to $(get CCD_BINNING.HOR_BIN)"
set_ "$dev.CCD_BINNING.HOR_BIN;VER_BIN=1;1"

# The guider head.
expose GUIDER_EXPOSURE 0.2
[ "$(card img.fits NAXIS1)x$(card img.fits NAXIS2)" = "500x290" ] || fail "guider frame size"
fitsverify -q img.fits >/dev/null || fail "fitsverify refused the guider frame"

# Guide pulses: north 500 ms with an east pulse of 200 ms inside it, each ending on its own.
set_ "$dev.TELESCOPE_TIMED_GUIDE_NS.TIMED_GUIDE_N=500"
start=$(date +%s%N)
set_ "$dev.TELESCOPE_TIMED_GUIDE_WE.TIMED_GUIDE_E=200"
[ "$(state TELESCOPE_TIMED_GUIDE_NS)" = Busy ] || fail "north pulse not Busy"
waitfor '"QDM R4C.TELESCOPE_TIMED_GUIDE_WE._STATE"!=2' 3 || fail "east pulse did not end"
[ "$(state TELESCOPE_TIMED_GUIDE_NS)" = Busy ] || fail "north pulse ended with the east one"
waitfor '"QDM R4C.TELESCOPE_TIMED_GUIDE_NS._STATE"!=2' 3 || fail "north pulse did not end"
ms=$((($(date +%s%N) - start) / 1000000))
{ [ $ms -ge 450 ] && [ $ms -le 900 ]; } || fail "north pulse took $ms ms"

# Filter wheel: slot 3's name in the next image; slot 9 refused.
set_ "$dev.FILTER_NAME.FILTER_SLOT_NAME_3=Halpha"
set_ "$dev.FILTER_SLOT.FILTER_SLOT_VALUE=3"
waitfor '"QDM R4C.FILTER_SLOT._STATE"==1' 5 || fail "filter slot 3 not reached"
expose CCD_EXPOSURE 0.1
[ "$(card img.fits FILTER)" = Halpha ] || fail "FILTER card is '$(card img.fits FILTER)'"
set_ "$dev.FILTER_SLOT.FILTER_SLOT_VALUE=9"
sleep 0.3
[ "$(state FILTER_SLOT)" = Alert ] || fail "slot 9 gave $(state FILTER_SLOT)"

# Faults: a short read gives Alert and no image; the camera gone disconnects; Connect works again.
set_ "$dev.CONNECTION.DISCONNECT=On"
waitfor '"QDM R4C.CONNECTION.CONNECT"==0' || fail "no disconnect"
set_ "$dev.SIM_OPTIONS.OPTIONS=short-read-at=4,disconnect-after=10"
set_ "$dev.CONNECTION.CONNECT=On"
waitfor '"QDM R4C.CONNECTION.CONNECT"==1' || fail "no connection with faults"
expose CCD_EXPOSURE 0.1
[ -s img.fits ] && fail "a short read sent an image"
[ "$(state CCD_EXPOSURE)" = Alert ] || fail "short read gave $(state CCD_EXPOSURE)"
expose CCD_EXPOSURE 0.1
[ -s img.fits ] || fail "no image after the short read"
expose CCD_EXPOSURE 0.1
[ -s img.fits ] && fail "an image from a camera that went away"
waitfor '"QDM R4C.CONNECTION.CONNECT"==0' 5 || fail "the device stayed connected without its camera"
# Plugged in again (a camera without faults): Connect finds it, the server still running.
set_ "$dev.SIM_OPTIONS.OPTIONS=seed=2"
set_ "$dev.CONNECTION.CONNECT=On"
waitfor '"QDM R4C.CONNECTION.CONNECT"==1' || fail "no reconnection"
expose CCD_EXPOSURE 0.1
[ -s img.fits ] || fail "no image after reconnecting"

if [ $failures -ne 0 ]; then
    echo "--- server log"; cat server.log
    exit 1
fi
echo "indi process test: all checks passed"
