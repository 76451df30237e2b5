"""A peer without a certificate registers another reference under the name
and platform of a live role representative ("register|<name>|<platform>|
<other IOR>"): the role keeps the representative while it answers, and one
whose registration was taken over while it could not answer learns so from
its owner and registers again."""
import signal
import unittest

import harness
from test_coordination_faults import TIMINGS, CoordinationTestCase
from test_silent_registrations import Blackhole, reference_to

ROLE = "HelloWorldSenderType1Role"
REPRESENTATIVE = "HelloWorldSenderType1RRFDM"
KEY = REPRESENTATIVE + "@third"
REGISTERED = "%s has registered with role %s\n" % (KEY, ROLE)
WEATHER_LINE = REPRESENTATIVE + " weather set to %s\n"


class RegistrationTakeoverTest(CoordinationTestCase):

    def start_deployment(self):
        self.first = self.start_sender_side(coordinator=True)
        self.third = self.start("third", harness.properties(
            MODE="FDM", PLATFORM_NAME="third", NAMING_SERVICE=self.naming.reference,
            COORDINATOR_REPRESENTATIVE="CRFDM", ROLE_REPRESENTATIVES=REPRESENTATIVE, **TIMINGS))
        self.first.out.wait_for(REGISTERED)
        blackhole = Blackhole()
        self.addCleanup(blackhole.close)
        self.hostile = "sync %s - register|%s|third|%s" % (ROLE, REPRESENTATIVE,
                                                          reference_to("127.0.0.1", blackhole.port))

    def assert_reaches_third(self, weather):
        mark = self.third.out.size()
        self.first.run("send %s setWeather|%s" % (ROLE, weather))
        self.third.out.wait_for(WEATHER_LINE % weather, start=mark)

    def test_a_live_representative_keeps_its_registration(self):
        self.start_deployment()
        err_mark = self.first.err.size()
        result = harness.run_send_tool([self.hostile], self.naming)
        self.assertEqual(result.stdout.decode(), "answer 0: \n", result.stderr.decode())
        self.first.err.wait_for("refuses to register %s with another reference: the one it keeps answers."
                                % KEY, start=err_mark)
        self.assert_reaches_third("good")

    def test_one_whose_registration_was_taken_over_registers_again(self):
        self.start_deployment()
        self.freeze(self.third)
        err_mark = self.first.err.size()
        result = harness.run_send_tool([self.hostile], self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.first.err.wait_for("lets %s register with another reference" % KEY, start=err_mark)
        # Resumed, it learns from its role that the role keeps another
        # reference for it, and takes its place back from the silent one.
        out_mark = self.first.out.size()
        self.third.signal(signal.SIGCONT)
        self.third.out.wait_for("%s registers again with role %s.\n" % (REPRESENTATIVE, ROLE))
        self.first.out.wait_for(REGISTERED, start=out_mark)
        self.assert_reaches_third("bad")


if __name__ == "__main__":
    unittest.main()
