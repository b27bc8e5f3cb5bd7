#!/bin/bash
# Runs examples/ansible/update.yml with its inventory-local.ini: two sites on this machine,
# each with two simulated devices on loopback, one of which refuses the image. Checks what
# a site sees: a missing program named as such, a skipped-only run and a dry run that
# change nothing, a real run that shows progress while it runs, fails only the site with
# the failing device and names that device, and leaves the image on the others; and after
# every run no working folder, job file or process behind.
# usage: playbook_test.sh CLI DEVSIM EXAMPLES_DIR
set -u
cli=$(realpath "$1") devsim=$(realpath "$2") examples=$(realpath "$3")
skip=77

if ! command -v ansible-playbook >/dev/null; then
  echo "SKIPPED: ansible-playbook is not installed (Debian package ansible-core)"
  exit $skip
fi

work=$(mktemp -d /tmp/ostrel-ansible-XXXXXX)
simulators=()
stop_simulators() {
  local pid
  for pid in "${simulators[@]}"; do
    # A stopped process takes its SIGTERM only once it runs again.
    kill -CONT "$pid" 2>/dev/null
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  simulators=()
}
play_pid=''
trap '[ -z "$play_pid" ] || kill "$play_pid" 2>/dev/null; stop_simulators; rm -rf "$work"' EXIT

fail() {
  echo "FAILED: $*"
  [ -f "$work/play.log" ] && cat "$work/play.log"
  exit 1
}

# start_simulator NAME ARGS...: starts one simulator process for the devices of its
# --listen options and waits until every one of them serves. The addresses are the fixed
# ones of inventory-local.ini, so a second run of this test on the machine waits here
# until the first has let them go.
start_simulator() {
  local name=$1 count pid
  shift
  count=$(grep -o -- --listen <<<"$*" | wc -l)
  for _ in $(seq 600); do
    "$devsim" "$@" --out "$work/$name" >"$work/$name.log" 2>&1 &
    pid=$!
    simulators+=("$pid")
    for _ in $(seq 200); do
      [ "$(grep -c '^listening on ' "$work/$name.log")" -eq "$count" ] && return
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && break
    unset 'simulators[-1]'
    wait "$pid"
    grep -q 'Address already in use' "$work/$name.log" || break
    sleep 1
  done
  fail "simulator $name did not start: $(cat "$work/$name.log")"
}

# The devices of inventory-local.ini, all running the image's version. The last one, in a
# process of its own, refuses every image; the test holds it still to look at a run in
# progress.
a1=127.0.10.1:12302 a2=127.0.10.2:12302 b1=127.0.10.3:12302 b2=127.0.10.4:12302
start_simulator good --listen "$a1" --listen "$a2" --listen "$b1" --version PVER=V3.002
start_simulator refusing --listen "$b2" --version PVER=V3.002 \
  --result REQ_WRITE_FIRMWARE=0x80000001
refusing_pid=${simulators[-1]}

# A 1 MiB program image with its version (V3.002, as the devices report) and product where
# the image rules look for them.
image=$work/program.bin
"$devsim" --make-image "$image" --part program --size 1MiB --version V3.002 \
  --product Vexo32-K >/dev/null

# Everything the play leaves on a "host" lands in these folders, which must end empty.
host_tmp=$work/host-tmp async_dir=$work/async
mkdir -p "$host_tmp" "$async_dir"
export TMPDIR=$host_tmp ANSIBLE_ASYNC_DIR=$async_dir ANSIBLE_HOME=$work/ansible-home \
  ANSIBLE_LOCAL_TEMP=$work/ansible-tmp ANSIBLE_REMOTE_TEMP=$work/ansible-tmp ANSIBLE_NOCOLOR=1 \
  ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_LOCALHOST_WARNING=0

# play_start ARGS...: runs the playbook in the background.
play_start() {
  ansible-playbook -i "$examples/inventory-local.ini" "$examples/update.yml" \
    -e "ostrel_cli=$cli" -e "ostrel_firmware=$image" -e ostrel_poll_seconds=1 "$@" \
    >"$work/play.log" 2>&1 &
  play_pid=$!
}

# play_end NAME EXPECTED_STATUS: waits for the playbook, checks its exit status and that
# it left nothing behind.
play_end() {
  local name=$1 expected=$2 rc
  wait "$play_pid"
  rc=$?
  # 2 is ansible-playbook's status when some host failed.
  [ "$rc" -eq "$expected" ] || fail "$name: ansible-playbook exited with $rc, expected $expected"
  [ -z "$(ls -A "$host_tmp")" ] || fail "$name: left on the host: $(ls -A "$host_tmp")"
  [ -z "$(ls -A "$async_dir")" ] || fail "$name: left a job file: $(ls -A "$async_dir")"
  ! pgrep -f -- "$cli update --json" >/dev/null || fail "$name: left a command line running"
}

# play NAME EXPECTED_STATUS ARGS...
play() {
  local name=$1 expected=$2
  shift 2
  echo "-- $name"
  play_start "$@"
  play_end "$name" "$expected"
}

# recap HOST CHANGED FAILED: the host's line in the play recap.
recap() {
  grep -Eq "^$1 +: ok=[0-9]+ +changed=$2 +unreachable=0 +failed=$3 " "$work/play.log" ||
    fail "$1 is not changed=$2 failed=$3: $(grep "^$1 " "$work/play.log")"
}

# Where each device stores a written program image: one folder per device when a
# simulator serves several.
stored() {
  case $1 in
  "$b2") echo "$work/refusing/FIRM_PROG.bin" ;;
  *) echo "$work/good/${1/:/_}/FIRM_PROG.bin" ;;
  esac
}

play "missing program" 2 -e "ostrel_cli=$work/nowhere/ostrel-update-cli"
grep -q "$work/nowhere/ostrel-update-cli is not an executable program on local-a" "$work/play.log" ||
  fail "the missing program is not named"

# Extra arguments as one string; every device already runs the image's version.
play "skipped only" 0 -e "ostrel_extra_args='--skip-current --timeout-ms 5000'"
recap local-a 0 0
recap local-b 0 0
grep -q "0 completed (0 updated), 0 failed, 2 skipped" "$work/play.log" ||
  fail "the devices were not skipped"

play "dry run" 0 -e '{"ostrel_extra_args": ["--dry-run"]}'
recap local-a 0 0
recap local-b 0 0
grep -q "2 completed (0 updated), 0 failed, 0 skipped" "$work/play.log" ||
  fail "the dry run did not identify every device"
for device in $a1 $a2 $b1 $b2; do
  [ ! -e "$(stored "$device")" ] || fail "the dry run wrote the image into $device"
done

# Held still, the refusing device keeps the run going until the play has shown it in
# flight; the long reply time-out covers the hold.
echo "-- update"
kill -STOP "$refusing_pid"
play_start -e '{"ostrel_extra_args": ["--timeout-ms", "600000"]}'
for _ in $(seq 2400); do
  grep -Eq "1 of 2 devices done .*; in flight: $b2 [0-9]+ %" "$work/play.log" && break
  kill -0 "$play_pid" 2>/dev/null || break
  sleep 0.1
done
kill -CONT "$refusing_pid"
grep -Eq "1 of 2 devices done .*; in flight: $b2 [0-9]+ %" "$work/play.log" ||
  fail "no progress was shown while the update ran"
play_end update 2
recap local-a 1 0
recap local-b 1 1
grep -q "failed: $b2 (status 16" "$work/play.log" || fail "the failing device is not named"
grep -q "failed: $b1" "$work/play.log" && fail "a passing device was reported as failed"
for device in $a1 $a2 $b1; do
  cmp -s "$image" "$(stored "$device")" || fail "$device does not hold the image"
done
[ ! -e "$(stored "$b2")" ] || fail "the refusing device holds the image"

stop_simulators
# Ansible's async wrapper of a finished job may still be on its way out when the play ends,
# the longer the busier the machine; a process that stays fails.
for _ in $(seq 100); do
  pgrep -f -- "$work" >/dev/null || break
  sleep 0.1
done
! pgrep -f -- "$work" >/dev/null || fail "a process of the test is still running: $(pgrep -af -- "$work")"
echo "PASSED"
