#!/usr/bin/env bash
# The configure-time checks of the deployment values, as a table: build
# type, endpoint, plain-HTTP allowance, release public key, whether the
# configuration goes on and whether it warns that no key was given.
#   deployment_checks_test.sh CMAKE CHECKS_FILE
set -uo pipefail
cmake="${1:?usage: deployment_checks_test.sh CMAKE CHECKS_FILE}"
checks="${2:?usage: deployment_checks_test.sh CMAKE CHECKS_FILE}"
plain=http://127.0.0.1:8600/quill/orv/download
secure=https://downloads.example.test/quill/orv/download

keys="$(mktemp -d)"
trap 'rm -rf "$keys"' EXIT
openssl ecparam -name prime256v1 -genkey -noout -out "$keys/p256.key" 2>/dev/null &&
  openssl ec -in "$keys/p256.key" -pubout -out "$keys/p256.pem" 2>/dev/null &&
  openssl ecparam -name secp384r1 -genkey -noout -out "$keys/p384.key" 2>/dev/null &&
  openssl ec -in "$keys/p384.key" -pubout -out "$keys/p384.pem" 2>/dev/null ||
  { echo "FAIL: openssl could not make the test keys"; exit 1; }
echo "not a key" >"$keys/garbage.pem"

# type     endpoint  allow  key            accepted  warns
cases="
Release    $plain    OFF    -              no        no
Release    $plain    ON     -              yes       no
Release    $secure   OFF    -              yes       yes
Release    $secure   OFF    p256.pem       yes       no
Release    $secure   OFF    p256.key       no        no
Release    $secure   OFF    p384.pem       no        no
Release    $secure   OFF    garbage.pem    no        no
Release    $secure   OFF    missing.pem    no        no
Debug      $plain    OFF    -              yes       no
Debug      $secure   OFF    -              yes       no
Debug      $secure   OFF    p256.pem       yes       no
Release    https://downloads.example.test/other  OFF  -  no  no
"
bad=0
while read -r type endpoint allow key accepted warns; do
  [ -n "$type" ] || continue
  key_option=()
  [ "$key" = "-" ] || key_option=(-DORV_RELEASE_PUBLIC_KEY="$keys/$key")
  out="$("$cmake" -DCMAKE_BUILD_TYPE="$type" -DORV_SERVICE_ENDPOINT="$endpoint" \
         -DORV_ALLOW_PLAIN_HTTP="$allow" "${key_option[@]}" -P "$checks" 2>&1)"
  status=$?
  got=no; [ "$status" -eq 0 ] && got=yes
  warned=no; grep -q "No ORV_RELEASE_PUBLIC_KEY" <<<"$out" && warned=yes
  if [ "$got" != "$accepted" ] || [ "$warned" != "$warns" ]; then
    echo "FAIL: $type $endpoint ORV_ALLOW_PLAIN_HTTP=$allow key=$key:" \
         "accepted=$got (expected $accepted), warned=$warned (expected $warns)"
    echo "$out" | sed 's/^/    /'
    bad=1
  fi
done <<<"$cases"
[ "$bad" -eq 0 ] && echo "ok: deployment checks"
exit "$bad"
