"""A test certificate authority and one server certificate for every test host, made per run."""

import os

from .processes import run_tool

HOSTS = (
    "dash.dovrel.com",      # the dashboard site
    "app.dovrel.com",       # another HTTPS host of the maker's domain
    "dovrel.com",           # the bare domain, outside *.dovrel.com
    "evildovrel.com",       # ends with the domain's letters, but is another site
    "other-site.test",      # an unrelated site
)

SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


class TestCertificates:
    def __init__(self, directory):
        self.directory = directory
        self.ca_cert = os.path.join(directory, "ca.pem")
        self.cert = os.path.join(directory, "server.pem")
        self.key = os.path.join(directory, "server.key")
        self.bundle = os.path.join(directory, "ca-bundle.crt")

    def make(self):
        os.makedirs(self.directory, exist_ok=True)
        ca_key = os.path.join(self.directory, "ca.key")
        csr = os.path.join(self.directory, "server.csr")
        extensions = os.path.join(self.directory, "server.ext")
        run_tool(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2",
                  "-subj", "/CN=Dovrel e2e test CA", "-keyout", ca_key, "-out", self.ca_cert,
                  "-addext", "basicConstraints=critical,CA:TRUE",
                  "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
        run_tool(["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                  "-nodes", "-subj", "/CN=dash.dovrel.com", "-keyout", self.key, "-out", csr])
        with open(extensions, "w") as ext:
            ext.write("basicConstraints=critical,CA:FALSE\n"
                      "keyUsage=critical,digitalSignature\n"
                      "extendedKeyUsage=serverAuth\n"
                      "subjectAltName=" + ",".join(f"DNS:{host}" for host in HOSTS) + "\n")
        run_tool(["openssl", "x509", "-req", "-in", csr, "-CA", self.ca_cert, "-CAkey", ca_key,
                  "-CAcreateserial", "-days", "2", "-sha256", "-extfile", extensions,
                  "-out", self.cert])
        with open(SYSTEM_BUNDLE, "rb") as system, open(self.ca_cert, "rb") as ours, \
                open(self.bundle, "wb") as bundle:
            system_pem = system.read()
            bundle.write(system_pem)
            if not system_pem.endswith(b"\n"):
                bundle.write(b"\n")
            bundle.write(ours.read())
        return self

    def spki_sha256_base64(self):
        """The server key's SPKI hash, as Chromium's --ignore-certificate-errors-spki-list takes."""
        public = run_tool(["openssl", "pkey", "-in", self.key, "-pubout", "-outform", "DER"])
        digest = run_tool(["openssl", "dgst", "-sha256", "-binary"], input_bytes=public)
        return run_tool(["openssl", "base64", "-A"], input_bytes=digest).decode().strip()
