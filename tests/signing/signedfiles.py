#!/usr/bin/env python3
"""Signed files made by independent tools, for the inspection tests.

    signedfiles.py DIR

writes into DIR (made when missing):
  signer.pem / signer.der / signer.key / signer.p12   a self-made RSA signer whose
      certificate carries a critical key usage
  other.pem / other.key                               a second self-made signer
  doc.bin and its detached signatures by `openssl cms -sign -binary`:
      doc.bin.der.sig (DER), doc.bin.pem.sig ("BEGIN CMS"), doc.bin.crlf.sig (the
      PEM with CRLF), doc.bin.smime.sig (`openssl smime`, "BEGIN PKCS7"),
      doc.bin.label.sig (the PEM relabelled "BEGIN SIGNATURE"),
      doc.bin.trail0.sig / doc.bin.trailx.sig (DER and a zero / non-zero byte),
      doc.bin.two.sig (two signers: signer and other)
  plain.pdf                                           one page, unsigned
  once.pdf      signed by `pdfsig -add-signature` (NSS database filled by pk12util)
  twice.pdf     once.pdf signed again by pdfsig
  updated.pdf   once.pdf with an incremental update appended
  rfc3161.pdf   once.pdf with the sub-filter renamed ETSI.RFC3161
  badrange.pdf  once.pdf with a ByteRange whose c + d passes 2^31
  tampered.pdf  once.pdf with one byte changed inside the signed range
  many.pdf      129 signature fields with values (more than the reader takes)
  huge.pdf      one signature whose /Contents is 16 MiB + 1 byte
"""
import os
import re
import subprocess
import sys

PASSWORD = "pw"


def run(*args, **kwargs):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)


def minimal_pdf(catalog_extra=b"", more_objects=()):
    """One page; more_objects are numbered from 6 on."""
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R" + catalog_extra + b" >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        None,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    stream = b"BT /F1 24 Tf 30 100 Td (Signed) Tj ET"
    objects[3] = b"<< /Length %d >>\nstream\n" % len(stream) + stream + b"\nendstream"
    objects += list(more_objects)
    out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, xref)
    return bytes(out)


def signature_fields_pdf(count, contents_bytes):
    """A PDF whose form has `count` signature fields, each with a value whose
    /Contents holds `contents_bytes` zero bytes (nothing that verifies)."""
    more = []
    fields = []
    for i in range(count):
        field = 6 + 2 * i
        fields.append(b"%d 0 R" % field)
        more.append(b"<< /FT /Sig /T (S%d) /V %d 0 R >>" % (i, field + 1))
        more.append(b"<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                    b"/ByteRange [0 10 20 30] /Contents <" + b"00" * contents_bytes + b"> >>")
    extra = b" /AcroForm << /Fields [" + b" ".join(fields) + b"] /SigFlags 3 >>"
    return minimal_pdf(extra, more)


def append_update(data):
    """An incremental update that adds an Info dictionary."""
    size = max(int(s) for s in re.findall(rb"/Size (\d+)", data))
    root = re.findall(rb"/Root (\d+ \d+) R", data)[-1]
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    out = bytearray(data)
    if not out.endswith(b"\n"):
        out += b"\n"
    offset = len(out)
    out += b"%d 0 obj\n<< /Producer (later update) >>\nendobj\n" % size
    xref = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n%d 1\n%010d 00000 n \n" % (size, offset)
    out += b"trailer\n<< /Size %d /Root %s R /Info %d 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (
        size + 1, root, size, prev, xref)
    return bytes(out)


def same_length(data, pattern, make):
    """Replaces the first match of pattern by make(match), padded to its length."""
    match = re.search(pattern, data)
    new = make(match)
    assert len(new) <= len(match.group(0)), (new, match.group(0))
    new = new + b" " * (len(match.group(0)) - len(new))
    return data[:match.start()] + new + data[match.end():]


def main(d):
    os.makedirs(d, exist_ok=True)
    j = lambda name: os.path.join(d, name)  # noqa: E731
    for name, cn in (("signer", "Inspection Signer"), ("other", "Second Signer")):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "3650",
            "-subj", "/CN=%s/O=Qorl Test/C=RU" % cn, "-keyout", j(name + ".key"),
            "-out", j(name + ".pem"),
            "-addext", "keyUsage=critical,digitalSignature,nonRepudiation")
    run("openssl", "x509", "-in", j("signer.pem"), "-outform", "DER", "-out", j("signer.der"))
    run("openssl", "pkcs12", "-export", "-in", j("signer.pem"), "-inkey", j("signer.key"),
        "-name", "signer", "-passout", "pass:" + PASSWORD, "-out", j("signer.p12"))

    with open(j("doc.bin"), "wb") as f:
        f.write(b"Content to be signed\n" * 1000 + b"\x00\x01\x02\xff")
    sign = ("openssl", "cms", "-sign", "-binary", "-in", j("doc.bin"), "-signer", j("signer.pem"),
            "-inkey", j("signer.key"))
    run(*sign, "-outform", "DER", "-out", j("doc.bin.der.sig"))
    run(*sign, "-outform", "PEM", "-out", j("doc.bin.pem.sig"))
    run(*sign, "-signer", j("other.pem"), "-inkey", j("other.key"), "-outform", "DER",
        "-out", j("doc.bin.two.sig"))
    run("openssl", "smime", "-sign", "-binary", "-in", j("doc.bin"), "-signer", j("signer.pem"),
        "-inkey", j("signer.key"), "-outform", "PEM", "-out", j("doc.bin.smime.sig"))
    pem = open(j("doc.bin.pem.sig"), "rb").read()
    open(j("doc.bin.crlf.sig"), "wb").write(pem.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
    open(j("doc.bin.label.sig"), "wb").write(pem.replace(b" CMS-----", b" SIGNATURE-----"))
    der = open(j("doc.bin.der.sig"), "rb").read()
    open(j("doc.bin.trail0.sig"), "wb").write(der + b"\x00" * 7)
    open(j("doc.bin.trailx.sig"), "wb").write(der + b"\x00\x01")

    with open(j("plain.pdf"), "wb") as f:
        f.write(minimal_pdf())
    nss = j("nss")
    os.makedirs(nss, exist_ok=True)
    run("certutil", "-N", "-d", "sql:" + nss, "--empty-password")
    run("pk12util", "-i", j("signer.p12"), "-d", "sql:" + nss, "-W", PASSWORD)
    add = ("pdfsig", "-nssdir", "sql:" + nss, "-nick", "signer", "-add-signature")
    run(*add, "-new-signature-field-name", "First", j("plain.pdf"), j("once.pdf"))
    run(*add, "-new-signature-field-name", "Second", j("once.pdf"), j("twice.pdf"))

    once = open(j("once.pdf"), "rb").read()
    open(j("updated.pdf"), "wb").write(append_update(once))
    open(j("rfc3161.pdf"), "wb").write(
        same_length(once, rb"/SubFilter\s*/adbe\.pkcs7\.detached",
                    lambda m: b"/SubFilter /ETSI.RFC3161"))
    open(j("badrange.pdf"), "wb").write(
        same_length(once, rb"/ByteRange\s*\[\s*0\s+(\d+)\s+(\d+)\s+(\d+)\s*\]",
                    lambda m: b"/ByteRange [0 %s %s 2147483000]" % (m.group(1), m.group(2))))
    open(j("many.pdf"), "wb").write(signature_fields_pdf(129, 16))
    open(j("huge.pdf"), "wb").write(signature_fields_pdf(1, (16 << 20) + 1))
    tampered = bytearray(once)
    spot = once.index(b"(Signed)") + 1
    tampered[spot] = ord("Z")
    open(j("tampered.pdf"), "wb").write(bytes(tampered))


if __name__ == "__main__":
    main(sys.argv[1])
