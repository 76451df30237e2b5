"""tavrinctl status against real platforms: each platform answers with a block
of its own (version, uptime, settings, actors and roles, representatives with
their locks and leases, the coordinator with what its repairs still owe, and
the counters); a lock held for a peer shows with the lease it has left; the
status objects are no actors, so list and prune leave them alone."""
import hashlib
import re
import signal
import time
import unittest

import harness
from harness import PRINTER, SENDER, cr, greet_twice, registered
from test_protocol import reference_of

OK, NOT_BOUND, USAGE = 0, 67, 64
LEASE_MS = 60000
# Short enough that a representative that does not answer costs little.
FAULT_TIMINGS = dict(CALL_TIMEOUT_MS=1000, LOCK_LEASE_MS=1500, COORDINATION_RETRY_MS=200)
HELD = re.compile(r"^      lock: held by an owner, propagation digest ([0-9a-f]{8}), lease left (\d+) ms$", re.M)


def blocks(text):
    """The blocks of a status text, by platform name."""
    found = {}
    for block in re.split(r"\n(?=Platform )", text.strip("\n")):
        first, _, rest = block.partition("\n")
        assert first.startswith("Platform "), text
        found[first[len("Platform "):]] = first + "\n" + rest + "\n"
    return found


def section(block, heading):
    """The lines under a heading of a platform's block (two spaces in)."""
    match = re.search(r"^  %s:.*\n((?:    .*\n)*)" % re.escape(heading), block, re.M)
    assert match, "no %s in:\n%s" % (heading, block)
    return match.group(1)


def entry(block, heading, name):
    """The lines of one entry (a role, a representative) under a heading."""
    lines = section(block, heading)
    match = re.search(r"^    %s(?:  .*)?\n((?:      .*\n)*)" % re.escape(name), lines, re.M)
    assert match, "no %s under %s in:\n%s" % (name, heading, block)
    return match.group(0)


def counter(block, words):
    match = re.search(r"^    %s: (\d+)$" % re.escape(words), section(block, "counters"), re.M)
    assert match, "no counter %s in:\n%s" % (words, block)
    return int(match.group(1))


class StatusTest(harness.PlatformTestCase):

    def ctl(self, *args, expect=OK):
        result = harness.run_ctl(args, self.naming)
        self.assertEqual(result.returncode, expect, "%s\nstdout:\n%s\nstderr:\n%s"
                         % (args, result.stdout, result.stderr))
        return result

    def status(self, *args):
        return blocks(self.ctl("status", *args).stdout)

    def test_the_coordination_state_of_a_live_deployment_with_a_held_lock(self):
        keys = dict(LOCK_LEASE_MS=LEASE_MS)
        first, second = self.start_hello_world(first_keys=keys, second_keys=keys)
        greet_twice(first, second)
        # A peer's lone lock: the representative holds it for the lease.
        locked = harness.run_send_tool(["sync %s Coordinator lock|peer.1" % cr("second")], self.naming)
        self.assertEqual(locked.stdout.decode(), "answer 0: \n", locked.stderr.decode())

        found = self.status()
        self.assertEqual(sorted(found), ["first", "second"])
        one, two = found["first"], found["second"]
        self.assertRegex(one, r"(?m)^  version: \d+\.\d+\.\d+$")
        self.assertRegex(one, r"(?m)^  uptime: \d+d \d\d:\d\d:\d\d$")
        settings = section(one, "settings")
        self.assertIn("    PLATFORM_NAME first\n", settings)
        self.assertIn("    LOCK_LEASE_MS %d\n" % LEASE_MS, settings)
        self.assertIn("    %s  role: HelloWorldSenderType1Role\n" % SENDER, section(one, "actors"))
        self.assertIn("    %s  role: HelloWorldPrinterRole\n" % PRINTER, section(two, "actors"))

        role = entry(two, "roles", "HelloWorldPrinterRole")
        self.assertIn("      members: %s\n" % PRINTER, role)
        self.assertIn("      representatives: HelloWorldPrinterRRFDM\n", role)
        self.assertIn("      state: qosLevel=high\n", role)
        printer_rr = entry(two, "representatives", "HelloWorldPrinterRRFDM")
        self.assertIn("      lock: free\n", printer_rr)
        self.assertIn("      state: qosLevel=high\n", printer_rr)

        coordinator = entry(one, "coordinator", "Coordinator")
        incarnation = re.search(r"incarnation: (\S+)", coordinator).group(1)
        self.assertIn("      representatives: %s, %s\n" % (cr("first"), cr("second")), coordinator)
        self.assertIn("      repairs owed: nothing\n", coordinator)
        self.assertIn("  coordinator: none on this platform\n", two)
        representative = entry(two, "representatives", cr("second"))
        self.assertIn("of the Coordinator, incarnation %s\n" % incarnation, representative)
        held = HELD.search(representative)
        self.assertIsNotNone(held, representative)
        # A digest of the token, never the token, which a peer could use.
        self.assertEqual(held.group(1), hashlib.sha256(b"peer.1").hexdigest()[:8])
        self.assertNotIn("peer.1", representative)
        self.assertTrue(0 < int(held.group(2)) <= LEASE_MS, held.group(0))

        # The greeting went from first to second, checked on both sides.
        self.assertGreaterEqual(counter(one, "messages sent, remote"), 1)
        self.assertGreaterEqual(counter(one, "checks, sender side"), 1)
        self.assertGreaterEqual(counter(two, "messages received, remote"), 1)
        self.assertGreaterEqual(counter(two, "checks, receiver side"), 1)
        self.assertEqual(counter(two, "actors"), len(section(two, "actors").splitlines()))

        # The lock's owner lets go: the same representative is free again.
        harness.run_send_tool(["sync %s Coordinator unlock|peer.1" % cr("second")], self.naming)
        only = self.status("second")
        self.assertEqual(list(only), ["second"])
        self.assertIn("      lock: free\n", entry(only["second"], "representatives", cr("second")))

    def test_an_orderly_end_leaves_the_roles_and_unbinds_the_status(self):
        # A copy of the sender's platform under another name: its sender is a
        # member of the roles of "first".
        first = self.start_raw("first", harness.hello_world_properties("sender.properties", self.naming)).ready()
        third = self.start_raw("third", harness.hello_world_properties(
            "sender.properties", self.naming, drop=("CREATE_COORDINATOR",), PLATFORM_NAME="third")).ready()
        member = "uan:HelloWorldSender:third:1"
        self.assertIn(member, harness.run_ctl(["status", "first"], self.naming).stdout)
        third.signal(signal.SIGTERM)
        self.assertEqual(third.wait_ended(), 0)
        self.assertTrue(third.out.text().endswith("SIGTERM received: the platform ends.\n"), third.out.text()[-300:])
        status = harness.run_ctl(["status"], self.naming)
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertNotIn(member, status.stdout)
        self.assertNotIn("Platform third", status.stdout)
        self.assertEqual("tavrinctl: the platform third has ended; its actors are still bound (tavrinctl prune "
                         "removes them)\n", status.stderr)

    def test_prune_removes_the_status_of_a_killed_platform_only(self):
        first = self.start_raw("first", harness.hello_world_properties("sender.properties", self.naming)).ready()
        second = self.start_raw("second", harness.hello_world_properties("second.properties", self.naming)).ready()
        second.signal(signal.SIGKILL)
        second.wait_exit()
        self.assertEqual(harness.run_ctl(["status"], self.naming).returncode, 69)
        pruned = harness.run_ctl(["prune"], self.naming)
        self.assertIn("removed the status of second\n", pruned.stdout)
        self.assertNotIn("the status of first", pruned.stdout + pruned.stderr)
        status = harness.run_ctl(["status"], self.naming)
        self.assertEqual(status.returncode, 0, status.stderr)
        self.assertIn("Platform first", status.stdout)

    def test_status_objects_are_no_actors(self):
        self.start_platform("pongs", ACTORS="PongActor")
        listing = self.ctl("list").stdout
        self.assertNotIn("platforms", listing)
        self.assertEqual([line.split()[0] for line in listing.splitlines()[1:]], ["uan:PongActor:pongs:1"])
        self.assertEqual(self.ctl("prune").stdout, "")
        self.assertEqual(list(self.status("pongs")), ["pongs"])
        self.assertIn('Type ID: "IDL:PlatformStatus:1.0"', reference_of(self.naming, "example/platforms/pongs"))

    def test_a_platform_that_offers_no_status_is_named(self):
        self.start_platform("pongs", ACTORS="PongActor")
        # A peer of an earlier build binds its actors and nothing else; while
        # it runs it is one that offers no status, once it is gone one that
        # has ended.
        peer = harness.SendToolPeer(self.naming, "UTF-8", "utf-8")
        self.addCleanup(peer.stop)
        peer.impersonate("uan:Old:older:1")
        result = self.ctl("status")
        self.assertEqual(list(blocks(result.stdout)), ["pongs"])
        self.assertEqual(result.stderr, "tavrinctl: the platform older has actors bound but offers no status "
                                        "(an earlier build, or it is starting)\n")
        peer.stop()
        self.assertEqual(self.ctl("status").stderr, "tavrinctl: the platform older has ended; its actors are "
                                                    "still bound (tavrinctl prune removes them)\n")

    def test_failures(self):
        self.start_platform("pongs", ACTORS="PongActor")
        for args, status, text in [
                (["status", "nowhere"], NOT_BOUND, "no platform is bound under nowhere in the context example/platforms"),
                (["status", "a", "b"], USAGE, "status takes one platform name at most"),
                (["status", "--sender", SENDER], USAGE, "--sender goes with send and call only")]:
            with self.subTest(args=args):
                result = self.ctl(*args, expect=status)
                self.assertIn(text, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_status_says_when_no_platform_is_bound(self):
        result = self.ctl("status", expect=NOT_BOUND)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr, "tavrinctl: no platform is bound in the context example/platforms\n")

    def test_what_the_repairs_owe_a_frozen_representative(self):
        first = self.start_platform("first", CREATE_COORDINATOR="YES", COORDINATOR_REPRESENTATIVE="CRFDM",
                                    MODE="FDM", **FAULT_TIMINGS)
        third = self.start_platform("third", COORDINATOR_REPRESENTATIVE="CRFDM", MODE="FDM", **FAULT_TIMINGS)
        first.out.wait_for(registered("third"))
        third.signal(signal.SIGSTOP)
        harness.wait_stopped(third)
        first.run("send %s setResource|conflict" % cr("first"))
        owed = "      repairs owed: %s (resource)\n" % cr("third")
        coordinator = self.wait_for_coordinator(first, lambda text: owed in text)
        self.assertIn("      state: resource=conflict\n", coordinator)
        third.resume()
        first.out.wait_for(cr("third") + " received the state it had missed.")
        self.wait_for_coordinator(first, lambda text: "      repairs owed: nothing\n" in text)
        one = self.status("first")["first"]
        self.assertEqual(counter(one, "repairs"), 1)
        self.assertGreaterEqual(counter(one, "call failures, timeout"), 1)
        self.assertIn("      state: resource=conflict\n", entry(self.status("third")["third"],
                                                             "representatives", cr("third")))

    def wait_for_coordinator(self, platform, ready, timeout=harness.DEFAULT_TIMEOUT):
        """Asks for the coordinator's entry until ready(entry) holds; a
        propagation or repair that holds the coordinator shows it as busy."""
        deadline = time.monotonic() + timeout
        while True:
            coordinator = entry(self.status(platform.name)[platform.name], "coordinator", "Coordinator")
            if ready(coordinator):
                return coordinator
            if time.monotonic() > deadline:
                raise AssertionError("the coordinator's status stays:\n" + coordinator)


if __name__ == "__main__":
    unittest.main()
