"""What careless starts and hostile peers cannot do to a platform."""
import os
import re
import subprocess
import unittest

import harness
from harness import PlatformTestCase, properties


class ClosedStandardStreamsTest(PlatformTestCase):
    """A platform started with standard streams closed (a service manager, a
    careless shell) neither spins nor writes into the ORB's own pipes: a
    closed input is the end of input, a closed output discards."""

    def run_closed(self, redirections, console_input=None, timeout=15):
        path = os.path.join(self.workdir, "closed.properties")
        with open(path, "w") as f:
            f.write(properties(PLATFORM_NAME="closed", NAMING_SERVICE=self.naming.reference,
                               COORDINATOR_REPRESENTATIVE="CRFDM", ACTORS="PongActor"))
        environment = dict(os.environ, ORBendPoint=harness.LOOPBACK_ENDPOINT)
        # The shell closes the descriptors, then becomes the platform.
        command = ["sh", "-c", 'exec "$0" "$1" ' + redirections, os.path.abspath(harness.TAVRIN), path]
        process = subprocess.Popen(command, cwd=self.workdir, env=environment,
                                   stdin=subprocess.PIPE if console_input is not None else None,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        try:
            _, err = process.communicate(console_input, timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("the platform with %s did not end within %d s" % (redirections, timeout))
        return process.returncode, err.decode(errors="replace")

    def test_each_closed_stream_ends_or_serves_and_never_spins(self):
        for redirections, console_input in [("0<&-", None), ("0<&- 1>&-", None),
                                            ("1>&-", b"show\nexit\n"), ("0<&- 2>&-", None)]:
            with self.subTest(redirections=redirections):
                status, err = self.run_closed(redirections, console_input)
                self.assertEqual(status, 0, err)
                self.assertNotIn("Unknown actor type", err)


class ForgedSenderTest(PlatformTestCase):
    """A peer that names an actor as the sender of a message to itself makes
    it answer itself through local delivery; the nesting is stopped at a
    bound, with a report naming it, and the platform goes on serving."""

    def test_a_pong_told_to_answer_itself_is_stopped_and_the_platform_serves(self):
        platform = self.start_platform("hostile", COORDINATOR_REPRESENTATIVE="CRFDM", ROLES="PongRole",
                                       ROLE_REPRESENTATIVES="PongRRFDM", ACTORS="PongActor")
        pong = "uan:PongActor:hostile:1"
        mark = platform.fence()
        result = harness.run_send_tool(["async %s %s |hi" % (pong, pong)], self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        platform.err.wait_for("MessageManager stops a message nested 100 deep in local deliveries: "
                              "from %s to %s: " % (pong, pong), start=mark)
        platform.run("show")
        self.assertIsNone(platform.process.poll(), "the platform ended")
        # It still answers a peer.
        result = harness.run_send_tool(["sync %s uan:Tool:hostile:1 role" % pong], self.naming)
        self.assertEqual(result.stdout.decode().strip(), "answer 8: PongRole")


class BoundedReportsTest(PlatformTestCase):
    """A failed call reports the message it carried as a bounded excerpt."""

    def test_a_ten_mebibyte_message_to_an_unreachable_representative_writes_a_bounded_report(self):
        # The pong plays "PongRole", whose representative this platform lacks:
        # the check of a message to it fails, and the report names the check.
        platform = self.start_platform("reports", COORDINATOR_REPRESENTATIVE="CRFDM", ACTORS="PongActor")
        mark = platform.fence()
        size = 10 << 20
        result = harness.run_send_tool(["async uan:PongActor:reports:1 uan:Tool:reports:1 |" + "x" * size],
                                       self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        end = platform.err.wait_for(re.compile(r"Msg: check\|[^\n]*\.\.\. \((\d+) bytes\)\n"),
                                    start=mark)
        platform.fence()
        report = platform.err.text()[mark:end]
        self.assertLess(len(report.encode()), 4096, report[:500])
        self.assertIn("(%d bytes)" % (size + len("check|uan:PongActor:reports:1||parameters|uan:Tool:reports:1"
                                                 "||PongRole")), report)
        self.assertIsNone(platform.process.poll())


if __name__ == "__main__":
    unittest.main()
