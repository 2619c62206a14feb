# Sourced by run-tests and demo: a display and a warm Wine prefix for this run.
# Starts Xvfb when no display is reachable, makes the prefix once, keeps a
# wineserver running (programs then start in milliseconds) and stops both on exit.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$repo/build/wine/prefix}
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

qx_started_xvfb=""
if [ -z "${DISPLAY:-}" ] || ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  for n in $(seq 97 120); do
    lock=/tmp/.X$n-lock
    if [ -e "$lock" ]; then
      # A lock whose server is gone (killed without clean-up) is stale.
      pid=$(tr -dc '0-9' <"$lock" 2>/dev/null || true)
      if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then continue; fi
      rm -f "$lock" "/tmp/.X11-unix/X$n"
    fi
    Xvfb :$n -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    qx_started_xvfb=$!
    export DISPLAY=:$n
    break
  done
  for _ in $(seq 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

"$repo/tests/harness/setup-prefix"
# Detached from our output, so a pipe reading this script does not wait for it.
wineserver -p </dev/null >/dev/null 2>&1
# The first program of a session starts Wine's own services, which live as
# long as the server; start them here, detached, so that they never hold the
# output pipe of a test (ctest would wait for them to end).
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true

qx_wine_session_end() {
  wineserver -k 2>/dev/null || true
  if [ -n "$qx_started_xvfb" ]; then kill "$qx_started_xvfb" 2>/dev/null || true; fi
}
trap qx_wine_session_end EXIT
