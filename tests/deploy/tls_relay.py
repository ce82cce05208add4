"""An HTTPS relay on 127.0.0.1 in front of the nginx deployment, for the
rows nginx itself cannot stage: it terminates TLS with the test
certificate for localhost, may change the first package requests (a wrong
signature, an expired time), paces the answer's body and can cut a
connection part-way, then speaks TLS to nginx. Each request gets a
connection of its own ("Connection: close" is forwarded), so every request
is seen here. A package request for the file's tail only ("Range:
bytes=-N", which the installer sends before the transfer to read the
archive's directory) is passed on untouched and not counted, and so is an
unsigned one (the manifest): rewrites, the cut and the counts are about the
transfers. Its threads stop by themselves (socket timeouts) and on stop().
"""
import hashlib
import re
import socket
import ssl
import threading
import time

HEAD_LIMIT = 65536
CHUNK = 65536
TIMEOUT = 30


def wrong_signature(head):
    """The request with one digit of its sign changed."""
    def flip(match):
        digits = match.group(1)
        return "sign=" + ("1" if digits[0] == "0" else "0") + digits[1:]
    return re.sub(r"sign=([0-9a-f]{32})", flip, head, count=1)


def expired_time(key, signed_path=""):
    """A rewrite giving the request a good signature over a time two days
    before its own (the path an address with a port is signed over is
    empty)."""
    def rewrite(head):
        match = re.search(r"t=(-?\d+)", head)
        if not match:
            return head
        old = int(match.group(1)) - 2 * 86400
        sign = hashlib.md5((key + signed_path + str(old)).encode()).hexdigest()
        head = re.sub(r"sign=[0-9a-f]{32}", "sign=" + sign, head, count=1)
        return re.sub(r"t=-?\d+", "t=%d" % old, head, count=1)
    return rewrite


class TlsRelay:
    def __init__(self, tls_dir, upstream_port, rewrites=(), rate=0, drop=None):
        """|rewrites|: functions applied to the request lines of the first
        transfers, one each, in order; |rate|: bytes a second of the answers'
        bodies (0: no pacing); |drop|: (n, bytes): the n-th transfer (from 1)
        is cut once that many body bytes went through."""
        self.upstream_port = upstream_port
        self.rewrites = list(rewrites)
        self.rate = rate
        self.drop = drop
        self.requests = []  # (request line as received, as forwarded)
        self.events = []  # what happened to connections that brought no request
        self.body_bytes = []  # body bytes relayed per transfer
        self.lock = threading.Lock()
        self.server_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.server_context.load_cert_chain(tls_dir + "/localhost.pem",
                                            tls_dir + "/localhost.key")
        self.client_context = ssl.create_default_context(cafile=tls_dir + "/ca.pem")
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.stopped = threading.Event()
        self.threads = [threading.Thread(target=self._accept, daemon=True)]
        self.threads[0].start()

    def stop(self):
        self.stopped.set()
        self.listener.close()
        for thread in list(self.threads):
            thread.join(TIMEOUT + 5)

    def _accept(self):
        while not self.stopped.is_set():
            try:
                raw, _ = self.listener.accept()
            except OSError:
                return
            thread = threading.Thread(target=self._serve, args=(raw,), daemon=True)
            self.threads.append(thread)
            thread.start()

    def _serve(self, raw):
        raw.settimeout(TIMEOUT)
        try:
            client = self.server_context.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError) as error:
            self.events.append("handshake: %s" % error)
            raw.close()
            return
        upstream = None
        try:
            head, rest = self._read_head(client)
            if head is None:
                self.events.append("no request head")
                return
            forwarded, number = self._rewrite(head)
            upstream = self.client_context.wrap_socket(
                socket.create_connection(("127.0.0.1", self.upstream_port), TIMEOUT),
                server_hostname="localhost")
            upstream.sendall(forwarded.encode("latin-1") + rest)
            self._relay_answer(upstream, client, number)
        except (OSError, ssl.SSLError):
            pass
        finally:
            for s in (upstream, client):
                if s:
                    try:
                        s.close()
                    except OSError:
                        pass

    def _read_head(self, client):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = client.recv(4096)
            if not chunk or len(data) > HEAD_LIMIT:
                return None, b""
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        return head.decode("latin-1") + "\r\n\r\n", rest

    def _rewrite(self, head):
        """(the head to forward, the transfer's number or 0)."""
        lines = [l for l in head.split("\r\n") if l and not l.lower().startswith("connection:")]
        received = lines[0]
        number = 0
        tail = any(re.match(r"(?i)range:\s*bytes=-", line) for line in lines[1:])
        # The package's signed reads only: a manifest (read unsigned, for
        # the record of the installed files) is no transfer.
        signed = "sign=" in received
        with self.lock:
            if " /packages/" in received and signed and not tail:
                self.body_bytes.append(0)
                number = len(self.body_bytes)
                if self.rewrites:
                    lines[0] = self.rewrites.pop(0)(lines[0])
            self.requests.append((received, lines[0]))
        return "\r\n".join(lines + ["Connection: close", "", ""]), number

    def _relay_answer(self, upstream, client, number):
        started = time.monotonic()
        header = b""
        in_body = False
        sent = 0
        while True:
            chunk = upstream.recv(CHUNK)
            if not chunk:
                return
            if not in_body:
                header += chunk
                if b"\r\n\r\n" not in header:
                    continue
                head, _, chunk = header.partition(b"\r\n\r\n")
                client.sendall(head + b"\r\n\r\n")
                in_body = True
            if number and self.drop and self.drop[0] == number:
                room = self.drop[1] - sent
                if len(chunk) >= room:
                    client.sendall(chunk[:room])
                    self._count(number, room)
                    # Cut: the connection ends without TLS's closing alert,
                    # after every byte sent so far (a reset could take
                    # bytes still in flight with it).
                    client.shutdown(socket.SHUT_RDWR)
                    return
            client.sendall(chunk)
            sent += len(chunk)
            if number:
                self._count(number, len(chunk))
            if self.rate:
                ahead = sent / self.rate - (time.monotonic() - started)
                if ahead > 0:
                    self.stopped.wait(ahead)

    def _count(self, number, count):
        with self.lock:
            self.body_bytes[number - 1] += count
