#!/usr/bin/env bash
# Slow clients and a header flood against calyra-service on loopback, measured
# from outside with calyra-slow-clients (built with the service): the latency
# of ordinary requests while 200 connections trickle their heads, and the
# service's resident memory around a 50 MB flood of header lines. Bounded
# runs; prints two short reports.
#
#   bench/service/attacks.sh [PATH_TO_calyra-service] [SECONDS] [CONNECTIONS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-}
seconds=${2:-60}
connections=${3:-200}
if [ -z "$bin" ]; then
  for candidate in "$root/build-service/calyra-service" "$root/build/service/calyra-service"; do
    if [ -x "$candidate" ]; then bin=$candidate; break; fi
  done
fi
[ -x "${bin:-}" ] || { echo "attacks: build calyra-service first or pass its path" >&2; exit 1; }
tool=${CALYRA_SLOW_CLIENTS:-}
if [ -z "$tool" ]; then
  for candidate in "$root/build-service/bench/calyra-slow-clients" \
                   "$root/build/service/bench/calyra-slow-clients"; do
    if [ -x "$candidate" ]; then tool=$candidate; break; fi
  done
fi
[ -x "${tool:-}" ] || { echo "attacks: calyra-slow-clients is not built (set CALYRA_SLOW_CLIENTS)" >&2; exit 1; }

work=$(mktemp -d)
service_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

port=47903
mkdir -p "$work/library"
"$bin" --listen "127.0.0.1:$port" --library "$work/library" --state-dir "$work/state" \
  --web "$work/no-web" --no-plugin-token --no-watch --no-access-log >"$work/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 100); do
  curl -fsS "http://127.0.0.1:$port/api/health" >/dev/null 2>&1 && break
  sleep 0.1
done

echo "service: $bin ($(nproc) cores, loopback)"
"$tool" slow "$port" "$connections" "$seconds"
"$tool" flood "$port" "$service_pid" 50
