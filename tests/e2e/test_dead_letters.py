"""What the platform cannot deliver is a dead letter: counted by reason, one
line naming receiver, sender and reason, and sent on as one event to the
actor DEAD_LETTERS names, never in a loop. CHECK_UNREACHABLE refuse refuses a
message whose check cannot be made, and a start-up warns once per role whose
members here have no representative. A local ping/pong of 10,000 messages
runs to its end, in order."""
import re
import unittest

import harness
from harness import PROMPT_LINE, unhandled_line

# A role actor that prints every message it does not handle, with its sender.
ECHO = "HelloWorldSenderType1Role"
NOBODY = "uan:Nobody:elsewhere:1"


class DeadLetterTest(harness.PlatformTestCase):

    def test_a_dead_letter_is_written_counted_and_sent_to_the_dead_letter_actor(self):
        platform = self.start_platform("letters", COORDINATOR_REPRESENTATIVE="CRFDM", ROLES=ECHO, DEAD_LETTERS=ECHO)
        err_mark = platform.err.size()
        out_mark = platform.run("send %s hello|there" % NOBODY)
        platform.err.wait_for("Dead letter (receiver not bound) to %s from OrvelPlatform: hello|there\n" % NOBODY,
                              start=err_mark)
        platform.out.wait_for(unhandled_line("deadLetter|not_bound|%s|OrvelPlatform|hello|there" % NOBODY, sender=""),
                              start=out_mark)
        status = harness.run_ctl(["status", "letters"], naming=self.naming)
        self.assertIn("dead letters, not_bound: 1", status.stdout)

    def test_a_dead_letter_that_cannot_reach_the_dead_letter_actor_is_only_counted(self):
        platform = self.start_platform("letters", COORDINATOR_REPRESENTATIVE="CRFDM", DEAD_LETTERS="uan:Gone:x:1")
        mark = platform.err.size()
        platform.run("send %s hi" % NOBODY)
        platform.err.wait_for("Dead letter (receiver not bound) to uan:Gone:x:1 from : deadLetter|not_bound|",
                              start=mark)
        errors = platform.errors_since(mark)
        self.assertEqual(2, errors.count("Dead letter ("), errors)
        platform.run("show")


class UncheckedTest(harness.PlatformTestCase):
    """The pong plays PongRole, whose representative this platform lacks."""

    def start_pong(self, **keys):
        keys.setdefault("ACTORS", "PongActor")
        return self.start_platform("unchecked", COORDINATOR_REPRESENTATIVE="CRFDM", **keys)

    def test_members_without_a_representative_are_warned_of_once_at_start(self):
        for value, effect in (("deliver", "delivered unchecked"), ("refuse", "refused")):
            with self.subTest(CHECK_UNREACHABLE=value):
                platform = self.start_pong(CHECK_UNREACHABLE=value, ACTORS="PongActor,PongActor")
                warning = ("The members of PongRole on this platform have no representative PongRRFDM to check "
                           "their messages: their messages are %s (CHECK_UNREACHABLE %s).\n" % (effect, value))
                errors = platform.errors_since(0)
                self.assertEqual(1, errors.count(warning), errors)
                platform.stop()

    def test_refuse_refuses_a_message_whose_check_cannot_be_made(self):
        platform = self.start_pong(CHECK_UNREACHABLE="refuse")
        mark = platform.out.size()
        result = harness.run_send_tool(["async uan:PongActor:unchecked:1 uan:Tool:elsewhere:1 |hi"], self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        platform.out.wait_for("Message is refused by PongRRFDM: check unreachable\n", start=mark)
        status = harness.run_ctl(["status", "unchecked"], naming=self.naming)
        self.assertIn("dead letters, check_unreachable: 1", status.stdout)
        # The operator's tool waits to learn of it, and says so.
        sent = harness.run_ctl(["send", "-s", "uan:Tool:elsewhere:1", "uan:PongActor:unchecked:1", "hi"],
                               naming=self.naming)
        self.assertEqual(65, sent.returncode, sent.stderr)
        self.assertIn("tavrinctl: send: the message to uan:PongActor:unchecked:1 is refused by a check: "
                      "check unreachable\n", sent.stderr)


class LocalRunTest(harness.PlatformTestCase):

    def test_a_local_ping_pong_of_ten_thousand_messages_runs_to_its_end_in_order(self):
        platform = self.start_platform("local", CREATE_COORDINATOR="YES", COORDINATOR_REPRESENTATIVE="CRFDM",
                                       ROLES="PingRole,PongRole",
                                       ROLE_REPRESENTATIVES="PingRRFDM,PongRRFDM", ACTORS="PingActor")
        ping = "uan:PingActor:local:1"
        platform.run("send %s make" % ping)
        platform.run("send %s messages|10000" % ping)
        mark = platform.run("send %s start" % ping, timeout=120)
        text = platform.out.text()[mark:]
        self.assertIn("Messages transferred: 10000\n", text)
        received = [int(n) for n in re.findall(r"^Ping received (\d+)$", text, re.MULTILINE)]
        self.assertEqual(list(range(1, 10000, 2)), received)
        self.assertEqual("", platform.errors_since(0))


if __name__ == "__main__":
    unittest.main()
