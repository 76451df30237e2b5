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
        size = 10 << 20
        platform = self.start_platform("reports", COORDINATOR_REPRESENTATIVE="CRFDM", ACTORS="PongActor",
                                       MAX_MESSAGE_BYTES=2 * size)
        mark = platform.fence()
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


def peak_and_current_kib(pid):
    """VmHWM and VmRSS of a process, in KiB, from its own accounting."""
    values = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            key, _, rest = line.partition(":")
            if key in ("VmHWM", "VmRSS"):
                values[key] = int(rest.split()[0])
    return values["VmHWM"], values["VmRSS"]


class LargeMessagesTest(PlatformTestCase):
    """Messages are limited in size by the ORB itself, and one at the limit
    costs a small multiple of its size on its way through the checks."""

    def start_printer(self, **keys):
        return self.start_platform("mem", COORDINATOR_REPRESENTATIVE="CRFDM", ROLES="HelloWorldPrinterRole",
                                   ROLE_REPRESENTATIVES="HelloWorldPrinterRRFDM", ACTORS="HelloWorldPrinter",
                                   **keys)

    def test_an_oversized_message_is_refused_and_the_platform_serves(self):
        platform = self.start_printer()
        mark = platform.out.size()
        oversized = "x" * (3 << 20)
        result = harness.run_send_tool(["async uan:HelloWorldPrinter:mem:1 uan:Tool:mem:1 |" + oversized,
                                        "sync uan:HelloWorldPrinter:mem:1 uan:Tool:mem:1 " + oversized,
                                        "sync uan:HelloWorldPrinter:mem:1 uan:Tool:mem:1 role"], self.naming)
        self.assertEqual(result.returncode, 1, "the oversized messages were not refused")
        self.assertEqual(result.stdout.decode().splitlines()[-1], "answer 21: HelloWorldPrinterRole")
        self.assertNotIn("Actor\n", platform.out.text()[mark:], "an oversized message was handled")
        platform.run("show")
        self.assertIsNone(platform.process.poll())

    def test_one_message_at_the_limit_costs_a_small_multiple_of_its_size(self):
        platform = self.start_printer()
        size = (2 << 20) - 4096
        peak_before, current_before = peak_and_current_kib(platform.process.pid)
        mark = platform.out.size()
        result = harness.run_send_tool(
            ["async uan:HelloWorldPrinter:mem:1 uan:Tool:mem:1 HelloWorldSenderType1Role|" + "x" * size],
            self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        platform.out.wait_for("Actor\n", start=mark)
        peak_after, _ = peak_and_current_kib(platform.process.pid)
        growth = max(peak_after, peak_before) - current_before
        print("peak growth for one message of %d KiB: %d KiB (%.1f times its size)"
              % (size // 1024, growth, growth * 1024.0 / size))
        self.assertLess(growth * 1024, 8 * size)


if __name__ == "__main__":
    unittest.main()
