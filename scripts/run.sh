#!/usr/bin/env bash
# Builds the downloader in build-run/ with its base address pointed at a local static server on
# 127.0.0.1, serves a sample release there, and runs the downloader's main job under the name
# download_jtf_cs_full_2505 with a scratch HOME (build-run/home). Stops the server afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build-run"
mkdir -p "$build"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
base="http://127.0.0.1:$port/releases/"

cmake -S . -B "$build" -G Ninja -DORVANE_BUILD_BENCH=OFF -DBUILD_TESTING=OFF -DDOWNLOADER_BASE_URL="$base" >/dev/null
cmake --build "$build" --target downloader -j "$(nproc)"

# A sample release: an installer and a data file, listed with sizes and checksums in a
# UTF-16LE manifest.
serve="$build/sample-server"
release="$serve/releases/jtf/cs/full/2505"
rm -rf "$serve"
mkdir -p "$release"
python3 - "$release" <<'PY'
import os, sys
folder = sys.argv[1]
files = {
    "setup.exe": b"#!/bin/sh\necho 'sample installer started'\n",
    "data.bin": bytes((i * 7 + 3) % 256 if i % 5 else 0 for i in range(200000)),
}
lines = ["Files=%d" % len(files)]
for name, data in files.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    checksum = sum((b if b else k) for k, b in enumerate(data)) & 0xFFFFFFFF
    lines.append("%s=%d,%d" % (name, len(data), checksum))
with open(os.path.join(folder, "manifest.dat"), "wb") as f:
    f.write(b"\xff\xfe" + ("\r\n".join(lines) + "\r\n").encode("utf-16-le"))
PY

python3 -m http.server "$port" --bind 127.0.0.1 --directory "$serve" >"$build/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do
  python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" 2>/dev/null && break
  sleep 0.1
done

home="$build/home"
mkdir -p "$home/Downloads"
cp "$build/app/downloader" "$build/download_jtf_cs_full_2505"

echo "Sample release served at ${base}jtf/cs/full/2505/"
echo "NOTE: the library's HTTP client is not built yet, so the downloader cannot fetch anything:"
echo "      it will report that it could not reach the server. That is expected until the HTTP client lands."
echo

status=0
(cd "$build" && HOME="$home" ./download_jtf_cs_full_2505) || status=$?

log="$home/Downloads/Varnel Terrafolio 2025 Version 25.05/downloader.log"
if [ -f "$log" ]; then
  echo
  echo "Log ($log):"
  if command -v iconv >/dev/null; then iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r'; else cat "$log"; fi
fi
exit "$status"
