#!/usr/bin/env python3
"""The publisher's release signature over the download service's answer.

An installer built with a release public key (ECDSA P-256) takes an answer
only when its "signature" member is the standard, padded base64 of the
64-byte raw r||s signature (each half 32 bytes big-endian: the form CNG
verifies, not OpenSSL's DER) over SHA-256 of the UTF-8 bytes of

    downloadUrl "\\n" zipSize "\\n" insSize "\\n" sha256 "\\n" expires

each member the exact string the answer holds, an absent expires empty.
An answer that names the package's manifest also carries
"manifestSignature", the same kind of signature over those five lines and
two more, manifestUrl and manifestSha256 (docs/UPDATES.md); "signature"
stays over the five, which installers already shipped check.
Signing and verifying run the openssl command-line tool; only the key and
signature formats are handled here.

    python3 tools/release_signature.py public-blob PEM

prints the 128 lower-case hex characters of the public key's X||Y (what the
installer is built with) and exits 0; on any problem it prints the reason
on stderr and exits 2.

A private key with a pass phrase is read with the phrase from the
environment variable ORV_RELEASE_KEY_PASS; openssl never prompts.
"""
import argparse
import base64
import binascii
import os
import re
import subprocess
import sys
import tempfile

PASS_VARIABLE = "ORV_RELEASE_KEY_PASS"
# P-256: y^2 = x^3 - 3x + B over GF(P); N is the group order.
P = 0xffffffff00000001000000000000000000000000ffffffffffffffffffffffff
B = 0x5ac635d8aa3a93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b
N = 0xffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551
HALF = 32
# SubjectPublicKeyInfo { {id-ecPublicKey, prime256v1}, BIT STRING 00 04 X Y }:
# every P-256 public key in its uncompressed form starts so.
P256_SPKI_PREFIX = bytes.fromhex(
    "3059301306072a8648ce3d020106082a8648ce3d030107034200")
EC_PUBLIC_KEY_OID = bytes.fromhex("2a8648ce3d0201")
P256_OID = bytes.fromhex("2a8648ce3d030107")
KNOWN_OIDS = {
    bytes.fromhex("2b81040022"): "a P-384 key",
    bytes.fromhex("2b81040023"): "a P-521 key",
    bytes.fromhex("2b8104000a"): "a secp256k1 key",
    bytes.fromhex("2a864886f70d010101"): "an RSA key",
    bytes.fromhex("2b6570"): "an Ed25519 key",
    bytes.fromhex("2b6571"): "an Ed448 key",
}
OPENSSL_TIMEOUT = 60
_PEM_LABEL = re.compile(r"-----BEGIN ([A-Z0-9 ]+)-----")
_PEM_BLOCK = re.compile(r"-----BEGIN PUBLIC KEY-----\s*(.*?)\s*-----END PUBLIC KEY-----",
                        re.S)


def signed_message(download_url, zip_size, ins_size, sha256, expires=""):
    """The bytes the signature covers: the members as the answer writes them."""
    return "\n".join((download_url, zip_size, ins_size, sha256, expires)).encode("utf-8")


def manifest_signed_message(download_url, zip_size, ins_size, sha256, expires, manifest_url,
                            manifest_sha256):
    """The bytes manifestSignature covers: the five lines of the signature,
    then the manifest's address and digest, as the answer writes them."""
    return "\n".join((download_url, zip_size, ins_size, sha256, expires, manifest_url,
                      manifest_sha256)).encode("utf-8")


def _read_tlv(data, pos, tag):
    """(value, end) of the DER element of |tag| at |pos|; only the forms DER
    allows (a length in the fewest bytes)."""
    if pos + 2 > len(data) or data[pos] != tag:
        raise ValueError("expected tag 0x%02x at offset %d" % (tag, pos))
    length, pos = data[pos + 1], pos + 2
    if length & 0x80:
        count = length & 0x7f
        if count == 0 or count > 2 or pos + count > len(data):
            raise ValueError("bad length at offset %d" % (pos - 1))
        length = int.from_bytes(data[pos:pos + count], "big")
        if length < 0x80 or data[pos] == 0:
            raise ValueError("length not in its shortest form at offset %d" % (pos - 1))
        pos += count
    if pos + length > len(data):
        raise ValueError("element runs past the end at offset %d" % pos)
    return data[pos:pos + length], pos + length


def _der_integer_half(value):
    """A DER INTEGER's content as a 32-byte half of r||s."""
    if not value:
        raise ValueError("empty integer")
    if value[0] & 0x80:
        raise ValueError("negative integer")
    if len(value) > 1 and value[0] == 0 and not value[1] & 0x80:
        raise ValueError("integer with a needless leading zero")
    number = int.from_bytes(value, "big")
    if not 0 < number < N:
        raise ValueError("integer outside 1..n-1 of P-256")
    return number.to_bytes(HALF, "big")


def der_to_raw(der):
    """The 64-byte r||s of OpenSSL's DER ECDSA-Sig-Value; ValueError for
    anything that is not exactly one such sequence with P-256 sized parts."""
    der = bytes(der)
    body, end = _read_tlv(der, 0, 0x30)
    if end != len(der):
        raise ValueError("bytes after the signature")
    r, pos = _read_tlv(body, 0, 0x02)
    s, pos = _read_tlv(body, pos, 0x02)
    if pos != len(body):
        raise ValueError("bytes after s inside the signature")
    return _der_integer_half(r) + _der_integer_half(s)


def _der_integer(half):
    value = half.lstrip(b"\0") or b"\0"
    if value[0] & 0x80:
        value = b"\0" + value
    return b"\x02" + bytes([len(value)]) + value


def raw_to_der(raw):
    """OpenSSL's DER form of a 64-byte r||s."""
    raw = bytes(raw)
    if len(raw) != 2 * HALF:
        raise ValueError("a raw signature has 64 bytes, not %d" % len(raw))
    body = _der_integer(raw[:HALF]) + _der_integer(raw[HALF:])
    return b"\x30" + bytes([len(body)]) + body


def _run_openssl(args, data=None):
    try:
        return subprocess.run(["openssl"] + args, input=data, capture_output=True,
                              timeout=OPENSSL_TIMEOUT)
    except FileNotFoundError:
        raise ValueError("the openssl command is not installed")


def _passin():
    # Without the variable an encrypted key fails at once instead of
    # prompting on a terminal nobody watches.
    return ["-passin", "env:" + PASS_VARIABLE if os.environ.get(PASS_VARIABLE) else "pass:"]


def _openssl_reason(result):
    lines = [l for l in result.stderr.decode("utf-8", "replace").splitlines() if l.strip()]
    return lines[0] if lines else "openssl exit status %d" % result.returncode


def _private_key_problem(private_key_path):
    """Why |private_key_path| is no private key openssl can use, or None."""
    try:
        with open(private_key_path, "rb") as f:
            text = f.read().decode("ascii", "replace")
    except OSError as error:
        return "cannot read the private key: %s" % error.strerror
    labels = _PEM_LABEL.findall(text)
    if "PUBLIC KEY" in labels and not any("PRIVATE" in l for l in labels):
        return "%s is a public key, not a private key" % private_key_path
    if "CERTIFICATE" in labels:
        return "%s is a certificate, not a private key" % private_key_path
    if ("ENCRYPTED" in text and not os.environ.get(PASS_VARIABLE)):
        return "%s is encrypted: give its pass phrase in %s" % (private_key_path,
                                                               PASS_VARIABLE)
    return None


def _wrong_pass_phrase(private_key_path, result):
    """The reason for a failed openssl run on an encrypted key whose pass
    phrase was given, when it is the phrase that is wrong; else None."""
    try:
        with open(private_key_path, "rb") as f:
            encrypted = b"ENCRYPTED" in f.read()
    except OSError:
        return None
    said = result.stderr.decode("utf-8", "replace")
    if encrypted and os.environ.get(PASS_VARIABLE) and (
            "bad decrypt" in said or "wrong password" in said or "bad password" in said):
        return "the pass phrase in %s is wrong for %s" % (PASS_VARIABLE, private_key_path)
    return None


def public_pem_of(private_key_path):
    """The SubjectPublicKeyInfo PEM of a P-256 private key file (openssl
    pkey -pubout); ValueError naming why for any other file."""
    problem = _private_key_problem(private_key_path)
    if problem:
        raise ValueError(problem)
    result = _run_openssl(["pkey", "-in", private_key_path, "-pubout"] + _passin())
    if result.returncode != 0:
        raise ValueError(_wrong_pass_phrase(private_key_path, result) or
                         "%s is not a private key openssl can read: %s"
                         % (private_key_path, _openssl_reason(result)))
    public_key_blob_of_text(result.stdout.decode("ascii", "replace"), private_key_path, "key")
    return result.stdout


def sign(private_key_path, message):
    """Base64 of the raw r||s signature of |message| with the P-256 private
    key in |private_key_path|; ValueError when openssl cannot sign with it."""
    problem = _private_key_problem(private_key_path)
    if problem:
        raise ValueError(problem)
    result = _run_openssl(["dgst", "-sha256", "-sign", private_key_path] + _passin(),
                          bytes(message))
    if result.returncode != 0:
        raise ValueError(_wrong_pass_phrase(private_key_path, result) or
                         "openssl could not sign with %s: %s"
                         % (private_key_path, _openssl_reason(result)))
    try:
        raw = der_to_raw(result.stdout)
    except ValueError as error:
        raise ValueError("%s is not a P-256 key (its signature: %s)"
                         % (private_key_path, error))
    return base64.b64encode(raw).decode("ascii")


def decode_signature(signature_b64):
    """The 64 bytes of a signature member; ValueError unless it is exactly
    the padded standard base64 of 64 bytes."""
    try:
        raw = base64.b64decode(signature_b64, validate=True)
    except (binascii.Error, ValueError, TypeError):
        raise ValueError("not standard base64")
    if base64.b64encode(raw).decode("ascii") != signature_b64:
        raise ValueError("not canonical padded base64")
    if len(raw) != 2 * HALF:
        raise ValueError("%d bytes, not 64" % len(raw))
    return raw


def verify(public_key_pem_path, message, signature_b64):
    """Whether |signature_b64| (base64 of r||s) signs |message| under the
    P-256 public key in |public_key_pem_path| (openssl dgst -verify).
    ValueError when the key file is no P-256 public key."""
    public_key_blob(public_key_pem_path)
    try:
        der = raw_to_der(decode_signature(signature_b64))
    except ValueError:
        return False
    fd, signature_file = tempfile.mkstemp(prefix="release-signature-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(der)
        result = _run_openssl(["dgst", "-sha256", "-verify", public_key_pem_path,
                               "-signature", signature_file], bytes(message))
    finally:
        os.remove(signature_file)
    return result.returncode == 0 and result.stdout.strip() == b"Verified OK"


def _spki_problem(der):
    """What a SubjectPublicKeyInfo that is not a P-256 uncompressed key holds."""
    try:
        spki, _ = _read_tlv(der, 0, 0x30)
        algorithm, pos = _read_tlv(spki, 0, 0x30)
        point, _ = _read_tlv(spki, pos, 0x03)
        oid, pos = _read_tlv(algorithm, 0, 0x06)
    except ValueError as error:
        return "not a public key structure (%s)" % error
    if oid != EC_PUBLIC_KEY_OID:
        return KNOWN_OIDS.get(oid, "not an elliptic-curve key")
    try:
        curve, _ = _read_tlv(algorithm, pos, 0x06)
    except ValueError:
        return "an elliptic-curve key without a named curve"
    if curve != P256_OID:
        return KNOWN_OIDS.get(curve, "a key on another curve than P-256")
    if len(point) >= 2 and point[1] in (2, 3):
        return ("a compressed point; write it uncompressed "
                "(openssl ec -pubin -conv_form uncompressed)")
    return "a P-256 key whose point is not 65 uncompressed bytes"


def public_key_blob_of_text(text, name="the key", kind="public key"):
    """X||Y of the P-256 public key in PEM |text|; ValueError with the reason
    (naming |name|, a |kind|)."""
    labels = _PEM_LABEL.findall(text)
    if any("PRIVATE" in label for label in labels):
        raise ValueError("%s is a private key: give its public half "
                         "(openssl pkey -in KEY -pubout)" % name)
    if "CERTIFICATE" in labels:
        raise ValueError("%s is a certificate: give the public key "
                         "(openssl x509 -in CERT -pubkey -noout)" % name)
    blocks = _PEM_BLOCK.findall(text)
    if len(blocks) != 1 or labels != ["PUBLIC KEY"]:
        raise ValueError("%s holds no single -----BEGIN PUBLIC KEY----- block" % name)
    try:
        der = base64.b64decode("".join(blocks[0].split()), validate=True)
    except (binascii.Error, ValueError):
        raise ValueError("%s: the PUBLIC KEY block is not base64" % name)
    if len(der) != len(P256_SPKI_PREFIX) + 1 + 2 * HALF or \
            not der.startswith(P256_SPKI_PREFIX) or der[len(P256_SPKI_PREFIX)] != 4:
        raise ValueError("%s is not a P-256 %s: %s" % (name, kind, _spki_problem(der)))
    blob = der[len(P256_SPKI_PREFIX) + 1:]
    x, y = int.from_bytes(blob[:HALF], "big"), int.from_bytes(blob[HALF:], "big")
    if x >= P or y >= P or (y * y - (x * x * x - 3 * x + B)) % P != 0:
        raise ValueError("%s: the point is not on the P-256 curve" % name)
    return blob


def public_key_blob(pem_path):
    """The 64-byte X||Y of the P-256 public key PEM file |pem_path|."""
    try:
        with open(pem_path, "rb") as f:
            data = f.read()
    except OSError as error:
        raise ValueError("cannot read %s: %s" % (pem_path, error.strerror))
    return public_key_blob_of_text(data.decode("ascii", "replace"), pem_path)


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        self.exit(2, "release_signature: %s\n" % message)


def main(argv=None):
    parser = _Parser(description="The publisher's release signature.")
    commands = parser.add_subparsers(dest="command", required=True)
    blob = commands.add_parser("public-blob",
                               help="print the hex X||Y of a P-256 public key PEM")
    blob.add_argument("pem")
    args = parser.parse_args(argv)
    try:
        print(public_key_blob(args.pem).hex())
    except ValueError as error:
        print("release_signature: %s" % error, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
