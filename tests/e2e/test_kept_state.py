"""What the coordinator and the roles keep in STATE_DIRECTORY: a platform
killed with SIGKILL at random points of 200 updates starts again each time
from the last acknowledged state or the one in flight, never an older one,
and brings its representatives up to date; an orderly end keeps it too, and
the representatives of another platform receive it; a state file that
cannot be read stops the start with 78 and is left as it is; without the key
a restarted owner starts from its default state. And a representative that
registers after an update its role never applied (it had no representative
then) holds what the role holds."""
import os
import random
import re
import signal
import subprocess
import time
import unittest

import harness
from harness import SENDER, cr, run_ctl
from test_status import blocks, entry

CONFIG = 78
TALLY_ROLE = "TallyRole"
TALLY_RR = "TallyRRFDM"
COORDINATOR = "Coordinator"
# What an owner writes when it starts from the state it kept (the line may
# follow what the actor's naming wrote).
STARTS_FROM = re.compile(r"(Coordinator|HelloWorld\w+Role) starts from the state it kept in (\S+): ([^\n]*)\n")
CANNOT_READ = "The platform cannot start: the state file %s cannot be read: %s. It is left as it is: put back " \
              "%s's file from a backup, or move this one out of %s for %s to start from its default state.\n"
UPDATES = 200
# The test client's line for an update's answer, "".
ANSWERED = "answer 0: \n"
# The check of a greeting from the sender, as the sender role's
# representative sends it; sent to the role, it runs the role's own check.
ROLE_CHECK = ("check|%s|printHelloWorld|parameters|%s|HelloWorldSenderType1Role|HelloWorldPrinterRole"
              % (harness.PRINTER, SENDER))
VERDICT = re.compile(r"Send Hello World Type 1 in (\w+) weather\.")
# Each state a role or the coordinator keeps, as status shows it.
STATE_LINE = re.compile(r"^      state: (.*)$", re.M)


def state_of(block, heading, name):
    """The state line of an owner or a representative in a status block, as
    a dict ({} for "none propagated" or "none received")."""
    line = STATE_LINE.search(entry(block, heading, name)).group(1)
    if line.startswith("none "):
        return {}
    return dict(pair.split("=", 1) for pair in line.split(", "))


class Updates:
    """Runs of updates, each a synchronous call of the test client, which
    sends each as soon as the one before it is answered (acknowledged), so
    that the platform is in the middle of one almost all the time. Update n
    goes to the role (capacity=n) when n is odd and to the coordinator
    (resource=n) when even. A run ends when its platform is killed."""

    def __init__(self, naming):
        self.naming = naming
        self.next = 1
        self.acknowledged = {}
        self.client = None

    @staticmethod
    def target(n):
        return (TALLY_ROLE, "capacity") if n % 2 else (COORDINATOR, "resource")

    def start(self):
        """Starts a run of every update from next on."""
        environment = dict(os.environ, ORBendPoint=harness.LOOPBACK_ENDPOINT,
                           TAVRIN_NAMING_CONTEXT=harness.TALLY_CONTEXT)
        self.client = subprocess.Popen([harness.SEND_TOOL, self.naming.reference], stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=environment)
        self.out = harness.Stream(self.client.stdout)
        commands = "".join("sync %s - update|%s|%d\n" % (self.target(n)[0], self.target(n)[1], n)
                           for n in range(self.next, UPDATES + 1))
        self.client.stdin.write(commands.encode())
        self.client.stdin.close()

    def wait_acknowledged(self, count):
        """Waits until count more updates of the run (or all) are
        acknowledged; returns how many it waited for."""
        count = min(count, UPDATES + 1 - self.next)
        self.out.wait_for(ANSWERED, count=count)
        return count

    def end(self):
        """Once the platform is killed: ends the run; returns the update in
        flight then (answered, perhaps, but not acknowledged), if any."""
        self.client.kill()
        self.client.wait()
        self.out.wait_closed()
        self.client.stdout.close()
        answered = self.out.text().split("\n")[:-1]
        if any(line != ANSWERED.rstrip("\n") for line in answered):
            raise AssertionError("an update was answered otherwise: %r" % answered)
        for n in range(self.next, self.next + len(answered)):
            self.acknowledged[self.target(n)[0]] = str(n)
        self.next += len(answered)
        return (self.target(self.next)[0], str(self.next)) if self.next <= UPDATES else None


class KilledAtRandomTest(harness.PlatformTestCase):
    """The tally platform, which holds the coordinator, TallyRole and their
    representatives, takes 200 updates, alternately of the role and of the
    coordinator, and is killed with SIGKILL at a random point of them,
    whatever it is doing then, and started again, every few updates: each
    time tavrinctl status shows the role and the coordinator holding the
    value of their last acknowledged update or of the one in flight, and
    their representatives the same."""

    def start_tally(self):
        platform = self.start_raw("tally", harness.config_properties(
            "example/tally.properties", self.naming, STATE_DIRECTORY=os.path.join(self.workdir, "state")))
        return platform.ready()

    def status(self):
        result = run_ctl(["-c", harness.TALLY_CONTEXT, "status", "tally"], self.naming)
        self.assertEqual(result.returncode, 0, result.stderr)
        return blocks(result.stdout)["tally"]

    def test_after_each_kill_the_state_is_the_last_acknowledged_or_the_one_in_flight(self):
        seed = int(os.environ.get("TAVRIN_E2E_SEED", random.randrange(1 << 30)))
        chooser = random.Random(seed)
        print("seed %d (TAVRIN_E2E_SEED repeats it)" % seed)
        updates = Updates(self.naming)
        self.addCleanup(lambda: updates.client and updates.client.poll() is None and updates.client.kill())
        platform = self.start_tally()
        kills = in_flight_kept = 0
        while updates.next <= UPDATES:
            began = time.monotonic()
            updates.start()
            count = updates.wait_acknowledged(chooser.randrange(1, 12))
            # A random point of the update under way, or of the one after,
            # which the client sends meanwhile: the delay places the kill
            # and waits for nothing.
            time.sleep(chooser.uniform(0, 2.5) * (time.monotonic() - began) / count)
            platform.signal(signal.SIGKILL)
            platform.wait_ended()
            self.assertEqual(platform.err.text(), "", "kill %d (seed %d)" % (kills, seed))
            kills += 1
            in_flight = updates.end()
            platform = self.start_tally()
            found = self.status()
            for owner, state, heading, representative in [(TALLY_ROLE, "capacity", "roles", TALLY_RR),
                                                          (COORDINATOR, "resource", "coordinator", cr("tally"))]:
                allowed = {updates.acknowledged.get(owner)}
                if in_flight and in_flight[0] == owner:
                    allowed.add(in_flight[1])
                kept = state_of(found, heading, owner).get(state)
                self.assertIn(kept, allowed, "kill %d (seed %d): %s holds %s=%s" % (kills, seed, owner, state, kept))
                self.assertEqual(state_of(found, "representatives", representative).get(state), kept,
                                 "%s was not brought up to date" % representative)
                # The next update runs on from what is kept.
                if kept is not None and int(kept) >= updates.next:
                    in_flight_kept += 1
                    updates.next = int(kept) + 1
                    updates.acknowledged[owner] = kept
        print("%d kills, %d of them after the update in flight was kept" % (kills, in_flight_kept))
        self.assertGreaterEqual(kills, 10)


class OrderlyRestartTest(harness.PlatformTestCase):
    """The Hello World platforms end with SIGTERM after "setWeather|good"
    and "setResource|conflict" on "first", which holds the coordinator and
    the sender roles, and start again: "first" starts from the weather and
    the conflict it kept and says where it kept them; the new coordinator
    representative of "second" receives the conflict, so the greeting prints
    once, and the sender role's own check and its representative's both say
    good weather."""

    def test_an_orderly_end_keeps_the_state_and_other_platforms_receive_it(self):
        state = os.path.join(self.workdir, "state")
        first, second = self.start_hello_world(first_keys=dict(STATE_DIRECTORY=state))
        first.run("send HelloWorldSenderType1Role setWeather|good")
        first.out.wait_for("HelloWorldSenderType1RRFDM weather set to good\n")
        first.run("send %s setResource|conflict" % cr("first"))
        second.out.wait_for("Update state: resource Value: conflict\n")
        for platform in (first, second):
            platform.signal(signal.SIGTERM)
            self.assertEqual(platform.wait_ended(), 0)

        first, second = self.start_hello_world(first_keys=dict(STATE_DIRECTORY=state))
        starts = {owner: (path, values) for owner, path, values in STARTS_FROM.findall(first.out.text())}
        self.assertEqual(starts, {
            COORDINATOR: (os.path.join(state, "Coordinator.state"), "resource=conflict"),
            "HelloWorldSenderType1Role": (os.path.join(state, "HelloWorldSenderType1Role.state"), "weather=good")})
        mark, second_mark = first.out.size(), second.out.size()
        first.run("send %s start" % SENDER)
        repeat_end = second.out.wait_for(harness.REPEAT_LINE, start=second_mark)
        self.assertEqual(harness.REPEAT_LINE.findall(second.out.text()[second_mark:repeat_end]), ["false"])
        second.out.wait_for("Hello World!", start=repeat_end)
        result = run_ctl(["call", "HelloWorldSenderType1Role", ROLE_CHECK], self.naming)
        self.assertEqual(result.returncode, 0, result.stderr)
        first.out.wait_for(VERDICT, start=mark, count=2)
        # The representative's check of the greeting, then the role's own.
        self.assertEqual(VERDICT.findall(first.out.text()[mark:]), ["good", "good"])


class UnreadableFileTest(harness.PlatformTestCase):
    """A state file that is torn, foreign, of another version or another
    owner's stops the start (and --check-config) with 78 and a line that
    names the file and says what to do; the file is left as it is. So does a
    state directory that is no directory."""

    def test_a_file_that_cannot_be_read_stops_the_start_and_is_left_as_it_is(self):
        state = os.path.join(self.workdir, "state")
        text = harness.config_properties("example/tally.properties", self.naming, STATE_DIRECTORY=state)
        platform = self.start_raw("tally", text).ready()
        for owner, update in [(TALLY_ROLE, "update|capacity|2"), (COORDINATOR, "update|resource|conflict")]:
            result = run_ctl(["-c", harness.TALLY_CONTEXT, "call", owner, update], self.naming)
            self.assertEqual(result.returncode, 0, result.stderr)
        platform.signal(signal.SIGTERM)
        platform.wait_ended()
        path = os.path.join(state, "TallyRole.state")
        with open(path, "rb") as f:
            whole = f.read()
        with open(os.path.join(state, "Coordinator.state"), "rb") as f:
            others = f.read()
        for case, content, reason in [
                ("torn", whole[:-10], "it is torn (it stops after %d bytes, before its end line)" % (len(whole) - 10)),
                ("foreign", b"capacity=2\n", "it is not a tavrin state file"),
                ("another version", whole.replace(b"state 1\n", b"state 2\n", 1),
                 "it is a state file of version 2, and this platform reads version 1"),
                ("damaged", whole.replace(b"capacity 1 2", b"capacity 1 3"),
                 "it is damaged (its checksum does not match what it holds)"),
                ("another owner's", others,
                 "it holds the state of Coordinator, which is kept in Coordinator.state")]:
            with self.subTest(case):
                with open(path, "wb") as f:
                    f.write(content)
                line = CANNOT_READ % (path, reason, TALLY_ROLE, state, TALLY_ROLE)
                for args in (["--check-config", platform.path], [platform.path]):
                    result = subprocess.run([harness.TAVRIN] + args, capture_output=True, text=True, timeout=60,
                                            env=dict(os.environ, ORBendPoint=harness.LOOPBACK_ENDPOINT))
                    self.assertEqual((result.returncode, result.stderr), (CONFIG, line), args)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), content, "the file was written over")

    def test_a_state_directory_that_is_no_directory_stops_the_start(self):
        path = os.path.join(self.workdir, "state")
        with open(path, "w"):
            pass
        platform = self.start_raw("tally", harness.config_properties(
            "example/tally.properties", self.naming, STATE_DIRECTORY=path))
        self.assertEqual(platform.wait_ended(), CONFIG)
        self.assertEqual(platform.err.text(),
                         "The platform cannot start: the state directory %s is not a directory\n" % path)


class InMemoryTest(harness.PlatformTestCase):
    """Without STATE_DIRECTORY an owner keeps its state in memory: restarted,
    it starts from its default state, and nothing is written."""

    def test_without_the_key_a_restarted_owner_starts_from_its_default_state(self):
        text = harness.config_properties("example/tally.properties", self.naming)
        platform = self.start_raw("tally", text).ready()
        result = run_ctl(["-c", harness.TALLY_CONTEXT, "call", TALLY_ROLE, "update|capacity|2"], self.naming)
        self.assertEqual(result.returncode, 0, result.stderr)
        platform.signal(signal.SIGKILL)
        platform.wait_ended()
        platform = self.start_raw("tally", text).ready()
        result = run_ctl(["-c", harness.TALLY_CONTEXT, "status", "tally"], self.naming)
        self.assertEqual(state_of(blocks(result.stdout)["tally"], "roles", TALLY_ROLE), {})
        self.assertEqual(sorted(os.listdir(self.workdir)), ["tally.properties"])


class LateRepresentativeTest(harness.PlatformTestCase):
    """"setWeather|good" reaches HelloWorldSenderType1Role while it has no
    representative, so the role applies nothing; a representative created
    afterwards holds what the role holds: the role's own check and the
    representative's both say normal weather."""

    def test_a_late_representative_holds_what_its_role_applied(self):
        first = self.start_raw("first", harness.hello_world_properties(
            "sender.properties", self.naming, ROLE_REPRESENTATIVES="HelloWorldSenderType2RRFDM")).ready()
        mark = first.run("send HelloWorldSenderType1Role setWeather|good")
        first.out.wait_for("Unlocking RR's...", start=mark)
        mark = first.run("create HelloWorldSenderType1RRFDM")
        first.out.wait_for("HelloWorldSenderType1RRFDM has registered with role HelloWorldSenderType1Role",
                           start=mark)
        self.assertNotIn("weather set to", first.out.text()[mark:])

        mark = first.out.size()
        result = run_ctl(["call", "HelloWorldSenderType1Role", ROLE_CHECK], self.naming)
        self.assertEqual(result.returncode, 0, result.stderr)
        first.out.wait_for(VERDICT, start=mark)
        first.run("send %s start" % SENDER)
        first.out.wait_for("HelloWorldSenderType1RRFDM is checking the constraints...", start=mark)
        first.out.wait_for(VERDICT, start=mark, count=2)
        self.assertEqual(VERDICT.findall(first.out.text()[mark:]), ["normal", "normal"])


if __name__ == "__main__":
    unittest.main()
