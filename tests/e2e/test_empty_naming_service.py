"""omniNames restarted on an empty data directory (a lost temporary folder, a
new container) while the platforms run: each platform notices within a
retry period that its names are gone and binds them again, with one line;
then the deployment works as before the restart, for the platforms that
ran through it, for one started afterwards and for one restarted."""
import re
import signal
import time
import unittest

import harness
from harness import PRINTER, SENDER, cr, registered

RETRY_MS = 200
RETRY = RETRY_MS / 1000.0
# How much later than its bound a measured wait may end on a loaded machine.
MARGIN = 1.0
TIMINGS = dict(COORDINATION_RETRY_MS=RETRY_MS, CALL_TIMEOUT_MS=1000, LOCK_LEASE_MS=1500)

BOUND_AGAIN = re.compile(r"^The Naming Service had lost this platform's names: (\d+) (?:is|are) bound again\.$", re.M)
CONFLICT_LINE = "Update state: resource Value: conflict\n"
CLEAR_LINE = "Update state: resource Value: clear\n"


class EmptyNamingServiceTest(harness.PlatformTestCase):

    def restart_naming_service_empty(self):
        """Stops omniNames and starts a fresh one, on a new empty data
        directory, at the same port; returns when it listens."""
        port = self.naming.port
        self.naming.cleanup()
        self.naming = harness.NamingService(port=port).start()
        return time.monotonic()

    def status_platforms(self):
        result = harness.run_ctl(["status"], self.naming)
        return result, re.findall(r"^Platform (\S+)", result.stdout, re.M)

    def set_resource(self, console, value, line, everywhere):
        marks = [p.out.size() for p in everywhere]
        console.run("send %s setResource|%s" % (cr(console.name), value))
        for p, mark in zip(everywhere, marks):
            p.out.wait_for(line, start=mark)
            self.assertEqual(p.out.count(line, mark), 1, "%s:\n%s" % (p.name, p.out.text()[mark:][-3000:]))

    def greet(self, first, second, times):
        mark = second.out.size()
        first.run("send %s start" % SENDER)
        end = second.out.wait_for(PRINTER + " : repeat set to %s." % ("true" if times == 2 else "false"),
                                  start=mark)
        second.out.wait_for("Hello World!", start=end, count=times)
        second.run("send %s noop" % PRINTER)
        self.assertEqual(second.out.count("Hello World!", mark), times, second.out.text()[mark:][-3000:])

    def test_the_platforms_bind_their_names_again_and_the_deployment_converges(self):
        first, second = self.start_hello_world(first_keys=TIMINGS, second_keys=TIMINGS)
        self.greet(first, second, 2)
        marks = {p: p.out.size() for p in (first, second)}
        err_marks = {p: p.fence() for p in (first, second)}

        restarted = self.restart_naming_service_empty()
        for platform in (first, second):
            platform.out.wait_for(BOUND_AGAIN, start=marks[platform],
                                  timeout=max(restarted + 3 * RETRY + MARGIN - time.monotonic(), 0.01))
            self.assertEqual(len(BOUND_AGAIN.findall(platform.out.text()[marks[platform]:])), 1)
        self.assertLessEqual(time.monotonic() - restarted, 3 * RETRY + MARGIN)
        result, platforms = self.status_platforms()
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(sorted(platforms), ["first", "second"], result.stdout)
        listed = harness.run_ctl(["list"], self.naming).stdout
        for uan in (SENDER, PRINTER, cr("first"), cr("second"), "Coordinator", "HelloWorldPrinterRole",
                    "HelloWorldSenderType1Role"):
            self.assertIn(uan, listed)

        # Coordination works as before, whichever side starts it.
        self.set_resource(second, "conflict", CONFLICT_LINE, [first, second])
        self.greet(first, second, 1)
        self.set_resource(first, "clear", CLEAR_LINE, [first, second])
        self.greet(first, second, 2)
        for platform in (first, second):
            self.assertEqual(platform.errors_since(err_marks[platform]), "")

        # A platform started afterwards registers with the coordinator.
        third = self.start_raw("third", harness.properties(
            MODE="FDM", PLATFORM_NAME="third", NAMING_SERVICE=self.naming.reference,
            COORDINATOR_REPRESENTATIVE="CRFDM", **TIMINGS)).ready()
        first.out.wait_for(registered("third"))
        self.assertEqual(third.errors_since(0), "")
        self.set_resource(third, "conflict", CONFLICT_LINE, [first, second, third])

        # The printer's platform, restarted, gets every greeting.
        second.signal(signal.SIGKILL)
        second.wait_ended()
        mark = first.out.size()
        second = self.start_raw("second", harness.hello_world_properties(
            "second.properties", self.naming, **TIMINGS)).ready()
        first.out.wait_for(registered("second"), start=mark)
        self.greet(first, second, 1)


if __name__ == "__main__":
    unittest.main()
