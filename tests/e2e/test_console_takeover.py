"""A platform that takes over the Coordinator and a role at its console, after
the platform that held them died, brings its own representatives and members
in, as it brings those of other platforms: its coordinator representative
and the role's representative register with the new owners, the role's
member of that platform joins it again, and the owners' state reaches that
platform's checks."""
import signal
import unittest

import harness
from harness import PRINTER, cr, registered

RETRY_MS = 200
# How much later than its bound a wait may end on a loaded machine.
MARGIN = 1.0
TIMINGS = dict(COORDINATION_RETRY_MS=RETRY_MS, CALL_TIMEOUT_MS=1000, LOCK_LEASE_MS=1500)
CONVERGED = 2 * RETRY_MS / 1000.0 + MARGIN

CONFLICT_LINE = "Update state: resource Value: conflict\n"
ROLE = "HelloWorldSenderType1Role"
RR = "HelloWorldSenderType1RRFDM"
THIRD_SENDER = "uan:HelloWorldSender:third:1"


class ConsoleTakeoverTest(harness.PlatformTestCase):

    def test_owners_made_at_a_console_bring_that_platforms_own_in(self):
        first = self.start_raw("first", harness.hello_world_properties(
            "sender.properties", self.naming, **TIMINGS)).ready()
        second = self.start_raw("second", harness.hello_world_properties(
            "second.properties", self.naming, **TIMINGS)).ready()
        # The sender roles are those of "first"; "third" has their
        # representatives and a sender of its own.
        third = self.start_raw("third", harness.hello_world_properties(
            "sender.properties", self.naming, drop=("CREATE_COORDINATOR",), PLATFORM_NAME="third",
            **TIMINGS)).ready()
        for platform in ("second", "third"):
            first.out.wait_for(registered(platform))
        first.out.wait_for("%s@third has registered with role %s" % (RR, ROLE))
        first.signal(signal.SIGKILL)
        first.wait_ended()

        mark = third.out.size()
        third.run("create Coordinator")
        third.run("create " + ROLE)
        for line in [cr("third") + " registers again with the Coordinator.",
                     registered("third"),
                     "%s registers again with role %s." % (RR, ROLE),
                     "%s has registered with role %s" % (RR, ROLE),
                     "%s joins role %s again." % (THIRD_SENDER, ROLE),
                     "%s joined the %s role." % (THIRD_SENDER, ROLE)]:
            third.out.wait_for(line, start=mark, timeout=CONVERGED)
        third.out.wait_for(registered("second"), start=mark)

        # The coordinator's state reaches both platforms, and the greeting
        # of "third" prints once under the conflict.
        marks = [third.out.size(), second.out.size()]
        third.run("send %s setResource|conflict" % cr("third"))
        for platform, start in zip((third, second), marks):
            platform.out.wait_for(CONFLICT_LINE, start=start)
            self.assertEqual(platform.out.count(CONFLICT_LINE, start), 1, platform.out.text()[start:][-3000:])
        mark = second.out.size()
        third.run("send %s start" % THIRD_SENDER)
        end = second.out.wait_for(PRINTER + " : repeat set to false.", start=mark)
        second.out.wait_for("Hello World!", start=end)
        second.run("send %s noop" % PRINTER)
        self.assertEqual(second.out.count("Hello World!", mark), 1, second.out.text()[mark:][-3000:])

        # The role's state reaches the checks of "third".
        mark = third.out.size()
        third.run("send %s setWeather|good" % ROLE)
        third.out.wait_for(RR + " weather set to good", start=mark)
        third.run("send %s start" % THIRD_SENDER)
        third.out.wait_for("Send Hello World Type 1 in good weather.", start=mark)


if __name__ == "__main__":
    unittest.main()
