#!/usr/bin/env bash
# Builds the page into web/dist, which calyra-service serves. Installs the npm
# packages from the lock file first when node_modules is missing or older than
# the lock file. Safe to run again.
set -euo pipefail
web=$(cd "$(dirname "$0")/../web" && pwd)
cd "$web"

command -v npm >/dev/null || { echo "build-web: npm is missing (run scripts/install-deps.sh)" >&2; exit 1; }

# The page's tools name the oldest Node.js they run on (package.json's
# "engines", e.g. ">=18.19.0"); say plainly what to install when this one is older.
need=$(node -p "(require('./package.json').engines||{}).node||''" | sed 's/[^0-9.]//g')
have=$(node -p 'process.versions.node')
if [ -n "$need" ] && [ "$(printf '%s\n%s\n' "$need" "$have" | sort -V | head -n 1)" != "$need" ]; then
  echo "build-web: the page needs Node.js $need or newer; this machine has $have." >&2
  echo "  On Debian 12: sudo apt-get install nodejs npm (Debian's is 18.19), or a newer Node.js from your distribution." >&2
  exit 1
fi

# npm writes node_modules/.package-lock.json on every install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
npm run build
