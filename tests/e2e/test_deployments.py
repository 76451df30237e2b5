"""Independent deployments share one omniNames, each in a naming context of
its own (NAMING_CONTEXT): the Hello World sample and the tally example, both
as shipped, each get their coordinator, their representatives register with
their own, a resource conflict in one does not reach the other, and
tavrinctl lists each context apart. A context that would not make a plain
CosNaming name is refused before anything starts."""
import re
import subprocess
import unittest

import harness
from harness import CANNOT_START, PRINTER, SENDER, cr, hello_world_properties, registered

BOUND = "Coordinator bound in Naming Service.\n"
CONFLICT_LINE = "Update state: resource Value: conflict\n"
TALLY = "uan:TallyActor:tally:1"
CONFIG = 78
USAGE = 64


def listed_uans(listing):
    """The UANs of a tavrinctl listing, without its header."""
    return [line.split()[0] for line in listing.splitlines()[1:]]


class TwoDeploymentsTest(harness.PlatformTestCase):

    def setUp(self):
        super().setUp()
        self.first = self.start_raw("first", hello_world_properties("sender.properties", self.naming)).ready()
        self.second = self.start_raw("second", hello_world_properties("second.properties", self.naming)).ready()
        self.first.out.wait_for(registered("second"))
        self.tally = self.start_raw("tally", harness.config_properties("example/tally.properties",
                                                                       self.naming)).ready()

    def test_each_deployment_has_its_coordinator_and_keeps_its_conflicts(self):
        # The tally's coordinator is its own, and its representative registers there.
        self.tally.out.wait_for(BOUND)
        self.tally.out.wait_for(registered("tally"))
        self.assertEqual(self.tally.errors_since(), "")

        self.tally.run("send %s setResource|conflict" % cr("tally"))
        self.tally.out.wait_for(CONFLICT_LINE)
        # The Hello World deployment has no conflict: the greeting is printed
        # twice, as without one.
        harness.greet_twice(self.first, self.second)

        marks = [p.out.size() for p in (self.first, self.second)]
        self.first.run("send %s setResource|conflict" % cr("first"))
        for platform, mark in zip((self.first, self.second), marks):
            platform.out.wait_for(CONFLICT_LINE, start=mark)
        # Everything the Hello World coordinator sent has arrived by now
        # (its propagation ended before the prompt); none of it went to tally.
        self.tally.run("show")
        self.assertEqual(self.tally.out.count(CONFLICT_LINE), 1, self.tally.out.text())
        self.assertNotIn(registered("tally"), self.first.out.text())
        for platform in (self.first, self.second):
            self.assertEqual(platform.errors_since(), "", platform.name)

    def test_tavrinctl_lists_each_context_apart(self):
        default = harness.run_ctl(["list"], self.naming)
        self.assertEqual(default.returncode, 0, default.stderr)
        hello = listed_uans(default.stdout)
        for uan in (SENDER, PRINTER, cr("first"), cr("second"), "Coordinator"):
            self.assertIn(uan, hello)
        self.assertFalse([uan for uan in hello if ":tally:" in uan or uan.startswith("Tally")], hello)

        for label, args, env in (("option", ["--context", harness.TALLY_CONTEXT], {}),
                                 ("short option", ["-c", harness.TALLY_CONTEXT], {}),
                                 ("variable", [], {"TAVRIN_NAMING_CONTEXT": harness.TALLY_CONTEXT})):
            with self.subTest(label):
                result = harness.run_ctl(args + ["list"], self.naming, env=env)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(listed_uans(result.stdout)),
                                 sorted([TALLY, cr("tally"), "Coordinator", "TallyRole"]), result.stdout)
        # A call reaches the actor of the context named, and only there.
        total = harness.run_ctl(["--context", harness.TALLY_CONTEXT, "call", TALLY, "total"], self.naming)
        self.assertEqual((total.returncode, total.stdout), (0, "0\n"), total.stderr)
        elsewhere = harness.run_ctl(["call", TALLY, "total"], self.naming)
        self.assertEqual(elsewhere.returncode, 67, elsewhere.stderr)
        self.assertIn("no actor is bound under %s in the context example" % TALLY, elsewhere.stderr)


class PlatformNameValueTest(harness.PlatformTestCase):
    """A platform name is 1 to 64 letters, digits, '-', '_' and '.', so that a
    UAN and the coordination events read one way only; any other stops the
    start with status 78 and a line saying why."""

    BAD = ["a:b", "x|y", "a/b", "x" * 65, "caf\u00e9"]

    def test_a_name_that_would_make_uans_ambiguous_is_refused(self):
        for value in self.BAD:
            with self.subTest(value=value):
                platform = self.start_raw("badname", harness.properties(
                    PLATFORM_NAME=value, NAMING_SERVICE=self.naming.reference, COORDINATOR_REPRESENTATIVE="CRFDM"))
                self.assertEqual(platform.wait_ended(), CONFIG)
                self.assertRegex(platform.err.text(), "^" + re.escape(CANNOT_START + platform.path) +
                                 r":\d+: PLATFORM_NAME \".*\" is not a platform name: it takes 1 to 64 letters, "
                                 r"digits, '-', '_' and '\.', so that a UAN")
                self.assertEqual(platform.out.text(), "")

    def test_a_name_of_letters_digits_dashes_underscores_and_dots_starts(self):
        platform = self.start_platform("node-1_a.b", COORDINATOR_REPRESENTATIVE="CRFDM")
        self.assertIn("uan:CRFDM:node-1_a.b:1", platform.out.text())


class NamingContextValueTest(harness.PlatformTestCase):

    BAD = ["a/b", "tally.ctx", "a\\b", "x" * 65]

    def test_a_context_that_is_no_plain_name_is_refused_with_what_would_do(self):
        for value in self.BAD:
            with self.subTest(value=value):
                platform = self.start_raw("badctx", harness.properties(
                    PLATFORM_NAME="badctx", NAMING_SERVICE=self.naming.reference,
                    COORDINATOR_REPRESENTATIVE="CRFDM", NAMING_CONTEXT=value))
                expected = (CANNOT_START + "%s:4: NAMING_CONTEXT \"%s\" is not a naming context name: it takes "
                            "1 to 64 letters, digits, '-' and '_', such as example\n" % (platform.path, value))
                self.assertEqual(platform.wait_ended(), CONFIG)
                self.assertEqual(platform.err.text(), expected)
                self.assertEqual(platform.out.text(), "")
                # --check-config says the same, after the settings in effect.
                checked = subprocess.run([harness.TAVRIN, "--check-config", platform.path],
                                         capture_output=True, text=True, timeout=30)
                self.assertEqual((checked.returncode, checked.stderr), (CONFIG, expected))
                self.assertIn("NAMING_CONTEXT %s\n" % value, checked.stdout)

                tool = harness.run_ctl(["--context", value, "list"], self.naming)
                self.assertEqual(tool.returncode, USAGE, tool.stderr)
                self.assertIn("is not a naming context name", tool.stderr)

    def test_check_config_shows_the_context_in_effect(self):
        for label, keys, shown in (("default", {}, "example"), ("named", {"NAMING_CONTEXT": "tally"}, "tally")):
            with self.subTest(label):
                path = self.workdir + "/%s.properties" % label
                with open(path, "w") as f:
                    f.write(harness.properties(NAMING_SERVICE=self.naming.reference,
                                               COORDINATOR_REPRESENTATIVE="CRFDM", **keys))
                checked = subprocess.run([harness.TAVRIN, "--check-config", path],
                                         capture_output=True, text=True, timeout=30)
                self.assertEqual((checked.returncode, checked.stderr), (0, ""))
                self.assertRegex(checked.stdout, "(?m)^NAMING_CONTEXT %s$" % re.escape(shown))


if __name__ == "__main__":
    unittest.main()
