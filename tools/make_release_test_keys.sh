#!/usr/bin/env bash
# Writes throwaway release keys (ECDSA P-256) for the tests into OUTDIR:
#   tools/make_release_test_keys.sh OUTDIR
#   test-release.key, test-release-public.pem
#                           the key the test installer is built with
#   other-release.key, other-release-public.pem
#                           someone else's key: answers it signs are refused
# A pair that is there stays (installers already built trust it); a missing
# public half is derived again from its key. Private keys are 0600. Quiet
# unless something fails.
set -euo pipefail
OUT="${1:?usage: make_release_test_keys.sh OUTDIR}"
mkdir -p "$OUT"

make_pair() {
  local name="$1" key="$OUT/$1.key" pub="$OUT/$1-public.pem" tmp
  if [ ! -s "$key" ]; then
    # Written aside and renamed: a configure killed midway leaves no
    # half-written key that the next run would keep.
    tmp="$(umask 077 && mktemp "$OUT/.$name-XXXXXX")"
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$tmp" 2>/dev/null \
      || { rm -f "$tmp"; echo "make_release_test_keys: openssl genpkey failed" >&2; exit 1; }
    chmod 600 "$tmp"
    mv -f "$tmp" "$key"
    rm -f "$pub"
  fi
  if [ ! -s "$pub" ]; then
    tmp="$(mktemp "$OUT/.$name-public-XXXXXX")"
    openssl pkey -in "$key" -pubout -out "$tmp" 2>/dev/null \
      || { rm -f "$tmp"; echo "make_release_test_keys: cannot read $key" >&2; exit 1; }
    chmod 644 "$tmp"
    mv -f "$tmp" "$pub"
  fi
}

make_pair test-release
make_pair other-release
