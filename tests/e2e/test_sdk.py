"""An application built on the installed platform alone: the project is
installed into a temporary prefix, the example plugin (examples/meter, a CMake
project of its own) is built against that prefix with find_package(tavrin),
and two installed tavrin platforms that load it carry a message, answer a
synchronous call and propagate a change of the role's state; the role's
representative refuses a measure to a meter at the limit, on either side. The
example's unit tests, built against the installed test kit, pass."""
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness

BUILD_DIR = os.path.dirname(os.path.abspath(harness.TAVRIN))
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
METER = "uan:MeterActor:meter:1"
METER2 = "uan:MeterActor:meter2:1"
VISITOR = "uan:Visitor:elsewhere:1"


run = harness.run_checked


def installed_example():
    """(work folder, prefix, example folder) of the meter example built
    against the installed project, once for the module."""
    return harness.installed_example("meter")


class MeterUnitTestsTest(unittest.TestCase):
    """The example's unit tests, built against the installed test kit
    (tavrin::testkit), run with no Naming Service and no other process."""

    def test_the_meter_types_pass_their_unit_tests(self):
        _, _, example = installed_example()
        build = os.path.join(example, "build")
        listing = run(["ctest", "--test-dir", build, "-N"])
        for name in ("MeterTest.ALimitReachesTheRepresentativeAndAMeasureAtItIsRefused",
                     "MeterTest.TheOperatorsMeasuresAreNotChecked"):
            self.assertIn(name, listing)
        run(["ctest", "--test-dir", build, "--output-on-failure", "--timeout", "120"])


class InstalledSdkTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.workdir, cls.prefix, cls.example = installed_example()
        cls.naming = harness.NamingService()
        cls.platforms = []
        cls.addClassCleanup(cls._stop_all)
        cls.naming.start()
        tavrin = os.path.join(cls.prefix, "bin", "tavrin")
        for name in ("meter", "meter2"):
            platform = harness.Platform(cls.workdir, name, program=tavrin, args=[
                "-n", cls.naming.reference, os.path.join(cls.example, name + ".properties")])
            cls.platforms.append(platform)
            platform.ready()
        cls.meter, cls.meter2 = cls.platforms

    @classmethod
    def _stop_all(cls):
        for platform in cls.platforms:
            platform.stop()
        cls.naming.cleanup()

    def ctl(self, *args):
        """The installed tavrinctl; its answer on stdout."""
        return run([os.path.join(self.prefix, "bin", "tavrinctl"), "--naming-service",
                    self.naming.reference] + list(args))

    def test_the_installed_programs_use_the_installed_library(self):
        # The operator's tool reaches inside the platform, beyond the SDK the
        # library shows, so it carries the units it uses and links no library.
        for program, expected in (("tavrin", [os.path.join(self.prefix, "lib", "libtavrin.so.1")]),
                                  ("tavrinctl", [])):
            linked = [line.split()[2] for line in run(["ldd", os.path.join(self.prefix, "bin", program)]).splitlines()
                      if line.split()[0] == "libtavrin.so.1"]
            self.assertEqual([os.path.realpath(path) for path in linked],
                             [os.path.realpath(path) for path in expected], program)

    def test_plugin_types_start_and_join_their_role(self):
        start_up = self.meter.out.text()
        for line in ("MeterRole bound in Naming Service.\n",
                     "MeterRRFDM has registered with role MeterRole\n",
                     "%s joined the MeterRole role.\n" % METER):
            self.assertIn(line, start_up)
        # The role writes who joins it: meter2's meter joined it on meter.
        self.meter.out.wait_for("%s joined the MeterRole role.\n" % METER2)
        self.assertEqual(self.ctl("call", METER2, "role"), "MeterRole\n")

    def test_a_message_a_call_and_a_role_state_change(self):
        # A message from another platform's console to the meter.
        mark = self.meter.out.size()
        self.meter2.run("send %s measure" % METER)
        self.meter.out.wait_for("%s measured for OrvelPlatform, reading " % METER, start=mark)
        # A synchronous call through the installed operator tool.
        reading = int(self.ctl("call", METER, "reading"))
        self.assertGreaterEqual(reading, 1)

        # The role's state reaches its representative, which checks the next
        # measure from another process against it.
        mark = self.meter.out.size()
        self.assertEqual(self.ctl("call", "MeterRole", "setLimit|10"), "\n")
        self.meter.out.wait_for("MeterRRFDM limit set to 10\n", start=mark)
        self.assertEqual(self.ctl("call", "MeterRole", "limit"), "10\n")
        mark = self.meter.out.size()
        harness.run_send_tool(["async %s %s |measure" % (METER, VISITOR)], self.naming)
        self.meter.out.wait_for("MeterRRFDM checked measure against the limit 10\n", start=mark)
        self.meter.out.wait_for("%s measured for %s, reading %d\n" % (METER, VISITOR, reading + 1), start=mark)

    def set_limit(self, limit):
        """Sets the role's limit; returns once meter's representative has it."""
        mark = self.meter.out.size()
        self.assertEqual(self.ctl("call", "MeterRole", "setLimit|%d" % limit), "\n")
        self.meter.out.wait_for("MeterRRFDM limit set to %d\n" % limit, start=mark)

    def reading(self, meter):
        return int(self.ctl("call", meter, "reading"))

    @staticmethod
    def refusal(meter, reading):
        return "Message is refused by MeterRRFDM: the reading %d of %s has reached the limit %d\n" % (
            reading, meter, reading)

    def visit(self, meter):
        """A measure from another process, checked only where meter lives."""
        sent = harness.run_send_tool(["async %s %s |measure" % (meter, VISITOR)], self.naming)
        self.assertEqual(sent.returncode, 0, sent.stderr)

    def test_a_measure_at_the_limit_is_refused_where_the_meter_lives(self):
        reading = self.reading(METER)
        self.set_limit(reading)
        mark = self.meter.out.size()
        self.visit(METER)
        # The refusal takes the place of the delivery line; the handler does
        # not run, so the count stays.
        self.meter.out.wait_for("MeterRRFDM checked measure against the limit %d\n"
                                "Constraint check is complete.\n" % reading + self.refusal(METER, reading),
                                start=mark)
        self.assertEqual(self.reading(METER), reading)
        # Below the limit the next measure is delivered, and counted first.
        self.set_limit(reading + 1)
        mark = self.meter.out.size()
        self.visit(METER)
        self.meter.out.wait_for("Constraint check is complete.\n"
                                "Message is being sent to the actor for processing...\n"
                                "%s measured for %s, reading %d\n" % (METER, VISITOR, reading + 1), start=mark)

    def test_a_measure_refused_on_the_senders_platform_is_not_sent(self):
        # meter's meter sends to meter2's: the check on meter, for the
        # sender's role, refuses it before it leaves.
        reading = self.reading(METER2)
        self.set_limit(reading)
        mark = self.meter.out.size()
        mark2 = self.meter2.out.size()
        self.meter.run("send %s sendMeasure|%s" % (METER, METER2))
        self.meter.out.wait_for("MessageManager is sending an event to the role representative...\n",
                                start=mark)
        self.meter.out.wait_for("Constraint check is complete.\n" + self.refusal(METER2, reading), start=mark)
        self.assertEqual(self.reading(METER2), reading)
        # Below the limit it is sent, and is the first that meter2's meter
        # counts.
        self.set_limit(reading + 1)
        mark = self.meter.out.size()
        self.meter.run("send %s sendMeasure|%s" % (METER, METER2))
        self.meter.out.wait_for("Constraint check is complete.\n"
                                "MessageManager is sending the message to the receiver MessageManager...\n",
                                start=mark)
        self.meter2.out.wait_for("%s measured for %s, reading %d\n" % (METER2, METER, reading + 1), start=mark2)
        self.assertEqual(self.meter2.out.text()[mark2:].count("measured for %s" % METER), 1)

    def test_the_limit_reaches_the_representative_of_every_platform(self):
        # meter2 has no role of its own: its representative registered with
        # the role on meter, under the same name as meter's representative,
        # and gets every change of the limit too.
        reading = self.reading(METER2)
        mark2 = self.meter2.out.size()
        self.set_limit(reading)
        self.meter2.out.wait_for("MeterRRFDM limit set to %d\n" % reading, start=mark2)
        # So meter2 refuses a measure at the limit by it, not by the default.
        mark2 = self.meter2.out.size()
        self.visit(METER2)
        self.meter2.out.wait_for("MeterRRFDM checked measure against the limit %d\n"
                                 "Constraint check is complete.\n" % reading + self.refusal(METER2, reading),
                                 start=mark2)
        self.assertEqual(self.reading(METER2), reading)
        self.set_limit(reading + 1)
        self.meter2.out.wait_for("MeterRRFDM limit set to %d\n" % (reading + 1), start=mark2)

    def test_a_check_asked_by_a_synchronous_call_answers_the_refusal(self):
        # The role answers a check sent to it by the rule its representatives
        # apply: the caller gets the verdict.
        reading = self.reading(METER)
        check = "check|%s|measure|parameters|%s||MeterRole" % (METER, VISITOR)
        self.set_limit(reading)
        self.assertEqual(self.ctl("call", "MeterRole", check),
                         "refuse|the reading %d of %s has reached the limit %d\n" % (reading, METER, reading))
        self.set_limit(reading + 1)
        self.assertEqual(self.ctl("call", "MeterRole", check), "\n")
        self.assertEqual(self.reading(METER), reading)


# Short coordination timings, so that each fault is mended within seconds.
CALL_TIMEOUT_MS = 1000
COORDINATION_RETRY_MS = 300
TIMINGS = dict(CALL_TIMEOUT_MS=CALL_TIMEOUT_MS, LOCK_LEASE_MS=1500,
               COORDINATION_RETRY_MS=COORDINATION_RETRY_MS)
RETRY = COORDINATION_RETRY_MS / 1000.0
# How much later than its bound a measured wait may end on a loaded machine.
MARGIN = 1.0
# A fault lasts longer than the 16 retry periods that repairs and looks for
# an owner once backed off to.
LONG_FAULT = 16 * RETRY + 1.0
LIMIT_LINE = re.compile(r"MeterRRFDM limit set to ([^\n]*)\n")


def limit_line(limit):
    return "MeterRRFDM limit set to %s\n" % limit


class RoleAcrossThreePlatformsTest(harness.PlatformTestCase):
    """MeterRole on "meter", with members and representatives there and on
    "meter2" and "meter3": through a change of the limit, "meter3" killed
    and started again, "meter2" frozen through a change and resumed, and
    "meter" killed and started again, every representative ends with the
    role's current limit; the frozen one within two retry periods of its
    resume, and the others register with the restarted role within two
    retry periods of its start, however long the fault lasted."""

    def setUp(self):
        super().setUp()
        _, self.prefix, self.example = installed_example()

    def start_meter(self, name):
        """meter.properties for "meter", meter2.properties under name for the
        others, with the short timings."""
        source = "meter.properties" if name == "meter" else "meter2.properties"
        with open(os.path.join(self.example, source)) as f:
            words = f.read().split()
        keys = dict(zip(words[0::2], words[1::2]))
        keys.update(TIMINGS, PLATFORM_NAME=name, PLUGINS=harness.trusted_plugin(os.path.join(self.example, "build", "libmeter.so")))
        path = os.path.join(self.workdir, name + ".properties")
        with open(path, "w") as f:
            f.write(harness.properties(**keys))
        platform = harness.Platform(self.workdir, name, program=os.path.join(self.prefix, "bin", "tavrin"),
                                    args=["-n", self.naming.reference, path])
        self.platforms.append(platform)
        return platform.ready()

    def set_limit(self, limit, reached):
        """Sets the role's limit; returns once each platform of reached has
        written its representative's new limit."""
        marks = [p.out.size() for p in reached]
        run([os.path.join(self.prefix, "bin", "tavrinctl"), "-n", self.naming.reference, "-t", "20000",
             "call", "MeterRole", "setLimit|%d" % limit])
        for platform, mark in zip(reached, marks):
            platform.out.wait_for(limit_line(limit), start=mark)

    def kill(self, platform):
        platform.signal(signal.SIGKILL)
        platform.wait_ended()

    def last_limit(self, platform):
        return LIMIT_LINE.findall(platform.out.text())[-1]

    def test_every_representative_ends_with_the_roles_limit(self):
        meter = self.start_meter("meter")
        meter2 = self.start_meter("meter2")
        meter3 = self.start_meter("meter3")
        meter.out.wait_for("MeterRRFDM@meter3 has registered with role MeterRole\n")

        # A change reaches all three.
        self.set_limit(5, [meter, meter2, meter3])

        # With "meter3" gone the others are served; started again it begins
        # with the current limit, from its registration.
        self.kill(meter3)
        self.set_limit(6, [meter, meter2])
        meter3 = self.start_meter("meter3")
        text = meter3.out.text()
        self.assertIn(limit_line(6), text[:text.find(harness.PROMPT)])

        # "meter2" frozen through a change, for longer than the repairs
        # would back off to: it has the limit two retry periods after it
        # resumes.
        meter2.signal(signal.SIGSTOP)
        harness.wait_stopped(meter2)
        stopped = time.monotonic()
        self.set_limit(7, [meter, meter3])
        while time.monotonic() - stopped < LONG_FAULT:
            meter.run("show")
        mark2 = meter2.out.size()
        resumed = time.monotonic()
        meter2.resume()
        meter2.out.wait_for(limit_line(7), start=mark2)
        self.assertLessEqual(time.monotonic() - resumed, 2 * RETRY + MARGIN)

        # "meter", the role's platform, killed for a long while and started
        # again: the others register with the new role within two retry
        # periods of its start, and its next change reaches all three.
        marks = [meter2.out.size(), meter3.out.size()]
        self.kill(meter)
        killed = time.monotonic()
        while time.monotonic() - killed < LONG_FAULT:
            meter2.run("show")
        meter = self.start_meter("meter")
        began = time.monotonic()
        for platform, mark in zip((meter2, meter3), marks):
            platform.out.wait_for("MeterRRFDM registers again with role MeterRole.\n", start=mark)
        self.assertLessEqual(time.monotonic() - began, 2 * RETRY + MARGIN)
        for name in ("meter2", "meter3"):
            meter.out.wait_for("MeterRRFDM@%s has registered with role MeterRole\n" % name)
        # Their members are members of the new role too.
        for name, platform, mark in zip(("meter2", "meter3"), (meter2, meter3), marks):
            platform.out.wait_for("uan:MeterActor:%s:1 joins role MeterRole again.\n" % name, start=mark)
            meter.out.wait_for("uan:MeterActor:%s:1 joined the MeterRole role.\n" % name)
        self.set_limit(8, [meter, meter2, meter3])
        for platform in (meter, meter2, meter3):
            self.assertEqual(self.last_limit(platform), "8", platform.out.text()[-3000:])


if __name__ == "__main__":
    unittest.main()
