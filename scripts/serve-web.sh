#!/usr/bin/env bash
# Serves the browser page at http://127.0.0.1:PORT/ until stopped.
# Usage: scripts/serve-web.sh [FOLDER [PORT]]   (defaults build-web and 8000)
set -euo pipefail
folder="${1:-build-web}"
port="${2:-8000}"
if [ ! -f "$folder/index.html" ]; then
  echo "No page in $folder: build it with make web" >&2
  exit 1
fi
echo "The double pendulum page: http://127.0.0.1:$port/ (Ctrl+C stops the server)"
# Python's server sends .wasm files as application/wasm, which the browser's streaming
# compilation needs.
exec python3 -u -m http.server --bind 127.0.0.1 --directory "$folder" "$port"
