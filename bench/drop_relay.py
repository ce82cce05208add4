"""A TCP relay on 127.0.0.1 that can drop one connection part-way.

nginx cannot cut a transfer by itself, so the resume row puts this between
the fetcher and nginx. It counts the body bytes it hands to the client per
connection: everything from the server after the first header block of the
connection (later header blocks on a kept-alive connection count as body;
a few hundred bytes). When armed, the first connection accepted afterwards
is reset on both sides once exactly |drop_at| body bytes were handed on;
later ones pass through whole.

    drop_relay.py UPSTREAM_PORT [DROP_AT]   (manual check: prints the port)
"""

import fcntl
import socket
import struct
import sys
import termios
import threading
import time

BUFFER = 1 << 20  # large reads, so that Python is not the bottleneck at 125 MB/s
HEADER_LIMIT = 64 * 1024


class Connection:
    def __init__(self, drop_at):
        self.drop_at = drop_at
        self.header = bytearray()
        self.in_header = True
        self.body = 0
        self.dropped = False
        self.done = threading.Event()


def _drain(sock, wait=5.0):
    # A reset discards what the client has not yet acknowledged: wait for it,
    # so that the bytes counted are the bytes the client got.
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        unacked = struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]
        if unacked == 0:
            return
        time.sleep(0.001)


def _abort(*socks):
    # Linger 0: close sends a reset, as a dropped link would look.
    for s in socks:
        try:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            s.shutdown(socket.SHUT_RD)  # wakes the other direction's recv
        except OSError:
            pass
    for s in socks:
        try:
            s.close()
        except OSError:
            pass


class DropRelay:
    def __init__(self, upstream_port):
        self.upstream = ("127.0.0.1", upstream_port)
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.connections = []
        self.drop_next = None
        self.closing = False
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self, name):
        return f"http://127.0.0.1:{self.port}/{name}"

    def begin(self, drop_at=None):
        """Starts a measurement: forgets the counts; |drop_at| arms a drop of
        the next connection after that many body bytes."""
        with self.lock:
            self.connections = []
            self.drop_next = drop_at

    def finish(self, wait=10.0):
        """[(body bytes, dropped)] per connection since begin(), once they
        have ended (the client has exited by then)."""
        deadline = time.monotonic() + wait
        with self.lock:
            conns = list(self.connections)
        for c in conns:
            c.done.wait(max(0.0, deadline - time.monotonic()))
        return [(c.body, c.dropped) for c in conns]

    def stop(self):
        self.closing = True
        try:
            self.listener.close()
        except OSError:
            pass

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
            with self.lock:
                conn = Connection(self.drop_next)
                self.drop_next = None
                self.connections.append(conn)
            threading.Thread(target=self._up, args=(client, server), daemon=True).start()
            threading.Thread(target=self._down, args=(conn, client, server),
                             daemon=True).start()

    @staticmethod
    def _up(client, server):
        buf = bytearray(BUFFER)
        view = memoryview(buf)
        try:
            while True:
                n = client.recv_into(buf)
                if n == 0:
                    break
                server.sendall(view[:n])
            server.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    @staticmethod
    def _down(conn, client, server):
        buf = bytearray(BUFFER)
        view = memoryview(buf)
        try:
            while True:
                n = server.recv_into(buf)
                if n == 0:
                    break
                start = 0
                if conn.in_header:
                    # Where the body starts; the block may span reads.
                    before = len(conn.header)
                    conn.header += view[:min(n, HEADER_LIMIT)]
                    end = conn.header.find(b"\r\n\r\n")
                    if end >= 0:
                        conn.in_header = False
                        start = end + 4 - before
                        del conn.header[end + 4:]
                    else:
                        start = n
                stop = n
                if conn.drop_at is not None and conn.body + (n - start) >= conn.drop_at:
                    stop = start + (conn.drop_at - conn.body)
                client.sendall(view[:stop])
                conn.body += stop - start
                if stop < n or conn.body == conn.drop_at:
                    conn.dropped = True
                    _drain(client)
                    _abort(client, server)
                    return
            client.shutdown(socket.SHUT_WR)
        except OSError:
            pass
        finally:
            for s in (client, server):
                try:
                    s.shutdown(socket.SHUT_RD)  # ends the other direction too
                except OSError:
                    pass
                try:
                    s.close()
                except OSError:
                    pass
            conn.done.set()


if __name__ == "__main__":
    relay = DropRelay(int(sys.argv[1]))
    relay.begin(int(sys.argv[2]) if len(sys.argv) > 2 else None)
    print(relay.port, flush=True)
    try:
        while True:
            time.sleep(5)
            print(relay.finish(0), flush=True)
    except KeyboardInterrupt:
        pass
