#!/usr/bin/env bash
# desktop --view on a virtual X display of its own: the view's window appears, and closing it
# (SDL takes SIGTERM as the window's close) ends the session: the program is asked and ends,
# and the desktop exits with status 0. Skipped (77) where Xvfb or xdotool is missing.
#   close_ends_session.sh DESKTOP FONTS   (FONTS: the built .FON files LAYKO needs)
set -u
desktop=$1
fonts=$2
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "close_ends_session: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
xvfb_pid=
desktop_pid=
cleanup() {
  [ -n "$desktop_pid" ] && kill "$desktop_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
exec 8>"$work/display"
Xvfb -displayfd 8 -screen 0 800x600x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
exec 8>&-
for i in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "close_ends_session: Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
mkdir -p "$work/windows/SYSTEM"
cp "$fonts"/*.FON "$work/windows/SYSTEM/"
"$desktop" --view --windir "$work/windows" LAYKO >"$work/out.txt" 2>&1 &
desktop_pid=$!
for i in $(seq 1 100); do
  xdotool search --name 'ZUZAVEV desktop' >/dev/null 2>&1 && break
  sleep 0.1
done
xdotool search --name 'ZUZAVEV desktop' >/dev/null 2>&1 || { echo "close_ends_session: no view window"; cat "$work/out.txt"; exit 1; }
kill -TERM "$desktop_pid"
for i in $(seq 1 100); do kill -0 "$desktop_pid" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$desktop_pid" 2>/dev/null; then
  echo "close_ends_session: the desktop did not end when its view closed"
  exit 1
fi
wait "$desktop_pid"
rc=$?
desktop_pid=
[ "$rc" = 0 ] || { echo "close_ends_session: the desktop ended with status $rc"; cat "$work/out.txt"; exit 1; }
echo "close_ends_session: the view closed and the session ended"
