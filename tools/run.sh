#!/usr/bin/env bash
# Sets up and builds when needed, then runs the game under Wine: in a window on $DISPLAY when there
# is one, else inside a private Xvfb. Exits with the game's exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/tools/setup.sh" >/dev/null
bash "$root/tools/build.sh"
cd "$root/build/windows/run"
exec "$root/tools/wine-run" --visible --timeout "${ORVO_RUN_TIMEOUT:-86400}" ./orvo.exe
