"""Registrations over a deployment's life: a representative that registers
after the state changed gets it once and quietly, a coordinator that is gone
for a while is reported when that starts and when it ends and not at every
attempt in between, and a representative whose platform is gone is dropped
with a line and added again when it comes back."""
import re
import subprocess
import time
import unittest

import harness
from harness import cr, registered
from test_coordination_faults import CONFLICT_LINE, REGISTERS_AGAIN, TIMINGS, CoordinationTestCase

NOT_FOUND = "NamingContext/NotFound"
CORBA_REPORT = "CORBA exception"
UPDATE_LINE = re.compile(r"Update state: resource Value: [^\n]*\n")

# The reports of a failure that lasts: one when it starts, one when it ends.
FAILS = re.compile(r"^Calls to (\S+)(?: from (\S+))? fail: [^\n]*\n", re.M)
FAILED_FOR = re.compile(
    r"^Calls to (\S+)(?: from (\S+))? failed for (\d+\.\d) s, (\d+) attempts?; ([^\n]*)\n", re.M)
WORKS_AGAIN = "they work again."
DROPPED = "%s drops %s until it registers again."


def resolving(uan):
    return "Trying to resolve %s\n" % uan


class LateRegistrationTest(CoordinationTestCase):
    """The sample's normal start order: "first" with the coordinator, a
    conflict set there, then "second". Its coordinator representative
    registers while it is being named, before its name is bound: it takes the
    state from the registration's answer, once, and the coordinator reports
    nothing for it and calls it for nothing."""

    def test_a_representative_registering_after_the_conflict_gets_it_once_and_quietly(self):
        # Missed state would be delivered again within milliseconds, so a
        # second delivery would be in before the greeting ends.
        first = self.start("first", harness.hello_world_properties(
            "sender.properties", self.naming, **dict(TIMINGS, COORDINATION_RETRY_MS=1)))
        first.run("send %s setResource|conflict" % cr("first"))
        err_mark, out_mark = first.fence(), first.out.size()
        second = self.start_printer_side()
        first.out.wait_for(registered("second"), start=out_mark)
        text = second.out.text()
        self.assertIn(CONFLICT_LINE, text[:text.find(harness.PROMPT)],
                      "second did not start in conflict")

        self.greet(first, second, 1)
        self.assertEqual(UPDATE_LINE.findall(second.out.text()), [CONFLICT_LINE],
                         second.out.text()[-3000:])
        errors = self.errors(first, err_mark)
        self.assertNotIn(NOT_FOUND, errors)
        self.assertEqual(errors, "")
        self.assertEqual(first.out.count(resolving(cr("second")), out_mark), 0,
                         first.out.text()[out_mark:][-3000:])

        # It is registered and reachable: the next change reaches it once.
        self.set_resource(first, "clear", [first, second])
        self.assertEqual(self.errors(first, err_mark), "")


class GoneCoordinatorTest(CoordinationTestCase):
    """The coordinator's platform "hub" is gone for a while, then started
    again. "first" goes on looking for it all the while: it reports that
    calls to the Coordinator fail once when that starts and once when they
    work again, with how long it lasted and how many attempts failed, and
    writes nothing for the attempts in between, on either stream."""

    # How long the coordinator stays gone, and the fewest attempts that
    # "first" makes meanwhile (they come at most 160 ms apart).
    GONE_FOR = 2.0
    ATTEMPTS = 5

    def test_a_coordinator_gone_for_a_while_is_reported_when_that_starts_and_ends(self):
        timings = dict(COORDINATION_RETRY_MS=10)
        hub = self.start_hub(**timings)
        first = self.start("first", harness.hello_world_properties(
            "sender.properties", self.naming, drop=("CREATE_COORDINATOR",), **dict(TIMINGS, **timings)))
        hub.out.wait_for(registered("first"))
        err_mark, out_mark = first.fence(), first.out.size()
        killed = self.kill(hub)
        # The console answers all the while; its prompts pace the stretch.
        while time.monotonic() - killed < self.GONE_FOR:
            first.run("show")

        self.start_hub(**timings)
        first.out.wait_for(cr("first") + REGISTERS_AGAIN, start=out_mark)
        end = first.err.wait_for(FAILED_FOR, start=err_mark)
        errors = first.err.text()[err_mark:end]
        self.assertEqual(len(errors.splitlines()), 2, errors)
        started, ended = FAILS.search(errors), FAILED_FOR.search(errors)
        self.assertEqual(started.group(1), "Coordinator", errors)
        self.assertLess(started.start(), ended.start())
        target, _, lasted, attempts, outcome = ended.groups()
        self.assertEqual((target, outcome), ("Coordinator", WORKS_AGAIN))
        self.assertGreaterEqual(float(lasted) + 0.05, self.GONE_FOR / 2, errors)
        self.assertGreaterEqual(int(attempts), self.ATTEMPTS, errors)
        self.assertEqual(first.out.count(resolving("Coordinator"), out_mark), 0,
                         first.out.text()[out_mark:][-3000:])
        self.greet(first, self.start_printer_side(), 2)


class FailureLevelsTest(CoordinationTestCase):
    """With stamped lines, a failure the platform keeps trying is a warning
    and its end, once the calls work again, is information."""

    def test_a_failure_that_retries_warns_and_its_recovery_informs(self):
        timings = dict(COORDINATION_RETRY_MS=10)
        hub = self.start_hub(**timings)
        first = self.start("first", harness.hello_world_properties(
            "sender.properties", self.naming, drop=("CREATE_COORDINATOR",), STAMP_LINES="YES",
            **dict(TIMINGS, **timings)))
        hub.out.wait_for(registered("first"))
        err_mark = first.err.size()
        self.kill(hub)
        first.err.wait_for(re.compile(r"Z WARN first: Calls to Coordinator fail: "), start=err_mark)
        self.start_hub(**timings)
        first.err.wait_for(re.compile(r"Z INFO first: Calls to Coordinator failed for [^\n]*; they work again\."),
                           start=err_mark)


class DroppedMembersTest(CoordinationTestCase):
    """A platform killed with members in a role of another platform: once
    the role drops that platform's representative, its members leave the
    role too, each with a line, and the status shows them gone."""

    def test_a_killed_platforms_members_are_dropped_with_its_representative(self):
        first = self.start("first", harness.hello_world_properties(
            "sender.properties", self.naming, REPRESENTATIVE_DROP_MS=300, **TIMINGS))
        third = self.start("third", harness.hello_world_properties(
            "sender.properties", self.naming, drop=("CREATE_COORDINATOR",), PLATFORM_NAME="third", **TIMINGS))
        member = "uan:HelloWorldSender:third:1"
        first.out.wait_for("%s joined the HelloWorldSenderType1Role role.\n" % member)
        first.out.wait_for("HelloWorldSenderType1RRFDM@third has registered with role HelloWorldSenderType1Role\n")
        self.kill(third)
        mark = first.out.size()
        # A change the role cannot bring to the killed representative.
        first.run("send HelloWorldSenderType1Role setWeather|good")
        first.out.wait_for("%s left the HelloWorldSenderType1Role role: its platform's representative is "
                           "dropped.\n" % member, start=mark)
        status = harness.run_ctl(["status", "first"], self.naming)
        self.assertNotIn(member, status.stdout)


class DroppedRepresentativeTest(CoordinationTestCase):
    """The platform "reps" of a coordinator representative is killed while
    the coordinator on "hub" propagates a change: the coordinator reports the
    failure once, tries again silently, and drops the representative with a
    line, after REPRESENTATIVE_DROP_MS while its binding is left, or at the
    next attempt once its binding is gone; it calls it no more. Started
    again, the representative registers and is brought up to date once. One
    frozen (SIGSTOP) past the bound is dropped too, and registers again when
    it runs again (SIGCONT)."""

    DROP_MS = 1000

    def test_a_representative_whose_platform_is_gone_is_dropped_and_added_again_when_it_comes_back(self):
        hub = None
        # what is done after the kill, the bound, the least time before the drop
        cases = [("binding left", self.DROP_MS, self.DROP_MS / 1000.0),
                 ("binding removed", 60000, TIMINGS["COORDINATION_RETRY_MS"] / 1000.0)]
        for case, drop_ms, at_least in cases:
            with self.subTest(case=case):
                if hub is not None:
                    self.kill(hub)
                hub = self.start_hub(REPRESENTATIVE_DROP_MS=drop_ms)
                check = subprocess.run([harness.TAVRIN, "--check-config", hub.path], capture_output=True,
                                       text=True, timeout=harness.DEFAULT_TIMEOUT)
                self.assertIn("REPRESENTATIVE_DROP_MS %d\n" % drop_ms, check.stdout, check.stderr)
                reps = self.start_representatives("reps")
                hub.out.wait_for(registered("reps"))
                self.set_resource(hub, "clear", [hub, reps])
                err_mark = hub.fence()
                self.kill(reps)
                if case == "binding removed":
                    pruned = harness.run_ctl(["prune"], self.naming)
                    self.assertIn("removed %s\n" % cr("reps"), pruned.stdout, pruned.stderr)
                hub.run("send %s setResource|conflict" % cr("hub"))
                self.assert_dropped(hub, err_mark, drop_ms, at_least)

                # Dropped: a propagation calls it no more.
                err_mark = hub.fence()
                self.set_resource(hub, "clear", [hub])
                self.assertEqual(self.errors(hub, err_mark), "")

                out_mark = hub.out.size()
                reps = self.start_representatives("reps")
                hub.out.wait_for(registered("reps"), start=out_mark)
                text = reps.out.text()
                self.assertEqual(UPDATE_LINE.findall(text[:text.find(harness.PROMPT)]),
                                 ["Update state: resource Value: clear\n"])
                self.set_resource(hub, "conflict", [hub, reps])
                self.assertEqual(self.errors(hub, err_mark), "")
                self.kill(reps)

    def test_a_representative_frozen_past_the_bound_is_dropped_and_registers_again_when_it_resumes(self):
        hub = self.start_hub(REPRESENTATIVE_DROP_MS=self.DROP_MS)
        reps = self.start_representatives("reps")
        hub.out.wait_for(registered("reps"))
        err_mark = hub.fence()
        self.freeze(reps)
        hub.run("send %s setResource|conflict" % cr("hub"))
        self.assert_dropped(hub, err_mark, self.DROP_MS, self.DROP_MS / 1000.0)

        # Running again, it learns that it was dropped, registers again and
        # takes the state it missed from the registration, once.
        hub_mark, reps_mark = hub.out.size(), reps.out.size()
        reps.resume()
        reps.out.wait_for(cr("reps") + REGISTERS_AGAIN, start=reps_mark)
        hub.out.wait_for(registered("reps"), start=hub_mark)
        reps.out.wait_for(CONFLICT_LINE, start=reps_mark)
        err_mark = hub.fence()
        self.set_resource(hub, "clear", [hub, reps])
        self.assertEqual(reps.out.count(CONFLICT_LINE, reps_mark), 1, reps.out.text()[reps_mark:][-3000:])
        self.assertEqual(reps.out.count(REGISTERS_AGAIN, reps_mark), 1)
        self.assertEqual(self.errors(hub, err_mark), "")

    def assert_dropped(self, hub, err_mark, drop_ms, at_least):
        """The hub's stderr from err_mark up to the drop of the representative
        of "reps" holds the report of the propagation's failed call, the line
        that its calls fail and the line that drops it, after at least
        at_least seconds and two attempts."""
        end = hub.err.wait_for(FAILED_FOR, start=err_mark, timeout=drop_ms / 1000.0 + 10)
        errors = hub.err.text()[err_mark:end]
        self.assertEqual([m.groups() for m in FAILS.finditer(errors)], [(cr("reps"), "Coordinator")], errors)
        target, owner, lasted, attempts, outcome = FAILED_FOR.search(errors).groups()
        self.assertEqual((target, owner), (cr("reps"), "Coordinator"))
        self.assertEqual(outcome, DROPPED % ("Coordinator", cr("reps")))
        self.assertGreaterEqual(float(lasted) + 0.05, at_least)
        self.assertGreaterEqual(int(attempts), 2)
        # The first call's failure is reported as any message's is, then
        # nothing until the drop.
        self.assertEqual(errors.count(CORBA_REPORT), 1, errors)
        self.assertEqual(len(errors.splitlines()), 4, errors)


if __name__ == "__main__":
    unittest.main()
