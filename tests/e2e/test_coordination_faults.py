"""Coordination under faults: the coordinator's platform killed in the middle
of a propagation over hundreds of representatives, a stray "lock" from a peer,
a representative's platform frozen through a propagation and resumed,
representatives that register after the state changed, and a coordinator whose
platform is killed and started again. Each time the fault is mended within its
bound: every representative answers its checks again, every one reaches the
coordinator's state, and the greeting prints as that state says."""
import bisect
import os
import re
import signal
import subprocess
import time
import unittest

import harness
from harness import REPEAT_LINE, SENDER, cr, registered, run_send_tool

CALL_TIMEOUT_MS = 1000
LOCK_LEASE_MS = 1500
COORDINATION_RETRY_MS = 200
# Every platform of this module gets these, so that each fault is mended
# within seconds.
TIMINGS = dict(CALL_TIMEOUT_MS=CALL_TIMEOUT_MS, LOCK_LEASE_MS=LOCK_LEASE_MS,
               COORDINATION_RETRY_MS=COORDINATION_RETRY_MS)
CALL_TIMEOUT = CALL_TIMEOUT_MS / 1000.0
# A coordinator's call timeout long enough to watch its lock phase.
HUB_CALL_TIMEOUT_MS = 8000
LEASE = LOCK_LEASE_MS / 1000.0
# How much later than its bound a measured wait may end on a loaded machine.
MARGIN = 1.0
# "About one call timeout": more than one, well short of two.
ONE_CALL = CALL_TIMEOUT * 1.5

# Coordinator representatives on the platform "reps".
REPRESENTATIVES = 300

CONFLICT_LINE = "Update state: resource Value: conflict\n"
UPDATE_LINE = re.compile(r"Update state: resource Value: ([^\n]*)\n")
LETS_GO = " lets go of a lock that saw no update or unlock for %d ms.\n" % LOCK_LEASE_MS
MISSED = " received the state it had missed."
REGISTERS_AGAIN = " registers again with the Coordinator."
# The receiver side's ask of a greeting: a coordinator representative answers
# it under its state lock and sends nothing.
ASK = ("ask|constraintType|HelloWorldPrinterRole|printHelloWorld|parameters|"
       "HelloWorldSenderType1Role|HelloWorldPrinterRole")

# The lines of an ask. The first two are written while the coordinator
# representative holds its state lock for it; the asking role representative
# writes the third once the ask has been answered.
ASK_BEGINS = 'CRFDM is handling the "ask" event from the role...'
ASK_CHECKS = "CRFDM is checking the constraints..."
ASKER_CHECKS = re.compile(r"HelloWorld(SenderType[12]|Printer)RRFDM is checking the constraints\.\.\.")
# The printer role's lines when an ask on its own platform sets its level;
# the representative's level line stands between them.
ROLE_UPDATES = "Updating role state"
ROLE_UNLOCKS = "Unlocking RR's..."
LEVEL_LINE = re.compile(r"QoSLevel set to (\w*)\n")

# A platform "second" that also greets from a sender of its own, so that the
# whole sender-side ask, the printer role's level update included, is written
# on one platform's output.
LOCAL_SENDER = "uan:HelloWorldSender:second:1"
SENDER_AND_PRINTER = dict(
    ROLES=["HelloWorldPrinterRole", "HelloWorldSenderType1Role", "HelloWorldSenderType2Role"],
    ROLE_REPRESENTATIVES=["HelloWorldPrinterRRFDM", "HelloWorldSenderType1RRFDM",
                          "HelloWorldSenderType2RRFDM"],
    ACTORS=["HelloWorldPrinter", "HelloWorldSender"])


def asks(text):
    """The asks answered in a platform's output text, in order: for each, the
    value of the last "resource" update written before it began (None before
    any), the text written while its coordinator representative held the
    state lock for it, and the role representative that asked."""
    updates = [(update.start(), update.group(1)) for update in UPDATE_LINE.finditer(text)]
    found = []
    for begin in re.finditer(re.escape(ASK_BEGINS), text):
        asker = ASKER_CHECKS.search(text, begin.end())
        checks = text.find(ASK_CHECKS, begin.end(), asker.start() if asker else len(text))
        if asker is None or checks < 0:
            raise AssertionError("an ask that did not end:\n" + text[begin.start():][:3000])
        end = checks + len(ASK_CHECKS)
        # A sender-side ask sets the printer role's level inside it; where
        # that role is on the same platform, its lines end the ask's text.
        unlocks = text.rfind(ROLE_UNLOCKS, end, asker.start())
        if asker.group(1).startswith("Sender") and unlocks >= 0 and ROLE_UPDATES in text[end:unlocks]:
            end = unlocks + len(ROLE_UNLOCKS)
        before = bisect.bisect_left(updates, (begin.start(), ""))
        found.append((updates[before - 1][1] if before else None, text[begin.start():end], asker.group(1)))
    return found


def listening_ports(platform):
    """The TCP ports on which the platform's process listens."""
    pid = platform.process.pid
    sockets = set()
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            link = os.readlink("/proc/%d/fd/%s" % (pid, fd))
        except OSError:
            continue
        if link.startswith("socket:["):
            sockets.add(link[len("socket:["):-1])
    return {port for port, state, _, inode in tcp_sockets(pid) if state == "0A" and inode in sockets}


def tcp_sockets(pid):
    """(local port, state, bytes waiting to be read, inode) of each IPv4 TCP
    socket of the process's network namespace."""
    with open("/proc/%d/net/tcp" % pid) as f:
        next(f)
        for line in f:
            fields = line.split()
            unread = int(fields[4].split(":")[1], 16)
            yield int(fields[1].split(":")[1], 16), fields[3], unread, fields[9]


def wait_request_pending(ports, pid, timeout):
    """Waits until a connection to one of ports (of a stopped platform) holds
    bytes that the platform has not read: a request has reached it."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if any(port in ports and state == "01" and unread > 0
               for port, state, unread, _ in tcp_sockets(pid)):
            return
        time.sleep(0.002)  # polling the kernel's socket table, not synchronising on output
    raise AssertionError("no request reached the stopped platform within %s s" % timeout)


class CoordinationTestCase(harness.PlatformTestCase):
    """Platforms with short coordination timings; the coordinator, where a
    test wants it on a platform of its own, on "hub"."""

    def start(self, name, text):
        platform = self.start_raw(name, text)
        platform.ready()
        return platform

    def start_hub(self, **keys):
        """The coordinator and a coordinator representative, nothing else."""
        return self.start("hub", harness.properties(
            MODE="FDM", PLATFORM_NAME="hub", NAMING_SERVICE=self.naming.reference,
            CREATE_COORDINATOR="YES", COORDINATOR_REPRESENTATIVE="CRFDM", **dict(TIMINGS, **keys)))

    def start_representatives(self, name, count=1):
        """A platform with count coordinator representatives and nothing else."""
        keys = dict(MODE="FDM", PLATFORM_NAME=name, NAMING_SERVICE=self.naming.reference,
                    COORDINATOR_REPRESENTATIVE="CRFDM", **TIMINGS)
        if count > 1:
            keys["ACTORS"] = ["CRFDM"] * (count - 1)
        return self.start(name, harness.properties(**keys))

    def start_sender_side(self, coordinator=False):
        """The sample's sender platform "first", with or without the coordinator."""
        drop = () if coordinator else ("CREATE_COORDINATOR",)
        return self.start("first", harness.hello_world_properties(
            "sender.properties", self.naming, drop=drop, **TIMINGS))

    def start_printer_side(self, **keys):
        return self.start("second", harness.hello_world_properties(
            "second.properties", self.naming, **dict(TIMINGS, **keys)))

    def freeze(self, platform):
        """SIGSTOP; the cleanup continues and kills the platform."""
        platform.signal(signal.SIGSTOP)
        harness.wait_stopped(platform)

    def kill(self, platform):
        """SIGKILL; returns the time of the kill once everything the platform
        wrote has been read."""
        platform.signal(signal.SIGKILL)
        killed = time.monotonic()
        platform.wait_exit()
        platform.out.wait_closed()
        platform.err.wait_closed()
        return killed

    def errors(self, platform, start=0):
        """What the platform wrote on stderr from offset start up to now."""
        end = platform.fence()
        return platform.err.text()[start:end].replace(harness.FENCE_LINE, "")

    def greet(self, console, second, times, sender=SENDER, timeout=harness.DEFAULT_TIMEOUT):
        """Sends "start" to sender on the console of console and waits until
        the printer on second has printed "Hello World!" times times, as the
        repeat line before it says. Returns the stdout offset of second before."""
        mark = second.out.size()
        console.run("send %s start" % sender, timeout=timeout)
        repeat_end = second.out.wait_for(REPEAT_LINE, start=mark, timeout=timeout)
        repeat = REPEAT_LINE.findall(second.out.text()[mark:repeat_end])[-1]
        self.assertEqual(repeat, "true" if times == 2 else "false", second.out.text()[mark:][-3000:])
        second.out.wait_for("Hello World!", start=repeat_end, count=times, timeout=timeout)
        return mark

    def set_resource(self, console, value, everywhere):
        """Sends setResource|value to the coordinator representative of
        console's platform and checks that each platform of everywhere got
        exactly one update to value."""
        marks = [p.out.size() for p in everywhere]
        console.run("send %s setResource|%s" % (cr(console.name), value))
        line = "Update state: resource Value: %s\n" % value
        for p, mark in zip(everywhere, marks):
            p.out.wait_for(line, start=mark)
            self.assertEqual(p.out.count(line, mark), 1, p.out.text()[mark:][-3000:])

    def assert_asks_saw_one_state(self, platform, start=0):
        """No update reached the platform's coordinator representative while
        it answered an ask, and each ask that set the printer role's level on
        this platform set the level that the last update before it says."""
        found = asks(platform.out.text()[start:])
        for last, inside, asker in found:
            self.assertNotRegex(inside, UPDATE_LINE, "an update inside an ask from %s" % asker)
            if ROLE_UPDATES in inside:
                self.assertEqual(LEVEL_LINE.findall(inside), ["low" if last == "conflict" else "high"],
                                 "an ask after the update to %r:\n%s" % (last, inside))
        return found


class KilledCoordinatorTest(CoordinationTestCase):
    """The coordinator's platform "hub" dies by SIGKILL in the middle of a
    propagation of "setResource|conflict" to the representatives of the
    sender's platform "first", the printer's platform "second" and a platform
    "reps" with 300 of them, once while it locks them and once while it
    updates them. Every representative it left locked lets go of its lock
    when the lease runs out, and says so: all of them answer an ask within
    the lease and a margin from the kill, and the greeting prints as the
    sender's representative's state says."""

    def start_deployment(self, **hub_keys):
        self.hub = self.start_hub(**hub_keys)
        self.first = self.start_sender_side()
        self.second = self.start_printer_side()
        self.reps = self.start_representatives("reps", REPRESENTATIVES)
        self.hub.out.wait_for(registered("reps", REPRESENTATIVES))
        # In the order of their registration, so of their locks.
        self.left = {self.first: [cr("first")], self.second: [cr("second")],
                     self.reps: [cr("reps", n) for n in range(1, REPRESENTATIVES + 1)]}

    def test_kill_while_the_representatives_are_being_locked(self):
        # The lock phase waits one call timeout for the frozen one: long
        # enough here to see every other one locked before the kill.
        self.start_deployment(CALL_TIMEOUT_MS=HUB_CALL_TIMEOUT_MS)
        # Frozen, so the coordinator's lock phase waits the call timeout for it.
        last = self.start_representatives("last")
        self.hub.out.wait_for(registered("last"))
        ports = listening_ports(last)
        self.freeze(last)
        mark = self.hub.command("send %s setResource|conflict" % cr("hub"))
        self.hub.out.wait_for("Locking CR's...", start=mark)
        # The calls of a phase are out together: its lock reaching "last",
        # and every other one held, mean the others are all locked.
        wait_request_pending(ports, last.process.pid, timeout=CALL_TIMEOUT)
        self.wait_locked(self.reps, REPRESENTATIVES)
        killed = self.kill(self.hub)
        self.assertNotIn("Sending updates...", self.hub.out.text()[mark:])
        self.assert_mended(killed, conflict=False)

    def test_kill_while_the_representatives_are_being_updated(self):
        self.start_deployment()
        reps_mark = self.reps.out.size()
        mark = self.hub.command("send %s setResource|conflict" % cr("hub"))
        self.reps.out.wait_for(CONFLICT_LINE, start=reps_mark)
        killed = self.kill(self.hub)
        # All were locked and none unlocked; "first" and "second" come before
        # "reps" and were updated.
        self.assertNotIn("Unlocking CR's...", self.hub.out.text()[mark:])
        self.first.out.wait_for(CONFLICT_LINE)
        self.assert_mended(killed, conflict=True)

    def wait_locked(self, platform, count):
        """Waits until count representatives of the platform hold an owner's
        lock, as its status says."""
        deadline = time.monotonic() + HUB_CALL_TIMEOUT_MS / 1000.0
        held = 0
        while time.monotonic() < deadline:
            status = harness.run_ctl(["status", platform.name], self.naming)
            held = status.stdout.count("lock: held by an owner")
            if held >= count:
                return
        self.fail("%d of %d representatives of %s were locked" % (held, count, platform.name))

    def assert_mended(self, killed, conflict):
        """Asks every representative the hub left locked, the first one
        locked first, then greets through the sender's representative, whose
        state is conflict or not."""
        uans = [uan for platform in (self.first, self.second, self.reps) for uan in self.left[platform]]
        bound = LEASE + MARGIN
        try:
            result = run_send_tool(["sync %s - %s" % (uan, ASK) for uan in uans], self.naming,
                                   timeout=max(killed + bound - time.monotonic(), 0.1))
        except subprocess.TimeoutExpired:
            self.fail("the representatives did not all answer an ask within %.1f s of the kill" % bound)
        answered = time.monotonic() - killed
        self.assertEqual(result.returncode, 0, result.stderr.decode()[-3000:])
        self.assertEqual(result.stdout.decode().splitlines(), ["answer 0: "] * len(uans))
        self.assertLessEqual(answered, bound)
        # Each had been left holding the lock and let go of it once.
        for platform, left in self.left.items():
            errors = self.errors(platform)
            for uan in left:
                self.assertEqual(errors.count(uan + LETS_GO), 1, "%s:\n%s" % (uan, errors[-3000:]))
        self.greet(self.first, self.second, 1 if conflict else 2)


class StrayLockTest(CoordinationTestCase):
    """A peer sends a coordinator representative a lone "lock", as the test
    client can: checks through that representative wait for the lease, no
    longer; it reports the release, and later propagations reach it."""

    def test_greetings_print_after_the_lease_of_a_lone_lock(self):
        first = self.start_sender_side(coordinator=True)
        second = self.start_printer_side()
        first.out.wait_for(registered("second"))
        everywhere = [first, second]
        # the platform of the locked representative, the lock: the receiver
        # side's check, the sender side's (first's console waits in it), and
        # a lock with a token of the peer's own
        for locked, lock in [(second, "lock"), (first, "lock"), (second, "lock|peer.1")]:
            with self.subTest(representative=cr(locked.name), lock=lock):
                err_mark, mark, prompts = locked.fence(), second.out.size(), first.prompt_count()
                result = run_send_tool(["sync %s Coordinator %s" % (cr(locked.name), lock)], self.naming)
                taken = time.monotonic()
                self.assertEqual(result.stdout.decode(), "answer 0: \n", result.stderr.decode())
                first.command("send %s start" % SENDER)
                second.out.wait_for("Hello World!", start=mark, count=2, timeout=LEASE + MARGIN)
                waited = time.monotonic() - taken
                first.wait_prompt(count=prompts + 1)
                self.assertGreater(waited, LEASE / 2, "the greeting did not wait for the lock")
                errors = self.errors(locked, err_mark)
                self.assertEqual(errors.count(LETS_GO), 1, errors)
                self.assertIn(cr(locked.name) + LETS_GO, errors)
                # The lock is gone: the next greeting waits for nothing, and
                # a propagation locks, updates and unlocks it.
                began = time.monotonic()
                self.greet(first, second, 2)
                self.assertLess(time.monotonic() - began, LEASE / 2)
                self.set_resource(first, "conflict", everywhere)
                self.greet(first, second, 1)
                self.set_resource(first, "clear", everywhere)
                self.assertEqual(self.errors(locked, err_mark).count(LETS_GO), 1)


class FrozenRepresentativeTest(CoordinationTestCase):
    """The printer's platform "second", which greets from a sender of its own
    too, is frozen (SIGSTOP) while the coordinator on "first" propagates
    "setResource|conflict" to "first", "second" and "third", and then resumed
    (SIGCONT) with greetings waiting on its console: the coordinator skips
    it after one call timeout, serves the others, and delivers the state to
    it once it runs again; no update reaches a representative inside an
    ask."""

    def test_frozen_before_the_coordinator_ever_called_it(self):
        self.check_frozen_through_a_propagation(propagated_before=False)

    def test_frozen_after_an_earlier_propagation_reached_it(self):
        self.check_frozen_through_a_propagation(propagated_before=True)

    def check_frozen_through_a_propagation(self, propagated_before):
        first = self.start_sender_side(coordinator=True)
        second = self.start_printer_side(**SENDER_AND_PRINTER)
        third = self.start_representatives("third")
        first.out.wait_for(registered("third"))
        if propagated_before:
            self.set_resource(first, "clear", [first, second, third])
        self.greet(second, second, 2, sender=LOCAL_SENDER)

        self.freeze(second)
        first_mark, third_mark, prompts = first.out.size(), third.out.size(), first.prompt_count()
        first_err_mark = first.err.size()
        began = time.monotonic()
        first.command("send %s setResource|conflict" % cr("first"))
        third.out.wait_for(CONFLICT_LINE, start=third_mark, timeout=ONE_CALL)
        reached = time.monotonic() - began
        first.wait_prompt(count=prompts + 1, timeout=3 * CALL_TIMEOUT + MARGIN)
        answered = time.monotonic() - began
        # The others were served after one call timeout for the frozen
        # representative (the console's wait is checked at the end).
        if reached < CALL_TIMEOUT * 0.9:
            # With what the coordinator's platform reported of the call that ended early.
            self.fail("the others were served after %.3f s; on stderr of first:\n%s"
                      % (reached, first.errors_since(first_err_mark)))
        self.assertLessEqual(reached, ONE_CALL)
        self.assertEqual(first.out.count(CONFLICT_LINE, first_mark), 1)
        self.assertNotIn(MISSED, first.out.text()[first_mark:])

        # Greetings wait on the console of "second" for its resume, and more
        # follow until the state it missed has been delivered, so that its
        # asks meet what the coordinator sent it meanwhile and that delivery.
        greetings, prompts = 3, second.prompt_count()
        second.write(("send %s start\n" % LOCAL_SENDER) * greetings)
        resumed = second.out.size()
        second.signal(signal.SIGCONT)
        second.wait_prompt(count=prompts + greetings)
        deadline = time.monotonic() + harness.DEFAULT_TIMEOUT
        while MISSED not in first.out.text()[first_mark:] and time.monotonic() < deadline:
            second.run("send %s start" % LOCAL_SENDER)
            greetings += 1
        first.out.wait_for(cr("second") + MISSED, start=first_mark)
        second.out.wait_for(CONFLICT_LINE, start=resumed)
        self.assertEqual(second.out.count(CONFLICT_LINE, resumed), 1, second.out.text()[resumed:][-3000:])
        self.assertEqual(first.out.count(MISSED, first_mark), 1)

        # From now on its own greetings and those of "first" print once.
        self.greet(second, second, 1, sender=LOCAL_SENDER)
        self.greet(first, second, 1)
        sender_side = [ask for ask in self.assert_asks_saw_one_state(second, resumed) if ROLE_UPDATES in ask[1]]
        self.assertEqual(len(sender_side), greetings + 1, second.out.text()[resumed:][-3000:])
        for platform in (first, second, third):
            self.assert_asks_saw_one_state(platform)
        self.assertLessEqual(answered, ONE_CALL, "the console of the coordinator's platform answered "
                             "%.2f s after the command" % answered)


class FrozenRoleRepresentativeTest(CoordinationTestCase):
    """A role's propagation to a representative of another platform that
    does not answer is reported under the name the role keeps it by,
    "<name>@<platform>", as the status shows it."""

    def test_the_failed_call_names_the_representative_with_its_platform(self):
        first = self.start_sender_side(coordinator=True)
        third = self.start("third", harness.properties(
            MODE="FDM", PLATFORM_NAME="third", NAMING_SERVICE=self.naming.reference,
            COORDINATOR_REPRESENTATIVE="CRFDM", ROLE_REPRESENTATIVES="HelloWorldSenderType1RRFDM", **TIMINGS))
        first.out.wait_for("HelloWorldSenderType1RRFDM@third has registered with role HelloWorldSenderType1Role\n")
        self.freeze(third)
        mark = first.err.size()
        first.run("send HelloWorldSenderType1Role setWeather|good", timeout=3 * CALL_TIMEOUT + MARGIN)
        first.err.wait_for(re.compile(r"Sender: HelloWorldSenderType1Role ActorName: HelloWorldSenderType1RRFDM@third "
                                      r"Msg: lock\|"), start=mark)


class LateRepresentativeTest(CoordinationTestCase):
    """The sender's platform "first" starts, or starts again, after
    "setResource|conflict" on "hub": its coordinator representative is in
    conflict as soon as its platform serves, so its first greeting prints
    once. The hub delivers missed state again only after a minute here, so
    only the state that the registration brings can be in time."""

    def test_representative_registering_after_the_conflict_starts_in_it(self):
        hub = self.start_hub(COORDINATION_RETRY_MS=60000)
        second = self.start_printer_side()
        hub.out.wait_for(registered("second"))
        self.set_resource(hub, "conflict", [hub, second])
        first = None
        for case in ("started", "restarted"):
            with self.subTest(first=case):
                if first is not None:
                    self.kill(first)
                first = self.start_sender_side()
                text = first.out.text()
                self.assertTrue(CONFLICT_LINE in text[:text.find(harness.PROMPT)],
                                "%s was not in conflict when its platform served; hub's stderr:\n%s"
                                % (cr("first"), self.errors(hub)[-2000:]))
                self.greet(first, second, 1)


class RestartedCoordinatorTest(CoordinationTestCase):
    """The coordinator's platform "hub" is killed and started again: the
    representatives of "first" and "second" register with the new
    coordinator without a restart of theirs, and its propagations reach them
    whichever representative starts one."""

    def test_representatives_register_again_and_the_state_reaches_them(self):
        hub = self.start_hub()
        first = self.start_sender_side()
        second = self.start_printer_side()
        hub.out.wait_for(registered("second"))
        self.greet(first, second, 2)
        self.kill(hub)
        marks = [first.out.size(), second.out.size()]
        hub = self.start_hub()
        for platform, mark in zip((first, second), marks):
            platform.out.wait_for(cr(platform.name) + REGISTERS_AGAIN, start=mark)
            hub.out.wait_for(registered(platform.name))
        everywhere = [hub, first, second]
        # the console whose representative starts the propagation, the value,
        # the greeting's "Hello World!" lines then
        for console, value, times in [(hub, "conflict", 1), (first, "clear", 2), (second, "conflict", 1)]:
            with self.subTest(console=console.name, value=value):
                self.set_resource(console, value, everywhere)
                self.greet(first, second, times)
        for platform, mark in zip((first, second), marks):
            self.assertEqual(platform.out.count(REGISTERS_AGAIN, mark), 1, platform.out.text()[mark:][-3000:])


class LongFaultTest(CoordinationTestCase):
    """Faults that last far longer than a retry period: a representative's
    platform frozen through a propagation, and the coordinator's platform
    gone, for longer than repairs and looks for the coordinator once backed
    off to. Either way the representative holds the coordinator's state, or
    is registered with it again, within two retry periods of the fault's
    end."""

    RETRY_MS = 1000
    RETRY = RETRY_MS / 1000.0
    # Past the fourth attempt that a backing-off retry makes.
    LONG_FAULT = 11.0

    def pace(self, console, since):
        """Runs console commands until LONG_FAULT has passed since since."""
        while time.monotonic() - since < self.LONG_FAULT:
            console.run("show")

    def test_a_representative_frozen_for_long_has_the_state_soon_after_it_resumes(self):
        hub = self.start_hub(COORDINATION_RETRY_MS=self.RETRY_MS)
        reps = self.start("reps", harness.properties(
            MODE="FDM", PLATFORM_NAME="reps", NAMING_SERVICE=self.naming.reference,
            COORDINATOR_REPRESENTATIVE="CRFDM", **dict(TIMINGS, COORDINATION_RETRY_MS=self.RETRY_MS)))
        hub.out.wait_for(registered("reps"))
        self.freeze(reps)
        hub.run("send %s setResource|conflict" % cr("hub"))
        self.pace(hub, time.monotonic())
        mark = reps.out.size()
        resumed = time.monotonic()
        reps.resume()
        reps.out.wait_for(CONFLICT_LINE, start=mark)
        self.assertLessEqual(time.monotonic() - resumed, 2 * self.RETRY + MARGIN)

    def test_a_coordinator_gone_for_long_is_found_soon_after_it_comes_back(self):
        timings = dict(COORDINATION_RETRY_MS=self.RETRY_MS)
        hub = self.start_hub(**timings)
        reps = self.start("reps", harness.properties(
            MODE="FDM", PLATFORM_NAME="reps", NAMING_SERVICE=self.naming.reference,
            COORDINATOR_REPRESENTATIVE="CRFDM", **dict(TIMINGS, **timings)))
        hub.out.wait_for(registered("reps"))
        mark = reps.out.size()
        self.pace(reps, self.kill(hub))
        hub = self.start_hub(**timings)
        started = time.monotonic()
        reps.out.wait_for(cr("reps") + REGISTERS_AGAIN, start=mark)
        self.assertLessEqual(time.monotonic() - started, 2 * self.RETRY + MARGIN)
        self.set_resource(hub, "conflict", [hub, reps])


if __name__ == "__main__":
    unittest.main()
