#!/usr/bin/env python3
"""A local update server for the updater's tests: a test CA and keys, signatures, and an
HTTPS server (with a plain HTTP one beside it) on 127.0.0.1 that serves a folder.

  update_server.py pki DIR
      Makes in DIR: ca.pem/ca.key (the test CA), server.pem/server.key (127.0.0.1 and
      localhost, signed by the CA), other_host.pem/other_host.key (signed by the same CA for
      updates.example.org alone: no address, not localhost), and the update key pairs
      dsa_priv.pem/dsa_pub.pem, ed25519_priv.pem/ed25519_pub.pem, with a second pair of each
      (other_*) for signatures by the wrong key. Nothing is made that exists already.
  update_server.py sign-dsa PRIVATE_PEM FILE      prints the base64 DSA signature
  update_server.py sign-ed25519 PRIVATE_PEM FILE  prints the base64 Ed25519 signature
  update_server.py serve --root DIR --pki DIR [--cert-name NAME]
      Serves DIR over HTTPS (with the PKI's NAME.pem and NAME.key: "server", the default,
      or "other_host") and plain HTTP on ephemeral ports of 127.0.0.1, prints
      "https PORT" and "http PORT" (one line each) once both listen, and runs until its
      standard input closes. Each request's method and path go to DIR/requests.log as one
      line "https GET /path" (or "http ..."). DIR/routes.json, read at every request, may
      give a path a behaviour of its own:
        {"/feed.xml": {"redirect": "http://127.0.0.1:PORT/x"}}   302 to that address
        {"/a.tar.gz": {"truncate_at": 100}}   announces the whole length, sends 100 bytes,
                                               closes the connection
        {"/big.xml": {"no_length": true}}     no Content-Length: the body ends at the close
        {"/slow": {"stall_seconds": 5}}       waits that long before answering
        {"/drip": {"trickle_seconds": 0.2}}   sends the body 64 bytes at a time, this long
                                               apart
        {"/x": {"status": 404}}               answers with that status and no body
Signatures follow the appcast conventions: DSA over the SHA-1 digest of the file's SHA-1
digest (DER, base64), Ed25519 over the file's bytes (64 bytes, base64).
"""

import argparse
import base64
import hashlib
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time


def openssl(*args, stdin=None):
    return subprocess.run(["openssl", *args], input=stdin, check=True,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout


def server_certificate(folder, name, common_name, alt_names):
    """NAME.pem and NAME.key: a server certificate of the test CA for those names."""
    path = lambda file: os.path.join(folder, file)
    if os.path.exists(path(name + ".pem")):
        return
    openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", path(name + ".key"), "-out", path(name + ".csr"),
            "-subj", "/CN=" + common_name)
    with open(path(name + ".ext"), "w") as ext:
        ext.write(f"subjectAltName={alt_names}\n"
                  "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"),
            "-CAkey", path("ca.key"), "-CAcreateserial", "-days", "2",
            "-extfile", path(name + ".ext"), "-out", path(name + ".pem"))


def make_pki(folder):
    os.makedirs(folder, exist_ok=True)
    path = lambda name: os.path.join(folder, name)
    if not os.path.exists(path("ca.pem")):
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                "-nodes", "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2",
                "-subj", "/CN=Updater test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    server_certificate(folder, "server", "127.0.0.1", "IP:127.0.0.1,DNS:localhost")
    server_certificate(folder, "other_host", "updates.example.org", "DNS:updates.example.org")
    if not os.path.exists(path("dsa_params.pem")):
        openssl("genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt",
                "dsa_paramgen_bits:2048", "-out", path("dsa_params.pem"))
    for prefix in ("", "other_"):
        if not os.path.exists(path(prefix + "dsa_pub.pem")):
            openssl("genpkey", "-paramfile", path("dsa_params.pem"),
                    "-out", path(prefix + "dsa_priv.pem"))
            openssl("pkey", "-in", path(prefix + "dsa_priv.pem"), "-pubout",
                    "-out", path(prefix + "dsa_pub.pem"))
        if not os.path.exists(path(prefix + "ed25519_pub.pem")):
            openssl("genpkey", "-algorithm", "ed25519", "-out", path(prefix + "ed25519_priv.pem"))
            openssl("pkey", "-in", path(prefix + "ed25519_priv.pem"), "-pubout",
                    "-out", path(prefix + "ed25519_pub.pem"))


def sign_dsa(private_pem, file):
    digest = hashlib.sha1()
    with open(file, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    signature = openssl("dgst", "-sha1", "-sign", private_pem, stdin=digest.digest())
    return base64.b64encode(signature).decode()


def sign_ed25519(private_pem, file):
    signature = openssl("pkeyutl", "-sign", "-inkey", private_pem, "-rawin", "-in", file)
    return base64.b64encode(signature).decode()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"  # one request a connection; a close ends a body
    root = "."
    lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def record(self):
        with Handler.lock, open(os.path.join(self.root, "requests.log"), "a") as log:
            log.write(f"{self.server.scheme} {self.command} {self.path}\n")

    def route(self):
        try:
            with open(os.path.join(self.root, "routes.json")) as routes:
                return json.load(routes).get(self.path.split("?")[0], {})
        except FileNotFoundError:
            return {}

    def do_GET(self):
        self.record()
        route = self.route()
        if "stall_seconds" in route:
            time.sleep(float(route["stall_seconds"]))
        if "redirect" in route:
            self.send_response(int(route.get("status", 302)))
            self.send_header("Location", route["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "status" in route:
            self.send_response(int(route["status"]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        name = os.path.normpath(self.path.split("?")[0]).lstrip("/")
        file = os.path.join(self.root, name)
        if name.startswith("..") or not os.path.isfile(file):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(file, "rb") as data:
            body = data.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if not route.get("no_length"):
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        cut = route.get("truncate_at")
        body = body if cut is None else body[:int(cut)]
        if "trickle_seconds" in route:
            for start in range(0, len(body), 64):
                self.wfile.write(body[start:start + 64])
                self.wfile.flush()
                time.sleep(float(route["trickle_seconds"]))
        else:
            self.wfile.write(body)
            self.wfile.flush()
        if cut is not None:
            # Ends the connection at once, without TLS's close_notify.
            self.connection.shutdown(socket.SHUT_RDWR)
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def serve(root, pki, cert_name):
    Handler.root = root
    https = Server(("127.0.0.1", 0), Handler)
    https.scheme = "https"
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(pki, cert_name + ".pem"),
                            os.path.join(pki, cert_name + ".key"))
    https.socket = context.wrap_socket(https.socket, server_side=True)
    plain = Server(("127.0.0.1", 0), Handler)
    plain.scheme = "http"
    for server in (https, plain):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(f"https {https.server_address[1]}", flush=True)
    print(f"http {plain.server_address[1]}", flush=True)
    sys.stdin.read()  # until the test closes it or ends


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("pki").add_argument("folder")
    for name in ("sign-dsa", "sign-ed25519"):
        sign = commands.add_parser(name)
        sign.add_argument("key")
        sign.add_argument("file")
    run = commands.add_parser("serve")
    run.add_argument("--root", required=True)
    run.add_argument("--pki", required=True)
    run.add_argument("--cert-name", default="server", choices=("server", "other_host"))
    args = parser.parse_args()
    if args.command == "pki":
        make_pki(args.folder)
    elif args.command == "sign-dsa":
        print(sign_dsa(args.key, args.file))
    elif args.command == "sign-ed25519":
        print(sign_ed25519(args.key, args.file))
    else:
        serve(args.root, args.pki, args.cert_name)


if __name__ == "__main__":
    main()
