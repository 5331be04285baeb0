# The session set-up that scripts/demo and scripts/replay share: builds what they need, writes
# a configuration store for SPXGATE (gateway SIMGW found by name, display session A on LU 2)
# with the store tool, and starts the simulated gateway on a simulated network of its own.
# The caller sets: root (the repository), build (the build directory), work (a scratch directory).
# With ZUR_NO_BUILD set nothing is built (the tests have their programs built already).

session_build() {
  [ -n "${ZUR_NO_BUILD:-}" ] && return 0
  local me log
  me=$(basename "$0")
  log="$work/build.log"
  if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    echo "$me: configuring a build in $build" >&2
    if ! cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$log" 2>&1; then
      cat "$log" >&2
      echo "$me: the build could not be configured" >&2
      return 1
    fi
  fi
  # The build runs at once and is announced only once it compiles or links something: a dry run
  # cannot tell, since it cannot check the source globs and so always lists CMake's re-run.
  local pid said="" rc=0
  cmake --build "$build" --target desktop simgw cfgstore zur_layouts zur_fonts >"$log" 2>&1 &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    if [ -z "$said" ] && grep -v 'Re-checking globbed directories\|Re-running CMake' "$log" | grep -q '^\[[0-9]'; then
      echo "$me: building desktop, simgw, cfgstore, the layout and font files in $build (a few minutes the first time)" >&2
      said=1
    fi
    sleep 0.2
  done
  wait "$pid" || rc=$?
  if [ "$rc" -ne 0 ]; then
    cat "$log" >&2
    echo "$me: the build failed" >&2
    return 1
  fi
}

# The store in $work/COM.CFG: the converter's records, then the fields SPXGATE reads. $1 is the
# model of display session A (2 to 5, default 2), or "lu1" to make session A an LU1 printer.
session_store() {
  local model=${1:-2} kind=0000
  if [ "$model" = lu1 ]; then
    model=1
    kind=0100
  fi
  local store="$work/COM.CFG" tool="$build/tools/cfgstore/cfgstore"
  "$tool" seed "$store" >/dev/null
  local netware session
  netware=$("$tool" list "$store" | awk '$2 == 19 { print $1; exit }')
  session=$("$tool" list "$store" | awk '$2 == 5 && $5 == "ALONG" { print $1; exit }')
  if [ -z "$netware" ] || [ -z "$session" ]; then
    echo "$0: the store tool made no NETWARE or ALONG record" >&2
    return 1
  fi
  # NETWARE: gateway name SIMGW (13), no logon dialog (49), 3 searches 2 s apart (60, 62),
  # search by name (129), 2 send and 4 receive ECBs, 4 listens (221-225).
  "$tool" patch "$store" "$netware" 13 53494d475700 >/dev/null
  "$tool" patch "$store" "$netware" 49 0000 >/dev/null
  "$tool" patch "$store" "$netware" 60 03000200 >/dev/null
  "$tool" patch "$store" "$netware" 129 00000000 >/dev/null
  "$tool" patch "$store" "$netware" 221 020004000400 >/dev/null
  # ALONG: connection NETWARE (48), session 1 (66), a display or a printer (68), the model's
  # index (72), short name A (76), the model (80).
  "$tool" patch "$store" "$session" 48 4e4554574152450000 >/dev/null
  "$tool" patch "$store" "$session" 66 01000000 >/dev/null
  "$tool" patch "$store" "$session" 68 "$kind" >/dev/null
  [ "$kind" = 0000 ] && "$tool" patch "$store" "$session" 72 "0$((model - 2))00" >/dev/null
  "$tool" patch "$store" "$session" 76 4100 >/dev/null
  "$tool" patch "$store" "$session" 80 "0${model}00" >/dev/null
}

# The suite's files in the Windows directory $1: the keyboard map editor's layout files, and the
# terminal fonts in its SYSTEM folder, where the suite looks for font files.
session_windows() {
  mkdir -p "$1/SYSTEM"
  cp "$build"/layouts/*.PKL "$1/" 2>/dev/null || true
  cp "$build"/fonts/*.FON "$1/SYSTEM/" 2>/dev/null || true
}

# Starts simgw with the host script $1 and any further options; waits (bounded) until it is up.
session_gateway() {
  local script=$1
  shift
  NWIPXSPX_NETWORK=$(printf '%08X' $((0x00D00000 + ($$ & 0xFFFF))))
  NWIPXSPX_DIR="$work/net"
  export NWIPXSPX_NETWORK NWIPXSPX_DIR ZUR_CFGDIR="$work"
  mkdir -p "$NWIPXSPX_DIR" "$work/windows"
  session_windows "$work/windows"
  "$build/sim/simgw" --dir "$NWIPXSPX_DIR" --network "$NWIPXSPX_NETWORK" --name SIMGW \
    --script "$script" --ready "$work/gw.ready" --log "$work/simgw.log" "$@" &
  gateway_pid=$!
  local i
  for i in $(seq 1 100); do
    [ -f "$work/gw.ready" ] && return 0
    kill -0 "$gateway_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$0: the simulated gateway did not start:" >&2
  cat "$work/simgw.log" >&2 2>/dev/null || true
  return 1
}

# Waits up to $1 tenths of a second for the gateway to end; its exit status in gateway_status
# (1 when it had to be stopped).
session_wait_gateway() {
  local i
  gateway_status=1
  for i in $(seq 1 "$1"); do
    if ! kill -0 "$gateway_pid" 2>/dev/null; then
      gateway_status=0
      wait "$gateway_pid" || gateway_status=$?
      gateway_pid=
      return 0
    fi
    sleep 0.1
  done
  session_stop_gateway
  gateway_pid=
}

# Stops the gateway if it still runs (only the process this script started).
session_stop_gateway() {
  if [ -n "${gateway_pid:-}" ] && kill -0 "$gateway_pid" 2>/dev/null; then
    kill "$gateway_pid" 2>/dev/null || true
    wait "$gateway_pid" 2>/dev/null || true
  fi
}
