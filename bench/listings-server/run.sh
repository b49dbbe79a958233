#!/usr/bin/env bash
# Benchmarks of qvl-listings-server (not timed tests; figures go to docs/performance.md):
#   import  a generated XMLTV guide of about 500 MB: the rate in MB/s and the peak RSS;
#   wrk     the update-list query on loopback against the demo content: requests per second
#           and latency at 1 and at 32 connections.
#   bench/listings-server/run.sh APP_FOLDER [WORK_FOLDER]     (APP_FOLDER of a Release build)
# Needs wrk and curl (scripts/bootstrap installs wrk). Every server it starts listens on
# 127.0.0.1 only and is stopped at the end.
set -euo pipefail
APP=${1:?usage: run.sh APP_FOLDER [WORK_FOLDER]}
WORK=${2:-$(mktemp -d)}
mkdir -p "$WORK"
SERVER=""
trap '[ -n "$SERVER" ] && kill $SERVER 2>/dev/null; true' EXIT

# Starts the server with the arguments given; sets PORT once it listens.
start() {
  rm -f "$WORK/server.log"
  "$APP/qvl-listings-server" --listen 127.0.0.1:0 --quiet "$@" > "$WORK/server.log" 2>&1 &
  SERVER=$!
  PORT=""
  while kill -0 "$SERVER" 2>/dev/null; do
    PORT=$(sed -n 's|^listening on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$WORK/server.log" 2>/dev/null || true)
    [ -n "$PORT" ] && return 0
    sleep 0.2
  done
  cat "$WORK/server.log"
  return 1
}
# The import's peak memory and processor time, read while the server idles after it.
usage() {
  grep VmHWM "/proc/$SERVER/status" | sed 's/VmHWM:[[:space:]]*/peak RSS of the import: /'
  awk -v hz="$(getconf CLK_TCK)" '{ printf "processor time of the import: %.1f s user, %.1f s system\n", $14 / hz, $15 / hz }' "/proc/$SERVER/stat"
}
stop() {
  kill "$SERVER" 2>/dev/null || true
  wait "$SERVER" 2>/dev/null || true
  SERVER=""
}

echo "== import of a generated guide"
GUIDE=$WORK/big-guide.xml
[ -f "$GUIDE" ] || "$APP/qvl-demo-content" --xmltv "$GUIDE" --channels 1500 --days 28
ls -l "$GUIDE"
rm -rf "$WORK/big-content"
start --xmltv "$GUIDE" --content "$WORK/big-content"
head -1 "$WORK/server.log"
usage
stop
echo "-- the same guide again (nothing changed)"
start --xmltv "$GUIDE" --content "$WORK/big-content"
head -1 "$WORK/server.log"
usage
stop

echo "== wrk against the update-list query of the demo content"
rm -rf "$WORK/demo-content"
"$APP/qvl-demo-content" "$WORK/demo-content" > /dev/null
start --content "$WORK/demo-content"
BODY="a=q"
for c in $(seq 101 120); do BODY="$BODY&b=$c,0"; done
cat > "$WORK/query.lua" <<LUA
wrk.method = "POST"
wrk.body = "$BODY"
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
LUA
curl -s -X POST --data "$BODY" "http://127.0.0.1:$PORT/sl/sl.dll" | wc -c | xargs echo "answer bytes:"
for connections in 1 32; do
  echo "-- $connections connection(s)"
  wrk -t "$([ "$connections" = 1 ] && echo 1 || echo 2)" -c "$connections" -d 10s --latency \
    -s "$WORK/query.lua" "http://127.0.0.1:$PORT/sl/sl.dll"
done
echo "-- a static file, 32 connections"
HASH=$(curl -s "http://127.0.0.1:$PORT/sl/static-qvl-10/filelist.dat" | gzip -dc | sed -n 's/.*hashname="\([0-9a-f]*\)".*extractname="category".*/\1/p' | head -1)
wrk -t 2 -c 32 -d 10s --latency "http://127.0.0.1:$PORT/sl/static-qvl-10/$HASH"
stop
