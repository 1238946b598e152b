# Sourced by the scripts that run the game in an X server of their own, not run itself.
# start_private_display FIRST LAST [LOG] starts Xvfb on the first free display from :FIRST to
# :LAST, with a window manager (without one, destroying a shown window stalls for seconds), and
# sets private_display (":N") and private_display_pids (the server's and the manager's). It fails,
# saying so, when no server came up.
start_private_display() { # first last [log]
  local n server
  for n in $(seq "$1" "$2"); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp </dev/null >"${3:-/dev/null}" 2>&1 &
    server=$!
    for _ in $(seq 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$server" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$server" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      private_display=":$n"
      DISPLAY=$private_display openbox </dev/null >/dev/null 2>&1 &
      private_display_pids=("$server" "$!")
      return 0
    fi
    # Another run took the number first, or the server hung: try the next one.
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  done
  echo "could not start Xvfb on any display from :$1 to :$2" >&2
  return 1
}
