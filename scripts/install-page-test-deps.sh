#!/usr/bin/env bash
# Installs the node packages of the browser page's test (tests/web), as pinned by its
# package-lock.json, when they are missing or older than the lock.
set -euo pipefail
cd "$(dirname "$0")/../tests/web"
installed=node_modules/.package-lock.json
if [ -f "$installed" ] && [ "$installed" -nt package-lock.json ]; then
  exit 0
fi
echo "Installing the page test's node packages (tests/web)"
npm ci --no-audit --no-fund --loglevel=error
