"""A representative's state lock as peers and operators meet it: asks that
share it while one of them waits for a frozen platform, an update sent
without a lock, a platform that ends while its propagation holds locks
elsewhere, forged unlocks for tokens an owner has not used yet, and tokens
of a megabyte."""
import os
import signal
import subprocess
import unittest

import harness
from harness import SENDER, cr, registered, run_ctl, run_send_tool
from test_coordination_faults import (ASK, ASK_CHECKS, ASKER_CHECKS, CONFLICT_LINE, LOCAL_SENDER,
                                      SENDER_AND_PRINTER, TIMINGS, CoordinationTestCase, listening_ports,
                                      wait_request_pending)

# What a representative writes when it refuses an event of an owner.
REFUSES_UPDATE = " refuses an update of a propagation that does not hold its lock."
REFUSES_LOCK = " refuses a lock whose propagation was given up."
REFUSES_TOKEN = ' refuses a malformed token "'
REFUSES_ANONYMOUS = ' refuses an update without a token from "": its owner Coordinator sends tokens.'
ANSWERED_EMPTY = "answer 0: \n"


class UpdateWithoutLockTest(CoordinationTestCase):
    """An "update|resource|conflict" in the Coordinator's name to a
    coordinator representative that no propagation holds is applied at once:
    it writes its update line, answers "", and the next greeting checked
    there prints once. The same update in no one's name is refused, as the
    representative's Coordinator sends tokens, and so is an update with a
    token that holds no lock."""

    def test_an_update_without_token_or_lock_is_applied_and_a_stray_token_is_refused(self):
        first = self.start_sender_side(coordinator=True)
        second = self.start_printer_side(**SENDER_AND_PRINTER)
        first.out.wait_for(registered("second"))
        self.greet(second, second, 2, sender=LOCAL_SENDER)

        err_mark, mark = second.fence(), second.out.size()
        result = run_ctl(["call", cr("second"), "update|resource|conflict"], self.naming)
        self.assertEqual((result.returncode, result.stdout), (0, "refused\n"), result.stderr)
        self.assertIn(cr("second") + REFUSES_ANONYMOUS, self.errors(second, err_mark))
        self.assertNotIn("Update state:", second.out.text()[mark:])

        err_mark, mark = second.fence(), second.out.size()
        result = run_ctl(["call", "--sender", "Coordinator", cr("second"), "update|resource|conflict"],
                         self.naming)
        self.assertEqual((result.returncode, result.stdout), (0, "\n"), result.stderr)
        second.out.wait_for(CONFLICT_LINE, start=mark)
        self.assertNotIn(REFUSES_UPDATE, self.errors(second, err_mark))
        # The sender side's ask on "second" meets the conflict.
        self.greet(second, second, 1, sender=LOCAL_SENDER)

        err_mark, mark = second.fence(), second.out.size()
        result = run_ctl(["call", cr("second"), "update|resource|clear|peer.1"], self.naming)
        self.assertEqual((result.returncode, result.stdout), (0, "refused\n"), result.stderr)
        self.assertIn(cr("second") + REFUSES_UPDATE, self.errors(second, err_mark))
        self.assertNotIn("Update state:", second.out.text()[mark:])
        self.greet(second, second, 1, sender=LOCAL_SENDER)


class SharedAsksTest(CoordinationTestCase):
    """The sender side's ask of a greeting on "first" waits inside its
    coordinator representative for the printer role on the frozen platform
    "second", far longer than the test: another ask to that representative
    is answered meanwhile, as asks share its state lock."""

    def test_an_ask_is_answered_while_another_waits_for_a_frozen_platform(self):
        # The ask waits for the frozen platform longer than the test.
        first = self.start("first", harness.hello_world_properties(
            "sender.properties", self.naming, **dict(TIMINGS, CALL_TIMEOUT_MS=120000)))
        second = self.start_printer_side()
        first.out.wait_for(registered("second"))
        self.greet(first, second, 2)

        ports = listening_ports(second)
        self.freeze(second)
        mark = first.out.size()
        first.write("send %s start\n" % SENDER)
        # Its lines are out before it calls the printer role.
        first.out.wait_for(ASK_CHECKS, start=mark)
        wait_request_pending(ports, second.process.pid, timeout=harness.DEFAULT_TIMEOUT)

        result = run_send_tool(["sync %s - %s" % (cr("first"), ASK)], self.naming,
                               timeout=harness.DEFAULT_TIMEOUT)
        self.assertEqual(result.stdout.decode(), ANSWERED_EMPTY, result.stderr.decode())
        self.assertIsNone(ASKER_CHECKS.search(first.out.text(), mark), "the greeting's ask ended first")


class EndingReleasesLocksTest(CoordinationTestCase):
    """The coordinator's platform "hub" ends, each way a platform ends, while
    its propagation of "setResource|conflict" holds the lock of the
    representative on "second" and waits for the frozen platform "last": it
    unlocks "second" first, so an ask there is answered at once, although
    the lease of "second" would keep it locked for ten minutes."""

    WAYS = [("SIGTERM", lambda hub: hub.signal(signal.SIGTERM)),
            ("SIGINT", lambda hub: hub.signal(signal.SIGINT)),
            ("exit", lambda hub: hub.write("exit\n")),
            ("end of input", lambda hub: hub.close_input())]

    def test_a_platform_that_ends_unlocks_what_its_propagation_holds(self):
        for way, end in self.WAYS:
            with self.subTest(way=way):
                # The hub waits for the frozen platform longer than the test.
                hub = self.start_hub(CALL_TIMEOUT_MS=120000)
                second = self.start("second", harness.properties(
                    MODE="FDM", PLATFORM_NAME="second", NAMING_SERVICE=self.naming.reference,
                    COORDINATOR_REPRESENTATIVE="CRFDM", **dict(TIMINGS, LOCK_LEASE_MS=600000)))
                last = self.start_representatives("last")
                try:
                    self.check_ending(hub, second, last, end)
                finally:
                    for platform in (hub, second, last):
                        self.kill(platform)

    def check_ending(self, hub, second, last, end):
        hub.out.wait_for(registered("last"))
        ports = listening_ports(last)
        self.freeze(last)
        result = run_send_tool(["async Coordinator - |setResource|conflict"], self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        # Its lock reaching "last" means that "second" is locked.
        wait_request_pending(ports, last.process.pid, timeout=harness.DEFAULT_TIMEOUT)
        end(hub)
        self.assertEqual(hub.wait_exit(), 0)
        result = run_send_tool(["sync %s - %s" % (cr("second"), ASK)], self.naming)
        self.assertEqual(result.stdout.decode(), ANSWERED_EMPTY, result.stderr.decode())


class ForgedUnlocksTest(CoordinationTestCase):
    """A peer asks the Coordinator for its incarnation and sends the printer
    platform's coordinator representative 1,024 unlocks of the tokens that
    incarnation would use next: the next "setResource|conflict" still
    reaches it, at once and once, and nothing it refuses."""

    def test_forged_unlocks_keep_no_propagation_out(self):
        first = self.start_sender_side(coordinator=True)
        second = self.start_printer_side()
        first.out.wait_for(registered("second"))
        result = run_send_tool(["sync Coordinator - incarnation"], self.naming)
        incarnation = result.stdout.decode().strip().split(": ", 1)[1]
        self.assertTrue(incarnation, result.stderr.decode())

        err_mark = second.fence()
        forged = ["sync %s - unlock|%s.%d" % (cr("second"), incarnation, n) for n in range(1, 1025)]
        result = run_send_tool(forged, self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode()[-2000:])
        self.set_resource(first, "conflict", [first, second])
        self.greet(first, second, 1)
        self.assertNotIn(REFUSES_LOCK, self.errors(second, err_mark))


def resident_kib(pid):
    """VmRSS of a process, in KiB, from its own accounting."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS for %d" % pid)


class LargeTokensTest(CoordinationTestCase):
    """Unlocks whose token is a mebibyte of text are refused with a report
    of bounded length, and the representative keeps nothing of them: its
    platform's memory does not grow with their number."""

    EVENTS = 128
    TOKEN_BYTES = 1 << 20

    def test_an_oversized_token_is_refused_and_not_kept(self):
        hub = self.start_hub()
        err_mark = hub.fence()
        before = resident_kib(hub.process.pid)
        tool = subprocess.Popen([harness.SEND_TOOL, self.naming.reference], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                env=dict(os.environ, ORBendPoint=harness.LOOPBACK_ENDPOINT))
        self.addCleanup(lambda: tool.poll() is None and tool.kill())
        # Each token differs from the others in its first bytes.
        filler = "7" * (self.TOKEN_BYTES - 8)
        for n in range(self.EVENTS):
            tool.stdin.write(("sync %s - unlock|%08d%s\n" % (cr("hub"), n, filler)).encode())
        out, err = tool.communicate(timeout=120)
        self.assertEqual(tool.returncode, 0, err.decode()[-2000:])
        growth_kib = resident_kib(hub.process.pid) - before
        print("resident growth after %d tokens of %d KiB: %d KiB"
              % (self.EVENTS, self.TOKEN_BYTES >> 10, growth_kib))
        self.assertLess(growth_kib, 32 << 10)
        self.assertEqual(out.decode().splitlines(), ["answer 7: refused"] * self.EVENTS)

        reports = [report for report in self.errors(hub, err_mark).splitlines() if REFUSES_TOKEN in report]
        self.assertEqual(len(reports), self.EVENTS)
        for report in reports:
            self.assertLess(len(report), 512, report[:600])
            self.assertIn("(%d bytes)" % self.TOKEN_BYTES, report)
        # It still takes part in propagations.
        self.set_resource(hub, "conflict", [hub])


if __name__ == "__main__":
    unittest.main()
