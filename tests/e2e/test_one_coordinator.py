"""One coordinator serves the whole deployment: a second one, created at the
console of the coordinator's platform or by another platform's start-up, is
refused while the first answers, and the first keeps its registrations; a
coordinator whose predecessor is gone (its platform killed) or hung (stopped)
takes the name, or is refused, accordingly."""
import signal
import unittest

import harness
from harness import PRINTER, SENDER, cr, hello_world_properties, registered

REFUSED = "A second Coordinator is refused: "
REFUSED_LOCAL = REFUSED + "the Coordinator of this platform answers"
REFUSED_BOUND = REFUSED + "the Coordinator bound in the Naming Service answers"
REFUSED_HUNG = REFUSED + "the Coordinator bound in the Naming Service does not answer in time (CORBA::TIMEOUT("
TAKES_OVER = "The Coordinator bound in the Naming Service is gone ("
BOUND = "Coordinator bound in Naming Service.\n"
CONFLICT_LINE = "Update state: resource Value: conflict\n"
# A platform of its own with a coordinator representative, and with the
# coordinator when it is asked for.
CR_ONLY = dict(MODE="FDM", COORDINATOR_REPRESENTATIVE="CRFDM")
WITH_COORDINATOR = dict(CR_ONLY, CREATE_COORDINATOR="YES")


class CoordinatorTestCase(harness.PlatformTestCase):

    def assert_conflict_reaches(self, target_platform, everywhere):
        """setResource|conflict at the coordinator representative of
        target_platform reaches every platform of everywhere exactly once."""
        marks = [p.out.size() for p in everywhere]
        target_platform.run("send %s setResource|conflict" % cr(target_platform.name))
        for p, mark in zip(everywhere, marks):
            p.out.wait_for(CONFLICT_LINE, start=mark, timeout=10)
            self.assertEqual(p.out.count(CONFLICT_LINE, mark), 1, p.out.text()[mark:])

    def assert_lists_coordinator(self, platform, listed):
        mark = platform.run("show")
        listing = platform.out.text()[mark:]
        self.assertEqual(listing.count("  Coordinator\n"), 1 if listed else 0, listing)

    def errors_since(self, platform, start):
        return platform.errors_since(start)


class SecondCoordinatorTest(CoordinatorTestCase):
    """The Hello World deployment, coordinator on "first", and a second
    coordinator asked for while it runs."""

    def setUp(self):
        super().setUp()
        self.first = self.start_raw("first", hello_world_properties("sender.properties", self.naming)).ready()
        self.second = self.start_raw("second", hello_world_properties("second.properties", self.naming)).ready()
        self.first.out.wait_for(registered("second"))

    def greet_once(self):
        """Under a conflict the printer prints the type 1 greeting once."""
        mark = self.second.out.size()
        self.first.run("send %s start" % SENDER)
        end = self.second.out.wait_for(PRINTER + " : repeat set to false.", start=mark)
        self.second.out.wait_for("Hello World!", start=end)
        self.second.run("send %s noop" % PRINTER)
        self.assertEqual(self.second.out.count("Hello World!", mark), 1, self.second.out.text()[mark:])

    def test_second_create_at_the_coordinators_console_is_refused(self):
        err_mark = self.first.fence()
        out_mark = self.first.run("create Coordinator")
        errors = self.errors_since(self.first, err_mark)
        self.assertTrue(errors.startswith(REFUSED_LOCAL), errors)
        self.assertNotIn(BOUND, self.first.out.text()[out_mark:])
        self.assert_lists_coordinator(self.first, True)
        # The first coordinator, with both registrations, still runs the
        # update, whichever representative it comes through.
        self.assert_conflict_reaches(self.first, [self.first, self.second])
        self.greet_once()
        self.assertEqual(self.second.errors_since(), "")

    def test_second_platform_with_a_coordinator_is_refused_and_goes_on(self):
        rival = self.start_platform("rival", **WITH_COORDINATOR)
        # The refusal is on stderr, which is read apart from the prompt.
        rival.err.wait_for(REFUSED_BOUND)
        self.assertTrue(rival.err.text().startswith(REFUSED_BOUND), rival.err.text())
        out = rival.out.text()
        self.assertNotIn(BOUND, out)
        # Start-up went on with the next actor, which registered with the
        # coordinator on "first".
        self.assertLess(out.find("Creating the coordinator..."), out.find("Creating the coordinator representative..."))
        self.first.out.wait_for(registered("rival"))
        self.assert_lists_coordinator(rival, False)
        self.assert_conflict_reaches(rival, [self.first, self.second, rival])
        self.greet_once()
        # A platform started later finds the first coordinator under the name.
        late = self.start_platform("late", **CR_ONLY)
        self.first.out.wait_for(registered("late"))
        self.assertEqual(rival.out.count("registered with the Coordinator."), 0, rival.out.text())
        self.assertEqual(self.errors_since(late, 0), "")


class PredecessorTest(CoordinatorTestCase):
    """A coordinator platform "hub" and a platform "edge" whose coordinator
    representative registers with it; then "hub" is killed or stopped."""

    def setUp(self):
        super().setUp()
        self.hub = self.start_platform("hub", **WITH_COORDINATOR)
        self.edge = self.start_platform("edge", **CR_ONLY)
        self.hub.out.wait_for(registered("edge"))

    def test_restarted_coordinator_platform_takes_the_name_back(self):
        self.hub.signal(signal.SIGKILL)
        self.hub.wait_exit()
        hub = self.start_platform("hub", **WITH_COORDINATOR)
        out = hub.out.text()
        self.assertIn(TAKES_OVER, out)
        self.assertLess(out.find(TAKES_OVER), out.find(BOUND))
        self.assertEqual(self.errors_since(hub, 0), "")
        hub.out.wait_for(registered("hub"))
        # The name now leads to the new coordinator.
        late = self.start_platform("late", **CR_ONLY)
        hub.out.wait_for(registered("late"))
        self.assert_conflict_reaches(late, [hub, late])

    def test_coordinator_whose_predecessor_is_hung_is_refused(self):
        self.addCleanup(self.hub.resume)
        self.hub.signal(signal.SIGSTOP)
        harness.wait_stopped(self.hub)
        rival = self.start_platform("rival", CALL_TIMEOUT_MS=500, **WITH_COORDINATOR)
        rival.err.wait_for(REFUSED_HUNG)
        self.assertTrue(rival.err.text().startswith(REFUSED_HUNG), rival.err.text())
        self.assertNotIn(BOUND, rival.out.text())
        self.assert_lists_coordinator(rival, False)
        # Back from its stop, the first coordinator still serves its own.
        self.hub.resume()
        self.assert_conflict_reaches(self.edge, [self.hub, self.edge])


if __name__ == "__main__":
    unittest.main()
