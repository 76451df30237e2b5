"""The operator's tool, tavrinctl, against a real omniNames and real
platforms: it lists the bound actors with their platform, whether each
answers and its role; sends and calls from the shell with statuses that tell
success from failure; and prunes the bindings of actors that are gone while it
keeps those of a live or a hung platform."""
import os
import re
import signal
import time
import unittest

import harness

TALLY = "uan:TallyActor:tally:1"
PONG = "uan:PongActor:pongs:1"
VISITOR = "uan:Visitor:elsewhere:1"

# Exit statuses of tavrinctl.
OK, USAGE, NOT_BOUND, UNREACHABLE = 0, 64, 67, 69


def rows(listing):
    """The rows of a listing, by UAN: (platform, state, role)."""
    lines = listing.splitlines()
    assert lines and lines[0].split() == ["UAN", "PLATFORM", "STATE", "ROLE"], listing
    table = {}
    for line in lines[1:]:
        uan, platform, state, role = line.split()
        table[uan] = (platform, state, role)
    return table


class OperatorToolTest(harness.PlatformTestCase):

    def start_tally(self):
        # In the default context, beside the other platforms of the test.
        platform = harness.Platform(self.workdir, "tally",
                                    harness.config_properties("example/tally.properties", self.naming,
                                                              NAMING_CONTEXT="example"))
        self.platforms.append(platform)
        return platform.ready()

    def start_pongs(self):
        # A platform of plain actors, with no coordinator of its own.
        return self.start_platform("pongs", ACTORS="PongActor")

    def ctl(self, *args, expect=OK, **keys):
        result = harness.run_ctl(args, self.naming, **keys)
        self.assertEqual(result.returncode, expect, "%s\nstdout:\n%s\nstderr:\n%s"
                         % (args, result.stdout, result.stderr))
        return result

    def test_list_shows_platform_liveness_and_role(self):
        self.start_tally()
        self.start_pongs()
        table = rows(self.ctl("list").stdout)
        self.assertEqual(table[TALLY], ("tally", "answers", "TallyRole"))
        self.assertEqual(table["uan:CRFDM:tally:1"], ("tally", "answers", "-"))
        self.assertEqual(table[PONG], ("pongs", "answers", "PongRole"))
        # Type-form names name no platform.
        self.assertEqual(table["TallyRole"][0:2], ("-", "answers"))
        self.assertEqual(table["Coordinator"][0:2], ("-", "answers"))
        self.assertEqual(sorted(table), list(table))

    def test_list_of_an_empty_naming_service(self):
        self.assertEqual(rows(self.ctl("list").stdout), {})

    def test_send_and_call(self):
        tally = self.start_tally()
        mark = tally.out.size()
        self.ctl("send", TALLY, "add", "--sender", VISITOR)
        tally.out.wait_for("%s counted an add from %s, total 1\n" % (TALLY, VISITOR), start=mark)
        self.ctl("send", TALLY, "add")
        tally.out.wait_for("%s counted an add from , total 2\n" % TALLY, start=mark)
        self.assertEqual(self.ctl("call", TALLY, "total", "-s", VISITOR).stdout, "2\n")
        # The role query an actor answers, as the platforms ask it.
        self.assertEqual(self.ctl("call", TALLY, "role").stdout, "TallyRole\n")

    def test_naming_service_from_environment_and_option(self):
        self.start_tally()
        dead = "corbaloc::127.0.0.1:%d/NameService" % harness.free_port()
        environment = {"TAVRIN_NAMING_SERVICE": self.naming.reference}
        # The environment names the Naming Service; the option overrides it;
        # either form of the reference works.
        result = harness.run_ctl(["call", TALLY, "total"], env=environment)
        self.assertEqual((result.returncode, result.stdout), (OK, "0\n"), result.stderr)
        bare = self.naming.reference.split("=", 1)[1]
        result = harness.run_ctl(["-n", bare, "call", TALLY, "total"], env={"TAVRIN_NAMING_SERVICE": dead})
        self.assertEqual((result.returncode, result.stdout), (OK, "0\n"), result.stderr)
        result = harness.run_ctl(["--naming-service", dead, "list"], env=environment)
        self.assertEqual(result.returncode, UNREACHABLE, result.stderr)
        self.assertIn("TRANSIENT", result.stderr)

    def test_failure_statuses(self):
        cases = [
            (["send", "uan:Nobody:nowhere:1", "hi"], NOT_BOUND, "no actor is bound under uan:Nobody:nowhere:1"),
            (["call", "uan:Nobody:nowhere:1", "hi"], NOT_BOUND, "in the context example"),
            (["frobnicate"], USAGE, "unknown command frobnicate"),
            ([], USAGE, "no command given"),
            (["list", "extra"], USAGE, "list takes no arguments"),
            (["send", TALLY], USAGE, "send takes a UAN and a message"),
            (["call", TALLY, "total", "more"], USAGE, "call takes a UAN and a message"),
            (["--timeout", "soon", "list"], USAGE, "not a positive number"),
            (["--timeout", "0", "list"], USAGE, "not a positive number"),
            (["--sender", VISITOR, "prune"], USAGE, "--sender goes with send and call only"),
            (["--frobnicate", "list"], USAGE, "unknown option --frobnicate"),
            (["list", "--timeout"], USAGE, "needs a value"),
        ]
        for args, status, text in cases:
            with self.subTest(args=args):
                result = self.ctl(*args, expect=status)
                self.assertIn(text, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_help_and_version(self):
        result = harness.run_ctl(["--help"])
        self.assertEqual(result.returncode, OK)
        for word in ("list", "send UAN MESSAGE", "call UAN MESSAGE", "prune", "status [PLATFORM]", "--naming-service",
                     "TAVRIN_NAMING_SERVICE", "--timeout", "\"example\""):
            self.assertIn(word, result.stdout)
        result = harness.run_ctl(["--version"])
        self.assertEqual(result.returncode, OK)
        self.assertRegex(result.stdout, r"^tavrinctl \d+\.\d+\.\d+\n$")

    def test_prune_removes_only_what_is_gone(self):
        self.start_tally()
        pongs = self.start_pongs()
        before = rows(self.ctl("list").stdout)
        pongs.process.kill()
        pongs.wait_exit()
        # A name that does not answer makes the status 69, after the listing.
        table = rows(self.ctl("list", expect=UNREACHABLE).stdout)
        self.assertEqual(table[PONG][1], "gone")
        # A message to an actor whose platform is gone fails as unreachable.
        result = self.ctl("call", PONG, "role", expect=UNREACHABLE)
        self.assertIn("TRANSIENT", result.stderr)
        gone = sorted(uan for uan in before if uan.endswith(":pongs:1"))
        self.assertIn(PONG, gone)
        self.assertEqual(self.ctl("prune").stdout,
                         "".join("removed %s\n" % uan for uan in gone) + "removed the status of pongs\n")
        after = rows(self.ctl("list").stdout)
        self.assertEqual(sorted(after), sorted(set(before) - set(gone)))
        self.assertTrue(all(state == "answers" for _, state, _ in after.values()), after)
        self.ctl("call", PONG, "role", expect=NOT_BOUND)
        # Nothing left to remove.
        self.assertEqual(self.ctl("prune").stdout, "")

    def test_prune_keeps_a_hung_platform(self):
        tally = self.start_tally()
        tally.signal(signal.SIGSTOP)
        self.addCleanup(tally.resume)
        harness.wait_stopped(tally)
        # Its four names are asked at once: the hung platform costs about one
        # timeout, where one after the other they would cost four (4 s).
        began = time.monotonic()
        table = rows(self.ctl("--timeout", "1000", "list", expect=UNREACHABLE).stdout)
        self.assertLess(time.monotonic() - began, 3.5)
        self.assertEqual(table[TALLY], ("tally", "no-answer", "-"))
        result = self.ctl("--timeout", "500", "prune")
        self.assertEqual(result.stdout, "")
        self.assertIn("kept %s: no-answer, not known to be gone" % TALLY, result.stderr)
        self.ctl("-t", "500", "call", TALLY, "total", expect=UNREACHABLE)
        tally.resume()
        self.assertEqual(rows(self.ctl("list").stdout)[TALLY], ("tally", "answers", "TallyRole"))


if __name__ == "__main__":
    unittest.main()
