"""Greetings from several sender platforms at once, type 1 and type 2 senders
under a resource conflict that changes while they fly: each greeting's check
on "second" prints one repeat line, and the greeting prints "Hello World!"
as often as that line says, whatever the other greetings decide meanwhile."""
import unittest

import harness
from harness import PRINTER, cr, hello_world_properties, registered

# Sender platforms and the type of their sender; "first" holds the
# coordinator.
SENDER_PLATFORMS = [("first", 1), ("s2", 2), ("s3", 1), ("s4", 2)]
GREETINGS = 250  # per sender platform and round
ROUNDS = 3
REPEAT_TRUE = PRINTER + " : repeat set to true."
REPEAT_FALSE = PRINTER + " : repeat set to false."
# The printer's first line for each message it handles. Something may stand
# in front of it: the facade's address, or the printer role's QoS line, which
# has no line end of its own.
PRINTER_HANDLES = "Actor\n"
# How long the printer may take, once every check on "second" is done, for the
# few handlers still running.
SETTLE_TIMEOUT = 10


class ConcurrentGreetingsTest(harness.PlatformTestCase):

    def setUp(self):
        super().setUp()
        self.senders = []
        for name, _ in SENDER_PLATFORMS:
            drop = () if name == "first" else ("CREATE_COORDINATOR",)
            platform = self.start_raw(name, hello_world_properties(
                "sender.properties", self.naming, drop=drop, PLATFORM_NAME=name)).ready()
            self.senders.append(platform)
            if name == "first":
                self.second = self.start_raw(
                    "second", hello_world_properties("second.properties", self.naming)).ready()
        self.first = self.senders[0]
        for name in ["second"] + [name for name, _ in SENDER_PLATFORMS]:
            self.first.out.wait_for(registered(name))

    def round_lines(self, name, sender_type):
        """The console lines of one sender platform for a round; "first" also
        clears the conflict for a while and sets it again."""
        greeting = "start" if sender_type == 1 else "startType2"
        lines = ["send uan:HelloWorldSender:%s:1 %s" % (name, greeting)] * GREETINGS
        if name == "first":
            conflict = "send %s setResource|conflict" % cr("first")
            lines = ([conflict] + lines[:GREETINGS // 3] + ["send %s setResource|clear" % cr("first")]
                     + lines[GREETINGS // 3:GREETINGS // 2] + [conflict] + lines[GREETINGS // 2:])
        return lines

    def run_round(self):
        """Sends a round from every sender platform at once; returns what
        "second" wrote for it, once every greeting has been handled, and the
        number of "Hello World!" lines its checks made due."""
        mark = self.second.out.size()
        err_marks = [platform.err.size() for platform in self.senders]
        for platform, (name, sender_type) in zip(self.senders, SENDER_PLATFORMS):
            platform.write("".join(line + "\n" for line in self.round_lines(name, sender_type))
                           + "create %s\n" % harness.FENCE_TYPE)
        # The fence's report on stderr follows every greeting sent from that
        # console.
        for platform, err_mark in zip(self.senders, err_marks):
            platform.err.wait_for(harness.FENCE_LINE, start=err_mark, timeout=120)
        total = GREETINGS * len(SENDER_PLATFORMS)
        self.second.out.wait_for(harness.REPEAT_LINE, start=mark, count=total, timeout=60)
        self.second.out.wait_for(PRINTER_HANDLES, start=mark, count=total, timeout=SETTLE_TIMEOUT)
        received = self.second.out.text()[mark:]
        due = 2 * received.count(REPEAT_TRUE) + received.count(REPEAT_FALSE)
        # Every handler has begun; wait for the lines that the last ones still
        # print. When each greeting prints what its own check decided, the
        # count stops at what is due; one that falls short is left for the
        # test to report.
        try:
            self.second.out.wait_for("Hello World!", start=mark, count=due, timeout=SETTLE_TIMEOUT)
        except AssertionError:
            pass
        received = self.second.out.text()[mark:]
        return received, due

    def test_each_greeting_prints_as_its_own_check_decided(self):
        for number in range(ROUNDS):
            with self.subTest(round=number):
                received, due = self.run_round()
                total = GREETINGS * len(SENDER_PLATFORMS)
                self.assertEqual(received.count(REPEAT_TRUE) + received.count(REPEAT_FALSE), total)
                # Both decisions were taken in the round.
                self.assertGreater(received.count(REPEAT_FALSE), 0)
                self.assertGreater(received.count(REPEAT_TRUE), 0)
                self.assertEqual(received.count("Hello World!"), due,
                                 "%d repeat lines true, %d false" % (received.count(REPEAT_TRUE),
                                                                     received.count(REPEAT_FALSE)))
        for platform in self.senders + [self.second]:
            self.assertEqual(platform.errors_since(), "", platform.name)


if __name__ == "__main__":
    unittest.main()
