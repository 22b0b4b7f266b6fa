#!/usr/bin/env python3
"""A test PKI and its loopback revocation peer.

    testpki.py peer DIR [EXTRA]

binds an ephemeral port on 127.0.0.1, makes the PKI in DIR with its
authority-information-access and distribution-point addresses on that port
(so parallel tests never share one), prints the port on a line of its own
and serves until its standard input closes (or after 10 minutes).

OCSP requests (POST /ocsp/<ca>) are answered by `openssl ocsp -reqin … -index
…`; CRLs are served from GET /crl/<ca>.crl. The file DIR/peer-mode changes
the peer's behaviour per request: "up" (default), "hang", "garbage", "500",
"forged" (answers signed by a key that merely bears the issuer's name) and
"reset" (the connection is closed unanswered).

Time stamps (POST /tsa) are answered by `openssl ts -reply -config …
-section tsa_config -queryfile …` with the TSA certificate DIR/tsa/tsa.pem
(critical extended key usage timeStamping). DIR/tsa-mode changes them:
"up" (default), "hang", "garbage", "500", "reject" (status rejection with a
text), "imprint" (a stamp over other data), "nonce" (the same imprint, another
nonce) and "noeku" (a token signed by DIR/tsa/noeku.pem, which lacks the
timeStamping usage). DIR/tsa-log counts the requests the route saw.

The stores for the program are written to DIR/data (XDG_DATA_HOME) and
DIR/machine (XDG_DATA_DIRS); EXTRA more good signers (bulk-NN) go to the
user's store for benchmarks. DIR/anchors.pem is an empty default anchor file
for SSL_CERT_FILE.
"""
import http.server
import os
import shutil
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time

PASSWORD = "Secret-123"


def run(*args, env=None, stdin=None):
    e = dict(os.environ)
    e["P12PASS"] = PASSWORD
    if env:
        e.update(env)
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   env=e, input=stdin)


CA_CONFIG = """
[ca]
default_ca = CA_default
[CA_default]
dir = {dir}
database = $dir/index.txt
new_certs_dir = $dir/newcerts
serial = $dir/serial
crlnumber = $dir/crlnumber
certificate = $dir/cert.pem
private_key = $dir/key.pem
default_md = sha256
default_days = 365
default_crl_days = 7
policy = policy_any
unique_subject = no
string_mask = utf8only
[policy_any]
commonName = supplied
[req]
distinguished_name = dn
string_mask = utf8only
utf8 = yes
[dn]
[v3_root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[v3_ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
authorityInfoAccess = OCSP;URI:{base}/ocsp/{parent}
crlDistributionPoints = URI:{base}/crl/{parent}.crl
[sign]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,nonRepudiation
authorityInfoAccess = OCSP;URI:{base}/ocsp/{name}
crlDistributionPoints = URI:{base}/crl/{name}.crl
[enc]
basicConstraints = CA:FALSE
keyUsage = critical,keyEncipherment
authorityInfoAccess = OCSP;URI:{base}/ocsp/{name}
crlDistributionPoints = URI:{base}/crl/{name}.crl
[noku]
basicConstraints = CA:FALSE
authorityInfoAccess = OCSP;URI:{base}/ocsp/{name}
crlDistributionPoints = URI:{base}/crl/{name}.crl
[otherschemes]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
authorityInfoAccess = OCSP;URI:ldap://127.0.0.1/cn=ocsp
crlDistributionPoints = URI:file://{dir}/crl.der
[tsa]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
[tsanoeku]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
[crlonly]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
crlDistributionPoints = URI:{base}/crl/{name}.crl
"""


TSA_CONFIG = """
[tsa]
default_tsa = tsa_config
[tsa_config]
dir = {dir}
serial = $dir/serial
crypto_device = builtin
signer_cert = $dir/tsa.pem
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def der(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + head + body


def ts_reply(d, query):
    """A time-stamp response to the query bytes, shaped by DIR/tsa-mode."""
    tsa = os.path.join(d, "tsa")
    try:
        with open(os.path.join(d, "tsa-mode")) as f:
            mode = f.read().strip() or "up"
    except OSError:
        mode = "up"
    if mode == "reject":
        text = der(0x30, der(0x0C, "policy refused by the test TSA".encode()))
        return der(0x30, der(0x30, der(0x02, b"\x02") + text))
    with tempfile.TemporaryDirectory() as t:
        req = os.path.join(t, "req.der")
        resp = os.path.join(t, "resp.der")
        with open(req, "wb") as f:
            f.write(query)
        if mode == "imprint":
            run("openssl", "ts", "-query", "-data", os.path.join(tsa, "other-data"), "-sha256",
                "-cert", "-out", req)
        elif mode == "nonce":
            oid = query.find(bytes.fromhex("608648016503040201"))
            at = query.find(b"\x04\x20", oid)
            run("openssl", "ts", "-query", "-digest", query[at + 2:at + 34].hex(), "-sha256",
                "-cert", "-out", req)
        run("openssl", "ts", "-reply", "-config", os.path.join(tsa, "tsa.cnf"), "-section",
            "tsa_config", "-queryfile", req, "-out", resp)
        if mode != "noeku":
            with open(resp, "rb") as f:
                return f.read()
        token = os.path.join(t, "token.der")
        info = os.path.join(t, "info.der")
        forged = os.path.join(t, "forged.der")
        run("openssl", "ts", "-reply", "-in", resp, "-token_out", "-out", token)
        run("openssl", "cms", "-verify", "-noverify", "-inform", "DER", "-in", token, "-binary",
            "-out", info)
        run("openssl", "cms", "-sign", "-binary", "-nodetach", "-econtent_type",
            "id-smime-ct-TSTInfo", "-md", "sha256", "-in", info,
            "-signer", os.path.join(tsa, "noeku.pem"), "-inkey", os.path.join(tsa, "noeku.key"),
            "-outform", "DER", "-out", forged)
        with open(forged, "rb") as f:
            body = f.read()
        return der(0x30, der(0x30, der(0x02, b"\x00")) + body)


class Ca:
    def __init__(self, root, name, base, parent=None):
        self.name = name
        self.dir = os.path.join(root, "ca-" + name)
        os.makedirs(os.path.join(self.dir, "newcerts"))
        open(os.path.join(self.dir, "index.txt"), "w").close()
        with open(os.path.join(self.dir, "serial"), "w") as f:
            f.write("1000\n")
        with open(os.path.join(self.dir, "crlnumber"), "w") as f:
            f.write("01\n")
        self.config = os.path.join(self.dir, "ca.cnf")
        with open(self.config, "w") as f:
            f.write(CA_CONFIG.format(dir=self.dir, base=base, name=name,
                                     parent=parent.name if parent else name))
        self.key = os.path.join(self.dir, "key.pem")
        self.cert = os.path.join(self.dir, "cert.pem")
        self.crl = os.path.join(self.dir, "crl.der")

    def gencrl(self):
        pem = self.crl + ".pem"
        run("openssl", "ca", "-batch", "-config", self.config, "-gencrl", "-out", pem)
        run("openssl", "crl", "-in", pem, "-outform", "DER", "-out", self.crl)


def key(path, kind="ec"):
    if kind == "rsa":
        run("openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
            "-out", path)
    else:
        run("openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
            "-out", path)


def self_signed(ca, subject, kind="rsa"):
    key(ca.key, kind)
    run("openssl", "req", "-new", "-x509", "-utf8", "-config", ca.config, "-extensions", "v3_root",
        "-key", ca.key, "-subj", subject, "-days", "3650", "-out", ca.cert)


def issue(ca, name, subject, extensions, folder, kind="ec", start=None, end=None, parent=None):
    """A certificate from `ca`; key and certificate as folder/name.key/.pem."""
    keyfile = os.path.join(folder, name + ".key")
    certfile = os.path.join(folder, name + ".pem")
    csr = os.path.join(folder, name + ".csr")
    key(keyfile, kind)
    run("openssl", "req", "-new", "-utf8", "-config", ca.config, "-key", keyfile,
        "-subj", subject, "-out", csr)
    args = ["openssl", "ca", "-batch", "-utf8", "-preserveDN", "-notext", "-config", ca.config,
            "-extensions", extensions, "-in", csr, "-out", certfile]
    if start:
        args += ["-startdate", start]
    if end:
        args += ["-enddate", end]
    run(*args)
    os.remove(csr)
    return keyfile, certfile


def make(d, port, bulk=0):
    base = "http://127.0.0.1:%d" % port
    work = os.path.join(d, "work")
    os.makedirs(work)
    root = Ca(d, "root", base)
    self_signed(root, "/C=RU/O=Проверка/CN=Test Root CA")
    inter = Ca(d, "inter", base, parent=root)
    k, c = issue(root, "inter", "/C=RU/O=Проверка/CN=Test Issuing CA", "v3_ca", work, "rsa")
    shutil.copy(k, inter.key)
    shutil.copy(c, inter.cert)
    other = Ca(d, "other", base)
    self_signed(other, "/C=RU/O=Чужой/CN=Untrusted Root", "ec")
    orphan = Ca(d, "orphan", base, parent=root)
    k, c = issue(root, "orphan", "/C=RU/CN=Absent Issuing CA", "v3_ca", work)
    shutil.copy(k, orphan.key)
    shutil.copy(c, orphan.cert)
    # A key that only bears the issuing CA's name: its answers are forgeries.
    rogue = Ca(d, "rogue", base)
    key(rogue.key)
    run("openssl", "req", "-new", "-x509", "-utf8", "-config", rogue.config, "-extensions", "v3_root",
        "-key", rogue.key, "-subj", "/C=RU/O=Проверка/CN=Test Issuing CA", "-days", "30",
        "-out", rogue.cert)

    my = os.path.join(d, "data", "qorl", "qorl-quillop", "certificates", "my")
    os.makedirs(my)
    certs = os.path.join(d, "data", "qorl", "qorl-quillop", "certificates")
    os.makedirs(os.path.join(certs, "root"))
    os.makedirs(os.path.join(certs, "ca"))
    shutil.copy(root.cert, os.path.join(certs, "root", "root.pem"))
    shutil.copy(inter.cert, os.path.join(certs, "ca", "inter.pem"))
    shutil.copy(other.cert, os.path.join(certs, "ca", "other-root.pem"))

    subj = "/C=RU/O=Проверка/OU=Отдел/CN=%s"
    issue(inter, "rsa-good", "/C=RU/L=Москва/O=Проверка/title=Директор/SN=Иванов/GN=Иван/CN=Иванов Иван",
          "sign", my, "rsa")
    issue(inter, "ec-good", subj % "EC Signer", "sign", my)
    issue(inter, "enc-only", subj % "Encryption Only", "enc", my)
    issue(inter, "no-ku", subj % "No Key Usage", "noku", my)
    issue(inter, "expired", subj % "Expired", "sign", my, start="20200101000000Z",
          end="20210101000000Z")
    issue(inter, "not-yet", subj % "Not Yet Valid", "sign", my, start="20990101000000Z",
          end="21000101000000Z")
    _, revoked = issue(inter, "revoked", subj % "Revoked", "sign", my)
    run("openssl", "ca", "-batch", "-config", inter.config, "-revoke", revoked,
        "-crl_reason", "keyCompromise")
    _, crlrev = issue(inter, "crl-only", subj % "CRL Only Revoked", "crlonly", my)
    run("openssl", "ca", "-batch", "-config", inter.config, "-revoke", crlrev)
    # Revocation addresses that are never fetched (a readable CRL behind one).
    issue(inter, "other-schemes", subj % "Other Schemes", "otherschemes", my)
    issue(other, "untrusted", subj % "Untrusted Chain", "sign", my)
    issue(orphan, "orphan", subj % "Missing Intermediate", "sign", my)
    k, _ = issue(inter, "no-key", subj % "No Key", "sign", my)
    os.remove(k)
    k, _ = issue(inter, "enc-key", subj % "Encrypted Key", "sign", my)
    run("openssl", "pkey", "-in", k, "-aes256", "-passout", "env:P12PASS", "-out", k + ".enc")
    os.replace(k + ".enc", k)
    # A key of another certificate beside this one.
    k, _ = issue(inter, "mismatch", subj % "Mismatched Key", "sign", my)
    key(k)
    with open(os.path.join(my, "junk.pem"), "w") as f:
        f.write("-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n")
    with open(os.path.join(my, "broken.p12"), "wb") as f:
        f.write(b"\x30\x82\x01\x00not a pkcs12 file")
    for name, extra in (("p12-empty", ["-passout", "pass:"]),
                        ("p12-default", ["-passout", "env:P12PASS"]),
                        ("p12-beside", ["-passout", "env:P12PASS"]),
                        ("p12-nocertpbe", ["-certpbe", "NONE", "-passout", "env:P12PASS"])):
        k, c = issue(inter, name, subj % name, "sign", work)
        run("openssl", "pkcs12", "-export", "-inkey", k, "-in", c, "-certfile", inter.cert,
            "-out", os.path.join(my, name + ".p12"), *extra)
        if name == "p12-beside":
            shutil.copy(c, os.path.join(my, name + ".crt"))

    machine = os.path.join(d, "machine", "qorl", "qorl-quillop", "certificates", "my")
    os.makedirs(machine)
    issue(inter, "machine-good", subj % "Machine Signer", "sign", machine)
    for i in range(bulk):
        issue(inter, "bulk-%02d" % i, subj % ("Bulk Signer %02d" % i), "sign", my)

    tsa = os.path.join(d, "tsa")
    os.makedirs(tsa)
    issue(inter, "tsa", "/C=RU/O=Проверка/CN=Test TSA", "tsa", tsa)
    issue(inter, "noeku", "/C=RU/O=Проверка/CN=Test TSA Without Usage", "tsanoeku", tsa)
    with open(os.path.join(tsa, "tsa.cnf"), "w") as f:
        f.write(TSA_CONFIG.format(dir=tsa))
    with open(os.path.join(tsa, "other-data"), "w") as f:
        f.write("not the signature value\n")

    for ca in (root, inter, other, orphan):
        ca.gencrl()
    # The forged CRL: the issuing CA's name, another key.
    forged = Ca(d, "forged", base)
    shutil.copy(rogue.key, forged.key)
    shutil.copy(rogue.cert, forged.cert)
    forged.gencrl()
    open(os.path.join(d, "anchors.pem"), "w").close()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def mode(self):
        try:
            with open(os.path.join(self.server.pki, "peer-mode")) as f:
                return f.read().strip() or "up"
        except OSError:
            return "up"

    def misbehave(self, mode):
        if mode == "hang":
            time.sleep(120)
            return True
        if mode == "reset":
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
            self.connection.close()
            return True
        if mode == "500":
            self.send_error(500)
            return True
        if mode == "garbage":
            self.answer(b"\x30\x03garbage that is no answer", "application/octet-stream")
            return True
        return False

    def answer(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def ca(self, name, mode):
        d = self.server.pki
        if mode == "forged" and name in ("inter", "root"):
            name = "rogue" if self.command == "POST" else "forged"
        return os.path.join(d, "ca-" + name)

    def time_stamp(self, body):
        d = self.server.pki
        with open(os.path.join(d, "tsa-log"), "a") as f:
            f.write("request\n")
        try:
            with open(os.path.join(d, "tsa-mode")) as f:
                mode = f.read().strip() or "up"
        except OSError:
            mode = "up"
        if mode in ("hang", "garbage", "500") and self.misbehave(mode):
            return
        try:
            self.answer(ts_reply(d, body), "application/timestamp-reply")
        except subprocess.CalledProcessError:
            self.send_error(500)

    def do_GET(self):
        mode = self.mode()
        if self.misbehave(mode):
            return
        if not self.path.startswith("/crl/") or not self.path.endswith(".crl"):
            self.send_error(404)
            return
        folder = self.ca(self.path[5:-4], mode)
        try:
            with open(os.path.join(folder, "crl.der"), "rb") as f:
                self.answer(f.read(), "application/pkix-crl")
        except OSError:
            self.send_error(404)

    def do_POST(self):
        mode = self.mode()
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.misbehave(mode):
            return
        if self.path == "/tsa":
            self.time_stamp(body)
            return
        if not self.path.startswith("/ocsp/"):
            self.send_error(404)
            return
        name = self.path[6:]
        folder = self.ca(name, mode)
        index = os.path.join(self.server.pki, "ca-" + name, "index.txt")
        issuer = os.path.join(self.server.pki, "ca-" + name, "cert.pem")
        if not os.path.exists(index):
            self.send_error(404)
            return
        with tempfile.TemporaryDirectory() as t:
            req = os.path.join(t, "req.der")
            resp = os.path.join(t, "resp.der")
            with open(req, "wb") as f:
                f.write(body)
            try:
                run("openssl", "ocsp", "-reqin", req, "-index", index, "-CA", issuer,
                    "-rsigner", os.path.join(folder, "cert.pem"),
                    "-rkey", os.path.join(folder, "key.pem"), "-ndays", "1", "-respout", resp)
                with open(resp, "rb") as f:
                    self.answer(f.read(), "application/ocsp-response")
            except subprocess.CalledProcessError:
                self.send_error(500)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def peer(d, extra):
    server = Server(("127.0.0.1", 0), Handler)
    server.pki = d
    make(d, server.server_address[1], extra)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    # Ends with its parent: when standard input closes, or after 10 minutes.
    done = threading.Event()

    def watch():
        sys.stdin.read()
        done.set()

    threading.Thread(target=watch, daemon=True).start()
    done.wait(600)
    os._exit(0)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4) or sys.argv[1] != "peer":
        sys.exit(__doc__)
    peer(sys.argv[2], int(sys.argv[3]) if len(sys.argv) == 4 else 0)
