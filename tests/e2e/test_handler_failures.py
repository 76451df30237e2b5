"""A handler that throws harms no one: at every delivery boundary (a console
message, a local delivery nested in another handler, a one-way message from
another platform, a synchronous call from another process, a type's
constructor) the platform writes one line naming the actor, the message and
the exception, treats the message as a dead letter, and goes on serving; a
synchronous caller gets a failure."""
import os
import unittest

import harness

PLUGINS = os.environ.get("TAVRIN_TEST_PLUGINS", os.path.join(
    os.path.dirname(os.path.abspath(harness.TAVRIN)), "tests", "plugins"))
THROWING = harness.trusted_plugin(os.path.join(PLUGINS, "libplugin_throwing.so"))
SEQUENCE = harness.trusted_plugin(os.path.join(PLUGINS, "libplugin_sequence.so"))
THROWER = "uan:Thrower:throwing:1"
RELAY = "uan:SequenceRelay:throwing:1"


def failure_line(sender):
    return ("The handler of %s failed on a message from %s: throw: no such order\n"
            "Dead letter (handler failed) to %s from %s: throw\n" % (THROWER, sender, THROWER, sender))


class HandlerFailureTest(harness.PlatformTestCase):

    def setUp(self):
        super().setUp()
        self.platform = self.start_platform("throwing", PLUGINS=THROWING + "," + SEQUENCE,
                                            COORDINATOR_REPRESENTATIVE="CRFDM", ACTORS="Thrower,SequenceRelay")

    def assert_serves(self):
        self.assertIsNone(self.platform.process.poll(), self.platform.ended_text("it ended"))
        mark = self.platform.run("send %s fine" % THROWER)
        self.platform.out.wait_for("Thrower handled fine\n", start=mark)

    def test_a_throwing_handler_at_each_one_way_boundary_is_reported_and_the_platform_serves(self):
        other = self.start_platform("other", COORDINATOR_REPRESENTATIVE="CRFDM")
        self.platform.run("send %s to|%s" % (RELAY, THROWER))
        cases = [
            ("console", lambda: self.platform.run("send %s throw" % THROWER), "OrvelPlatform"),
            ("local, nested in a handler", lambda: self.platform.run("send %s throw" % RELAY), RELAY),
            ("from another platform", lambda: other.run("send %s throw" % THROWER), "OrvelPlatform"),
        ]
        for case, send, sender in cases:
            with self.subTest(case=case):
                mark = self.platform.err.size()
                send()
                self.platform.err.wait_for(failure_line(sender), start=mark)
                self.assert_serves()

    def test_a_throwing_answer_fails_the_call_and_the_platform_serves(self):
        mark = self.platform.err.size()
        result = harness.run_send_tool(["sync %s uan:Tool:elsewhere:1 throw" % THROWER], self.naming)
        self.assertIn("sync to %s failed: UNKNOWN" % THROWER, result.stderr.decode())
        self.platform.err.wait_for("The handler of %s failed on a message from uan:Tool:elsewhere:1: throw: "
                                   "no such answer\n" % THROWER, start=mark)
        self.assert_serves()

    def test_the_operators_tool_learns_that_the_handler_failed(self):
        sent = harness.run_ctl(["send", THROWER, "throw"], naming=self.naming)
        self.assertEqual(70, sent.returncode, sent.stderr)
        self.assertIn("tavrinctl: send: the message to %s is not delivered: the handler failed: no such order\n"
                      % THROWER, sent.stderr)
        self.assertEqual(0, harness.run_ctl(["send", THROWER, "fine"], naming=self.naming).returncode)
        self.assert_serves()

    def test_a_constructor_that_throws_makes_no_actor_and_the_platform_serves(self):
        mark = self.platform.err.size()
        self.platform.run("create Unmakeable")
        self.platform.err.wait_for("Unmakeable is not created: its code failed: cannot be made.\n", start=mark)
        self.assert_serves()


if __name__ == "__main__":
    unittest.main()
