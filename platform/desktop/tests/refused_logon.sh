#!/usr/bin/env bash
# The main job against a gateway that refuses the user id SPXGATE logs on with: the desktop has
# no view and its standard input is a terminal, so the LAN client's logon dialog is asked on the
# console and answered with a new user id and password; the gateway logs the second logon and
# the terminal reaches the host's logon screen.
#   refused_logon.sh SOURCE BUILD
set -eu
root=$1
build=$2
work=$(mktemp -d)
gateway_pid=
ZUR_NO_BUILD=1
. "$root/platform/terminal/session.sh"
trap 'session_stop_gateway; rm -rf "$work"' EXIT
session_store
session_gateway "$root/sim/samples/logon-menu.host" --exit-after 60000 --user NEWU --password PW2
cat > "$work/steps.term" <<'STEPS'
timeout 30000
wait USERID
dump
shutdown
STEPS
# script(1) gives the desktop a terminal; the answers wait in it until the dialog asks. The
# terminal program reads its steps, not the console.
printf 'NEWU\nPW2\n\n' | timeout 120 script -qec "'$build/platform/desktop/desktop' --windir '$work/windows' \
  SPXGATE ';' TERMINAL -I 9 -f '$work/steps.term' A 9</dev/null" /dev/null >"$work/out.txt" 2>&1 || true
session_wait_gateway 50
fail() {
  echo "refused_logon: $1" >&2
  echo "--- the desktop's console:" >&2
  cat "$work/out.txt" >&2
  echo "--- the gateway's log:" >&2
  cat "$work/simgw.log" >&2
  exit 1
}
grep -q 'refusing logon with code 5' "$work/simgw.log" || fail "the first logon was not refused"
grep -q "user 'NEWU' password of 3 characters" "$work/simgw.log" || fail "no second logon with the new user id"
grep -q 'Userid/Password' "$work/out.txt" || fail "the logon dialog was not asked on the console"
grep -q 'USERID' "$work/out.txt" || fail "the session did not reach the host's logon screen"
echo "refused_logon: the new user id logged on and the host's screen came"
