# Sourced by run-tests and demo: a display for this run, and a warm Wine
# prefix per Windows tree. Starts Xvfb when no display is reachable and stops
# it on exit. `qx_wine_tree_start TREE [PREFIX]` takes the tree's own Wine
# (TREE/wine-tree.env: its loader, server and prefix architecture), makes the
# prefix once (TREE/wine/prefix unless given) and keeps a wineserver running
# for it, so programs start in milliseconds; `qx_wine_tree_stop` ends that
# server. One tree is served at a time.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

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

qx_wine_tree=""
qx_wine_tree_start() {  # qx_wine_tree_start TREE [PREFIX]
  local tree=$1
  [ -n "$qx_wine_tree" ] && qx_wine_tree_stop
  set -a
  source "$tree/wine-tree.env"
  set +a
  source "$repo/tests/harness/wine-kind"
  # A snapshot named for another tree is of that tree's architecture: this
  # tree's prefix is never made from it.
  unset QX_WINE_BASE
  export WINEPREFIX=${2:-$tree/wine/prefix}
  qx_wine_tree=$tree
  "$repo/tests/harness/setup-prefix"
  # Detached from our output, so a pipe reading this script does not wait for it.
  qx_wineserver -p </dev/null >/dev/null 2>&1
  # The first program of a session starts Wine's own services, which live as
  # long as the server; start them here, detached, so that they never hold the
  # output pipe of a test (ctest would wait for them to end).
  qx_wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
}

qx_wine_tree_stop() {
  if [ -n "$qx_wine_tree" ]; then
    qx_wineserver -k 2>/dev/null || true
    qx_wine_tree=""
  fi
}

qx_wine_session_end() {
  qx_wine_tree_stop
  if [ -n "$qx_started_xvfb" ]; then kill "$qx_started_xvfb" 2>/dev/null || true; fi
}
trap qx_wine_session_end EXIT
