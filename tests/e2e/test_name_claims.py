"""Names claimed by platforms that start together: two coordinator platforms
leave one coordinator, two platforms of one name leave one running and the
other ends with status 69 having bound nothing, whether the names are free
or held by a killed predecessor, and whether the two meet the Naming Service
at the same moment (it is held while both wait on it) or just start side by
side; and a start-up holds its numbered names with one claim of its platform
name, so each actor costs one binding and one call to the Naming Service."""
import os
import re
import signal
import subprocess
import unittest

import harness
from harness import PROMPT, cr, hello_world_properties, registered

NAME_TAKEN = 69
BOUND = "Coordinator bound in Naming Service.\n"
REFUSED = "A second Coordinator is refused: "
CONFLICT_LINE = "Update state: resource Value: conflict\n"
WITH_COORDINATOR = dict(MODE="FDM", COORDINATOR_REPRESENTATIVE="CRFDM", CREATE_COORDINATOR="YES")
# How many pairs each test starts: those of the first half meet the Naming
# Service while it is held, the others just start together.
PAIRS = 6


def sockets_to(pid, port):
    """How many TCP connections of the process pid lead to port on loopback."""
    inodes = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        return 0
    count = 0
    with open("/proc/%d/net/tcp" % pid) as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            remote_port = int(fields[2].split(":")[1], 16)
            if remote_port == port and fields[9] in inodes:
                count += 1
    return count


class ClaimTestCase(harness.PlatformTestCase):

    def start_pair(self, names, texts, held):
        """Starts a platform for each of names at once; when held, the Naming
        Service is stopped until each of them has connected to it and waits
        for its answer."""
        if held:
            self.naming.process.send_signal(signal.SIGSTOP)
            self.addCleanup(self.resume_naming)
        # Each with a properties file of its own, though their names may be one.
        pair = [self.start_raw("%s-%d" % (name, n), text) for n, (name, text) in enumerate(zip(names, texts))]
        if held:
            for platform in pair:
                # The last line before its first call to the Naming Service.
                platform.out.wait_for("POA activated.\n")
                self.wait_connected(platform)
            self.resume_naming()
        return pair

    def resume_naming(self):
        if self.naming.process is not None and self.naming.process.poll() is None:
            self.naming.process.send_signal(signal.SIGCONT)

    def wait_connected(self, platform):
        port = self.naming.port
        deadline = harness.time.monotonic() + harness.DEFAULT_TIMEOUT
        while sockets_to(platform.process.pid, port) == 0:
            if harness.time.monotonic() > deadline:
                raise AssertionError("%s did not connect to the Naming Service" % platform.name)
            harness.time.sleep(0.01)  # polling the process's sockets, not synchronising on output

    def settle(self, platform):
        """Waits until platform shows its console or ends; returns its exit
        status, or None while it runs."""
        try:
            platform.out.wait_for(PROMPT)
        except AssertionError:
            if not platform.out.closed():
                raise
        if PROMPT in platform.out.text():
            return None
        status = platform.wait_exit()
        platform.err.wait_closed()
        return status

    def assert_answer(self, names):
        """Each of names is bound and its object answers."""
        result = harness.run_ctl(["list"], self.naming)
        # 69 when another name of the listing does not answer (a loser's).
        self.assertIn(result.returncode, (0, 69), result.stderr)
        states = dict((line.split()[0], line.split()[2]) for line in result.stdout.splitlines()[1:])
        self.assertEqual({name: states.get(name) for name in names}, {name: "answers" for name in names},
                         result.stdout)

    def kill(self, platforms):
        """Kills what still runs of platforms, so that the next pair finds
        their names held by killed platforms."""
        for platform in platforms:
            platform.stop()
            self.platforms.remove(platform)


class TwoCoordinatorsTest(ClaimTestCase):

    def test_two_coordinator_platforms_started_together_leave_one_coordinator(self):
        for run in range(PAIRS):
            held = run < PAIRS // 2
            with self.subTest(run=run, held=held):
                names = ["left%d" % run, "right%d" % run]
                texts = [harness.properties(PLATFORM_NAME=name, NAMING_SERVICE=self.naming.reference,
                                            **WITH_COORDINATOR) for name in names]
                pair = self.start_pair(names, texts, held)
                try:
                    self.check_one_coordinator(names, pair)
                finally:
                    self.kill(pair)

    def check_one_coordinator(self, names, pair):
        for platform in pair:
            self.assertIsNone(self.settle(platform), platform.err.text())
        bound = [p for p in pair if BOUND in p.out.text()]
        self.assertEqual(len(bound), 1, [p.out.text() for p in pair])
        winner = bound[0]
        loser = pair[1 - pair.index(winner)]
        loser.fence()
        self.assertTrue(loser.err.text().startswith(REFUSED), loser.err.text())
        # Both representatives register with the one coordinator,
        # and an update reaches both platforms once.
        for name in names:
            winner.out.wait_for(registered(name))
        self.assertEqual(loser.out.count("registered with the Coordinator."), 0)
        marks = [p.out.size() for p in pair]
        loser.run("send %s setResource|conflict" % cr(names[pair.index(loser)]))
        for platform, mark in zip(pair, marks):
            platform.out.wait_for(CONFLICT_LINE, start=mark)
            self.assertEqual(platform.out.count(CONFLICT_LINE, mark), 1)
        self.assert_answer(["Coordinator"] + [cr(name) for name in names])


class TwoPlatformsOfOneNameTest(ClaimTestCase):

    def test_two_platforms_of_one_name_started_together_leave_one_running(self):
        first = self.start_raw("first", hello_world_properties("sender.properties", self.naming)).ready()
        text = hello_world_properties("second.properties", self.naming)
        for run in range(PAIRS):
            held = run < PAIRS // 2
            with self.subTest(run=run, held=held):
                pair = self.start_pair(["second", "second"], [text, text], held)
                try:
                    self.check_one_running(first if run == 0 else None, pair)
                finally:
                    self.kill(pair)

    def check_one_running(self, first, pair):
        statuses = [self.settle(platform) for platform in pair]
        self.assertEqual(sorted(statuses, key=str), [NAME_TAKEN, None],
                         [p.err.text() for p in pair])
        survivor = pair[statuses.index(None)]
        refused = pair[statuses.index(NAME_TAKEN)]
        refused.out.wait_closed()
        self.assertIn(harness.CANNOT_START + "the platform name \"second\" is taken: ", refused.err.text())
        # The refused one bound nothing, not even the role it shares.
        self.assertNotIn("bound in Naming Service.", refused.out.text())
        self.assertNotIn("Creating role", refused.out.text())
        self.assert_answer([cr("second"), harness.PRINTER, "HelloWorldPrinterRole"])
        # The names lead to the survivor.
        mark = survivor.out.size()
        sent = harness.run_ctl(["send", harness.PRINTER, "printHelloWorld"], self.naming)
        self.assertEqual(sent.returncode, 0, sent.stderr)
        survivor.out.wait_for("Hello World!", start=mark)
        if first is not None:
            # (The sender's references to a killed printer fail once, so
            # only the first pair greets through it.)
            harness.greet_twice(first, survivor)


class StartUpBindingsTest(harness.PlatformTestCase):

    def test_a_start_up_adds_one_binding_per_actor_and_one_claim_of_the_platform_name(self):
        # Each binding of the actors' context is one more string that the
        # Naming Service compares on every later bind and look-up there;
        # beside the actors are only the claim and the platforms' context.
        self.start_platform("many", COORDINATOR_REPRESENTATIVE="CRFDM", ACTORS="PongActor,PongActor,PongActor")
        listed = subprocess.run(["nameclt", "-ORBInitRef", self.naming.reference, "list", "example"],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        actors = ["uan:CRFDM:many:1"] + ["uan:PongActor:many:%d" % n for n in (1, 2, 3)]
        self.assertEqual(sorted(listed.stdout.split()), sorted(actors + ["many.platform", "platforms/"]))

    def naming_calls(self, name, actors):
        """The calls that a start-up of actors PongActors (whose role no
        platform runs) makes to the Naming Service, by operation, as the ORB
        traces them, with the look-ups that failed as "failed resolve"."""
        text = harness.properties(PLATFORM_NAME=name, NAMING_SERVICE=self.naming.reference, MODE="FDM",
                                  ACTORS=["PongActor"] * actors)
        platform = self.start_raw(name, text, env={"ORBtraceInvocations": "1", "ORBtraceInvocationReturns": "1"})
        platform.ready()
        platform.close_input()
        self.assertEqual(platform.wait_exit(), 0)
        platform.err.wait_closed()
        calls = {}
        for line in platform.err.text().splitlines():
            invoked = re.search(r"Invoke '(\w+)' on remote", line)
            failed = re.search(r"Finish '(\w+)' \(user exception\)", line)
            if invoked or failed:
                operation = invoked.group(1) if invoked else "failed " + failed.group(1)
                calls[operation] = calls.get(operation, 0) + 1
        return calls

    def test_a_start_up_calls_the_naming_service_once_per_actor(self):
        self.naming_calls("first", 0)  # makes the deployment's context
        few = self.naming_calls("few", 2)
        many = self.naming_calls("many", 7)
        # Five actors more cost five binds more, and nothing else: no claim
        # and no failed look-up of their own.
        grown = dict((operation, many.get(operation, 0) - few.get(operation, 0)) for operation in set(few) | set(many))
        self.assertEqual({operation: count for operation, count in grown.items() if count}, {"rebind": 5},
                         (few, many))


if __name__ == "__main__":
    unittest.main()
