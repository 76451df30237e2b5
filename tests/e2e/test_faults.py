"""Platforms surviving each other's faults: a peer killed in the middle of
ping/pong runs, a peer restarted under the same name, omniNames stopped and
restarted on its data directory, and a peer frozen with SIGSTOP while it is
being called."""
import re
import signal
import time
import unittest

import harness
from harness import PRINTER, REPEAT_LINE, SENDER

# Roles, role representatives and a coordinator representative on every
# ping/pong platform, so that the checks of ping/pong messages stay in the
# process. The roles are those of the platform started first: the actors of
# the others join them there.
PING_PONG = dict(MODE="FDM", ROLES="PingRole,PongRole", ROLE_REPRESENTATIVES="PingRRFDM,PongRRFDM",
                 COORDINATOR_REPRESENTATIVE="CRFDM")
RUN_DONE = "Messages transferred: 10"
# The first line of every reported remote failure, and the line that
# action_synch() writes after it.
FAILURE = re.compile(r"MessageManager\.(action|action_synch)\(\) CORBA exception: CORBA::(\w+)\(")
FAILED_CALL = re.compile(r"^Sender: (\S*) ActorName: (\S+) Msg: ", re.M)
UNREACHABLE = re.compile(r"CORBA exception: CORBA::(TRANSIENT|COMM_FAILURE|OBJECT_NOT_EXIST)\(")
# How long one try waits for something that comes at once when it works.
ATTEMPT_TIMEOUT = 5


def ping(platform_name, number=1):
    return "uan:PingActor:%s:%d" % (platform_name, number)


class FaultTestCase(harness.PlatformTestCase):

    def stderr_since(self, platform, start):
        """Everything the platform wrote on stderr from offset start up to now,
        without the fence lines."""
        end = platform.fence()
        return platform.err.text()[start:end].replace(harness.FENCE_LINE, "")

    def failed_receivers(self, errors):
        """The receivers named by the action_synch() failure reports."""
        return [receiver for _, receiver in FAILED_CALL.findall(errors)]

    def start_run(self, platform, uan, timeout=harness.DEFAULT_TIMEOUT):
        """Sends start to a ping; True when its run of ten messages completes."""
        mark = platform.run("send %s start" % uan)
        try:
            platform.out.wait_for(RUN_DONE, start=mark, timeout=timeout)
            return True
        except AssertionError:
            return False

    def assert_console_serves(self, platform, *uans):
        mark = platform.run("show")
        listing = platform.out.text()[mark:]
        self.assertRegex(listing, r"Found actors: \d+")
        for uan in uans:
            self.assertIn("  %s\n" % uan, listing)

    def assert_local_run_completes(self, platform):
        """A ping with a pong of its own process, both created now, completes
        a run: the platform still serves its own actors."""
        mark = platform.run("create PingActor")
        created = re.search(r"(uan:PingActor:%s:\d+) bound in Naming Service\." % platform.name,
                            platform.out.text()[mark:])
        self.assertIsNotNone(created, platform.out.text()[mark:])
        pinger = created.group(1)
        mark = platform.run("send %s make" % pinger)
        self.assertRegex(platform.out.text()[mark:], r"Using sender: uan:PongActor:%s:\d+" % platform.name)
        self.assertTrue(self.start_run(platform, pinger), platform.out.text()[mark:])


class KilledPeerTest(FaultTestCase):
    """Pings on "pinger", pongs on "localhost"; "localhost" dies with SIGKILL
    while a hundred runs are under way. The roles are those of "pinger", so
    its actors lose nothing but their pongs."""

    def test_kill_in_the_middle_of_runs_is_reported_and_the_caller_keeps_serving(self):
        pinger = self.start_platform("pinger", ACTORS=["ConcurrentPing"], **PING_PONG)
        pongs = self.start_platform("localhost", ACTORS=["PongActor"] * 100, **PING_PONG)
        pinger.run("send uan:ConcurrentPing:pinger:1 make")
        pinger.run("send uan:ConcurrentPing:pinger:1 set100")
        err_mark = pinger.fence()
        prompts = pinger.prompt_count()
        mark = pinger.command("send uan:ConcurrentPing:pinger:1 start")
        pinger.out.wait_for("Ping received ", start=mark)
        pongs.signal(signal.SIGKILL)
        pongs.wait_exit()

        # The start command returns although its pongs are gone.
        pinger.wait_prompt(count=prompts + 1)
        pinger.err.wait_for(UNREACHABLE, start=err_mark)
        errors = self.stderr_since(pinger, err_mark)
        self.assert_console_serves(pinger, "uan:ConcurrentPing:pinger:1", ping("pinger", 100))
        self.assertLess(pinger.out.count(RUN_DONE, mark), 100, "the kill came after every run had ended")
        # Every failure is one of the dead platform's, in the ORB's words.
        self.assertEqual({kind for _, kind in FAILURE.findall(errors)} - {"TRANSIENT", "COMM_FAILURE"}, set(),
                         errors[-3000:])
        receivers = self.failed_receivers(errors)
        self.assertTrue(receivers, errors[-3000:])
        for receiver in receivers:
            self.assertRegex(receiver, r"^uan:PongActor:localhost:\d+$")

        err_mark = pinger.fence()
        self.assert_local_run_completes(pinger)
        self.assertIsNone(pinger.process.poll())
        for receiver in self.failed_receivers(self.stderr_since(pinger, err_mark)):
            self.assertRegex(receiver, r"^uan:PongActor:localhost:\d+$")


class RestartedPeerTest(FaultTestCase):
    """A platform killed and started again under the same name, with the same
    properties, serves its callers again without their restart: each stale
    reference they cached fails once, is reported and is then resolved
    afresh."""

    def test_ping_pong_to_a_restarted_platform_works_again(self):
        pong_keys = dict(ACTORS=["PongActor"], **PING_PONG)
        pongs = self.start_platform("localhost", **pong_keys)
        pinger = self.start_platform("pinger", ACTORS=["PingActor"], **PING_PONG)
        pinger.run("send %s default" % ping("pinger"))
        self.assertTrue(self.start_run(pinger, ping("pinger")))
        pongs.signal(signal.SIGKILL)
        pongs.wait_exit()
        pongs = self.start_platform("localhost", **pong_keys)

        err_mark, out_mark = pinger.fence(), pinger.out.size()
        attempts = 0
        while attempts < 2:
            attempts += 1
            if self.start_run(pinger, ping("pinger"), timeout=ATTEMPT_TIMEOUT):
                break
        self.assertEqual(pinger.out.count(RUN_DONE, out_mark), 1,
                         "no run completed in %d attempts:\n%s" % (attempts, pinger.err.text()[err_mark:][-3000:]))
        errors = self.stderr_since(pinger, err_mark)
        # The stale reference failed at most once, as unreachable, and only
        # for the restarted pong.
        self.assertLessEqual(len(FAILURE.findall(errors)), 1, errors)
        self.assertEqual(set(self.failed_receivers(errors)) - {"uan:PongActor:localhost:1"}, set(), errors)
        for _, kind in FAILURE.findall(errors):
            self.assertIn(kind, ("TRANSIENT", "COMM_FAILURE", "OBJECT_NOT_EXIST"), errors)

        # From then on the new reference is used without failures.
        err_mark = pinger.fence()
        self.assertTrue(self.start_run(pinger, ping("pinger")))
        self.assertEqual(self.stderr_since(pinger, err_mark), "")
        self.assertEqual(pinger.out.count(RUN_DONE, out_mark), 2)
        # No oneway was sent twice: every completed run saw exactly five
        # replies (a repeated ping or pong would add "Ping received" lines).
        self.assertEqual(pinger.out.count("Ping received ", out_mark), 5 * 2, pinger.out.text()[out_mark:])
        self.assertNotRegex(pinger.out.text()[out_mark:], r"Ping received 1\d")

    def greet(self, first, second):
        """One "start" to the sender; returns the number of "Hello World!"
        lines the printer wrote for it (0 when the greeting was lost) and what
        the sender's platform reported on stderr."""
        first_err, second_mark = first.fence(), second.out.size()
        first.run("send %s start" % SENDER)
        try:
            repeat_end = second.out.wait_for(REPEAT_LINE, start=second_mark, timeout=ATTEMPT_TIMEOUT)
        except AssertionError:
            return 0, self.stderr_since(first, first_err)
        repeat = REPEAT_LINE.findall(second.out.text()[second_mark:repeat_end])[-1]
        times = 2 if repeat == "true" else 1
        second.out.wait_for("Hello World!", start=repeat_end, count=times)
        return times, self.stderr_since(first, first_err)

    def start_greeting_pair(self):
        """Hello World's "first" and "second", "second" registered and one
        greeting through; returns them and the properties text of "second",
        to start it again."""
        first = self.start_raw("first", harness.hello_world_properties("sender.properties", self.naming))
        first.ready()
        second_text = harness.hello_world_properties("second.properties", self.naming)
        second = self.start_raw("second", second_text)
        second.ready()
        first.out.wait_for(harness.registered("second"))
        self.assertEqual(self.greet(first, second), (2, ""))
        return first, second, second_text

    def test_the_first_greeting_to_a_restarted_printer_platform_arrives_whole(self):
        # The references "first" kept lead to the killed process: the first
        # role query and the first message after the restart reach no live
        # object, and each goes once more to the name as bound now, with no
        # report.
        first, second, second_text = self.start_greeting_pair()
        for _ in range(2):
            second.signal(signal.SIGKILL)
            second.wait_exit()
            second = self.start_raw("second", second_text)
            second.ready()
            first.out.wait_for(harness.registered("second"), count=len(self.platforms) - 1)
            self.assertEqual(self.greet(first, second), (2, ""))

    def test_greeting_to_a_restarted_printer_platform_works_again(self):
        first, second, second_text = self.start_greeting_pair()

        second.signal(signal.SIGKILL)
        second.wait_exit()
        second = self.start_raw("second", second_text)
        second.ready()
        first.out.wait_for(harness.registered("second"), count=2)

        results = []
        while len(results) < 3 and results[-1:] != [(2, "")]:
            results.append(self.greet(first, second))
        arrived = [times for times, _ in results]
        self.assertTrue(any(arrived[:2]), "no greeting arrived in two attempts: %r" % results)
        self.assertEqual(results[-1], (2, ""), "the greeting's road did not heal in three attempts: %r" % results)
        # Each stale reference (the printer's and its role's) failed once at
        # most, reported as unreachable; nothing of the sender's side failed.
        errors = "".join(text for _, text in results)
        receivers = self.failed_receivers(errors)
        self.assertEqual(len(receivers), len(set(receivers)), errors)
        self.assertEqual(set(receivers) - {PRINTER, "HelloWorldPrinterRole"}, set(), errors)
        self.assertEqual(len(FAILURE.findall(errors)), len(UNREACHABLE.findall(errors)), errors)
        self.assertEqual(self.greet(first, second), (2, ""))


class NamingServiceRestartTest(FaultTestCase):
    """omniNames stopped and started again on the same data directory and
    port, while the platforms keep running."""

    def test_bindings_survive_and_resolution_works_again(self):
        pongs = self.start_platform("localhost", ACTORS=["PongActor"] * 3, **PING_PONG)
        pinger = self.start_platform("pinger", ACTORS=["PingActor"] * 3, **PING_PONG)
        for number in (1, 2):
            pinger.run("send %s default" % ping("pinger", number))
        self.assertTrue(self.start_run(pinger, ping("pinger", 1)))

        self.naming.stop()
        # References resolved before keep working while it is down.
        err_mark = pinger.fence()
        pong_err = pongs.fence()
        self.assertTrue(self.start_run(pinger, ping("pinger", 1)))
        self.assertEqual(self.stderr_since(pinger, err_mark), "")
        self.assertEqual(self.stderr_since(pongs, pong_err), "")
        # A name never resolved cannot be resolved now: reported, dropped.
        err_mark = pinger.fence()
        mark = pinger.run("send %s start" % ping("pinger", 2))
        pinger.err.wait_for("MessageManager.action() CORBA exception: ", start=err_mark)
        errors = self.stderr_since(pinger, err_mark)
        self.assertRegex(errors, r"MessageManager\.action\(\) CORBA exception: CORBA::(TRANSIENT|COMM_FAILURE)\(")
        self.assertEqual(set(self.failed_receivers(errors)), {"uan:PongActor:localhost:2"}, errors)
        self.assertNotIn("Ping received", pinger.out.text()[mark:])

        self.naming.start(fresh=False)
        # A platform started now finds the context and the bindings made
        # before the restart.
        late = self.start_platform("late", ACTORS=["PingActor"], **PING_PONG)
        self.assertIn("Naming context detected.", late.out.text())
        self.assertNotIn("Naming context created.", late.out.text())
        late.run("send %s default" % ping("late"))
        err_mark = late.fence()
        self.assertTrue(self.start_run(late, ping("late")))
        self.assertEqual(self.stderr_since(late, err_mark), "")

        # The running platforms resolve new names again at once: the lookup
        # that meets the connection the old omniNames left behind is retried.
        err_mark = pinger.fence()
        self.assertTrue(self.start_run(pinger, ping("pinger", 2), timeout=ATTEMPT_TIMEOUT),
                        pinger.err.text()[err_mark:][-3000:])
        self.assertEqual(self.stderr_since(pinger, err_mark), "")
        err_mark = pinger.fence()
        pinger.run("send %s default" % ping("pinger", 3))
        self.assertTrue(self.start_run(pinger, ping("pinger", 3)))
        self.assertEqual(self.stderr_since(pinger, err_mark), "")
        # And the references cached before the restart still serve.
        self.assertTrue(self.start_run(pinger, ping("pinger", 1)))
        self.assertEqual(self.stderr_since(pinger, err_mark), "")


class FrozenPeerTest(FaultTestCase):
    """A caller whose peer is stopped with SIGSTOP gives up after its
    CALL_TIMEOUT_MS and keeps serving; after SIGCONT the peer answers again.
    A caller that keeps the peer's role answer asks again, and notices, once
    the answer is older than ROLE_ANSWER_TRUST_MS."""

    TIMEOUT_MS = 1500
    TRUST_MS = 800
    TIMEOUT_REPORT = re.compile(r"MessageManager\.action_synch\(\) CORBA exception: "
                                r"CORBA::TIMEOUT\(TIMEOUT_\w+, CORBA::COMPLETED_\w+\)\n"
                                r"Sender:  ActorName: uan:PongActor:localhost:1 Msg: role\n")

    def start_stopped_pair(self, trust_ms):
        pongs = self.start_platform("localhost", ACTORS=["PongActor"], **PING_PONG)
        self.addCleanup(pongs.resume)
        pinger = self.start_platform("pinger", ACTORS=["PingActor"], CALL_TIMEOUT_MS=self.TIMEOUT_MS,
                                     ROLE_ANSWER_TRUST_MS=trust_ms, **PING_PONG)
        pinger.run("send %s default" % ping("pinger"))
        self.assertTrue(self.start_run(pinger, ping("pinger")))
        pongs.signal(signal.SIGSTOP)
        harness.wait_stopped(pongs)
        return pongs, pinger

    def assert_recovers_after_sigcont(self, pongs, pinger, out_mark):
        # Once it runs again the peer takes the pings that waited for it, and
        # a run started now completes.
        pongs.signal(signal.SIGCONT)
        pinger.out.wait_for(RUN_DONE, start=out_mark, count=2)
        err_mark = pinger.fence()
        self.assertTrue(self.start_run(pinger, ping("pinger")))
        self.assertEqual(self.stderr_since(pinger, err_mark), "")

    def test_call_to_a_stopped_platform_times_out_and_recovers_after_sigcont(self):
        # Nothing kept: the next message asks the stopped peer for its role.
        pongs, pinger = self.start_stopped_pair(trust_ms=0)
        err_mark, out_mark = pinger.fence(), pinger.out.size()
        prompts = pinger.prompt_count()
        began = time.monotonic()
        # The ping's send asks the pong for its role with a synchronous call.
        pinger.command("send %s start" % ping("pinger"))
        pinger.err.wait_for("CORBA exception: CORBA::TIMEOUT(", start=err_mark, timeout=10)
        waited = time.monotonic() - began
        self.assertGreaterEqual(waited, self.TIMEOUT_MS / 1000.0 * 0.9)
        # Well inside the 5 s that apply when the key is absent.
        self.assertLess(waited, self.TIMEOUT_MS / 1000.0 + 2.0)
        pinger.wait_prompt(count=prompts + 1, timeout=10)
        self.assertRegex(self.stderr_since(pinger, err_mark), self.TIMEOUT_REPORT)
        self.assert_console_serves(pinger, ping("pinger"))
        self.assert_local_run_completes(pinger)
        self.assertEqual(pinger.out.count(RUN_DONE, out_mark), 1)  # only the local run
        self.assert_recovers_after_sigcont(pongs, pinger, out_mark)

    def test_a_kept_role_answer_delays_the_report_by_at_most_the_trust_period(self):
        pongs, pinger = self.start_stopped_pair(trust_ms=self.TRUST_MS)
        stopped = time.monotonic()
        err_mark, out_mark = pinger.fence(), pinger.out.size()
        # Messages keep going out; those sent while the answer is trusted
        # wait in the stopped peer's connection, the first one after asks
        # again and times out.
        deadline = stopped + (self.TRUST_MS + self.TIMEOUT_MS) / 1000.0 + 2.0
        while "CORBA::TIMEOUT(" not in pinger.err.text()[err_mark:]:
            self.assertLess(time.monotonic(), deadline, pinger.err.text()[err_mark:])
            pinger.run("send %s start" % ping("pinger"), timeout=10)
            try:
                pinger.err.wait_for("CORBA::TIMEOUT(", start=err_mark, timeout=0.2)
            except AssertionError:
                pass
        self.assertLess(time.monotonic(), deadline)
        self.assertRegex(self.stderr_since(pinger, err_mark), self.TIMEOUT_REPORT)
        self.assert_console_serves(pinger, ping("pinger"))
        self.assert_recovers_after_sigcont(pongs, pinger, out_mark)


class MissingRoleAtStartupTest(FaultTestCase):
    """Start-up actors of a role that no platform runs: only the first one's
    join looks the role up, fails and is reported; the others do not ask the
    Naming Service again, and each says that it does not join."""

    def test_only_the_first_join_of_a_role_bound_nowhere_looks_it_up(self):
        count = 5
        platform = self.start_platform("loners", ACTORS=["PongActor"] * count)
        errors = self.stderr_since(platform, 0)
        self.assertEqual([r for r in self.failed_receivers(errors) if r == "PongRole"], ["PongRole"], errors)
        self.assertEqual(re.findall(r"^(\S+) does not join PongRole: it could not be reached at this start-up\.$",
                                    errors, re.M),
                         ["uan:PongActor:loners:%d" % n for n in range(2, count + 1)])
        out = platform.out.text()
        for n in range(1, count + 1):
            self.assertIn("uan:PongActor:loners:%d bound in Naming Service." % n, out)
        # Once started, a join asks again.
        mark = platform.err.size()
        platform.run("create PongActor")
        self.assertEqual(self.failed_receivers(self.stderr_since(platform, mark)), ["PongRole"])


if __name__ == "__main__":
    unittest.main()
