"""An actor's timers: a one-shot timer delivers its message once, after its
delay, through the actor's handle(); a repeating one beats until the actor
cancels it; timers still pending end with the platform, which ends at once;
a timer's message is checked, and may be refused, as any message the actor
sends itself."""
import os
import time
import unittest

import harness

PLUGINS = os.environ.get("TAVRIN_TEST_PLUGINS", os.path.join(
    os.path.dirname(os.path.abspath(harness.TAVRIN)), "tests", "plugins"))
TIMER = os.path.join(PLUGINS, "libplugin_timer.so")
ACTOR = "uan:TimerActor:timed:1"


class TimersTest(harness.PlatformTestCase):

    def setUp(self):
        super().setUp()
        self.platform = self.start_platform("timed", PLUGINS=TIMER, COORDINATOR_REPRESENTATIVE="CRFDM",
                                            ACTORS="TimerActor")

    def test_a_one_shot_timer_fires_once_after_its_delay(self):
        sent = time.monotonic()
        mark = self.platform.run("send %s tick|300" % ACTOR)
        self.platform.out.wait_for("%s ticked after 300 ms\n" % ACTOR, start=mark)
        self.assertGreaterEqual(time.monotonic() - sent, 0.3)
        # Once: a second tick, set later, is the next line of its kind.
        self.platform.run("send %s tick|1" % ACTOR)
        self.platform.out.wait_for("%s ticked after 1 ms\n" % ACTOR, start=mark)
        self.assertEqual(1, self.platform.out.count("ticked after 300 ms", start=mark))

    def test_a_repeating_timer_beats_until_the_actor_cancels_it(self):
        mark = self.platform.run("send %s repeat|20|3" % ACTOR)
        for beat in (1, 2, 3):
            self.platform.out.wait_for("%s beat %d\n" % (ACTOR, beat), start=mark)
        self.platform.out.wait_for("%s stopped after 3 beats\n" % ACTOR, start=mark)
        # No beat after the cancel: a tick set after it, for later than the
        # next beat would have been, comes first.
        self.platform.run("send %s tick|100" % ACTOR)
        self.platform.out.wait_for("%s ticked after 100 ms\n" % ACTOR, start=mark)
        self.assertNotIn("%s beat 4\n" % ACTOR, self.platform.out.text()[mark:])

    def test_pending_timers_end_with_the_platform(self):
        mark = self.platform.run("send %s tick|600000" % ACTOR)
        self.platform.run("send %s repeat|100000|5" % ACTOR)
        ended = time.monotonic()
        self.platform.command("exit")
        self.assertEqual(0, self.platform.wait_ended())
        self.assertLess(time.monotonic() - ended, 10)
        self.assertNotIn("ticked", self.platform.out.text()[mark:])
        self.assertNotIn("beat", self.platform.out.text()[mark:])


class CheckedTimersTest(harness.PlatformTestCase):
    """A timer's message goes the way of a message the actor sends itself:
    the representative of its role checks it on the sender's side, and
    again on the receiver's, and may refuse it."""

    CHIMER = "uan:ChimingActor:chimed:1"

    def setUp(self):
        super().setUp()
        self.platform = self.start_platform("chimed", PLUGINS=TIMER, COORDINATOR_REPRESENTATIVE="CRFDM",
                                            ROLES="TimerRole", ROLE_REPRESENTATIVES="TimerRRFDM",
                                            ACTORS="ChimingActor")
        self.platform.out.wait_for("%s joined the TimerRole role.\n" % self.CHIMER)

    def checked(self, message):
        return "TimerRRFDM checked %s from %s to %s\n" % (message, self.CHIMER, self.CHIMER)

    def test_a_timers_message_is_checked_as_the_actors_own(self):
        mark = self.platform.run("send %s chime|10|lucky" % self.CHIMER)
        self.platform.out.wait_for("%s chimed lucky\n" % self.CHIMER, start=mark)
        # Checked as sender's, then as receiver's, before it was handled.
        handled = self.platform.out.text().index("chimed lucky", mark)
        self.assertEqual(2, self.platform.out.text()[mark:handled].count(self.checked("lucky")))

    def test_a_timers_message_that_the_check_refuses_is_not_handled(self):
        mark = self.platform.run("send %s chime|10|unlucky" % self.CHIMER)
        self.platform.out.wait_for("Message is refused by TimerRRFDM: not at this hour\n", start=mark)
        # Refused on the sender's side: the receiver's check never came.
        self.platform.run("send %s chime|10|lucky" % self.CHIMER)
        self.platform.out.wait_for("%s chimed lucky\n" % self.CHIMER, start=mark)
        self.assertEqual(1, self.platform.out.count(self.checked("unlucky"), start=mark))
        self.assertNotIn("chimed unlucky", self.platform.out.text()[mark:])


if __name__ == "__main__":
    unittest.main()
