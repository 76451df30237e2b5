"""One-way messages from one sender to one receiver are handled in the order
they were sent, and the lines their handlers write come out in that order:
a numbered burst across one hop and across two (sent from inside handlers),
bursts from several platforms' consoles at once, and many numbered senders on
three platforms at once. The counter writes "seq <tag> <n>" per message; each
tag's numbers must come out as 1, 2, 3, ... with none missing. An actor of a
type registered to handle one message at a time never runs two handlers at
once, whoever sends."""
import os
import re
import threading
import unittest

import harness
from harness import properties

PLUGINS = os.environ.get("TAVRIN_TEST_PLUGINS", os.path.join(
    os.path.dirname(os.path.abspath(harness.TAVRIN)), "tests", "plugins"))
SEQUENCE_PLUGIN = harness.trusted_plugin(os.path.join(PLUGINS, "libplugin_sequence.so"))
SEQ_LINE = re.compile(r"^seq (\S+) (\d+)$", re.MULTILINE)
TIMEOUT = 120


def counter(platform_name):
    return "uan:SequenceCounter:%s:1" % platform_name


class MessageOrderTest(harness.PlatformTestCase):

    def start(self, name, actors):
        return self.start_platform(name, PLUGINS=SEQUENCE_PLUGIN, COORDINATOR_REPRESENTATIVE="CRFDM",
                                   ACTORS=actors)

    def assert_in_order(self, platform, counts):
        """Waits until the counter on platform has written every numbered
        line of counts (tag: how many), then checks that each tag's numbers
        came out as 1..n."""
        total = sum(counts.values())
        platform.out.wait_for(SEQ_LINE, timeout=TIMEOUT, count=total)
        seen = {}
        for tag, number in SEQ_LINE.findall(platform.out.text()):
            seen.setdefault(tag, []).append(int(number))
        for tag, count in counts.items():
            numbers = seen.get(tag, [])
            inversions = sum(1 for a, b in zip(numbers, numbers[1:]) if b < a)
            self.assertEqual(0, inversions, "%s: %d inversions in %d" % (tag, inversions, len(numbers)))
            self.assertEqual(list(range(1, count + 1)), numbers, tag)

    def test_a_burst_across_one_hop_and_across_two(self):
        receiving = self.start("receiving", "SequenceCounter")
        relaying = self.start("relaying", "SequenceRelay")
        sending = self.start("sending", "SequenceSender,SequenceSender")
        relaying.run("send uan:SequenceRelay:relaying:1 to|" + counter("receiving"))
        sending.run("send uan:SequenceSender:sending:1 burst|%s|direct|10000" % counter("receiving"))
        sending.run("send uan:SequenceSender:sending:2 burst|uan:SequenceRelay:relaying:1|relayed|10000")
        self.assert_in_order(receiving, {"direct": 10000, "relayed": 10000})

    def test_bursts_from_three_consoles_at_once(self):
        receiving = self.start("receiving", "SequenceCounter")
        consoles = [self.start("console%d" % n, "") for n in range(3)]
        # Each console is fed its whole burst at once, from a thread of its
        # own, so the three arrive together.
        writers = [threading.Thread(target=console.write, args=("".join(
            "send %s seq|c%d|%d\n" % (counter("receiving"), n, i) for i in range(1, 10001)),))
            for n, console in enumerate(consoles)]
        for writer in writers:
            writer.start()
        for writer in writers:
            writer.join()
        self.assert_in_order(receiving, {"c%d" % n: 10000 for n in range(3)})

    def test_ten_senders_on_three_platforms_at_once(self):
        receiving = self.start("p0", "SequenceCounter,SequenceSender,SequenceSender,SequenceSender")
        others = [self.start("p%d" % n, ",".join(["SequenceSender"] * 4 if n == 1 else ["SequenceSender"] * 3))
                  for n in (1, 2)]
        counts = {}
        for platform, senders in ((receiving, 3), (others[0], 4), (others[1], 3)):
            for number in range(1, senders + 1):
                tag = "%ss%d" % (platform.name, number)
                counts[tag] = 10000
                platform.command("send uan:SequenceSender:%s:%d burst|%s|%s|10000" % (
                    platform.name, number, counter("p0"), tag))
        self.assert_in_order(receiving, counts)

    def test_an_actor_that_handles_one_message_at_a_time_never_runs_two_at_once(self):
        tallying = self.start("tallying", "SequenceTally,SequenceSender,SequenceSender")
        others = [self.start("t%d" % n, "SequenceSender,SequenceSender") for n in (1, 2)]
        tally = "uan:SequenceTally:tallying:1"
        for platform in [tallying] + others:
            for number in (1, 2):
                platform.command("send uan:SequenceSender:%s:%d burst|%s|x|5000" % (platform.name, number, tally))
        tallying.out.wait_for("tally 30000\n", timeout=TIMEOUT)
        self.assertNotIn("tally overlap", tallying.out.text())


class ConcurrentPairsTest(harness.PlatformTestCase):
    """A hundred pairs of pings and pongs on two platforms at once, each
    message checked on both sides: every pair's run comes to its end, run
    after run (a message lost or held on the way would stop its pair); and
    the first pings of an operator's command that starts them all leave in
    batches, not as a request each."""

    PING = "uan:ConcurrentPing:pinger:1"

    def start_pairs(self):
        pinger = harness.Platform(self.workdir, "pinger",
                                  harness.config_properties("bench/concurrent-pinger.properties", self.naming))
        self.platforms.append(pinger)
        pinger.ready()
        pongs = harness.Platform(self.workdir, "localhost",
                                 harness.config_properties("bench/pongs.properties", self.naming))
        self.platforms.append(pongs)
        pongs.ready()
        pinger.run("send %s make" % self.PING)
        pinger.run("send %s set100" % self.PING)
        return pinger, pongs

    def test_a_hundred_concurrent_pairs_each_run_to_the_end(self):
        pinger, _ = self.start_pairs()
        for run in range(1, 6):
            pinger.command("send %s start" % self.PING)
            pinger.out.wait_for("Messages transferred: ", count=100 * run, timeout=TIMEOUT)

    def test_the_pings_an_operators_command_starts_leave_in_batches(self):
        pinger, _ = self.start_pairs()
        # Runs of two messages: each ping sends one, and its pong answers it.
        for number in range(1, 101):
            pinger.run("send uan:PingActor:pinger:%d messages|2" % number)
        pinger.command("send %s start" % self.PING)
        pinger.out.wait_for("Messages transferred: 2\n", count=100, timeout=TIMEOUT)
        self.assertEqual(harness.status_counter(self.naming, "localhost", "messages received, remote"), 100)
        # Sixteen messages a request at most while the command runs, the
        # rest when it ends: seven requests (one each was a hundred).
        self.assertLessEqual(harness.status_counter(self.naming, "localhost", "batches received"), 8)


if __name__ == "__main__":
    unittest.main()
