#!/usr/bin/env bash
# Builds the downloader in build/ (the build of scripts/test.sh, reused when it is there; on a
# fresh clone configured the same way, with only the downloader built), serves a sample release
# over HTTPS from a local nginx on 127.0.0.1 (own prefix and configuration, free port, a
# throwaway CA made here; scratch files in build-run/), and runs the downloader under the name
# download_jtf_cs_full_2505 pointed at that server (DOWNLOADER_BASE_URL), with a scratch HOME
# (build-run/home) and that CA as its only trusted root (SSL_CERT_FILE). The sample installer is
# started through DOWNLOADER_OPEN_COMMAND (sh). nginx is stopped afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
objects="$root/build"
build="$root/build-run"
mkdir -p "$build"
# Worktrees and clones share one compiler cache, as in scripts/test.sh.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd .. && pwd)}

nginx_bin=$(command -v nginx || true)
[ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ] && nginx_bin=/usr/sbin/nginx
if [ -z "$nginx_bin" ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing nginx"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nginx >/dev/null
    nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  else
    echo "nginx is missing; install it (apt-get install nginx) and run again." >&2
    exit 1
  fi
fi

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
base="https://127.0.0.1:$port/releases/"

# Configured without options of its own, so that scripts/test.sh finds build/ as it would make it.
if [ ! -f "$objects/CMakeCache.txt" ]; then
  echo "Configuring $objects"
  cmake -S . -B "$objects" -G Ninja >/dev/null
fi
cmake --build "$objects" --target downloader -j "$(nproc)"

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

# nginx in the foreground as one process with everything under its own prefix.
prefix="$build/nginx"
rm -rf "$prefix"
mkdir -p "$prefix/logs" "$prefix/tmp"

# A CA of this run only and a server certificate for 127.0.0.1 signed by it.
pki="$prefix/pki"
mkdir -p "$pki"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=Sample Release CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null
openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
  -extfile <(printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nextendedKeyUsage=serverAuth\n') \
  -out "$pki/server.pem" 2>/dev/null
cat >"$prefix/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $prefix/nginx.pid;
error_log $prefix/logs/error.log;
events { worker_connections 64; }
http {
    access_log $prefix/logs/access.log;
    client_body_temp_path $prefix/tmp/body;
    proxy_temp_path $prefix/tmp/proxy;
    fastcgi_temp_path $prefix/tmp/fastcgi;
    uwsgi_temp_path $prefix/tmp/uwsgi;
    scgi_temp_path $prefix/tmp/scgi;
    types { application/octet-stream exe bin dat; }
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port ssl;
        ssl_certificate $pki/server.pem;
        ssl_certificate_key $pki/server.key;
        root $serve;
    }
}
CONF
"$nginx_bin" -p "$prefix" -c "$prefix/nginx.conf" >"$build/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
up=0
for _ in $(seq 1 50); do
  if python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" 2>/dev/null; then
    up=1; break
  fi
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ "$up" != 1 ]; then
  echo "nginx did not start:" >&2
  cat "$build/server.log" "$prefix/logs/error.log" >&2 2>/dev/null || true
  exit 1
fi

home="$build/home"
rm -rf "$home"
mkdir -p "$home/Downloads"
cp "$objects/app/downloader" "$build/download_jtf_cs_full_2505"

echo "Sample release served by nginx at ${base}jtf/cs/full/2505/"
echo

status=0
(cd "$build" && HOME="$home" SSL_CERT_FILE="$pki/ca.pem" SSL_CERT_DIR="$pki/none" \
  DOWNLOADER_BASE_URL="$base" DOWNLOADER_OPEN_COMMAND=sh ./download_jtf_cs_full_2505) || status=$?

log="$home/Downloads/Varnel Terrafolio 2025 Version 25.05/downloader.log"
if [ -f "$log" ]; then
  echo
  echo "Log ($log):"
  if command -v iconv >/dev/null; then iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r'; else cat "$log"; fi
fi
echo
echo "Requests served (nginx access log):"
cat "$prefix/logs/access.log" 2>/dev/null || true
exit "$status"
