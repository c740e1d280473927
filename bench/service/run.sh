#!/usr/bin/env bash
# Side-by-side throughput of calyra-service and nginx on loopback, measured
# with wrk in one run: the library index (requests/s) and a raw track
# (bytes/s) from the service, the same track file (and a copy of the index
# JSON) served statically by nginx. Bounded runs; prints a table.
#
#   bench/service/run.sh [PATH_TO_calyra-service] [SECONDS_PER_RUN]
#
# Needs wrk, nginx-light, sox and curl (scripts/deps/service.list).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=${1:-}
seconds=${2:-10}
if [ -z "$bin" ]; then
  for candidate in "$root/build/service/calyra-service" "$root/build-service/calyra-service"; do
    if [ -x "$candidate" ]; then bin=$candidate; break; fi
  done
fi
[ -x "${bin:-}" ] || { echo "bench: build calyra-service first or pass its path" >&2; exit 1; }
for tool in wrk nginx sox curl; do
  command -v "$tool" >/dev/null || { echo "bench: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
service_pid=
nginx_pid=
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

service_port=47901
nginx_port=47902
threads=2
connections=8

# A library of 200 short tracks (a list of realistic size) and one long one.
library="$work/library"
mkdir -p "$library/list"
sox -n -r 44100 -c 2 -b 16 "$work/short.wav" synth 0.2 sine 440
for i in $(seq 1 200); do cp "$work/short.wav" "$library/list/Bench Artist $i - Bench Title $i.wav"; done
sox -n -r 44100 -c 2 -b 16 "$library/Bench - Long Track.wav" synth 120 pinknoise gain -10
file_bytes=$(stat -c %s "$library/Bench - Long Track.wav")

"$bin" --listen "127.0.0.1:$service_port" --library "$library" --state-dir "$work/state" \
  --no-plugin-token --no-watch --no-access-log >"$work/service.log" 2>&1 &
service_pid=$!

mkdir -p "$work/nginx/logs" "$work/static"
cp "$library/Bench - Long Track.wav" "$work/static/track.wav"
# nginx's workers run as an unprivileged user and must be able to read these.
chmod 755 "$work"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  types { audio/wav wav; application/json json; }
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/static;
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!

for _ in $(seq 1 100); do
  curl -fsS "http://127.0.0.1:$service_port/api/health" >/dev/null 2>&1 &&
    curl -fsS -o /dev/null "http://127.0.0.1:$nginx_port/track.wav" 2>/dev/null && break
  sleep 0.1
done
token=$(tr -d '\n' <"$work/state/access.token")
curl -fsS "http://127.0.0.1:$service_port/api/tracks?token=$token" >"$work/static/tracks.json"
chmod -R a+rX "$work/static"

run() { # label url
  local out
  out=$(wrk -t$threads -c$connections -d"${seconds}s" --latency "$2")
  printf '%-30s %10s req/s %10s/s  p99 %-9s errors %s\n' "$1" \
    "$(awk '/^Requests\/sec/ {print $2}' <<<"$out")" \
    "$(awk '/^Transfer\/sec/ {print $2}' <<<"$out")" \
    "$(awk '$1 == "99%" {print $2}' <<<"$out")" \
    "$(awk '/Non-2xx/ {n += $NF} /Socket errors/ {n += 1} END {print n + 0}' <<<"$out")"
}

echo "wrk: $threads threads, $connections connections, ${seconds} s per run, loopback, $(nproc) cores"
echo "index: 201 tracks, $(stat -c %s "$work/static/tracks.json") bytes; raw track: $file_bytes bytes"
run "service /api/tracks" "http://127.0.0.1:$service_port/api/tracks?token=$token"
run "nginx   tracks.json (static)" "http://127.0.0.1:$nginx_port/tracks.json"
run "service /api/track-raw" \
  "http://127.0.0.1:$service_port/api/track-raw?title=Long%20Track&artist=Bench&token=$token"
run "nginx   track.wav (sendfile)" "http://127.0.0.1:$nginx_port/track.wav"
