"""Hello World across hosts: omniNames, the sender's platform "first" and the
printer's platform "second" each in a network namespace of its own, joined by
a bridge in a further namespace. Loopback of one namespace cannot reach
another, so the greeting arrives only when each platform publishes its own
host's address (ORBendPoint) in its object references."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import PRINTER, SENDER, greet_twice, hello_world_properties

SUBNET = "172.31.250.%d"
PREFIX = 24
# Host name -> last byte of its address on the test subnet.
HOSTS = {"names": 1, "first": 2, "second": 3, "outsider": 4}


def ip(*args):
    return subprocess.run(["ip"] + list(args), capture_output=True, text=True, timeout=30)


class TestNetwork:
    """Network namespaces for the hosts, each with lo up and one veth whose
    other end is on a bridge in a namespace of its own. The namespace names
    carry the pid, so parallel runs do not clash."""

    def __init__(self, hosts):
        tag = "tv%d" % os.getpid()
        self.bridge_ns = tag + "br"
        self.namespaces = {host: "%s%s" % (tag, host[:4]) for host in hosts}
        self.addresses = {host: SUBNET % number for host, number in hosts.items()}
        self.made = []

    def run(self, what, *args, skip=False):
        """Runs ip; a failure skips the tests when skip is set (the machine
        cannot make namespaces, bridges or veths) and fails them otherwise."""
        result = ip(*args)
        if result.returncode == 0:
            return
        message = "%s: ip %s: %s" % (what, " ".join(args), result.stderr.strip())
        if skip:
            raise unittest.SkipTest("network namespaces cannot be made here (%s)" % message)
        raise AssertionError(message)

    def create(self):
        if os.geteuid() != 0:
            raise unittest.SkipTest("network namespaces need root")
        if shutil.which("ip") is None:
            raise unittest.SkipTest("no ip command (iproute2)")
        for namespace in [self.bridge_ns] + list(self.namespaces.values()):
            self.run("ip netns add", "netns", "add", namespace, skip=True)
            self.made.append(namespace)
        self.run("bridge", "-n", self.bridge_ns, "link", "add", "br0", "type", "bridge", skip=True)
        self.run("bridge", "-n", self.bridge_ns, "link", "set", "br0", "up")
        for number, (host, namespace) in enumerate(sorted(self.namespaces.items())):
            port = "port%d" % number
            self.run("veth", "-n", self.bridge_ns, "link", "add", port, "type", "veth",
                     "peer", "name", "eth0", "netns", namespace, skip=True)
            self.run("bridge port", "-n", self.bridge_ns, "link", "set", port, "master", "br0", "up")
            self.run("address", "-n", namespace, "addr", "add", "%s/%d" % (self.addresses[host], PREFIX),
                     "dev", "eth0")
            self.run("link", "-n", namespace, "link", "set", "eth0", "up")
            self.run("loopback", "-n", namespace, "link", "set", "lo", "up")

    def remove(self):
        # Removing a namespace removes its interfaces, and with each veth end
        # its peer.
        for namespace in reversed(self.made):
            ip("netns", "del", namespace)
        self.made = []

    def endpoint(self, host):
        return {"ORBendPoint": "giop:tcp:%s:" % self.addresses[host]}


class HostsTestCase(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.network = TestNetwork(HOSTS)
        cls.addClassCleanup(cls.network.remove)
        cls.network.create()
        cls.workdir = tempfile.mkdtemp(prefix="tavrin-e2e-hosts-")
        cls.addClassCleanup(shutil.rmtree, cls.workdir, True)

    def setUp(self):
        self.naming = harness.NamingService(host=self.network.addresses["names"],
                                            netns=self.network.namespaces["names"])
        self.addCleanup(self.naming.cleanup)
        self.naming.start()

    def start(self, host, properties_text, env=None):
        """A platform on host, publishing that host's address."""
        environment = self.network.endpoint(host)
        environment.update(env or {})
        platform = harness.Platform(self.workdir, host, properties_text, env=environment,
                                    netns=self.network.namespaces[host])
        self.addCleanup(platform.stop)
        platform.ready()
        return platform

    def start_first_and_second(self, second_env=None):
        first = self.start("first", hello_world_properties("sender.properties", self.naming))
        second = self.start("second", hello_world_properties("second.properties", self.naming), env=second_env)
        first.out.wait_for(harness.registered("second"))
        return first, second

    def published_addresses(self, uan, from_host):
        """The IIOP addresses in the object reference bound for uan, read from
        the Naming Service on from_host."""
        namespace = self.network.namespaces[from_host]
        resolved = subprocess.run(
            ["ip", "netns", "exec", namespace, "nameclt", "-ORBInitRef", self.naming.reference,
             "resolve", "example/" + uan], capture_output=True, text=True, timeout=30)
        self.assertEqual(resolved.returncode, 0, resolved.stderr)
        ior = resolved.stdout.strip()
        self.assertTrue(ior.startswith("IOR:"), resolved.stdout)
        decoded = subprocess.run(["catior", ior], capture_output=True, text=True, timeout=30)
        self.assertEqual(decoded.returncode, 0, decoded.stderr)
        return re.findall(r"IIOP \d\.\d (\S+) \d+", decoded.stdout)


class GreetingAcrossHostsTest(HostsTestCase):

    def test_greeting_crosses_three_hosts(self):
        first, second = self.start_first_and_second()
        greet_twice(first, second)
        self.assertEqual(first.errors_since(), "")
        # The sender's side ran on first, the printer's on second.
        self.assertIn("HelloWorldSender actor sending a message...", first.out.text())
        self.assertNotIn("Hello World!", first.out.text())
        # Each platform published its own host's address, not loopback.
        for uan, host in ((PRINTER, "second"), ("HelloWorldPrinterRole", "second"),
                          (SENDER, "first"), ("Coordinator", "first")):
            with self.subTest(uan=uan):
                self.assertEqual(self.published_addresses(uan, "names"), [self.network.addresses[host]])


class ServerTransportRuleTest(HostsTestCase):
    """omniORB's serverTransportRule on "second" admits the sender's host and
    refuses an outsider that can reach it on the same subnet."""

    def test_rule_admits_the_listed_host_and_refuses_the_others(self):
        rule = "%s/32 tcp" % self.network.addresses["first"]
        first, second = self.start_first_and_second(second_env={"ORBserverTransportRule": rule})
        greet_twice(first, second)

        outsider = self.start("outsider", hello_world_properties(
            "sender.properties", self.naming, drop=("CREATE_COORDINATOR",), PLATFORM_NAME="outsider"))
        second_mark, err_mark = second.out.size(), outsider.err.size()
        outsider.run("send uan:HelloWorldSender:outsider:1 start")
        outsider.err.wait_for("MessageManager.action() CORBA exception: ", start=err_mark)
        errors = outsider.err.text()[err_mark:]
        self.assertRegex(errors, r"MessageManager\.action_synch\(\) CORBA exception: "
                                 r"CORBA::(COMM_FAILURE|TRANSIENT)\(\w+, CORBA::COMPLETED_\w+\)\n"
                                 r"Sender:  ActorName: %s Msg: role\n" % re.escape(PRINTER))
        self.assertRegex(errors, r"MessageManager\.action\(\) CORBA exception: CORBA::(COMM_FAILURE|TRANSIENT)\(")
        # The admitted host still gets through, and nothing of the
        # outsider's reached the printer before it.
        greet_twice(first, second)
        self.assertEqual(second.out.count("Hello World!", second_mark), 2, second.out.text()[second_mark:])
        self.assertNotIn("outsider", second.out.text()[second_mark:])


if __name__ == "__main__":
    unittest.main()
