"""The shipped nginx configuration (deploy/nginx/velmora/) run for a test:
Debian's nginx with its JavaScript module, on 127.0.0.1 only, in a folder of
its own (configuration, logs, the service's root and the signing key), with
the test CA's certificate for localhost. The site file is written here the
way deploy/nginx/velmora-site.conf shows a publisher's, with the test's
ports and paths; the velmora/ files are used as shipped.
"""
import os
import re
import shutil
import socket
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SHIPPED = os.path.join(ROOT, "deploy", "nginx", "velmora")
JS_MODULE = "/usr/lib/nginx/modules/ngx_http_js_module.so"
NGINX = shutil.which("nginx") or "/usr/sbin/nginx"

SITE = """load_module {js_module};
worker_processes 1;
daemon off;
pid {dir}/nginx.pid;
error_log {dir}/logs/error.log info;
events {{ worker_connections 256; }}
http {{
    client_body_temp_path {dir}/temp/body;
    proxy_temp_path {dir}/temp/proxy;
    fastcgi_temp_path {dir}/temp/fastcgi;
    uwsgi_temp_path {dir}/temp/uwsgi;
    scgi_temp_path {dir}/temp/scgi;
    include velmora/http.conf;

    server {{
        listen 127.0.0.1:{http_port};
        server_name localhost;
        access_log {dir}/logs/access.log velmora;
        location / {{ return 301 https://$host:{https_port}$request_uri; }}
    }}
    server {{
        listen 127.0.0.1:{https_port} ssl;
        server_name localhost;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        ssl_protocols TLSv1.2 TLSv1.3;
        set $velmora_root {dir}/root;
        set $velmora_key_file {dir}/secret/signing.key;
        set $velmora_public_base {public_base};
        access_log {dir}/logs/access.log velmora;
        include velmora/server.conf;
    }}
}}
"""

# One access log line (log_format velmora).
LOG_LINE = re.compile(r'^(?P<client>\S+) \[(?P<time>[^\]]+)\] "(?P<method>\S+) (?P<uri>\S+)" '
                      r'(?P<status>\d+) (?P<bytes>\d+) "(?P<range>[^"]*)" "(?P<if_range>[^"]*)" ')


# A closed byte range as an installer asks it ("bytes=first-last").
CLOSED_RANGE = re.compile(r"^bytes=(\d+)-(\d+)$")


def closed_range(line):
    """(first, last) of the log |line|'s Range header when it asks for one
    closed range, else None (none asked, a tail, an open end, a list)."""
    m = CLOSED_RANGE.match(line["range"])
    return (int(m.group(1)), int(m.group(2))) if m else None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def available():
    """Why nginx with the JavaScript module cannot run here, or None."""
    if not os.path.exists(NGINX):
        return "no nginx"
    if not os.path.exists(JS_MODULE):
        return "no %s (libnginx-mod-http-js)" % JS_MODULE
    return None


class NginxDeployment:
    """nginx serving the shipped configuration from |folder|; HTTPS on
    |https_port| (None: a free one), HTTP on a free port."""

    def __init__(self, folder, tls_dir, signing_key, https_port=None, public_base=None):
        self.dir = folder
        self.https_port = https_port or free_port()
        self.http_port = free_port()
        self.public_base = public_base or "https://localhost:%d" % self.https_port
        self.root = os.path.join(folder, "root")
        self.key_file = os.path.join(folder, "secret", "signing.key")
        self.access_log = os.path.join(folder, "logs", "access.log")
        self.error_log = os.path.join(folder, "logs", "error.log")
        for sub in ("conf", "logs", "temp", "secret", "root/packages", "root/release"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        # Started as root, nginx's workers run as another user (www-data):
        # they must read the folders and the key, as a publisher arranges.
        for sub in ("", "secret", "root", "root/packages", "root/release"):
            os.chmod(os.path.join(folder, sub), 0o755)
        shutil.copytree(SHIPPED, os.path.join(folder, "conf", "velmora"), dirs_exist_ok=True)
        self.set_key(signing_key)
        self.conf = os.path.join(folder, "conf", "nginx.conf")
        with open(self.conf, "w") as f:
            f.write(SITE.format(js_module=JS_MODULE, dir=folder, http_port=self.http_port,
                                https_port=self.https_port, public_base=self.public_base,
                                cert=os.path.join(tls_dir, "localhost.pem"),
                                key=os.path.join(tls_dir, "localhost.key")))
        self.process = None

    def set_key(self, key):
        """Writes the signing key; nginx reads it at each package request."""
        with open(self.key_file + ".new", "w") as f:
            f.write(key + "\n")
        os.chmod(self.key_file + ".new", 0o644)
        os.replace(self.key_file + ".new", self.key_file)

    def start(self, timeout=30):
        check = subprocess.run([NGINX, "-t", "-p", self.dir, "-c", self.conf],
                               capture_output=True, text=True, timeout=60)
        if check.returncode != 0:
            raise RuntimeError("nginx refused the configuration: " + check.stderr)
        self.process = subprocess.Popen([NGINX, "-p", self.dir, "-c", self.conf],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise RuntimeError("nginx ended with %d: %s" % (
                    self.process.returncode, self.process.stderr.read().decode(errors="replace")))
            try:
                with socket.create_connection(("127.0.0.1", self.https_port), timeout=1):
                    return
            except OSError:
                time.sleep(0.1)
        self.stop()
        raise RuntimeError("nginx did not listen on 127.0.0.1:%d within %d s"
                           % (self.https_port, timeout))

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(30)
        if self.process:
            self.process.stderr.close()
        self.process = None

    def log(self):
        """The access log's lines, parsed: [dict]."""
        if not os.path.exists(self.access_log):
            return []
        with open(self.access_log, encoding="utf-8", errors="replace") as f:
            return [m.groupdict() for m in map(LOG_LINE.match, f) if m]

    def errors(self):
        if not os.path.exists(self.error_log):
            return ""
        with open(self.error_log, encoding="utf-8", errors="replace") as f:
            return "".join(line for line in f if "[error]" in line or "[emerg]" in line)
