#!/usr/bin/env bash
# Installs what the build and tests need (when root and missing), builds and runs every test.
# Exits non-zero on any failure; the output ends with ctest's summary lines.
#   scripts/test.sh              normal build in build/ and its tests (CI=true selects --ci)
#   scripts/test.sh --ci         what CI runs: the library and the downloader built with gcc in build/
#                                (no tests there), then one clang build in build-asan/ (ASan+UBSan,
#                                fuzzer hooks): a short run of every fuzz target and the whole suite
#                                under the sanitizers
#   scripts/test.sh --sanitize   only the build-asan/ stage (suite and fuzz smoke)
#   scripts/test.sh --tsan       ThreadSanitizer build in build-tsan/
# The fuzz smoke shares a budget of FUZZ_BUDGET seconds (default 180) of all cores over the
# targets, each run between 5 and 20 s; FUZZ_SECONDS, when set, gives each target that many.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(nginx python3-bcrypt argon2 libargon2-dev libsodium-dev putty-tools cmake ninja-build ccache g++ clang libclang-rt-dev pkg-config libgtest-dev libgmock-dev
          libbenchmark-dev libssl-dev zlib1g-dev libbz2-dev openssl bzip2 python3 libxml2-utils
          rapidjson-dev libsimdjson-dev libdeflate-dev libxml2-dev libpugixml-dev ca-certificates
          python3-cryptography tzdata dante-server tinyproxy libnss-wrapper lld
          openssh-client
          python3-oauthlib python3-jwt
          python3-botocore curl apache2 libsecp256k1-dev
          openssh-server python3-paramiko gnutls-bin softhsm2 tmux
          sslscan)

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

mode=${1:-}
case "$mode" in
  "") [ "${CI:-}" = true ] && mode=--ci ;;
  --ci|--sanitize|--tsan) ;;
  *) echo "unknown option: $1" >&2; exit 2 ;;
esac

jobs=$(nproc)
# Worktrees and clones share one compiler cache: paths below the parent folder count as equal.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd .. && pwd)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Line tables are enough for sanitizer reports and backtraces; full debug info made every tree
# build about a third slower. Each tree keeps its build type's -O2.
FLAGS=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")

failed=()
summaries=()

# stage NAME: records how long the stage that just ended took, for the summary.
stage_start=$(date +%s)
stage() {
  local now; now=$(date +%s)
  summaries+=("stage $1: $((now - stage_start)) s")
  stage_start=$now
}

# configure_and_build DIR CMAKE-FLAGS... : fails (after noting it) when either step fails.
configure_and_build() {
  local dir=$1; shift
  echo "== $dir: configure and build"
  mkdir -p "$dir"
  if ! cmake -S . -B "$dir" -G Ninja "${FLAGS[@]}" "$@" >"$dir/configure.log" 2>&1; then
    cat "$dir/configure.log"; failed+=("$dir configure"); return 1
  fi
  if ! cmake --build "$dir" -j "$jobs"; then failed+=("$dir build"); return 1; fi
  stage "$dir build"
}

# build_and_test DIR CMAKE-FLAGS... : configure, build, run the suite; keeps ctest's summary.
build_and_test() {
  local dir=$1
  configure_and_build "$@" || return 0
  echo "== $dir: tests"
  local log="$dir/ctest-summary.log"
  if ! ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 900 | tee "$log"; then
    failed+=("$dir tests")
  fi
  stage "$dir tests"
  summaries+=("== $dir")
  while IFS= read -r line; do summaries+=("$line"); done < <(grep -E "tests passed|tests failed|Total Test time" "$log")
}

# Each fuzz target runs from its kept seeds (fuzz/corpus/<Name>/, read only; libFuzzer runs them
# all before it mutates) with new inputs going to a scratch folder; as many at once as there are
# cores. The time per target comes from a budget for the whole stage, so two cores do not take
# four times as long as eight.
fuzz_smoke() {
  local dir=$1
  local work; work=$(mktemp -d)
  local targets=("$dir"/fuzz/fuzz_*)
  [ -x "${targets[0]}" ] || { echo "no fuzz targets in $dir/fuzz" >&2; failed+=("fuzz smoke"); return; }
  local seconds=${FUZZ_SECONDS:-}
  if [ -z "$seconds" ]; then
    seconds=$(( ${FUZZ_BUDGET:-180} * jobs / ${#targets[@]} ))
    [ "$seconds" -ge 5 ] || seconds=5
    [ "$seconds" -le 20 ] || seconds=20
  fi
  echo "== fuzz smoke: ${#targets[@]} targets, ${seconds} s each, $jobs at a time"
  local running=0 bad=0 t
  mkdir -p "$dir/fuzz-artifacts"
  for t in "${targets[@]}"; do
    local name=${t##*/fuzz_}
    mkdir -p "$work/$name"
    local seeds=(); [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
    ( "$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/fuzz-artifacts/$name-" "$work/$name" "${seeds[@]}" >"$work/$name.log" 2>&1 \
        && echo ok >"$work/$name.rc" || echo failed >"$work/$name.rc" ) &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then wait -n || true; running=$((running - 1)); fi
  done
  wait
  for t in "${targets[@]}"; do
    local name=${t##*/fuzz_}
    local runs; runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name.log" | grep -o '[0-9]*$' || true)
    if [ "$(cat "$work/$name.rc" 2>/dev/null)" = ok ]; then
      echo "fuzz_$name: ok, ${runs:-?} runs"
    else
      echo "fuzz_$name: FAILED"; tail -40 "$work/$name.log"
      ls "$dir/fuzz-artifacts/$name-"* 2>/dev/null | sed 's/^/  input kept: /'
      failed+=("fuzz_$name"); bad=$((bad + 1))
    fi
  done
  rm -rf "$work"
  summaries+=("== fuzz smoke: ${#targets[@]} targets of ${seconds} s, $bad failed")
}

# The sanitizer build: one clang build serves the suite and the fuzz targets.
sanitize_stage() {
  if ! command -v clang++ >/dev/null; then echo "clang++ not found" >&2; failed+=("build-asan"); return; fi
  echo "== build-asan: configure and build"
  mkdir -p build-asan
  if ! CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja "${FLAGS[@]}" -DORVANE_SANITIZE=ON -DORVANE_FUZZ=ON \
        -DORVANE_BUILD_BENCH=OFF >build-asan/configure.log 2>&1; then
    cat build-asan/configure.log; failed+=("build-asan configure"); return
  fi
  if ! cmake --build build-asan -j "$jobs"; then failed+=("build-asan build"); return; fi
  stage "build-asan build"
  fuzz_smoke build-asan
  stage "fuzz smoke"
  echo "== build-asan: tests"
  local log=build-asan/ctest-summary.log
  if ! ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 900 | tee "$log"; then
    failed+=("build-asan tests")
  fi
  stage "build-asan tests"
  summaries+=("== build-asan (ASan+UBSan)")
  while IFS= read -r line; do summaries+=("$line"); done < <(grep -E "tests passed|tests failed|Total Test time" "$log")
}

start=$(date +%s)
stage_start=$start
case "$mode" in
  "")         build_and_test build ;;
  # CI's gcc tree builds what ships (the library and the downloader, warnings shown); the test
  # programs are built and run once, in the sanitizer tree, beside the fuzz targets. Building the
  # suite twice did not fit a 2-core CI's time.
  --ci)       configure_and_build build -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF || true
              sanitize_stage ;;
  --sanitize) sanitize_stage ;;
  --tsan)     build_and_test build-tsan -DORVANE_TSAN=ON -DORVANE_BUILD_BENCH=OFF ;;
esac

echo
echo "== summary ($(( $(date +%s) - start )) s)"
[ ${#failed[@]} -eq 0 ] || echo "FAILED: ${failed[*]}"
printf '%s\n' "${summaries[@]}"
[ ${#failed[@]} -eq 0 ]
