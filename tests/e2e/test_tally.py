"""The example of docs/writing-actors.md end to end: a platform started from
config/example/tally.properties creates the tally role, its representative
(locally, registered with the role) and the tally actor, which joins the
role. Adds come from the console and, under a sender of its own, from another
process; the one from another process is checked by the representative. The
total, the actor's role and the role's members are read through synchronous
calls from another process."""
import re
import unittest

import harness

TALLY = "uan:TallyActor:tally:1"
# A sender that is neither the operator nor an actor of the platform.
VISITOR = "uan:Visitor:elsewhere:1"
ASK_LINE = 'Role representative is sending an "ask" event to the coordinator representative...'


def counted(sender, total):
    return "%s counted an add from %s, total %d\n" % (TALLY, sender, total)


class TallyExampleTest(harness.SharedPlatformsTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.platform = cls.start("tally", harness.config_properties("example/tally.properties", cls.naming))

    def client(self, *commands):
        """The test client's output for the commands; each must succeed."""
        result = harness.run_send_tool(commands, self.naming, context=harness.TALLY_CONTEXT)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return result.stdout.decode()

    def total(self):
        answer = re.fullmatch(r"answer \d+: (\d+)\n", self.client("sync %s %s total" % (TALLY, VISITOR)))
        self.assertIsNotNone(answer)
        return int(answer.group(1))

    def assert_nothing_on_stderr(self):
        """Nothing but the fences' own reports has come on stderr."""
        end = self.platform.fence()
        self.assertEqual(self.platform.err.text()[:end].replace(harness.FENCE_LINE, ""), "")

    def assert_in_order(self, text, expected):
        offset = 0
        for line in expected:
            found = text.find(line, offset)
            self.assertNotEqual(found, -1, "%r missing after offset %d in:\n%s" % (line, offset, text))
            offset = found + len(line)

    def test_start_up_creates_the_role_then_its_representative_then_the_actor(self):
        start_up = self.platform.out.text()[:self.platform.out.wait_for(harness.PROMPT)]
        self.assert_in_order(start_up, [
            "Creating role TallyRole...\n",
            "TallyRole bound in Naming Service.\n",
            "Creating role representative TallyRRFDM...\n",
            "TallyRRFDM has registered with role TallyRole\n",
            "TallyRRFDM created locally.\n",
            "Creating actor TallyActor...\n",
            TALLY + " joined the TallyRole role.\n",
            TALLY + " bound in Naming Service.\n",
        ])
        self.assert_nothing_on_stderr()
        # In mode FDM the representative serves its own platform only.
        result = harness.run_send_tool(["sync TallyRRFDM - role"], self.naming, context=harness.TALLY_CONTEXT)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr.decode(), "TallyRRFDM is not bound in the Naming Service\n")

    def test_adds_from_the_console_and_from_another_process_make_the_total(self):
        before = self.total()

        mark = self.platform.run("send %s add" % TALLY)
        console = self.platform.out.text()[mark:]
        self.assertIn(counted("OrvelPlatform", before + 1), console)
        self.assertNotIn(ASK_LINE, console, "the operator's messages are not checked")

        mark = self.platform.out.size()
        self.assertEqual(self.client("async %s %s |add" % (TALLY, VISITOR)), "sent 4\n")
        end = self.platform.out.wait_for(counted(VISITOR, before + 2), start=mark)
        self.assert_in_order(self.platform.out.text()[mark:end], [
            "MessageManager received the message.\n",
            ASK_LINE + "\n",
            'CRFDM is handling the "ask" event from the role...\n',
            "Constraint check is complete.\n",
            "Message is being sent to the actor for processing...\n",
        ])

        self.assertEqual(self.total(), before + 2)
        self.assert_nothing_on_stderr()

    def test_synchronous_calls_answer_the_role_and_the_members_unchecked(self):
        mark = self.platform.out.size()
        self.assertEqual(self.client("sync %s - role" % TALLY, "sync %s %s hello" % (TALLY, VISITOR),
                                     "sync TallyRole - members"),
                         "answer 9: TallyRole\nanswer 9: TallyRole\nanswer %d: %s\n" % (len(TALLY), TALLY))
        # Whatever the calls wrote is out before the answer to a later console line.
        self.platform.fence()
        self.assertNotIn(ASK_LINE, self.platform.out.text()[mark:])
        self.assertNotIn("MessageManager", self.platform.out.text()[mark:])


if __name__ == "__main__":
    unittest.main()
