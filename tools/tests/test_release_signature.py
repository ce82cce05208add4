"""Tests for tools/release_signature.py and tools/make_release_test_keys.sh:
the signature's two forms, the signed message, the public key the installer
is built with, and signing and verifying through openssl with real keys."""

import base64
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

TOOLS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if TOOLS not in sys.path:
    sys.path.insert(0, TOOLS)

import release_signature  # noqa: E402

SCRIPT = os.path.join(TOOLS, "release_signature.py")
MAKE_KEYS = os.path.join(TOOLS, "make_release_test_keys.sh")
TIMEOUT = 60
N = release_signature.N


def openssl(*args, data=None):
    return subprocess.run(["openssl"] + list(args), input=data, capture_output=True,
                          check=True, timeout=TIMEOUT).stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


def der_integer(value):
    return b"\x02" + bytes([len(value)]) + value


def der_sequence(body):
    return b"\x30" + bytes([len(body)]) + body


def public_der_blob(pem_path):
    """X||Y as openssl writes the key's DER: its last 64 bytes."""
    return openssl("pkey", "-pubin", "-in", pem_path, "-outform", "DER")[-64:]


class Keys:
    """Keys made once for the module, in a temp dir."""
    tmp = None
    test = test_public = None      # made by make_release_test_keys.sh
    other = other_public = None
    p384 = p384_public = None
    encrypted = None               # the test key under pass phrase "sesame"


def setUpModule():
    Keys.tmp = tempfile.mkdtemp(prefix="release-signature-")
    d = os.path.join(Keys.tmp, "release-keys")
    subprocess.run([MAKE_KEYS, d], check=True, capture_output=True, timeout=TIMEOUT)
    Keys.test, Keys.test_public = (os.path.join(d, "test-release.key"),
                                   os.path.join(d, "test-release-public.pem"))
    Keys.other, Keys.other_public = (os.path.join(d, "other-release.key"),
                                     os.path.join(d, "other-release-public.pem"))
    Keys.p384 = os.path.join(Keys.tmp, "p384.key")
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384",
            "-out", Keys.p384)
    Keys.p384_public = os.path.join(Keys.tmp, "p384-public.pem")
    openssl("pkey", "-in", Keys.p384, "-pubout", "-out", Keys.p384_public)
    Keys.encrypted = os.path.join(Keys.tmp, "encrypted.key")
    openssl("pkey", "-in", Keys.test, "-aes256", "-passout", "pass:sesame",
            "-out", Keys.encrypted)


def tearDownModule():
    shutil.rmtree(Keys.tmp)


class SignatureFormTest(unittest.TestCase):
    def test_der_to_raw_pads_and_strips_to_two_halves(self):
        high = b"\x80" + b"\x11" * 31      # needs DER's leading 0x00
        low = b"\x7f" + b"\x22" * 31       # needs nothing
        cases = [
            # (name, r content, s content, raw r||s)
            ("both high", b"\0" + high, b"\0" + high, high + high),
            ("both 32 bytes", low, low, low + low),
            ("r short", b"\x01", low, b"\0" * 31 + b"\x01" + low),
            ("s short, high bit", low, b"\0\x80\x01", low + b"\0" * 30 + b"\x80\x01"),
            ("both 31 bytes", b"\x33" * 31, b"\x11" * 31,
             b"\0" + b"\x33" * 31 + b"\0" + b"\x11" * 31),
            ("n - 1", b"\0" + (N - 1).to_bytes(32, "big"), b"\x01",
             (N - 1).to_bytes(32, "big") + b"\0" * 31 + b"\x01"),
        ]
        for name, r, s, raw in cases:
            with self.subTest(name):
                der = der_sequence(der_integer(r) + der_integer(s))
                self.assertEqual(release_signature.der_to_raw(der), raw)
                self.assertEqual(release_signature.raw_to_der(raw), der)

    def test_der_to_raw_refuses_what_is_not_strict_der(self):
        r = der_integer(b"\x01" * 32)
        cases = [
            ("empty", b""),
            ("an integer alone", r),
            ("a set, not a sequence", b"\x31" + der_sequence(r + r)[1:]),
            ("only r", der_sequence(r)),
            ("three integers", der_sequence(r + r + r)),
            ("a byte after the sequence", der_sequence(r + r) + b"\0"),
            ("a byte after s inside", der_sequence(r + r + b"\0")),
            ("length past the end", der_sequence(r + r)[:-1]),
            ("long length form for a short length",
             b"\x30\x81" + bytes([len(r + r)]) + r + r),
            ("indefinite length", b"\x30\x80" + r + r + b"\0\0"),
            ("bit string for r", der_sequence(b"\x03" + r[1:] + r)),
            ("empty integer", der_sequence(b"\x02\x00" + r)),
            ("negative integer", der_sequence(der_integer(b"\x80" + b"\0" * 31) + r)),
            ("needless leading zero", der_sequence(der_integer(b"\0\x01") + r)),
            ("zero", der_sequence(der_integer(b"\0") + r)),
            ("n itself", der_sequence(der_integer(b"\0" + N.to_bytes(32, "big")) + r)),
            ("33 bytes of value", der_sequence(der_integer(b"\x01" * 33) + r)),
            ("a P-384 sized s", der_sequence(r + der_integer(b"\x01" * 48))),
        ]
        for name, der in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError):
                    release_signature.der_to_raw(der)

    def test_raw_to_der_takes_64_bytes_only(self):
        for size in (0, 32, 63, 65, 96):
            with self.subTest(size=size):
                self.assertRaises(ValueError, release_signature.raw_to_der, b"\x01" * size)

    def test_signed_message(self):
        digest = "0123456789abcdef" * 4
        cases = [
            # (members, expected bytes)
            (("https://dl.example.com/packages/Game_1.zip", "1048576", "2097152", digest),
             b"https://dl.example.com/packages/Game_1.zip\n1048576\n2097152\n"
             + digest.encode() + b"\n"),
            (("https://dl.example.com/p.zip", "10", "20", digest, "1767225600"),
             b"https://dl.example.com/p.zip\n10\n20\n" + digest.encode() + b"\n1767225600"),
            # Members as written: no number parsing, no case folding.
            (("http://h/p.zip", "010", " 20", digest.upper(), "+1"),
             b"http://h/p.zip\n010\n 20\n" + digest.upper().encode() + b"\n+1"),
            (("https://dl.example.com/spiel-\u00fc\u6e38\u620f.zip", "1", "2", digest),
             b"https://dl.example.com/spiel-\xc3\xbc\xe6\xb8\xb8\xe6\x88\x8f.zip\n1\n2\n"
             + digest.encode() + b"\n"),
        ]
        for members, expected in cases:
            with self.subTest(members=members):
                self.assertEqual(release_signature.signed_message(*members), expected)

    def test_manifest_signed_message_extends_the_five_lines(self):
        digest = "0123456789abcdef" * 4
        five = ("https://dl.example.com/p.zip", "10", "20", digest)
        cases = [
            # (expires, manifestUrl, manifestSha256, the two lines after the five)
            ("1767225600", "https://dl.example.com/p.zip.manifest", "ab" * 32,
             b"\nhttps://dl.example.com/p.zip.manifest\n" + b"ab" * 32),
            # No expires: an empty fifth line, not one line fewer.
            ("", "https://dl.example.com/p.zip.manifest", "AB" * 32,
             b"\nhttps://dl.example.com/p.zip.manifest\n" + b"AB" * 32),
            ("", "", "", b"\n\n"),
        ]
        for expires, url, sha256, tail in cases:
            with self.subTest(expires=expires, url=url):
                message = release_signature.manifest_signed_message(*five, expires, url, sha256)
                self.assertEqual(message, release_signature.signed_message(*five, expires)
                                 + tail)
                self.assertEqual(message.count(b"\n"), 6)


class PublicKeyBlobTest(unittest.TestCase):
    def test_blob_of_a_p256_public_key(self):
        for pem in (Keys.test_public, Keys.other_public):
            with self.subTest(pem=os.path.basename(pem)):
                blob = release_signature.public_key_blob(pem)
                self.assertEqual(blob, public_der_blob(pem))

    def test_refuses_anything_else_with_the_reason(self):
        d = tempfile.mkdtemp(dir=Keys.tmp)
        good = read(Keys.test_public)
        der = base64.b64decode(b"".join(good.splitlines()[1:-1]))
        off_curve = der[:-1] + bytes([der[-1] ^ 1])
        rsa = os.path.join(d, "rsa.key")
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024",
                "-out", rsa)
        cert = os.path.join(d, "cert.pem")
        openssl("req", "-x509", "-new", "-key", Keys.test, "-subj", "/CN=release",
                "-days", "1", "-out", cert)

        def pem(body):
            return (b"-----BEGIN PUBLIC KEY-----\n" + base64.encodebytes(body)
                    + b"-----END PUBLIC KEY-----\n")

        cases = [
            # (name, file bytes or None for a missing file, reason)
            ("p384", read(Keys.p384_public), "P-384"),
            ("rsa", openssl("pkey", "-in", rsa, "-pubout"), "RSA"),
            ("compressed", openssl("ec", "-pubin", "-in", Keys.test_public,
                                   "-conv_form", "compressed"), "compressed"),
            ("off curve", pem(off_curve), "not on the P-256 curve"),
            ("private", read(Keys.test), "private key"),
            ("sec1 private", openssl("ec", "-in", Keys.test), "private key"),
            ("encrypted private", read(Keys.encrypted), "private key"),
            ("certificate", read(cert), "certificate"),
            ("two keys", good + good, "no single"),
            ("der", der, "no single"),
            ("garbage", b"\x00\xffnot a key at all\n", "no single"),
            ("empty", b"", "no single"),
            ("not base64", b"-----BEGIN PUBLIC KEY-----\n@@@@\n-----END PUBLIC KEY-----\n",
             "not base64"),
            ("truncated", pem(der[:-8]), "not a P-256 public key"),
            ("missing", None, "cannot read"),
        ]
        for name, data, reason in cases:
            with self.subTest(name):
                path = os.path.join(d, name + ".pem")
                if data is not None:
                    write(path, data)
                with self.assertRaises(ValueError) as caught:
                    release_signature.public_key_blob(path)
                self.assertIn(reason, str(caught.exception))

    def test_cli_exit_codes(self):
        garbage = write(os.path.join(Keys.tmp, "garbage.pem"), b"garbage\n")
        cases = [
            # (arguments, exit code, stdout, a word of stderr)
            (["public-blob", Keys.test_public], 0,
             public_der_blob(Keys.test_public).hex() + "\n", ""),
            (["public-blob", Keys.p384_public], 2, "", "P-384"),
            (["public-blob", Keys.test], 2, "", "private key"),
            (["public-blob", garbage], 2, "", "no single"),
            (["public-blob", os.path.join(Keys.tmp, "absent.pem")], 2, "", "cannot read"),
            (["public-blob"], 2, "", "pem"),
            (["public-blob", Keys.test_public, "extra"], 2, "", "extra"),
            (["private-blob", Keys.test_public], 2, "", "private-blob"),
            ([], 2, "", "command"),
        ]
        for argv, code, out, err in cases:
            with self.subTest(argv=argv):
                result = subprocess.run([sys.executable, SCRIPT] + argv, capture_output=True,
                                        text=True, timeout=TIMEOUT)
                self.assertEqual((result.returncode, result.stdout), (code, out),
                                 result.stderr)
                self.assertIn(err, result.stderr)
                if code == 0:
                    self.assertEqual(result.stderr, "")


class SignVerifyTest(unittest.TestCase):
    MESSAGE = release_signature.signed_message(
        "https://dl.example.com/packages/Game_1.zip", "100", "200", "ab" * 32, "1767225600")

    def test_round_trip_and_what_breaks_it(self):
        signature = release_signature.sign(Keys.test, self.MESSAGE)
        raw = base64.b64decode(signature)
        self.assertEqual(len(raw), 64)
        self.assertEqual(len(signature), 88)
        flipped = base64.b64encode(raw[:40] + bytes([raw[40] ^ 1]) + raw[41:]).decode()
        der = base64.b64encode(release_signature.raw_to_der(raw)).decode()
        alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
        loose = signature[:85] + alphabet[alphabet.index(signature[85]) | 1] + "=="
        self.assertEqual(base64.b64decode(loose), raw)
        cases = [
            # (name, public key, message, signature, verifies)
            ("as signed", Keys.test_public, self.MESSAGE, signature, True),
            ("message changed", Keys.test_public, self.MESSAGE[:-1] + b"1", signature, False),
            ("expires dropped", Keys.test_public, self.MESSAGE.rsplit(b"\n", 1)[0] + b"\n",
             signature, False),
            ("other key", Keys.other_public, self.MESSAGE, signature, False),
            ("a bit of s flipped", Keys.test_public, self.MESSAGE, flipped, False),
            ("DER form", Keys.test_public, self.MESSAGE, der, False),
            ("no padding", Keys.test_public, self.MESSAGE, signature.rstrip("="), False),
            # The same 64 bytes, but bits past the last byte set: not canonical.
            ("unused bits set", Keys.test_public, self.MESSAGE, loose, False),
            ("url-safe alphabet", Keys.test_public, self.MESSAGE,
             signature.replace("+", "-").replace("/", "_") + ("" if set("+/") & set(signature)
                                                              else "-"), False),
            ("line break", Keys.test_public, self.MESSAGE, signature[:40] + "\n"
             + signature[40:], False),
            ("garbage", Keys.test_public, self.MESSAGE, "not*base64!", False),
            ("empty", Keys.test_public, self.MESSAGE, "", False),
        ]
        for name, public, message, sig, verifies in cases:
            with self.subTest(name):
                self.assertEqual(release_signature.verify(public, message, sig), verifies)

    def test_signatures_are_fresh_and_openssl_reads_their_der(self):
        # ECDSA draws a new nonce each time; both forms must still verify.
        first = release_signature.sign(Keys.test, self.MESSAGE)
        second = release_signature.sign(Keys.test, self.MESSAGE)
        self.assertNotEqual(first, second)
        for signature in (first, second):
            der = write(os.path.join(Keys.tmp, "signature.der"),
                        release_signature.raw_to_der(base64.b64decode(signature)))
            result = subprocess.run(["openssl", "dgst", "-sha256", "-verify", Keys.test_public,
                                     "-signature", der], input=self.MESSAGE,
                                    capture_output=True, timeout=TIMEOUT)
            self.assertEqual(result.stdout.strip(), b"Verified OK", result.stderr)

    def test_encrypted_key_needs_its_pass_phrase_from_the_environment(self):
        env = {k: v for k, v in os.environ.items() if k != release_signature.PASS_VARIABLE}
        with mock.patch.dict(os.environ, env, clear=True):
            with self.assertRaises(ValueError) as caught:
                release_signature.sign(Keys.encrypted, self.MESSAGE)
            self.assertIn(release_signature.PASS_VARIABLE, str(caught.exception))
        with mock.patch.dict(os.environ, {release_signature.PASS_VARIABLE: "wrong"}):
            for use in (release_signature.public_pem_of,
                        lambda key: release_signature.sign(key, self.MESSAGE)):
                with self.assertRaises(ValueError) as caught:
                    use(Keys.encrypted)
                self.assertIn("the pass phrase in %s is wrong" % release_signature.PASS_VARIABLE,
                              str(caught.exception))
        with mock.patch.dict(os.environ, {release_signature.PASS_VARIABLE: "sesame"}):
            signature = release_signature.sign(Keys.encrypted, self.MESSAGE)
            self.assertEqual(release_signature.public_pem_of(Keys.encrypted),
                             read(Keys.test_public))
        self.assertTrue(release_signature.verify(Keys.test_public, self.MESSAGE, signature))

    def test_keys_that_cannot_sign_a_release(self):
        garbage = write(os.path.join(Keys.tmp, "garbage.key"), b"garbage\n")
        cases = [
            # (name, key file, reason)
            ("p384", Keys.p384, "not a P-256 key"),
            ("public half", Keys.test_public, "public key"),
            ("garbage", garbage, "openssl"),
            ("missing", os.path.join(Keys.tmp, "absent.key"), "cannot read"),
        ]
        for name, key, reason in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as caught:
                    release_signature.sign(key, self.MESSAGE)
                self.assertIn(reason, str(caught.exception))
                with self.assertRaises(ValueError):
                    release_signature.public_pem_of(key)

    def test_verify_needs_a_p256_public_key(self):
        signature = release_signature.sign(Keys.test, self.MESSAGE)
        for key in (Keys.test, Keys.p384_public, os.path.join(Keys.tmp, "absent.pem")):
            with self.subTest(key=os.path.basename(key)):
                self.assertRaises(ValueError, release_signature.verify, key, self.MESSAGE,
                                  signature)


class MakeTestKeysTest(unittest.TestCase):
    def test_makes_keys_once_and_mends_a_missing_public_half(self):
        d = os.path.join(tempfile.mkdtemp(dir=Keys.tmp), "build", "release-keys")
        names = ["other-release-public.pem", "other-release.key",
                 "test-release-public.pem", "test-release.key"]

        def run():
            result = subprocess.run([MAKE_KEYS, d], capture_output=True, timeout=TIMEOUT)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
            return {n: read(os.path.join(d, n)) for n in sorted(os.listdir(d))}

        first = run()
        self.assertEqual(sorted(first), names)
        for name in names:
            mode = stat.S_IMODE(os.stat(os.path.join(d, name)).st_mode)
            self.assertEqual(mode, 0o600 if name.endswith(".key") else 0o644, name)
        self.assertNotEqual(first["test-release.key"], first["other-release.key"])
        for pair in ("test-release", "other-release"):
            self.assertEqual(release_signature.public_pem_of(os.path.join(d, pair + ".key")),
                             first[pair + "-public.pem"])
        self.assertEqual(run(), first)
        os.remove(os.path.join(d, "test-release-public.pem"))
        self.assertEqual(run(), first)
        os.remove(os.path.join(d, "other-release.key"))
        third = run()
        self.assertNotEqual(third["other-release.key"], first["other-release.key"])
        self.assertEqual(release_signature.public_pem_of(os.path.join(d, "other-release.key")),
                         third["other-release-public.pem"])
        self.assertEqual(third["test-release.key"], first["test-release.key"])


if __name__ == "__main__":
    unittest.main()
