#!/usr/bin/env bash
# The Windows programs under Wine against the Linux ones, on loopback only:
#   wine_e2e.sh LINUX_CLI LINUX_DEVSIM WINDOWS_CLI WINDOWS_DEVSIM
# The Windows command line updates a device of the Linux simulator and the Linux command line
# one of the Windows simulator, byte for byte; a fleet of 8 through the Windows command line
# with --json; the same runs give the same wire frames, texts and exit statuses on both
# systems; Ctrl+C stops both simulators and the Windows command line as it does on Linux.
# WINEPREFIX must name a prefix that `wineboot --init` has made.
set -euo pipefail

linux_cli=$1 linux_devsim=$2 windows_cli=$3 windows_devsim=$4
: "${WINEPREFIX:?WINEPREFIX must name the prefix to run in}"
export WINEDEBUG=-all DISPLAY=

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "wine_e2e: $*" >&2
  exit 1
}
cd "$work"

# Windows programs end their lines with CR LF; what is compared is the text.
unix_lines() { tr -d '\r'; }

# start_sim NAME COUNT PROGRAM ARGS...: a simulator in the background, once its COUNT devices
# serve; their endpoints go to NAME.endpoints, the process to the last of pids.
start_sim() {
  local name=$1 count=$2 pid
  shift 2
  "$@" --out "$work/$name" >"$name.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 600); do
    if [ "$(grep -c '^listening on ' "$name.log")" -eq "$count" ]; then
      sed -n 's/^listening on //p' "$name.log" | unix_lines >"$name.endpoints"
      return
    fi
    kill -0 "$pid" 2>/dev/null || fail "simulator $name ended: $(cat "$name.log")"
    sleep 0.1
  done
  fail "simulator $name did not start: $(cat "$name.log")"
}

# stop_sim NAME: Ctrl+C (SIGINT, which Wine hands a console program as CTRL_C_EVENT); the
# simulator must say it stopped and end by itself.
stop_sim() {
  local name=$1 pid=${pids[-1]}
  kill -INT "$pid"
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "simulator $name did not stop on Ctrl+C"
  wait "$pid" || fail "simulator $name ended with $? on Ctrl+C"
  unset 'pids[-1]'
  unix_lines <"$name.log" | grep -qx stopped || fail "simulator $name did not say it stopped"
}

# A 1 MiB program image (version V3.002, product Vexo32-K where the image rules look) under
# a Japanese name, which the Windows programs must open by its UTF-8 name.
image=$work/ファームウェア.bin
python3 - "$image" <<'PY'
import sys
data = bytearray((i * 7 + 3) & 0xFF for i in range(0x100000))
data[0x100000 - 245:0x100000 - 240] = b"V3002"
data[0x100000 - 225:0x100000 - 209] = b"Vexo32-K".ljust(16, b"\0")
open(sys.argv[1], "wb").write(data)
PY

# The settings file as a Windows editor writes it; both systems read it the same.
printf '[UPDATE]\r\nTYPE=1\r\nIgnoredModel=0\r\n' >"$work/update.ini"

# run SYSTEM NAME ARGS...: one command line run; its output to NAME.out, NAME.err, its exit
# status to NAME.status, all with Unix line ends.
run() {
  local system=$1 name=$2 status=0
  shift 2
  local program=$linux_cli
  [ "$system" = windows ] && program="wine $windows_cli"
  $program --settings "$work/update.ini" "$@" >"$name.raw" 2>"$name.rawerr" || status=$?
  unix_lines <"$name.raw" >"$name.out"
  unix_lines <"$name.rawerr" >"$name.err"
  echo "$status" >"$name.status"
}

# json_check NAME: every line of NAME.out is one JSON object.
json_check() {
  python3 - "$1.out" <<'PY' || fail "$1: --json output does not parse"
import json, sys
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
assert lines, "no output"
for line in lines:
    assert isinstance(json.loads(line), dict), line
PY
}

# What a run printed, without what may differ between two runs: times, rates and the
# firmware folder's name.
comparable() {
  sed -E -e 's/[0-9]+\.[0-9]+ s\b/T s/g' -e 's/"(seconds|elapsed_s|started|finished|time)":[^,}]*/"\1":T/g' \
    "$1"
}

# The wire frames of a trace, without their times.
frames() { cut -d' ' -f2- "$1"; }

echo "-- the Windows command line updates a device of the Linux simulator"
# Both programs must meet the same device: one that keeps answering its old version after
# the first update, so that the second sees what the first saw.
start_sim linux_one 1 "$linux_devsim" --listen 127.0.0.1:0 --keep-versions
endpoint=$(cat linux_one.endpoints)
run windows win_update --address "${endpoint%:*}" --port "${endpoint#*:}" \
  --trace "$work/トレース-win.txt" update --part program --file "$image"
[ "$(cat win_update.status)" = 0 ] || fail "Windows update exited $(cat win_update.status): $(cat win_update.err)"
cmp -s "$image" linux_one/FIRM_PROG.bin || fail "the Linux simulator does not hold the image"
rm linux_one/FIRM_PROG.bin
run linux linux_update --address "${endpoint%:*}" --port "${endpoint#*:}" \
  --trace "$work/trace-linux.txt" update --part program --file "$image"
[ "$(cat linux_update.status)" = 0 ] || fail "Linux update exited $(cat linux_update.status)"
cmp -s "$image" linux_one/FIRM_PROG.bin || fail "the Linux simulator does not hold the image"

echo "-- the same wire frames, texts and exit statuses from both systems"
# The first request carries the workstation's first hardware address, which Wine takes
# from the same machine; every other byte is the program's own.
cmp -s <(frames "$work/トレース-win.txt") <(frames "$work/trace-linux.txt") ||
  fail "the wire frames differ: $(diff <(frames "$work/トレース-win.txt") <(frames "$work/trace-linux.txt") | head -n 6)"
diff <(comparable win_update.out) <(comparable linux_update.out) >/dev/null ||
  fail "the update's output differs: $(diff <(comparable win_update.out) <(comparable linux_update.out) | head -n 10)"
stop_sim linux_one

# Cases whose outcome is not "completed": each must end with the same status and texts.
start_sim linux_faults 1 "$linux_devsim" --listen 127.0.0.1:0 \
  --result REQ_WRITE_FIRMWARE=0x80000001 --name Other-9
endpoint=$(cat linux_faults.endpoints)
cases=(
  "identify --ignore-model:--ignore-model identify"
  "refused model:update --part program --file $image"
  "refused write:--ignore-model update --part program --file $image"
  "json identify:--json identify"
  "json refused write:--json --ignore-model update --part program --file $image"
  "refused file:update --part program --file $work/update.ini"
  "bad option:update --part nothing"
)
for entry in "${cases[@]}"; do
  name=${entry%%:*}
  read -r -a arguments <<<"${entry#*:}"
  tag=${name// /_}
  run windows "w_$tag" --address "${endpoint%:*}" --port "${endpoint#*:}" "${arguments[@]}"
  run linux "l_$tag" --address "${endpoint%:*}" --port "${endpoint#*:}" "${arguments[@]}"
  [ "$(cat "w_$tag.status")" = "$(cat "l_$tag.status")" ] ||
    fail "$name: exit $(cat "w_$tag.status") on Windows, $(cat "l_$tag.status") on Linux"
  for stream in out err; do
    diff <(comparable "w_$tag.$stream") <(comparable "l_$tag.$stream") >/dev/null ||
      fail "$name: standard $stream differs: $(diff <(comparable "w_$tag.$stream") <(comparable "l_$tag.$stream") | head -n 8)"
  done
  case $name in json*) json_check "w_$tag" ;; esac
done
stop_sim linux_faults

echo "-- a fleet of 8 through the Windows command line"
start_sim linux_fleet 8 "$linux_devsim" --listen 127.0.0.1:0 --devices 8
cp linux_fleet.endpoints site.txt
run windows fleet --json --devices "$work/site.txt" --parallel 8 update --part program --file "$image"
[ "$(cat fleet.status)" = 0 ] || fail "the fleet run exited $(cat fleet.status): $(cat fleet.err)"
json_check fleet
python3 - fleet.out <<'PY' || fail "the fleet's JSON does not report 8 completed devices"
import json, sys
events = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
results = [e for e in events if e.get("event") == "result"]
assert len(results) == 8, len(results)
assert all(r["ok"] is True for r in results), results
PY
while read -r device; do
  cmp -s "$image" "linux_fleet/${device/:/_}/FIRM_PROG.bin" || fail "$device does not hold the image"
done <site.txt
stop_sim linux_fleet

echo "-- the Linux command line updates a device of the Windows simulator"
start_sim windows_one 1 wine "$windows_devsim" --listen 127.0.0.1:0
endpoint=$(cat windows_one.endpoints)
run linux to_windows --address "${endpoint%:*}" --port "${endpoint#*:}" --json \
  update --part program --file "$image"
[ "$(cat to_windows.status)" = 0 ] || fail "the update of the Windows simulator exited $(cat to_windows.status): $(cat to_windows.err)"
json_check to_windows
cmp -s "$image" windows_one/FIRM_PROG.bin || fail "the Windows simulator does not hold the image"
stop_sim windows_one

echo "-- Ctrl+C stops the Windows command line as it stops the Linux one"
# A slow device keeps the update in flight long enough to be interrupted.
start_sim linux_slow 1 "$linux_devsim" --listen 127.0.0.1:0 --frame-delay-us 20000
endpoint=$(cat linux_slow.endpoints)
interrupt() {
  local system=$1 name=$2 pid status=0
  local program=$linux_cli
  [ "$system" = windows ] && program="wine $windows_cli"
  $program --settings "$work/update.ini" --address "${endpoint%:*}" --port "${endpoint#*:}" \
    update --part program --file "$image" >"$name.raw" 2>"$name.rawerr" &
  pid=$!
  for _ in $(seq 600); do
    grep -q 'progress' "$name.raw" && break
    sleep 0.1
  done
  kill -INT "$pid"
  sleep 0.5
  kill -INT "$pid"
  wait "$pid" || status=$?
  unix_lines <"$name.rawerr" >"$name.err"
  echo "$status" >"$name.status"
}
interrupt windows w_interrupt
interrupt linux l_interrupt
[ "$(cat w_interrupt.status)" = "$(cat l_interrupt.status)" ] ||
  fail "Ctrl+C: exit $(cat w_interrupt.status) on Windows, $(cat l_interrupt.status) on Linux"
[ "$(cat w_interrupt.status)" != 0 ] || fail "Ctrl+C: the update was not interrupted"
grep -q 'interrupted; starting no further device' w_interrupt.err ||
  fail "Ctrl+C: the Windows command line did not say so: $(cat w_interrupt.err)"
grep -q 'interrupted; stopping every device now' w_interrupt.err ||
  fail "Ctrl+C twice: the Windows command line did not stop at once: $(cat w_interrupt.err)"
stop_sim linux_slow

echo "wine_e2e: all cases passed"
