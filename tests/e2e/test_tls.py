"""A deployment closed by TLS: platforms with certificates of its authority
greet each other; peers without one, names rebound to objects without one,
a certificate used under another platform's names and a platform without TLS
are all refused with a report, and the platforms keep serving. Each test run
makes its certificates with scripts/make-certificates.sh."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import (CANNOT_START, PRINTER, SENDER, Platform, PlatformTestCase, greet_twice,
                     hello_world_properties, registered)

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "make-certificates.sh")
RECEIVED = "MessageManager received the message."
PASSWORD = "correct horse battery staple"

CERTS = None  # the certificate files of this run (setUpModule)


def make_certificates(directory, *names, password_file=None):
    command = [SCRIPT] + (["--password-file", password_file] if password_file else []) + [directory] + list(names)
    subprocess.run(command, check=True, capture_output=True, timeout=60)


def make_self_signed(path, name):
    """A certificate for name signed by its own key, followed by the key."""
    key, certificate = path + ".key", path + ".crt"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                    "-subj", "/CN=" + name, "-keyout", key, "-out", certificate],
                   check=True, capture_output=True, timeout=60)
    with open(path, "w") as out:
        for part in (certificate, key):
            with open(part) as f:
                out.write(f.read())


def setUpModule():
    global CERTS
    root = tempfile.mkdtemp(prefix="tavrin-tls-")
    deployment, foreign = os.path.join(root, "deployment"), os.path.join(root, "foreign")
    password_file = os.path.join(root, "password")
    with open(password_file, "w") as f:
        f.write(PASSWORD + "\n")
    make_certificates(deployment, "first", "second", "a")
    make_certificates(os.path.join(root, "encrypted"), "second", password_file=password_file)
    make_certificates(foreign, "second", "a")
    make_self_signed(os.path.join(root, "self-signed.pem"), "a")
    CERTS = {
        "root": root,
        "authority": os.path.join(deployment, "authority.pem"),
        "first": os.path.join(deployment, "first.pem"),
        "second": os.path.join(deployment, "second.pem"),
        "a": os.path.join(deployment, "a.pem"),
        "encrypted authority": os.path.join(root, "encrypted", "authority.pem"),
        "encrypted second": os.path.join(root, "encrypted", "second.pem"),
        "password": password_file,
        "foreign authority": os.path.join(foreign, "authority.pem"),
        "foreign second": os.path.join(foreign, "second.pem"),
        "foreign a": os.path.join(foreign, "a.pem"),
        "self-signed": os.path.join(root, "self-signed.pem"),
    }


def tearDownModule():
    shutil.rmtree(CERTS["root"], ignore_errors=True)


def tls_keys(name, authority="authority"):
    """The properties keys of a platform holding the certificate name."""
    return {"TLS_CA_FILE": CERTS[authority], "TLS_KEY_FILE": CERTS[name]}


def send_as_peer(commands, naming, key=None, authority="authority"):
    """Runs the test client as a TLS peer that trusts authority and holds the
    certificate key (none when None)."""
    environment = dict(os.environ, ORBendPoint=harness.LOOPBACK_ENDPOINT, TLS_CA_FILE=CERTS[authority])
    if key is not None:
        environment["TLS_KEY_FILE"] = CERTS[key]
    data = "".join(command + "\n" for command in commands).encode()
    return subprocess.run([harness.SEND_TOOL, naming.reference], input=data, capture_output=True,
                          timeout=60, env=environment)


def refused_sender_line(sender, certificate_name):
    return ('A message from the claimed sender "%s" is refused: its peer\'s certificate names the '
            'platform "%s".\n' % (sender, certificate_name))


class TlsHelloWorldTest(harness.SharedPlatformsTestCase):
    """The Hello World sample on two platforms holding certificates of the
    deployment, and peers that try to reach its printer."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.first = cls.start("first", hello_world_properties("sender.properties", cls.naming,
                                                              **tls_keys("first")))
        cls.second = cls.start("second", hello_world_properties("second.properties", cls.naming,
                                                                **tls_keys("second")))
        cls.first.out.wait_for(registered("second"))

    def assert_serves(self):
        """A message from a peer of the deployment still gets to the printer."""
        mark = self.second.out.size()
        result = send_as_peer(["async %s OrvelPlatform |still serving" % PRINTER], self.naming, key="a")
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.second.out.wait_for(RECEIVED, start=mark)
        self.greet()

    def greet(self):
        greet_twice(self.first, self.second)

    def test_the_greeting_crosses_two_tls_platforms(self):
        first_mark, second_mark = self.first.err.size(), self.second.err.size()
        self.greet()
        self.first.fence()
        self.second.fence()
        self.assertNotIn("refused", self.first.err.text()[first_mark:] + self.second.err.text()[second_mark:])

    def test_peers_without_a_certificate_of_the_deployment_are_refused(self):
        for key, report in [
                (None, re.compile(r"A TLS connection with 127\.0\.0\.1:\d+ is refused: the peer sent no "
                                  r"certificate\.\n")),
                ("self-signed", re.compile(r"The TLS peer at 127\.0\.0\.1:\d+ is refused: its certificate "
                                           r"\"a\" is not one of this deployment \(self-signed certificate\)\.\n")),
                ("foreign a", re.compile(r"The TLS peer at 127\.0\.0\.1:\d+ is refused: its certificate \"a\" "
                                         r"is not one of this deployment \(unable to get local issuer "
                                         r"certificate\)\.\n"))]:
            with self.subTest(certificate=key):
                out_mark, err_mark = self.second.out.size(), self.second.err.size()
                result = send_as_peer(["async %s OrvelPlatform |let me in" % PRINTER,
                                       "sync %s OrvelPlatform role" % PRINTER], self.naming, key=key)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertEqual(result.stdout, b"")
                self.second.err.wait_for(report, start=err_mark)
                self.second.fence()
                self.assertNotIn(RECEIVED, self.second.out.text()[out_mark:])
                self.assert_serves()

    def test_the_operator_tool_reaches_the_platforms_with_a_certificate_only(self):
        tls = ["--tls-ca", CERTS["authority"], "--tls-key", CERTS["a"]]
        listing = harness.run_ctl(tls + ["list"], self.naming, env={"ORBendPoint": harness.LOOPBACK_ENDPOINT})
        self.assertEqual(listing.returncode, 0, listing.stderr)
        self.assertRegex(listing.stdout, re.escape(PRINTER) + r"\s+second\s+answers\s+HelloWorldPrinterRole")
        mark = self.second.out.size()
        sent = harness.run_ctl(tls + ["send", PRINTER, "printHelloWorld"], self.naming)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        self.second.out.wait_for("Hello World!", start=mark)
        # The same from the environment, and sending as another platform's actor: refused.
        environment = {"TLS_CA_FILE": CERTS["authority"], "TLS_KEY_FILE": CERTS["a"]}
        err_mark = self.second.err.size()
        called = harness.run_ctl(["call", "--sender", SENDER, PRINTER, "role"], self.naming, env=environment)
        self.assertEqual((called.returncode, called.stdout), (0, "\n"), called.stderr)
        self.second.err.wait_for(refused_sender_line(SENDER, "a"), start=err_mark)
        # Without TLS nothing gets through; unusable files are a configuration error.
        refused = harness.run_ctl(["call", PRINTER, "role"], self.naming)
        self.assertEqual(refused.returncode, 69, refused.stderr)
        missing = harness.run_ctl(["--tls-ca", CERTS["authority"] + ".missing", "--tls-key", CERTS["a"], "list"],
                                  self.naming)
        self.assertEqual(missing.returncode, 78, missing.stderr)
        self.assertIn(CERTS["authority"] + ".missing", missing.stderr)
        self.assert_serves()

    def test_the_status_needs_a_certificate_of_the_deployment(self):
        tls = ["--tls-ca", CERTS["authority"], "--tls-key", CERTS["a"]]

        def status():
            result = harness.run_ctl(tls + ["status"], self.naming)
            self.assertEqual(result.returncode, 0, result.stderr)
            return result.stdout

        before = status()
        self.assertEqual(re.findall(r"(?m)^Platform (\S+)$", before), ["first", "second"])
        self.assertIn("    TLS_KEY_FILE %s\n" % CERTS["second"], before)
        # Without TLS, or with a certificate of another authority, nothing.
        for args in [["status"], ["--tls-ca", CERTS["foreign authority"], "--tls-key", CERTS["foreign a"], "status"]]:
            with self.subTest(args=args):
                refused = harness.run_ctl(args, self.naming)
                self.assertNotEqual(refused.returncode, 0, refused.stdout)
                self.assertNotIn("Platform ", refused.stdout)
        # The printer's platform counts each peer it refuses.
        for key in (None, "foreign a"):
            send_as_peer(["sync %s OrvelPlatform role" % PRINTER], self.naming, key=key)
        refusals = re.compile(r"refusals, tls: (\d+)")
        counted = [int(after) - int(earlier)
                   for earlier, after in zip(refusals.findall(before), refusals.findall(status()))]
        self.assertEqual(len(counted), 2)
        self.assertGreaterEqual(counted[1], 2, counted)
        self.assert_serves()

    def test_a_certificate_of_one_platform_cannot_send_as_another(self):
        err_mark = self.second.err.size()
        result = send_as_peer(["async %s %s |Hello" % (PRINTER, SENDER),
                               "sync %s %s role" % (PRINTER, SENDER),
                               "sync %s uan:Tool:a:1 role" % PRINTER,
                               "sync %s - role" % PRINTER], self.naming, key="a")
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        # Refused answers are empty; the peer's own names and "" pass.
        self.assertEqual(result.stdout.decode().splitlines(),
                         ["sent 6", "answer 0: ", "answer 21: HelloWorldPrinterRole",
                          "answer 21: HelloWorldPrinterRole"])
        self.second.fence()
        self.assertEqual(self.second.err.count(refused_sender_line(SENDER, "a"), err_mark), 2,
                         self.second.err.text()[err_mark:])
        self.assert_serves()

    def test_a_certificate_of_one_platform_cannot_register_for_another(self):
        err_mark = self.first.err.size()
        result = send_as_peer(["sync Coordinator - register|uan:CRFDM:third:1",
                               "sync HelloWorldSenderType1Role - register|HelloWorldSenderType1RRFDM|third|IOR:00"],
                              self.naming, key="a")
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stdout.decode().splitlines(), ["answer 0: ", "answer 0: "])
        self.first.fence()
        errors = self.first.err.text()[err_mark:]
        for what in ("uan:CRFDM:third:1 with Coordinator",
                     "HelloWorldSenderType1RRFDM@third with HelloWorldSenderType1Role"):
            self.assertIn("The registration of %s is refused: its peer's certificate names the platform \"a\", "
                          "not \"third\".\n" % what, errors)
        status = harness.run_ctl(["--tls-ca", CERTS["authority"], "--tls-key", CERTS["a"], "status", "first"],
                                 self.naming)
        self.assertNotIn("third", status.stdout)
        self.assert_serves()


class TlsPruneTest(PlatformTestCase):
    """The operator's prune against a deployment closed by TLS: a tool that
    cannot speak its transport removes nothing and says why; one with the
    deployment's files still removes the bindings of a killed platform."""

    def tls_tool(self):
        return ["--tls-ca", CERTS["authority"], "--tls-key", CERTS["a"]]

    def listing(self, args=()):
        result = harness.run_ctl(list(args) + ["list"], self.naming)
        table = {}
        for line in result.stdout.splitlines()[1:]:
            uan, platform, state, role = line.split()
            table[uan] = state
        # The status says whether every name answered.
        everyone = all(state == "answers" for state in table.values())
        self.assertEqual(result.returncode, 0 if everyone else 69, result.stderr)
        return table

    def start_deployment(self):
        first = self.start_raw("first", hello_world_properties("sender.properties", self.naming,
                                                              **tls_keys("first"))).ready()
        second = self.start_raw("second", hello_world_properties("second.properties", self.naming,
                                                                **tls_keys("second"))).ready()
        first.out.wait_for(registered("second"))
        return first, second

    def test_a_tool_without_the_deployments_files_removes_nothing(self):
        first, second = self.start_deployment()
        before = self.listing(self.tls_tool())
        self.assertEqual(len(before), 8, before)
        self.assertEqual(set(before.values()), {"answers"}, before)
        # The plain tool cannot tell: nothing is gone to it.
        self.assertEqual(set(self.listing().values()), {"unknown"})
        pruned = harness.run_ctl(["prune"], self.naming)
        self.assertEqual((pruned.returncode, pruned.stdout), (0, ""), pruned.stderr)
        for uan in before:
            self.assertRegex(pruned.stderr, re.escape("tavrinctl: kept %s: unknown, not known to be gone (" % uan) +
                             r"[^\n]*reached over TLS only[^\n]*\)\n")
        self.assertEqual(self.listing(self.tls_tool()), before)
        greet_twice(first, second)

    def test_a_tool_with_the_deployments_files_removes_a_killed_platform(self):
        first, second = self.start_deployment()
        before = self.listing(self.tls_tool())
        second.process.kill()
        second.wait_exit()
        # The printer's platform bound its role as well.
        gone = sorted([harness.cr("second"), PRINTER, "HelloWorldPrinterRole"])
        self.assertLessEqual(set(gone), set(before))
        # Without the files nothing is removed, not even what is gone.
        pruned = harness.run_ctl(["prune"], self.naming)
        self.assertEqual((pruned.returncode, pruned.stdout), (0, ""), pruned.stderr)
        pruned = harness.run_ctl(self.tls_tool() + ["prune"], self.naming)
        self.assertEqual(pruned.returncode, 0, pruned.stderr)
        self.assertEqual(pruned.stdout, "".join("removed %s\n" % uan for uan in gone) + "removed the status of second\n")
        after = self.listing(self.tls_tool())
        self.assertEqual(sorted(after), sorted(set(before) - set(gone)))


class TlsRefusedTest(PlatformTestCase):
    """Platforms and objects outside the deployment on the Naming Service of
    a TLS platform."""

    def start_first(self):
        first = Platform(self.workdir, "first", hello_world_properties(
            "sender.properties", self.naming, **tls_keys("first")))
        self.platforms.append(first)
        return first.ready()

    def start_second(self, **keys):
        second = Platform(self.workdir, "second", hello_world_properties(
            "second.properties", self.naming, **keys))
        self.platforms.append(second)
        return second.ready()

    def test_a_name_rebound_to_an_object_outside_the_deployment_gets_nothing(self):
        for hostile_keys, report in [
                ({}, re.compile(r"A connection to giop:tcp:127\.0\.0\.1:\d+ is refused: it is not TLS, and "
                                r"only the Naming Service is reached without TLS\.\n")),
                (tls_keys("foreign second", "foreign authority"),
                 # The hostile side sends its authority too, as OpenSSL completes the chain.
                 re.compile(r"The TLS peer at 127\.0\.0\.1:\d+ is refused: its certificate \"second\" is not "
                            r"one of this deployment \((unable to get local issuer certificate|self-signed "
                            r"certificate in certificate chain)\)\.\n"))]:
            with self.subTest(hostile="TLS, another authority" if hostile_keys else "plain TCP"):
                first = self.start_first()
                second = self.start_second(**tls_keys("second"))
                first.out.wait_for(registered("second"))
                # The hostile platform binds the printer's names to objects of its own.
                hostile = self.start_second(**hostile_keys)
                hostile_mark, err_mark = hostile.out.size(), first.err.size()
                first.run("send %s start" % SENDER)
                first.err.wait_for(report, start=err_mark)
                first.fence()
                hostile.fence()
                self.assertNotIn(RECEIVED, hostile.out.text()[hostile_mark:])
                self.assertNotIn("Hello World!", hostile.out.text()[hostile_mark:])
                for platform in (first, second, hostile):
                    platform.stop()
                self.platforms.clear()

    def test_a_name_rebound_to_another_platform_of_the_deployment_gets_nothing(self):
        first = self.start_first()
        second = self.start_second(**tls_keys("second"))
        first.out.wait_for(registered("second"))
        # A peer holding the deployment's certificate of platform "a" binds
        # the printer's name to an object of its own.
        environment = dict(os.environ, ORBendPoint="giop:ssl:127.0.0.1:", TLS_CA_FILE=CERTS["authority"],
                           TLS_KEY_FILE=CERTS["a"])
        hostile = subprocess.Popen([harness.SEND_TOOL, self.naming.reference], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment)
        self.addCleanup(hostile.stdout.close)
        self.addCleanup(hostile.kill)
        out = harness.Stream(hostile.stdout)
        hostile.stdin.write(("impersonate %s\n" % PRINTER).encode())
        hostile.stdin.flush()
        out.wait_for("bound " + PRINTER)

        err_mark = first.err.size()
        first.run("send %s start" % SENDER)
        refused = 'A message to "%s" is refused: its receiver\'s certificate names the platform "a".\n' % PRINTER
        # The role query and the message itself, each refused before it leaves.
        first.err.wait_for(refused, start=err_mark, count=2)
        first.fence()
        hostile.stdin.close()
        hostile.wait(timeout=30)
        out.wait_closed()
        self.assertNotIn("received", out.text())
        self.assertRegex(first.err.text()[err_mark:], r"CORBA::NO_PERMISSION\(")

    def test_a_plain_platform_and_a_tls_platform_refuse_each_other_without_hanging(self):
        first = self.start_first()
        second = self.start_second()
        # Each way a call fails at once with a report, and both consoles answer.
        first_err, second_err, second_out = first.err.size(), second.err.size(), second.out.size()
        first.run("send %s start" % SENDER)
        first.err.wait_for(re.compile(r"A connection to giop:tcp:127\.0\.0\.1:\d+ is refused: it is not TLS"),
                           start=first_err)
        first_out = first.out.size()
        second.run("send %s start" % SENDER)
        second.err.wait_for(re.compile(r"MessageManager\.action\(\) CORBA exception: CORBA::TRANSIENT"), start=second_err)
        first.fence()
        second.fence()
        self.assertNotIn("Hello World!", second.out.text()[second_out:])
        self.assertNotIn(RECEIVED, first.out.text()[first_out:])


class TlsStartUpTest(PlatformTestCase):
    """TLS keys that cannot be used stop the platform at start with a report
    naming the file, before it serves anything."""

    def start_with(self, **keys):
        text = hello_world_properties("second.properties", self.naming, **keys)
        return self.start_raw("second", text)

    def write_properties(self, **keys):
        path = os.path.join(self.workdir, "checked.properties")
        with open(path, "w") as f:
            f.write(hello_world_properties("second.properties", self.naming, **keys))
        return path

    def test_unusable_files_stop_the_start_naming_the_file(self):
        missing = os.path.join(self.workdir, "missing.pem")
        not_pem = os.path.join(self.workdir, "not.pem")
        with open(not_pem, "w") as f:
            f.write("not a certificate\n")
        key_only = os.path.join(self.workdir, "key-only.pem")
        with open(CERTS["second"]) as f:
            pem = f.read()
        with open(key_only, "w") as f:
            f.write(pem[pem.index("-----BEGIN PRIVATE KEY-----"):])
        with open(CERTS["first"]) as f:
            other_pem = f.read()
        mismatched = os.path.join(self.workdir, "mismatched.pem")
        with open(mismatched, "w") as f:
            f.write(pem[:pem.index("-----BEGIN PRIVATE KEY-----")] +
                    other_pem[other_pem.index("-----BEGIN PRIVATE KEY-----"):])
        wrong_password = os.path.join(self.workdir, "wrong-password")
        with open(wrong_password, "w") as f:
            f.write("not the password\n")
        authority, second = CERTS["authority"], CERTS["second"]
        encrypted_keys = {"TLS_CA_FILE": CERTS["encrypted authority"], "TLS_KEY_FILE": CERTS["encrypted second"]}
        cases = [
            ({"TLS_CA_FILE": missing, "TLS_KEY_FILE": second},
             "TLS_CA_FILE %s cannot be read (No such file or directory)." % missing),
            ({"TLS_CA_FILE": self.workdir, "TLS_KEY_FILE": second},
             "TLS_CA_FILE %s cannot be read (Is a directory)." % self.workdir),
            ({"TLS_CA_FILE": not_pem, "TLS_KEY_FILE": second}, "TLS_CA_FILE %s holds no PEM certificate." % not_pem),
            ({"TLS_CA_FILE": authority, "TLS_KEY_FILE": missing},
             "TLS_KEY_FILE %s cannot be read (No such file or directory)." % missing),
            ({"TLS_CA_FILE": authority, "TLS_KEY_FILE": key_only},
             "TLS_KEY_FILE %s holds no PEM certificate." % key_only),
            ({"TLS_CA_FILE": authority, "TLS_KEY_FILE": mismatched},
             "TLS_KEY_FILE %s: its private key does not belong to its certificate." % mismatched),
            ({"TLS_CA_FILE": authority, "TLS_KEY_FILE": CERTS["foreign second"]},
             "TLS_KEY_FILE %s: its certificate is not one of the authority in TLS_CA_FILE %s "
             "(unable to get local issuer certificate)." % (CERTS["foreign second"], authority)),
            ({"TLS_CA_FILE": authority, "TLS_KEY_FILE": CERTS["first"]},
             "TLS_KEY_FILE %s: its certificate names \"first\", not this platform's PLATFORM_NAME "
             "\"second\"." % CERTS["first"]),
            (encrypted_keys, "TLS_KEY_FILE %s holds no private key that opens without a password ("
             % CERTS["encrypted second"]),
            (dict(encrypted_keys, TLS_KEY_PASSWORD_FILE=wrong_password),
             "TLS_KEY_FILE %s holds no private key that the password in TLS_KEY_PASSWORD_FILE %s opens ("
             % (CERTS["encrypted second"], wrong_password)),
            (dict(encrypted_keys, TLS_KEY_PASSWORD_FILE=missing),
             "TLS_KEY_PASSWORD_FILE %s cannot be read (No such file or directory)." % missing),
            ({"TLS_KEY_FILE": second}, "TLS needs both TLS_CA_FILE and TLS_KEY_FILE; TLS_CA_FILE is not set."),
        ]
        for keys, fault in cases:
            with self.subTest(fault=fault):
                # --check-config reads the files the same way, without starting anything.
                checked = subprocess.run([harness.TAVRIN, "--check-config", self.write_properties(**keys)],
                                         capture_output=True, text=True, timeout=30)
                self.assertEqual(checked.returncode, 78, checked.stderr)
                self.assertIn(CANNOT_START + fault, checked.stderr)
                platform = self.start_with(**keys)
                self.assertEqual(platform.wait_ended(), 78)
                self.assertIn(CANNOT_START + fault, platform.err.text())
                self.assertNotIn(PASSWORD, platform.err.text() + platform.out.text())
                self.assertNotIn("not the password", platform.err.text() + platform.out.text())

    def test_an_encrypted_key_with_its_password_file_starts(self):
        platform = self.start_with(TLS_CA_FILE=CERTS["encrypted authority"], TLS_KEY_FILE=CERTS["encrypted second"],
                                   TLS_KEY_PASSWORD_FILE=CERTS["password"])
        platform.ready()
        platform.fence()
        self.assertNotIn(PASSWORD, platform.err.text() + platform.out.text())


if __name__ == "__main__":
    unittest.main()
