#!/usr/bin/env bash
# Installs what the build and tests need (when root and missing), configures into build/,
# builds everything and runs every test. Exits non-zero on any failure.
#   scripts/test.sh              normal build in build/
#   scripts/test.sh --sanitize   ASan+UBSan build in build-asan/
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(cmake ninja-build ccache g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libssl-dev zlib1g-dev libbz2-dev openssl bzip2 python3 libxml2-utils)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Missing packages (run as root to install): ${missing[*]}" >&2
  fi
fi

build=build
flags=()
case "${1:-}" in
  --sanitize) build=build-asan; flags=(-DORVANE_SANITIZE=ON -DORVANE_BUILD_BENCH=OFF) ;;
  --tsan)     build=build-tsan; flags=(-DORVANE_TSAN=ON -DORVANE_BUILD_BENCH=OFF) ;;
  "") ;;
  *) echo "unknown option: $1" >&2; exit 2 ;;
esac

jobs=$(nproc)
# Worktrees and clones share one compiler cache: paths below the parent folder count as equal.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd .. && pwd)}
cmake -S . -B "$build" -G Ninja "${flags[@]}"
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
