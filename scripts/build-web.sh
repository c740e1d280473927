#!/usr/bin/env bash
# Builds the page into web/dist, which calyra-service serves. Installs the npm
# packages from the lock file first when node_modules is missing or older than
# the lock file. Safe to run again.
set -euo pipefail
web=$(cd "$(dirname "$0")/../web" && pwd)
cd "$web"

command -v npm >/dev/null || { echo "build-web: npm is missing (run scripts/install-deps.sh)" >&2; exit 1; }

# npm writes node_modules/.package-lock.json on every install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run build
