"""Role answers kept between messages: a sender's platform keeps the role
of a receiver on another platform, and a role change of the receiver reaches
it before its next message is checked, however long the answer would
otherwise be trusted."""
import unittest

import harness
from harness import PRINTER, SENDER, hello_world_properties, registered

# Longer than the test: only the receiver's notice can make the sender ask
# again.
TRUST_FOR_EVER_MS = 600000
# Written on "second" while the sender-side check of a greeting to a member
# of the printer role sets the role's QoS level.
QOS_UPDATE = "Updating role state"


class RoleChangeReachesTheSenderTest(harness.SharedPlatformsTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        keys = dict(ROLE_ANSWER_TRUST_MS=TRUST_FOR_EVER_MS)
        cls.first = cls.start("first", hello_world_properties("sender.properties", cls.naming, **keys))
        cls.second = cls.start("second", hello_world_properties("second.properties", cls.naming, **keys))
        cls.first.out.wait_for(registered("second"))

    def greet(self):
        """The second's output of one greeting, up to its "Hello World!"."""
        mark = self.second.out.size()
        self.first.run("send %s start" % SENDER)
        end = self.second.out.wait_for("Hello World!", start=mark)
        return self.second.out.text()[mark:end]

    def set_duty(self, duty):
        mark = self.second.run("send %s %s" % (PRINTER, duty))
        self.second.out.wait_for("manageRoleMembership() -> " + PRINTER, start=mark)

    def test_a_printer_leaving_and_rejoining_its_role_is_seen_by_the_next_greeting(self):
        # The first greeting asks for the printer's role and keeps it.
        self.assertEqual(self.greet().count(QOS_UPDATE), 1)
        self.assertEqual(self.greet().count(QOS_UPDATE), 1)

        # Off duty the printer plays no role: the sender-side check no
        # longer sets the printer role's level, and the printer is not checked.
        self.set_duty("offDuty")
        received = self.greet()
        self.assertEqual(received.count(QOS_UPDATE), 0, received)
        self.assertNotIn("HelloWorldPrinterRRFDM is checking the constraints...", received)

        self.set_duty("onDuty")
        received = self.greet()
        self.assertEqual(received.count(QOS_UPDATE), 1, received)
        self.assertIn("HelloWorldPrinterRRFDM is checking the constraints...", received)
        self.assertEqual(self.first.err.text() + self.second.err.text(), "")


if __name__ == "__main__":
    unittest.main()
