"""tavrinctl create: a platform that serves without a console gets actors
from the operator's tool through its status object, made as its console's
create makes them; a type it does not know, or a second actor of one that
serves the whole deployment, is refused with its reason. Without TLS only a
caller on the platform's own host is admitted (loopback, or one of the
host's own addresses; a caller on another host, in a network namespace of
its own, is refused); with TLS a holder of a certificate of the deployment
is, and a peer without one gets nothing."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

import harness
from test_hosts import HostsTestCase
from test_tls import make_certificates

OK, USAGE, UNKNOWN_TYPE, NOT_BOUND, UNREACHABLE, NOT_CREATED, NO_PERMISSION = 0, 64, 65, 67, 69, 73, 77
PONG_PROPERTIES = dict(COORDINATOR_REPRESENTATIVE="CRFDM", CREATE_COORDINATOR="YES")
SERVING = "Serving without a console until SIGTERM or SIGINT.\n"
REFUSED_CALLER = re.compile(r'The creation of an actor of type "PongActor" for (giop:tcp:[^ ]+) is refused: '
                            r"it is not on this platform's host\.\n")


def bound_line(uan):
    return "%s bound in Naming Service.\n" % uan


def creation_lines(text, platform_name):
    """The lines a creation wrote, with the platform's name and the facade's
    addresses taken out, so that two platforms' creations compare."""
    # An offset may fall inside an address, which is written without a line feed.
    return re.sub(r"0?x[0-9a-f]{6,}", "", text).replace(":%s:" % platform_name, ":P:")


class CreateTest(harness.PlatformTestCase):

    def ctl(self, *args, expect=OK, **keys):
        result = harness.run_ctl(args, self.naming, **keys)
        self.assertEqual(result.returncode, expect, "%s\nstdout:\n%s\nstderr:\n%s"
                         % (args, result.stdout, result.stderr))
        return result

    def start_service(self, name="svc", **keys):
        """A platform that reads no console, as a service runs it."""
        path = os.path.join(self.workdir, name + ".properties")
        with open(path, "w") as f:
            f.write(harness.properties(PLATFORM_NAME=name, NAMING_SERVICE=self.naming.reference,
                                       **dict(PONG_PROPERTIES, **keys)))
        platform = self.start_raw(name, args=["--no-console", path], stdin=subprocess.DEVNULL)
        platform.out.wait_for(SERVING)
        return platform

    def test_a_platform_without_a_console_gets_an_actor_that_answers(self):
        service = self.start_service()
        console = self.start_platform("con", **PONG_PROPERTIES)
        for number in (1, 2):
            uan = "uan:PongActor:svc:%d" % number
            mark = service.out.size()
            self.assertEqual(self.ctl("create", "svc", "PongActor").stdout, uan + "\n")
            # Bound before the tool was answered.
            self.assertIn(bound_line(uan), service.out.text()[mark:])
            self.assertEqual(self.ctl("call", uan, "role").stdout, "PongRole\n")
            if number == 1:
                made = service.out.text()[mark:service.out.wait_for(bound_line(uan), start=mark)]
        # The same lines as the console's create writes.
        console_mark = console.run("create PongActor")
        typed = console.out.text()[console_mark:console.out.wait_for(bound_line("uan:PongActor:con:1"),
                                                                     start=console_mark)]
        self.assertEqual(creation_lines(made, "svc"), creation_lines(typed, "con"))
        self.assertIn("uan:PongActor:svc:2", self.ctl("status", "svc").stdout)

    def test_what_is_refused_says_why(self):
        service = self.start_service()
        cases = [
            (["create", "svc", "NoSuchType"], UNKNOWN_TYPE,
             "tavrinctl: create: the platform svc made no NoSuchType: unknown actor type NoSuchType\n",
             harness.unknown_type_line("NoSuchType")),
            (["create", "svc", "Coordinator"], NOT_CREATED,
             "tavrinctl: create: the platform svc made no Coordinator: one Coordinator serves the whole "
             "deployment and it exists already: the Coordinator of this platform answers\n",
             "A second Coordinator is refused: the Coordinator of this platform answers; one serves the whole "
             "deployment.\n"),
            (["create", "nowhere", "PongActor"], NOT_BOUND,
             "tavrinctl: no platform is bound under nowhere in the context example/platforms\n", None),
            (["create", "svc"], USAGE, "tavrinctl: create takes a platform name and an actor type\n", None),
            (["create", "svc", "PongActor", "extra"], USAGE,
             "tavrinctl: create takes a platform name and an actor type\n", None),
            (["--sender", "uan:A:b:1", "create", "svc", "PongActor"], USAGE,
             "tavrinctl: --sender goes with send and call only\n", None),
        ]
        for args, status, said, platform_line in cases:
            with self.subTest(args=args):
                mark = service.err.size()
                result = self.ctl(*args, expect=status)
                self.assertEqual(result.stdout, "")
                self.assertTrue(result.stderr.startswith(said), result.stderr)
                if platform_line:
                    service.err.wait_for(platform_line, start=mark)
        # None of them made an actor.
        self.assertEqual(self.ctl("create", "svc", "PongActor").stdout, "uan:PongActor:svc:1\n")

    def test_a_platform_that_ends_makes_no_more_actors(self):
        # A member, on svc, of a role on "first", which is stopped: the end of
        # svc waits for the role while its actors leave, and its status still
        # answers then.
        first = self.start_raw("first", harness.hello_world_properties(
            "sender.properties", self.naming, CALL_TIMEOUT_MS=2000)).ready()
        path = os.path.join(self.workdir, "svc.properties")
        with open(path, "w") as f:
            f.write(harness.hello_world_properties("sender.properties", self.naming, drop=("CREATE_COORDINATOR",),
                                                   PLATFORM_NAME="svc", CALL_TIMEOUT_MS=2000))
        service = self.start_raw("svc", args=["--no-console", path], stdin=subprocess.DEVNULL)
        service.out.wait_for(SERVING)
        first.signal(signal.SIGSTOP)
        self.addCleanup(first.resume)
        harness.wait_stopped(first)
        service.signal(signal.SIGTERM)
        # Made until the end begins, refused from then on.
        while True:
            result = harness.run_ctl(["create", "svc", "PongActor"], self.naming)
            if result.returncode != OK:
                break
        self.assertEqual(result.returncode, NOT_CREATED, result.stderr)
        self.assertEqual(result.stderr, "tavrinctl: create: the platform svc made no PongActor: the platform svc "
                                        "is ending\n")
        self.assertEqual(service.wait_ended(), 0)


class CreateAcrossHostsTest(HostsTestCase):
    """The platform on one host; the tool there, and on another host."""

    def ctl_on(self, host, *args):
        command = ["ip", "netns", "exec", self.network.namespaces[host], harness.CTL_TOOL,
                   "--naming-service", self.naming.reference] + list(args)
        environment = dict(os.environ)
        environment.pop("TAVRIN_NAMING_SERVICE", None)
        environment.pop("TAVRIN_NAMING_CONTEXT", None)
        return subprocess.run(command, capture_output=True, text=True, timeout=60, env=environment)

    def test_only_a_caller_on_the_platforms_host_is_admitted(self):
        second = self.start("second", harness.properties(PLATFORM_NAME="second",
                                                         NAMING_SERVICE=self.naming.reference))
        mark = second.err.size()
        refused = self.ctl_on("outsider", "create", "second", "PongActor")
        self.assertEqual(refused.returncode, NO_PERMISSION, refused.stderr)
        self.assertEqual(refused.stdout, "")
        self.assertIn("tavrinctl: create: the platform second refuses to create actors for this tool", refused.stderr)
        end = second.err.wait_for(REFUSED_CALLER, start=mark)
        caller = REFUSED_CALLER.search(second.err.text()[mark:end])
        self.assertTrue(caller.group(1).startswith("giop:tcp:%s:" % self.network.addresses["outsider"]),
                        caller.group(1))
        # On the platform's host, over its own address (not loopback): admitted.
        admitted = self.ctl_on("second", "create", "second", "PongActor")
        self.assertEqual((admitted.returncode, admitted.stdout), (OK, "uan:PongActor:second:1\n"), admitted.stderr)
        called = self.ctl_on("second", "call", "uan:PongActor:second:1", "role")
        self.assertEqual((called.returncode, called.stdout), (OK, "PongRole\n"), called.stderr)


class TlsCreateTest(harness.PlatformTestCase):
    """A platform of a deployment closed by TLS."""

    @classmethod
    def setUpClass(cls):
        cls.certificates = tempfile.mkdtemp(prefix="tavrin-create-tls-")
        cls.addClassCleanup(shutil.rmtree, cls.certificates, True)
        make_certificates(os.path.join(cls.certificates, "deployment"), "first", "a")
        make_certificates(os.path.join(cls.certificates, "foreign"), "a")

    def tool(self, authority="deployment"):
        return ["--tls-ca", os.path.join(self.certificates, authority, "authority.pem"),
                "--tls-key", os.path.join(self.certificates, authority, "a.pem")]

    def test_a_holder_of_a_certificate_of_the_deployment_is_admitted(self):
        self.start_platform("first", TLS_CA_FILE=os.path.join(self.certificates, "deployment", "authority.pem"),
                            TLS_KEY_FILE=os.path.join(self.certificates, "deployment", "first.pem"))
        # Without TLS, or with a certificate of another authority, the
        # platform is not even reached.
        for args in ([], self.tool("foreign")):
            with self.subTest(args=args):
                result = harness.run_ctl(args + ["create", "first", "PongActor"], self.naming)
                self.assertEqual(result.returncode, UNREACHABLE, result.stderr)
                self.assertEqual(result.stdout, "")
        # The tool's certificate names no platform of the deployment.
        created = harness.run_ctl(self.tool() + ["create", "first", "PongActor"], self.naming)
        self.assertEqual((created.returncode, created.stdout), (OK, "uan:PongActor:first:1\n"), created.stderr)
        called = harness.run_ctl(self.tool() + ["call", "uan:PongActor:first:1", "role"], self.naming)
        self.assertEqual((called.returncode, called.stdout), (OK, "PongRole\n"), called.stderr)


if __name__ == "__main__":
    unittest.main()
