"""Role answers kept between messages: a sender's platform keeps the role
of a receiver on another platform, and a role change of the receiver reaches
it before its next message is checked, however long the answer would
otherwise be trusted; an answer in use is renewed before it runs out."""
import re
import signal
import socket
import time
import unittest

import harness
from harness import PRINTER, SENDER, hello_world_properties, registered

# Longer than the test: only the receiver's notice can make the sender ask
# again.
TRUST_FOR_EVER_MS = 600000
# Written on "second" while the sender-side check of a greeting to a member
# of the printer role sets the role's QoS level.
QOS_UPDATE = "Updating role state"


class RoleChangeReachesTheSenderTest(harness.SharedPlatformsTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        keys = dict(ROLE_ANSWER_TRUST_MS=TRUST_FOR_EVER_MS)
        cls.first = cls.start("first", hello_world_properties("sender.properties", cls.naming, **keys))
        cls.second = cls.start("second", hello_world_properties("second.properties", cls.naming, **keys))
        cls.first.out.wait_for(registered("second"))

    def greet(self):
        """The second's output of one greeting, up to its "Hello World!"."""
        mark = self.second.out.size()
        self.first.run("send %s start" % SENDER)
        end = self.second.out.wait_for("Hello World!", start=mark)
        return self.second.out.text()[mark:end]

    def set_duty(self, duty):
        mark = self.second.run("send %s %s" % (PRINTER, duty))
        self.second.out.wait_for("manageRoleMembership() -> " + PRINTER, start=mark)

    def test_a_printer_leaving_and_rejoining_its_role_is_seen_by_the_next_greeting(self):
        # The first greeting asks for the printer's role and keeps it.
        self.assertEqual(self.greet().count(QOS_UPDATE), 1)
        self.assertEqual(self.greet().count(QOS_UPDATE), 1)

        # Off duty the printer plays no role: the sender-side check no
        # longer sets the printer role's level, and the printer is not checked.
        self.set_duty("offDuty")
        received = self.greet()
        self.assertEqual(received.count(QOS_UPDATE), 0, received)
        self.assertNotIn("HelloWorldPrinterRRFDM is checking the constraints...", received)

        self.set_duty("onDuty")
        received = self.greet()
        self.assertEqual(received.count(QOS_UPDATE), 1, received)
        self.assertIn("HelloWorldPrinterRRFDM is checking the constraints...", received)
        self.assertEqual(self.first.errors_since() + self.second.errors_since(), "")


class AnswersInUseStayFreshTest(harness.PlatformTestCase):
    """An answer in use is asked for again before it runs out, on a thread
    of its own, so the next message to its actor finds it kept and does not
    wait for a role query on the thread that delivers."""

    TRUST_MS = 300

    def counter(self, platform, words):
        return harness.status_counter(self.naming, platform, words)

    def test_an_answer_in_use_is_renewed_before_a_message_needs_it(self):
        keys = dict(ROLE_ANSWER_TRUST_MS=self.TRUST_MS)
        first, second = self.start_hello_world(first_keys=keys, second_keys=keys)
        harness.greet_twice(first, second)
        asked = self.counter("first", "role answers asked")
        # With no message sent, only a renewal asks again.
        harness.wait_until(lambda: self.counter("first", "role answers asked") > asked + 2,
                           what="renewals of the printer's role answer")
        kept = self.counter("first", "role answers kept and used")
        harness.greet_twice(first, second)
        self.assertGreater(self.counter("first", "role answers kept and used"), kept)
        self.assertEqual(first.errors_since() + second.errors_since(), "")


class HungHolderTest(harness.PlatformTestCase):
    """A platform that keeps an answer but does not answer (stopped with
    SIGSTOP) holds a role change up until its answer's lease runs out (a
    second by default) at most, not for the call timeout; the changing
    platform keeps serving."""

    CALL_TIMEOUT_MS = 5000

    def test_a_role_change_does_not_wait_a_call_timeout_for_a_stopped_holder(self):
        keys = dict(CALL_TIMEOUT_MS=self.CALL_TIMEOUT_MS)
        first, second = self.start_hello_world(first_keys=keys, second_keys=keys)
        harness.greet_twice(first, second)  # "first" now keeps the printer's role

        first.signal(signal.SIGSTOP)
        self.addCleanup(first.resume)
        harness.wait_stopped(first)
        began = time.monotonic()
        mark = second.run("send %s offDuty" % PRINTER, timeout=self.CALL_TIMEOUT_MS / 1000.0 * 2)
        self.assertLess(time.monotonic() - began, self.CALL_TIMEOUT_MS / 1000.0 / 2)
        self.assertIn("manageRoleMembership() -> " + PRINTER, second.out.text()[mark:])
        first.resume()
        second.run("send %s onDuty" % PRINTER)
        harness.greet_twice(first, second)


class UnreachableHolderTest(harness.PlatformTestCase):
    """A platform that keeps an answer but cannot be called back (it
    publishes an address where nothing listens, as behind a firewall or NAT)
    is not told of a role change: the change waits until that answer's trust
    has run out, so the next greeting is checked against the new role."""

    TRUST_MS = 10000

    def closed_port(self):
        """A loopback port that refuses connections for the whole test: bound,
        so no one else takes it, but not listening."""
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", 0))
        port = holder.getsockname()[1]
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=5).close()
        return port

    def test_a_role_change_outlasts_the_trust_of_a_holder_that_cannot_be_told(self):
        keys = dict(ROLE_ANSWER_TRUST_MS=self.TRUST_MS)
        published = "giop:tcp:127.0.0.1:%d" % self.closed_port()
        # No start_hello_world: nothing reaches "first" at its published
        # address, so the coordinator representative of "second" never
        # registers with it.
        first = self.start_raw("first", hello_world_properties("sender.properties", self.naming, **keys),
                               env={"ORBendPointPublish": published}).ready()
        second = self.start_raw("second", hello_world_properties("second.properties", self.naming, **keys)).ready()

        # The greeting makes "first" keep the printer's role.
        mark = second.out.size()
        first.run("send %s start" % SENDER)
        end = second.out.wait_for("Hello World!", start=mark)
        self.assertIn("QosLevel set to high", second.out.text()[mark:end])

        err_mark = second.err.size()
        second.run("send %s offDuty" % PRINTER, timeout=self.TRUST_MS / 1000.0 + harness.DEFAULT_TIMEOUT)
        # Why the command took that long is on standard error.
        second.err.wait_for(re.compile(
            re.escape(PRINTER) + r" changes its role in \d+ ms: a platform that keeps its role answer could "
            r"not be told of the change, so the change waits until that answer's lease runs out\.\n"),
            start=err_mark)
        mark = second.out.size()
        first.run("send %s start" % SENDER)
        end = second.out.wait_for("Hello World!", start=mark)
        received = second.out.text()[mark:end]
        self.assertNotIn("QosLevel set to high", received)
        self.assertEqual(received.count(QOS_UPDATE), 0, received)


if __name__ == "__main__":
    unittest.main()
