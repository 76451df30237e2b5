"""An application built on the installed platform alone: the project is
installed into a temporary prefix, the example plugin (examples/meter, a CMake
project of its own) is built against that prefix with find_package(tavrin),
and two installed tavrin platforms that load it carry a message, answer a
synchronous call and propagate a change of the role's state; the role's
representative refuses a measure to a meter at the limit, on either side."""
import os
import shutil
import subprocess
import tempfile
import unittest

import harness

BUILD_DIR = os.path.dirname(os.path.abspath(harness.TAVRIN))
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
METER = "uan:MeterActor:meter:1"
METER2 = "uan:MeterActor:meter2:1"
VISITOR = "uan:Visitor:elsewhere:1"


def run(command, **keys):
    result = subprocess.run(command, capture_output=True, text=True, timeout=300, **keys)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (command, result.returncode, result.stdout, result.stderr))
    return result.stdout


class InstalledSdkTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.workdir = tempfile.mkdtemp(prefix="tavrin-sdk-")
        cls.addClassCleanup(shutil.rmtree, cls.workdir, ignore_errors=True)
        cls.prefix = os.path.join(cls.workdir, "prefix")
        run(["cmake", "--install", BUILD_DIR, "--prefix", cls.prefix])
        # The example as a user has it: a folder of its own, outside the tree.
        cls.example = os.path.join(cls.workdir, "meter")
        shutil.copytree(os.path.join(SOURCE_DIR, "examples", "meter"), cls.example)
        build = os.path.join(cls.example, "build")
        run(["cmake", "-S", cls.example, "-B", build, "-DCMAKE_PREFIX_PATH=" + cls.prefix])
        run(["cmake", "--build", build])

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
        for program in ("tavrin", "tavrinctl"):
            linked = [line.split()[2] for line in run(["ldd", os.path.join(self.prefix, "bin", program)]).splitlines()
                      if line.split()[0] == "libtavrin.so.1"]
            self.assertEqual([os.path.realpath(path) for path in linked],
                             [os.path.realpath(os.path.join(self.prefix, "lib", "libtavrin.so.1"))])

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


if __name__ == "__main__":
    unittest.main()
