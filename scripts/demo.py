#!/usr/bin/env python3
"""Hello World across two platforms: starts omniNames on a free loopback port
with a temporary data directory, the sender's platform "first" and the
printer's platform "second", sends "start" to the sender and shows the
greeting arriving on "second". Stops everything it started.

With --tls the platforms speak TLS to each other: a certificate authority
and one certificate per platform are made in the temporary directory with
scripts/make-certificates.sh, and the sample files get the TLS keys."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "e2e"))
import harness  # noqa: E402

CERTIFICATES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-certificates.sh")


def configured(file_name, naming, **keys):
    return harness.config_properties("hello-world/" + file_name, naming, **keys)


def tls_keys(directory, platform_name):
    return {"TLS_CA_FILE": os.path.join(directory, "authority.pem"),
            "TLS_KEY_FILE": os.path.join(directory, platform_name + ".pem")}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tls", action="store_true", help="the platforms speak TLS with certificates of their own")
    arguments = parser.parse_args()
    naming = harness.NamingService().start()
    workdir = tempfile.mkdtemp(prefix="tavrin-demo-")
    platforms = []
    keys = {"first": {}, "second": {}}
    try:
        if arguments.tls:
            certificates = os.path.join(workdir, "certificates")
            subprocess.run([CERTIFICATES, certificates, "first", "second"], check=True,
                           stdout=subprocess.DEVNULL)
            keys = {name: tls_keys(certificates, name) for name in keys}
            print("Certificates of the deployment in %s" % certificates)
        print("Naming Service on 127.0.0.1:%d (data in %s)" % (naming.port, naming.datadir))
        # The sender's platform hosts the coordinator, so it comes up first and
        # the printer platform's coordinator representative can register with it.
        first = harness.Platform(workdir, "first", configured("sender.properties", naming, **keys["first"]))
        platforms.append(first)
        first.ready()
        second = harness.Platform(workdir, "second", configured("second.properties", naming, **keys["second"]))
        platforms.append(second)
        second.ready()
        print("Both platforms are up. Sending \"start\" to uan:HelloWorldSender:first:1 ...")
        mark = second.out.size()
        first.run("send uan:HelloWorldSender:first:1 start")
        second.out.wait_for("Hello World!", start=mark, count=2)
        print("\n--- what the platform \"second\" printed for the greeting ---")
        print(second.out.text()[second.out.text().find("MessageManager received", mark):].strip())
        print("--- end ---\nThe greeting crossed the platforms through the coordination layer.")
        return 0
    finally:
        for platform in platforms:
            platform.stop()
        naming.cleanup()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
