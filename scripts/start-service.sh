#!/usr/bin/env bash
# Starts calyra-service in the background with the reference library, making
# the demo references first when the library is missing or empty. Builds
# nothing. Safe to run again: when something already answers on the port as
# calyra-service, it says so and leaves it running.
#
#   scripts/start-service.sh [PATH_TO_calyra-service]
#
# Environment (all optional):
#   CALYRA_LISTEN   address and port (default 127.0.0.1:47465)
#   CALYRA_LIBRARY  library folder (default ~/Music/Calyra References)
#   CALYRA_STATE    the service's own folder (default ~/.local/share/calyra-service)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

bin=${1:-}
if [ -z "$bin" ]; then
  for candidate in "$root/build/service/calyra-service" "$root/build-service/calyra-service"; do
    if [ -x "$candidate" ]; then bin=$candidate; break; fi
  done
fi
if [ -z "$bin" ] || [ ! -x "$bin" ]; then
  echo "start-service: no calyra-service binary; build it first (scripts/build.sh) or pass its path" >&2
  exit 1
fi

listen=${CALYRA_LISTEN:-127.0.0.1:47465}
library=${CALYRA_LIBRARY:-"$HOME/Music/Calyra References"}
state=${CALYRA_STATE:-"${XDG_DATA_HOME:-$HOME/.local/share}/calyra-service"}
host=${listen%:*}
port=${listen##*:}
case "$host" in 0.0.0.0|"") probe_host=127.0.0.1 ;; "::"|"[::]") probe_host="[::1]" ;; *) probe_host=$host ;; esac
url="http://$probe_host:$port"

answers() { curl -fsS --max-time 2 "$url/api/health" 2>/dev/null | grep -q calyra-service; }

if answers; then
  echo "calyra-service is already running at $url"
  exit 0
fi

bash "$root/scripts/make-demo-library.sh" "$library"

mkdir -p "$state"
chmod 700 "$state"
log="$state/service.log"
nohup "$bin" --listen "$listen" --library "$library" --state-dir "$state" >>"$log" 2>&1 </dev/null &
pid=$!

for _ in $(seq 1 100); do
  if answers; then
    echo "calyra-service (pid $pid) listening on $url"
    echo "  library: $library"
    echo "  log:     $log"
    echo "  access code for browsers: $state/access.token"
    exit 0
  fi
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "start-service: calyra-service exited; last lines of $log:" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
  sleep 0.1
done
echo "start-service: calyra-service (pid $pid) did not answer at $url within 10 s; see $log" >&2
exit 1
