"""PROGRESS_LINES NO (or --no-progress-lines) leaves out the lines written
for every message on its way and for every step of a propagation (with the
facade's addresses that its look-ups write in front of them), while the
actors' own output, refusals, dead letters, errors and start-up lines stay;
with stamped lines a progress line has the level DEBUG."""
import re
import unittest

import harness
from harness import PRINTER, SENDER, registered

PROGRESS = ["MessageManager intercepted a message.", "MessageManager received the message.",
            "Message is being sent to the actor for processing...", "Constraint check is complete.",
            "Locking RR's...", "Sending updates...", "Unlocking RR's...", "Updating role state",
            "is checking the constraints...", "CRFDM is handling the \"ask\" event from the role..."]


# The facade's address, which each of its look-ups writes.
ADDRESS = r"0x[0-9a-f]{4,}"


class ProgressLinesTest(harness.PlatformTestCase):

    def start_pair(self, first_keys=None, second_keys=None, first_args=()):
        first = self.start_raw("first", harness.hello_world_properties("sender.properties", self.naming,
                                                                        **(first_keys or {})))
        if first_args:
            first.stop()
            self.platforms.remove(first)
            first = self.start_raw("first", args=list(first_args) + [first.path])
        first.ready()
        second = self.start_raw("second", harness.hello_world_properties("second.properties", self.naming,
                                                                          **(second_keys or {}))).ready()
        first.out.wait_for(registered("second"))
        return first, second

    def greet(self, first, second):
        first_mark, second_mark = first.out.size(), second.out.size()
        first.run("send %s start" % SENDER)
        second.out.wait_for("Hello World!\n", start=second_mark, count=2)
        second.run("send %s noop" % PRINTER)
        return first.out.text()[first_mark:], second.out.text()[second_mark:]

    def test_without_progress_lines_a_greeting_writes_only_what_the_actors_say(self):
        for how in ("key", "option"):
            with self.subTest(how=how):
                if how == "key":
                    first, second = self.start_pair({"PROGRESS_LINES": "NO"}, {"PROGRESS_LINES": "NO"})
                else:
                    first, second = self.start_pair(first_args=["--no-progress-lines"],
                                                    second_keys={"PROGRESS_LINES": "NO"})
                sent, printed = self.greet(first, second)
                self.assertEqual(printed.count("Hello World!\n"), 2, printed)
                for line in PROGRESS:
                    self.assertNotIn(line, sent + printed)
                self.assertNotRegex(sent + printed, ADDRESS)
                # A refusal and what the operator asked for still show.
                mark = first.out.size()
                first.run("send %s setWeather|good" % "HelloWorldSenderType1Role")
                first.run("show")
                self.assertIn("Found actors: ", first.out.text()[mark:])
                for platform in (first, second):
                    platform.stop()
                self.platforms.clear()

    def test_the_default_keeps_them_and_stamped_ones_say_debug(self):
        first, second = self.start_pair({"STAMP_LINES": "YES"}, {"STAMP_LINES": "YES"})
        _, printed = self.greet(first, second)
        self.assertRegex(printed, ADDRESS)
        self.assertRegex(printed, r"(?m)^\S+Z DEBUG second: MessageManager received the message\.$")
        self.assertRegex(printed, r"(?m)^\S+Z INFO second: Hello World!$")
        self.assertNotIn("\x01", printed)


if __name__ == "__main__":
    unittest.main()
