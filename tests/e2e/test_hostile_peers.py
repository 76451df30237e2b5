"""What careless starts and hostile peers cannot do to a platform."""
import os
import random
import re
import resource
import socket
import subprocess
import time
import unittest

import harness
from harness import Platform, PlatformTestCase, properties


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


def descriptors(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def threads(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def wait_until(condition, what, timeout=harness.DEFAULT_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting until " + what)
        time.sleep(0.02)  # polling a process's state, not synchronising on output


class ConnectionFloodTest(PlatformTestCase):
    """One peer that opens connections and sends nothing, or half a request,
    neither takes every descriptor or thread of a platform for good nor stops
    another peer's calls. Short idle and request periods are given to the ORB
    through its environment, so the test takes seconds."""

    # Scans every second, inbound connections idle for two are closed, a
    # request that has begun must be whole within one.
    ORB_ENV = {"ORBscanGranularity": "1", "ORBinConScanPeriod": "2", "ORBserverCallTimeOutPeriod": "1000"}
    # The calls below must be served within this many seconds of the flood:
    # a scan or two plus a call.
    BOUND = 8

    def setUp(self):
        super().setUp()
        self.sockets = []
        self.addCleanup(self._close_sockets)

    def _close_sockets(self):
        for s in self.sockets:
            s.close()

    def start_hello_world(self):
        """The Hello World sample; the printer's platform "second" listens on a
        free port chosen here, which it returns with the platform."""
        port = harness.free_port()
        first, second = super().start_hello_world(
            second_env=dict(self.ORB_ENV, ORBendPoint="giop:tcp:127.0.0.1:%d" % port))
        return first, second, port

    def open_connections(self, port, count, data=b""):
        """Opens count connections to port without waiting for the platform to
        accept them, each sending data."""
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.sockets.append(s)
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            if data:
                try:
                    s.send(data)
                except OSError:
                    pass  # not accepted yet: the bytes wait in the queue

    def printer_answers(self):
        started = time.monotonic()
        result = harness.run_send_tool(["sync %s uan:Visitor:elsewhere:1 role" % harness.PRINTER], self.naming)
        self.assertEqual(result.stdout.decode(), "answer 21: HelloWorldPrinterRole\n",
                         result.stderr.decode(errors="replace"))
        return time.monotonic() - started

    def test_idle_connections_that_take_every_descriptor_do_not_stop_a_peer(self):
        first, second, port = self.start_hello_world()
        pid = second.process.pid
        limit = descriptors(pid) + 200
        resource.prlimit(pid, resource.RLIMIT_NOFILE, (limit, limit))
        self.open_connections(port, 300)
        # The flood has taken every descriptor the platform may open.
        wait_until(lambda: descriptors(pid) >= limit - 1, "the flood took every descriptor")
        started = time.monotonic()
        self.assertLess(self.printer_answers(), self.BOUND)
        # Connections still queued are accepted and closed in turn; the
        # sample's greeting goes through meanwhile.
        mark = second.out.size()
        first.run("send %s start" % harness.SENDER)
        end = second.out.wait_for(harness.PRINTER + " : repeat set to true.", start=mark, timeout=self.BOUND)
        second.out.wait_for("Hello World!", start=end, count=2, timeout=self.BOUND)
        self.assertLess(time.monotonic() - started, self.BOUND)
        self.assertIsNone(second.process.poll())

    def test_the_descriptor_soft_limit_is_raised_to_the_hard_one(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard == resource.RLIM_INFINITY or hard <= 64:
            self.skipTest("no finite hard limit above 64 to raise to")
        # The platform inherits a soft limit of 64 from this process.
        resource.setrlimit(resource.RLIMIT_NOFILE, (64, hard))
        try:
            platform = self.start_platform("limits")
        finally:
            resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
        self.assertEqual(resource.prlimit(platform.process.pid, resource.RLIMIT_NOFILE), (hard, hard))

    def test_half_sent_requests_cost_bounded_threads(self):
        first, second, port = self.start_hello_world()
        pid = second.process.pid
        before = threads(pid)
        # A GIOP 1.2 request header that announces a body which never comes.
        header = b"GIOP\x01\x02\x01\x00\x00\x00\x01\x00"
        most = 0
        for _ in range(10):
            self.open_connections(port, 300, header)
            most = max(most, threads(pid))
        # Another peer is served while the 3,000 requests are pending.
        took = self.printer_answers()
        # Each pending request's connection is closed when its period is out.
        deadline = time.monotonic() + 30
        while descriptors(pid) > 100:
            self.assertLess(time.monotonic(), deadline, "the half-sent requests' connections stay open")
            most = max(most, threads(pid))
            time.sleep(0.05)  # sampling the thread count
        # A pool of at most 256 threads serves them all.
        self.assertLess(most, before + 600)
        self.assertLess(took, self.BOUND)
        self.assertIsNone(second.process.poll())


class RacingOnewayTest(PlatformTestCase):
    """Oneway messages from one platform to another, paced around the idle
    period after which the sending side closes its connection, all arrive:
    that side closes before the receiving side would, and its close never
    races a oneway of its own."""

    def test_oneways_paced_around_the_idle_period_all_arrive(self):
        # The platforms' periods scaled down: the opening side closes after
        # 2 s idle, the accepting side after 4 s, scans every second.
        env = {"ORBscanGranularity": "1", "ORBoutConScanPeriod": "2", "ORBinConScanPeriod": "4"}
        tally = Platform(self.workdir, "tally", harness.config_properties("example/tally.properties", self.naming),
                         env=env)
        self.platforms.append(tally)
        tally.ready()
        courier = Platform(self.workdir, "courier", properties(PLATFORM_NAME="courier",
                                                               NAMING_SERVICE=self.naming.reference,
                                                               NAMING_CONTEXT=harness.TALLY_CONTEXT), env=env)
        self.platforms.append(courier)
        courier.ready()
        count = int(os.environ.get("TAVRIN_RACE_COUNT", "8"))
        rng = random.Random(7)
        mark = tally.out.size()
        err_mark = courier.err.size()
        for _ in range(count):
            courier.run("send uan:TallyActor:tally:1 add")
            # Pacing, not synchronisation: the pauses span the time in which
            # the sending side's scan closes the idle connection.
            time.sleep(rng.uniform(1.0, 2.6))
        tally.out.wait_for("counted an add from OrvelPlatform, total %d\n" % count, start=mark)
        courier.fence()
        self.assertNotIn("exception", courier.err.text()[err_mark:].lower())


if __name__ == "__main__":
    unittest.main()
