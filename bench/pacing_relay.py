"""A TCP relay on 127.0.0.1 that hands on what the server sends at exactly
a given rate: the link of the whole installation's rows.

nginx's limit_rate over TLS is not the rate it is set to (2-3 % slow at
12.5 MB/s, ahead of it at the start at 50 and 125 MB/s), so nginx serves
unlimited and this relay is the link. Bytes pass through untouched, TLS
records included. What servers send is paced by one token bucket shared by
every connection, as a link is shared (the installer reads the archive's
tail on one connection, then the whole on another): never more than
BURST_SECONDS ahead of |rate| bytes a second. What clients send passes at
once. The bytes go socket -> pipe -> socket by splice(2), never through
Python, since at 125 MB/s the installer needs both processors.

    pacing_relay.py UPSTREAM_PORT RATE   (prints its port; SIGTERM or
                                          SIGINT stops it)
"""

import fcntl
import os
import select
import signal
import socket
import subprocess
import sys
import threading
import time

# The most the link runs ahead of its rate, as a time: the wake-ups a
# second are the same at every rate, and no client gains more than this.
BURST_SECONDS = 0.002
MIN_BURST = 16 * 1024
# The most of its own lateness (a late wake-up, a busy processor) the relay
# makes up by sending at once.
LATE = 0.05
PIPE_BYTES = 1 << 20  # room for a burst even when the socket fills pages partly


class Link:
    """The token bucket: |rate| bytes a second, at most |burst| ahead."""

    def __init__(self, rate, burst):
        self.rate = rate
        self.ahead = burst / rate
        self.free = 0.0  # when the bytes granted so far have passed at the rate
        self.bytes = 0
        self.lock = threading.Lock()

    def take(self, n, resumed):
        """Waits until |n| more bytes may go. |resumed|: the link was idle
        before them (the server had nothing to send, or the client took
        nothing), so no time is owed; otherwise the relay catches up on its
        own lateness, up to LATE."""
        with self.lock:
            now = time.monotonic()
            self.free = max(self.free, now if resumed else now - LATE) + n / self.rate
            self.bytes += n
            wait = self.free - self.ahead - now
        if wait > 0:
            time.sleep(wait)


def _pipe():
    r, w = os.pipe()
    try:
        fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, PIPE_BYTES)
    except OSError:
        pass  # the default 64 KiB pipe only means shorter splices
    return r, w


def _shutdown(sock, how):
    try:
        sock.shutdown(how)
    except OSError:
        pass


class _Connection:
    def __init__(self, client, server):
        self.client = client
        self.server = server
        self.running = 2  # directions still moving bytes
        self.lock = threading.Lock()

    def abort(self):
        # Wakes both directions' splices.
        for s in (self.client, self.server):
            _shutdown(s, socket.SHUT_RDWR)

    def direction_done(self):
        with self.lock:
            self.running -= 1
            last = self.running == 0
        if last:
            self.client.close()
            self.server.close()
        return last


class PacingRelay:
    def __init__(self, upstream_port, rate):
        self.upstream = ("127.0.0.1", upstream_port)
        # One splice takes at most a burst: a larger one would be the burst.
        self.chunk = max(MIN_BURST, round(rate * BURST_SECONDS))
        self.link = Link(rate, self.chunk)
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.connections = set()
        self.threads = set()
        self.accepted = 0
        self.closing = False
        self.acceptor = threading.Thread(target=self._accept, daemon=True)
        self.acceptor.start()

    def stop(self, wait=10.0):
        """Stops accepting, cuts the connections still open and waits for
        their threads."""
        self.closing = True
        _shutdown(self.listener, socket.SHUT_RDWR)  # wakes accept()
        self.acceptor.join(wait)
        self.listener.close()
        with self.lock:
            conns = list(self.connections)
            threads = list(self.threads)
        for c in conns:
            c.abort()
        deadline = time.monotonic() + wait
        for t in threads:
            t.join(max(0.0, deadline - time.monotonic()))

    def _accept(self):
        while not self.closing:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.upstream)
            except OSError:
                client.close()
                continue
            for s in (client, server):
                # Small TLS records (the handshake) must not wait for Nagle.
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                s.setblocking(False)
            conn = _Connection(client, server)
            up = threading.Thread(target=self._carry, args=(conn, client, server, None),
                                  daemon=True)
            down = threading.Thread(target=self._carry,
                                    args=(conn, server, client, self.link), daemon=True)
            with self.lock:
                if self.closing:
                    conn.abort()
                    client.close()
                    server.close()
                    return
                self.accepted += 1
                self.connections.add(conn)
                self.threads.update((up, down))
            up.start()
            down.start()

    def _carry(self, conn, src, dst, link):
        """|src|'s bytes to |dst| until |src| ends, then half-closes |dst|;
        paced by |link| if given. The sockets are non-blocking, so that a
        wait for either side tells the link it was idle."""
        r, w = _pipe()
        readable = select.poll()
        readable.register(src, select.POLLIN)
        writable = select.poll()
        writable.register(dst, select.POLLOUT)
        idle = True
        try:
            while True:
                try:
                    n = os.splice(src.fileno(), w, self.chunk)
                except BlockingIOError:
                    readable.poll()
                    idle = True
                    continue
                if n == 0:
                    break
                if link:
                    link.take(n, idle)
                idle = False
                while n:
                    try:
                        n -= os.splice(r, dst.fileno(), n)
                    except BlockingIOError:
                        writable.poll()
                        idle = True
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            conn.abort()  # a reset on one side resets the other
        finally:
            os.close(r)
            os.close(w)
            if conn.direction_done():
                with self.lock:
                    self.connections.discard(conn)
            with self.lock:
                self.threads.discard(threading.current_thread())


class RelayProcess:
    """The relay in a process of its own: it shares no interpreter lock with
    a bench that polls, and its processor time is its own."""

    def __init__(self, upstream_port, rate):
        self.process = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), str(upstream_port), str(rate)],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line.strip().isdigit():
            self.stop()
            raise RuntimeError(f"the pacing relay did not start: {line!r}")
        self.port = int(line)

    def tls_url(self, name):
        """Wine's WinINet matches a certificate's DNS names, never an
        address, so the host is localhost (the relay listens on 127.0.0.1
        only)."""
        return f"https://localhost:{self.port}/{name}"

    def cpu_seconds(self):
        """User + system processor seconds the relay has used so far."""
        with open(f"/proc/{self.process.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()


def main():
    upstream, rate = int(sys.argv[1]), int(sys.argv[2])
    # Blocked before any thread starts, so only sigwait sees them.
    stop_signals = {signal.SIGTERM, signal.SIGINT}
    signal.pthread_sigmask(signal.SIG_BLOCK, stop_signals)
    relay = PacingRelay(upstream, rate)
    print(relay.port, flush=True)
    signal.sigwait(stop_signals)
    relay.stop()
    usage = os.times()
    print(f"pacing relay: {relay.accepted} connections, {relay.link.bytes} bytes paced, "
          f"{usage.user + usage.system:.2f} processor s", file=sys.stderr, flush=True)


if __name__ == "__main__":
    main()
