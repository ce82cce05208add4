#!/usr/bin/env bash
# The rules that read untrusted bytes, built natively with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (fuzz/CMakeLists.txt):
# every committed corpus replayed once through its fuzz target, and the
# rules' own tables run. Deterministic and quick; part of make test.
#   tools/native_tests.sh NATIVE_BUILD_DIR [THIRD_PARTY_CACHE]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
OUT="${1:?usage: tools/native_tests.sh NATIVE_BUILD_DIR [THIRD_PARTY_CACHE]}"
CACHE="${2:-$ROOT/.cache/third_party}"
export CC=clang CXX=clang++
# A finding must fail the run, with a trace that says where.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
cmake -S "$ROOT/fuzz" -B "$OUT" -DCMAKE_BUILD_TYPE=Debug \
  -DORV_THIRD_PARTY_CACHE="$CACHE" >"$OUT.configure.log" 2>&1 ||
  { cat "$OUT.configure.log"; exit 1; }
cmake --build "$OUT" -j "${JOBS:-2}"
ctest --test-dir "$OUT" --output-on-failure
