#!/bin/bash
# Runs examples/ansible/update.yml against localhost, as two sites with a local connection,
# each site's devices simulated on loopback: the site with a failing device must fail, the
# other must pass and its devices must hold the image.
# usage: playbook_test.sh CLI DEVSIM EXAMPLES_DIR
set -u
cli=$(realpath "$1") devsim=$(realpath "$2") examples=$(realpath "$3")
skip=77

if ! command -v ansible-playbook >/dev/null; then
  echo "SKIPPED: ansible-playbook is not installed (Debian package ansible-core)"
  exit $skip
fi

work=$(mktemp -d /tmp/ostrel-ansible-XXXXXX)
# start_device runs in a command substitution, a subshell of its own, so each simulator's
# process id goes to a file that the cleanup reads.
cleanup() {
  if [ -f "$work/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null; done <"$work/pids"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  [ -f "$work/play.log" ] && cat "$work/play.log"
  exit 1
}

# Starts a simulator on ADDR with a system-chosen port and prints ADDR:PORT.
start_device() {
  local name=$1 address=$2
  shift 2
  mkdir -p "$work/$name"
  "$devsim" --listen "$address:0" --out "$work/$name/out" "$@" >"$work/$name/sim.log" 2>&1 &
  echo $! >>"$work/pids"
  for _ in $(seq 100); do
    local listening
    listening=$(sed -n 's/^listening on //p' "$work/$name/sim.log")
    if [ -n "$listening" ]; then
      echo "$listening"
      return
    fi
    sleep 0.05
  done
  fail "simulator $name did not start: $(cat "$work/$name/sim.log")"
}

a1=$(start_device a1 127.0.0.21) || exit 1
a2=$(start_device a2 127.0.0.22) || exit 1
b1=$(start_device b1 127.0.0.23) || exit 1
b2=$(start_device b2 127.0.0.24 --result REQ_WRITE_FIRMWARE=0x80000001) || exit 1

# A 1 MiB program image with its version and product where the image rules look for them.
image=$work/program.bin
python3 - "$image" <<'PY'
import sys
data = bytearray((i * 7 + 3) & 0xFF for i in range(0x100000))
data[0x100000 - 245:0x100000 - 240] = b"V3002"
data[0x100000 - 225:0x100000 - 209] = b"Vexo32-K".ljust(16, b"\0")
open(sys.argv[1], "wb").write(data)
PY

cp "$examples/update.yml" "$work/"
mkdir -p "$work/host_vars"
cat >"$work/inventory.ini" <<INI
[ostrel_sites]
site_a ansible_connection=local ansible_python_interpreter=/usr/bin/python3
site_b ansible_connection=local ansible_python_interpreter=/usr/bin/python3
INI
printf 'ostrel_devices:\n  - %s\n  - %s\n' "$a1" "$a2" >"$work/host_vars/site_a.yml"
printf 'ostrel_devices:\n  - %s\n  - %s\n' "$b1" "$b2" >"$work/host_vars/site_b.yml"

export ANSIBLE_HOME=$work/ansible-home ANSIBLE_LOCAL_TEMP=$work/ansible-tmp \
  ANSIBLE_REMOTE_TEMP=$work/ansible-tmp ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=0 \
  ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3
ansible-playbook -i "$work/inventory.ini" "$work/update.yml" \
  -e "ostrel_cli=$cli" -e "ostrel_firmware=$image" -e "ostrel_part=program" \
  -e '{"ostrel_extra_args": ["--timeout-ms", "5000"]}' >"$work/play.log" 2>&1
rc=$?

# 2 is ansible-playbook's status when some host failed.
[ "$rc" -eq 2 ] || fail "ansible-playbook exited with $rc, expected 2"
grep -Eq '^site_a +: ok=[0-9]+ +changed=[0-9]+ +unreachable=0 +failed=0' "$work/play.log" ||
  fail "site_a did not pass"
grep -Eq '^site_b +: ok=[0-9]+ +changed=[0-9]+ +unreachable=0 +failed=1' "$work/play.log" ||
  fail "site_b did not fail"
grep -q "failed: $b2 (status 16" "$work/play.log" || fail "the failing device is not named"
grep -q "$b1" "$work/play.log" && grep -q "failed: $b1" "$work/play.log" &&
  fail "a passing device was reported as failed"
for device in a1 a2 b1; do
  cmp -s "$image" "$work/$device/out/FIRM_PROG.bin" || fail "$device does not hold the image"
done
echo "PASSED"
