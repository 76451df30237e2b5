"""What a program written with another ORB sees of a deployment, as
docs/protocol.md writes it, exercised through the test client as such a
peer: where actors are bound, what the message texts hold, the role query
that a foreign receiver answers and the notices that tell holders to forget,
the coordination events and their tokens, the size limit, the code set and
the naming context."""
import os
import re
import subprocess
import time
import unittest

import harness
from harness import (PRINTER, SENDER, Stream, cr, hello_world_properties, registered,
                     run_send_tool, unhandled_line)

# A role that prints every message it does not handle, with its sender.
ECHO = "HelloWorldSenderType1Role"
PRINTER_ROLE = "HelloWorldPrinterRole"
# Longer than any test: only a notice makes a sender ask again.
TRUST_FOR_EVER_MS = 600000
# Written on "second" when a sender-side check sets the printer role's level.
QOS_UPDATE = "Updating role state"
CHECKED = "Constraint check is complete.\n"
TEXT = "Grüße-Ελλάδα-日本"
LATIN1_TEXT = "Grüße à la fête"
# Tokens of a peer's own, of the form an owner's have: its incarnation, a
# dot and a counter.
PEER_TOKEN = "5f3a9c2e1d7b4a60"
# What the test client prints for its role_answer command.
ROLE_ANSWERED = r"role (\d+): (.*)\n"


def bindings(naming, context=None):
    """The names that nameclt, omniORB's generic client, lists in context (the
    root context by default)."""
    listed = subprocess.run(["nameclt", "-ORBInitRef", naming.reference, "list"] + ([context] if context else []),
                            capture_output=True, text=True, timeout=30)
    if listed.returncode != 0:
        raise AssertionError("nameclt list %s: %s" % (context, listed.stderr))
    return listed.stdout.split()


def reference_of(naming, name):
    """catior's reading of the reference bound under name ("context/id", both
    of empty kind)."""
    resolved = subprocess.run(["nameclt", "-ORBInitRef", naming.reference, "resolve", name],
                              capture_output=True, text=True, timeout=30)
    if resolved.returncode != 0:
        raise AssertionError("nameclt resolve %s: %s" % (name, resolved.stderr))
    decoded = subprocess.run(["catior", resolved.stdout.strip()], capture_output=True, text=True, timeout=30)
    return decoded.stdout


class ForeignPeer:
    """The test client kept running as a peer of another ORB: commands go in
    one at a time, and its objects serve until its input ends."""

    def __init__(self, naming, orb_arguments=(), env=None):
        environment = dict(os.environ)
        environment.setdefault("ORBendPoint", harness.LOOPBACK_ENDPOINT)
        environment.update(env or {})
        self.process = subprocess.Popen([harness.SEND_TOOL, naming.reference] + list(orb_arguments),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, env=environment)
        self.out = Stream(self.process.stdout)
        self.err = Stream(self.process.stderr)

    def command(self, line):
        """Writes one command (text or bytes); returns the stdout offset before it."""
        mark = self.out.size()
        data = line if isinstance(line, bytes) else line.encode()
        self.process.stdin.write(data + b"\n")
        self.process.stdin.flush()
        return mark

    def run(self, line, answer):
        """A command and the line it prints, matched by the regex answer;
        returns the match."""
        mark = self.command(line)
        regex = re.compile(answer)
        end = self.out.wait_for(regex, start=mark)
        return regex.search(self.out.text()[mark:end])

    def impersonate(self, uan, role="-", generation="0"):
        self.run("impersonate %s %s %s" % (uan, role, generation), re.escape("bound " + uan))

    def end(self):
        """Ends the input, so the client exits and its objects are gone."""
        if self.process.poll() is None:
            self.process.stdin.close()
            self.process.wait(timeout=30)
        self.out.wait_closed()
        self.err.wait_closed()

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        for pipe in (self.process.stdin, self.process.stdout, self.process.stderr):
            try:
                pipe.close()
            except Exception:
                pass


def answers(result):
    """The answers of a run of the test client, one per sync command."""
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode(errors="replace"))
    return [line.split(": ", 1)[1] if ": " in line else "" for line in result.stdout.decode().splitlines()
            if line.startswith("answer ")]


class PeerTestCase(harness.PlatformTestCase):
    """A test with its own Naming Service, platforms and foreign peers; every
    process is stopped after it."""

    def peer(self, orb_arguments=(), env=None):
        peer = ForeignPeer(self.naming, orb_arguments, env)
        self.addCleanup(peer.stop)
        return peer


class ProtocolTest(harness.SharedPlatformsTestCase):
    """The Hello World deployment, looked at and spoken to from outside."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.start_hello_world()

    def test_actors_are_bound_in_the_context_by_their_uan_with_empty_kinds(self):
        # "example/" is a context of empty kind under the root; each id below
        # it is a UAN (nameclt writes a kind after a dot, and none has one).
        self.assertIn("example/", bindings(self.naming))
        listed = bindings(self.naming, "example")
        for uan in ["Coordinator", cr("first"), cr("second"), SENDER, PRINTER, ECHO, PRINTER_ROLE]:
            self.assertIn(uan, listed)
        # Role representatives of mode FDM are served inside their platform only.
        self.assertFalse([name for name in listed if "RRFDM" in name], listed)

    def test_references_carry_the_messenger_type_id(self):
        for uan in [SENDER, "Coordinator", PRINTER_ROLE]:
            with self.subTest(uan=uan):
                self.assertIn('Type ID: "IDL:Messenger:1.0"', reference_of(self.naming, "example/" + uan))

    def test_untagged_text_with_a_bar(self):
        # The text before the first bar is the sender's role, whatever it
        # says; a text without a bar is all message.
        for sent, printed in [("setWeather|good", "good"), ("|weather|good", "weather|good"),
                              ("HelloWorldPrinterRole|a|b", "a|b"), ("noBarAtAll", "noBarAtAll")]:
            with self.subTest(sent=sent):
                mark = self.first.out.size()
                run_send_tool(["async %s uan:Tool:text:1 %s" % (ECHO, sent)], self.naming)
                self.first.out.wait_for(unhandled_line(printed, "uan:Tool:text:1"), start=mark)

    def test_the_operator_sender_skips_the_checks(self):
        # The printer plays a role: its platform checks what reaches it,
        # unless the sender is the platform's operator.
        received = "MessageManager received the message.\n"
        for sender, checked in [("OrvelPlatform", False), ("uan:Tool:checks:1", True), ("-", True)]:
            with self.subTest(sender=sender):
                mark = self.second.out.size()
                run_send_tool(["async %s %s |printHelloWorld" % (PRINTER, sender)], self.naming)
                end = self.second.out.wait_for("Hello World!", start=mark)
                delivery = self.second.out.text()[mark:end]
                self.assertIn(received, delivery)
                self.assertEqual(CHECKED in delivery, checked, delivery)
                # The check takes the sender's role from the tag: the sender,
                # bound nowhere, is not asked.
                self.assertNotIn("Trying to resolve", delivery)

    def test_owner_events_with_a_token(self):
        target = cr("second")
        first, second = PEER_TOKEN + ".1", PEER_TOKEN + ".2"
        # event, answer: one propagation; then, its token holding the lock no
        # longer and its propagation closed, its update and lock are refused;
        # another propagation after it.
        exchange = [("lock|" + first, ""), ("update|resource|conflict|" + first, ""), ("unlock|" + first, ""),
                    ("update|resource|clear|" + first, "refused"), ("lock|" + first, "refused"),
                    ("lock|" + second, ""), ("update|resource|clear|" + second, ""), ("unlock|" + second, "")]
        mark = self.second.out.size()
        got = answers(run_send_tool(["sync %s Coordinator %s" % (target, event) for event, _ in exchange],
                                    self.naming))
        self.assertEqual(got, [answer for _, answer in exchange])
        end = self.second.out.wait_for("Update state: resource Value: clear\n", start=mark)
        self.assertEqual(self.second.out.text()[mark:end].count("Update state:"), 2)
        self.second.err.wait_for("refuses an update of a propagation that does not hold its lock")
        self.second.err.wait_for("refuses a lock whose propagation was given up")

    def test_the_coordinator_answers_its_incarnation(self):
        incarnation = answers(run_send_tool(["sync Coordinator - incarnation"], self.naming))[0]
        self.assertRegex(incarnation, r"^[0-9a-f]+$")

    def test_set_resource_from_a_peer_reaches_every_representative(self):
        marks = [platform.out.size() for platform in self.platforms]
        for value in ["conflict", "clear"]:
            run_send_tool(["async %s - |setResource|%s" % (cr("second"), value)], self.naming)
            for platform, mark in zip(self.platforms, marks):
                platform.out.wait_for("Update state: resource Value: %s\n" % value, start=mark)


class ForeignReceiverTest(PeerTestCase):
    """A foreign servant bound under the printer's name receives the
    greeting: the sender's platform asks it for its role, keeps the answer
    as the servant lets it, and sends it the tagged message."""

    def greet(self, first, peer):
        """One greeting to the foreign printer; the peer's output of it."""
        mark = peer.out.size()
        first.run("send %s start" % SENDER)
        end = peer.out.wait_for("received %s %s %s|printHelloWorld\n" % (PRINTER, SENDER, ECHO), start=mark)
        return peer.out.text()[mark:end]

    def test_a_role_answer_kept_until_the_receiver_says_forget(self):
        first, second = self.start_hello_world(first_keys=dict(ROLE_ANSWER_TRUST_MS=TRUST_FOR_EVER_MS))
        peer = self.peer()
        peer.impersonate(PRINTER, PRINTER_ROLE, "7")
        mark = second.out.size()
        self.assertEqual(self.greet(first, peer).count("role_answer " + PRINTER), 1)
        # The answer decided the sender-side check: the printer role's level was set.
        second.out.wait_for(QOS_UPDATE, start=mark)
        self.assertEqual(self.greet(first, peer).count("role_answer"), 0)
        # A notice with a generation above the answer's: the next message
        # asks again, and keeps an answer of the new generation.
        self.assertEqual(peer.run("forget %s 8" % PRINTER, r"told (\d+)").group(1), "1")
        self.assertEqual(self.greet(first, peer).count("role_answer " + PRINTER), 1)
        self.assertEqual(self.greet(first, peer).count("role_answer"), 0)
        # Answers of a generation below a notice's are not kept.
        peer.run("forget %s 20 10" % PRINTER, r"told \d+")
        for _ in range(2):
            self.assertEqual(self.greet(first, peer).count("role_answer " + PRINTER), 1)

    def test_an_answer_of_generation_0_is_asked_again_for_every_message(self):
        first, _ = self.start_hello_world(first_keys=dict(ROLE_ANSWER_TRUST_MS=TRUST_FOR_EVER_MS))
        peer = self.peer()
        peer.impersonate(PRINTER, PRINTER_ROLE, "0")
        for _ in range(3):
            self.assertEqual(self.greet(first, peer).count("role_answer " + PRINTER), 1)

    def test_a_receiver_without_role_answer_is_asked_with_a_role_message(self):
        first, _ = self.start_hello_world(first_keys=dict(ROLE_ANSWER_TRUST_MS=TRUST_FOR_EVER_MS))
        peer = self.peer()
        peer.impersonate(PRINTER, PRINTER_ROLE, "none")
        asked = "received %s  role\n" % PRINTER
        self.assertIn("role_answer " + PRINTER, self.greet(first, peer))
        for _ in range(2):
            received = self.greet(first, peer)
            self.assertEqual(received.count(asked), 1, received)
            self.assertNotIn("role_answer", received)


    def test_a_platform_that_keeps_no_answers_asks_with_a_role_message(self):
        first, _ = self.start_hello_world(first_keys=dict(ROLE_ANSWER_TRUST_MS=0))
        peer = self.peer()
        peer.impersonate(PRINTER, PRINTER_ROLE, "7")
        for _ in range(2):
            received = self.greet(first, peer)
            self.assertEqual(received.count("received %s  role\n" % PRINTER), 1, received)
            self.assertNotIn("role_answer", received)


class ForeignHolderTest(PeerTestCase):
    """A foreign program that keeps a platform's role answer is told to
    forget it before the actor's role changes."""

    def test_a_role_change_tells_the_holder_first(self):
        _, second = self.start_hello_world()
        peer = self.peer()
        generation, role = peer.run("role_answer " + PRINTER, ROLE_ANSWERED).groups()
        self.assertEqual(role, PRINTER_ROLE)
        self.assertGreater(int(generation), 0)
        for duty, answered in [("offDuty", ""), ("onDuty", PRINTER_ROLE)]:
            with self.subTest(duty=duty):
                mark = peer.out.size()
                second.run("send %s %s" % (PRINTER, duty))
                told = re.compile(r"forget %s (\d+)\n" % re.escape(PRINTER))
                end = peer.out.wait_for(told, start=mark)
                stale_below = int(told.search(peer.out.text()[mark:end]).group(1))
                self.assertGreater(stale_below, int(generation))
                second.out.wait_for(("left" if duty == "offDuty" else "joined") + " the %s role." % PRINTER_ROLE)
                generation, role = peer.run("role_answer " + PRINTER, ROLE_ANSWERED).groups()
                self.assertEqual(role, answered)
                self.assertGreaterEqual(int(generation), stale_below)


    def test_a_restarted_platform_answers_above_its_predecessors_generations(self):
        _, second = self.start_hello_world()
        peer = self.peer()
        before, _ = peer.run("role_answer " + PRINTER, ROLE_ANSWERED).groups()
        second.stop()
        self.start_raw("second", hello_world_properties("second.properties", self.naming)).ready()
        after, role = peer.run("role_answer " + PRINTER, ROLE_ANSWERED).groups()
        self.assertEqual(role, PRINTER_ROLE)
        self.assertGreater(int(after), int(before))


class ForeignRepresentativeTest(PeerTestCase):
    """A foreign coordinator representative registers with the Coordinator
    and takes part in its propagations."""

    def test_a_registered_peer_gets_each_propagation_with_its_token(self):
        first, second = self.start_hello_world()
        peer = self.peer()
        foreign = "uan:CRFDM:foreign:1"
        peer.impersonate(foreign)
        incarnation = peer.run("sync Coordinator %s register|%s" % (foreign, foreign), r"answer \d+: (.*)\n").group(1)
        self.assertRegex(incarnation, r"^[0-9a-f]+$")
        mark = peer.out.size()
        first.run("send %s setResource|conflict" % cr("first"))
        events = re.compile(r"received %s Coordinator (lock|update\|resource\|conflict|unlock)\|(%s\.\d+\.[0-9a-f]{16})\n"
                            % (re.escape(foreign), incarnation))
        end = peer.out.wait_for(events, start=mark, count=3)
        seen = events.findall(peer.out.text()[mark:end])
        self.assertEqual([keyword for keyword, _ in seen], ["lock", "update|resource|conflict", "unlock"])
        self.assertEqual(len({token for _, token in seen}), 1, seen)
        # One that registers later gets the current values in the answer to
        # its registration, and no propagation of them.
        late = "uan:CRFDM:foreign:2"
        peer.impersonate(late)
        mark = peer.out.size()
        self.assertEqual(peer.run("sync Coordinator %s register|%s" % (late, late), r"answer \d+: (.*)\n").group(1),
                         incarnation + "|resource|conflict")
        self.assertNotIn("received %s Coordinator" % late, peer.out.text()[mark:])


class SizeLimitTest(PeerTestCase):
    """MAX_MESSAGE_BYTES counts the whole GIOP message, not the text alone."""

    def test_the_limit_counts_the_whole_giop_message(self):
        limit = 8192
        platform = self.start_platform("small", ROLES=ECHO, MAX_MESSAGE_BYTES=limit)
        sync = "sync %s uan:Tool:small:1 " % ECHO
        fits = run_send_tool([sync + "x" * (limit - 1024)], self.naming)
        self.assertEqual(fits.returncode, 0, fits.stderr.decode(errors="replace"))
        # The text alone is below the limit; with the request around it, it is not.
        over = run_send_tool([sync + "x" * (limit - 16)], self.naming)
        self.assertEqual(over.returncode, 1, over.stdout.decode())
        self.assertRegex(over.stderr.decode(), r"sync to %s failed: (MARSHAL|COMM_FAILURE)" % ECHO)
        self.assertEqual(answers(run_send_tool(["sync %s - role" % ECHO], self.naming)), [""])
        self.assertIsNone(platform.process.poll())


class PeerRulesTest(PeerTestCase):
    """The code set, the token-less update, the unlock of a token never
    locked, the naming context setting and the role change that waits for
    holders it could not tell."""

    def start_echo(self, **keys):
        return self.start_platform("rules", COORDINATOR_REPRESENTATIVE="CRFDM", ROLES=ECHO, **keys)

    def test_text_from_peers_of_either_code_set_arrives_as_characters(self):
        platform = self.start_echo()
        self.assertIn("char native code set:       UTF-8",
                      reference_of(self.naming, "example/" + ECHO))
        for orb_arguments, text, encoding in [
                (["-ORBnativeCharCodeSet", "UTF-8"], TEXT, "utf-8"),
                (["-ORBnativeCharCodeSet", "ISO-8859-1"], LATIN1_TEXT, "latin-1"),
                # GIOP 1.0 carries no code-set context.
                (["-ORBnativeCharCodeSet", "ISO-8859-1", "-ORBmaxGIOPVersion", "1.0"], LATIN1_TEXT, "latin-1")]:
            with self.subTest(peer=" ".join(orb_arguments)):
                peer = self.peer(orb_arguments)
                mark = platform.out.size()
                sender = "uan:Tool:codeset:1"
                peer.command(("async %s %s |%s" % (ECHO, sender, text)).encode(encoding))
                peer.command(("sync %s %s %s" % (ECHO, sender, text)).encode(encoding))
                peer.out.wait_for("answer 0: ")
                peer.end()
                self.assertEqual(peer.err.text(), "")
                platform.out.wait_for(unhandled_line(text, sender), start=mark)

    def test_text_toward_a_servant_that_advertises_utf8_arrives_as_sent(self):
        # The coordinator representative hands a setResource on to the
        # Coordinator, here a servant of a UTF-8 peer.
        self.start_echo()
        peer = self.peer(["-ORBnativeCharCodeSet", "UTF-8"])
        peer.impersonate("Coordinator")
        mark = peer.out.size()
        peer.command("async %s - |setResource|%s" % (cr("rules"), TEXT))
        peer.out.wait_for("received Coordinator %s update|resource|%s\n" % (cr("rules"), TEXT), start=mark)

    def test_a_token_less_update_while_no_lock_is_held_is_applied_at_once(self):
        platform = self.start_echo()
        mark = platform.out.size()
        got = answers(run_send_tool(["sync %s - update|resource|conflict" % cr("rules")], self.naming))
        self.assertEqual(got, [""])
        platform.out.wait_for("Update state: resource Value: conflict\n", start=mark)

    def test_an_unlock_for_a_token_never_locked_keeps_out_only_that_token(self):
        self.start_echo()
        target = cr("rules")
        early, other = PEER_TOKEN + ".5", PEER_TOKEN + ".6"
        got = answers(run_send_tool(["sync %s - %s|%s" % (target, keyword, token)
                                     for keyword, token in (("unlock", early), ("lock", early),
                                                            ("lock", other), ("unlock", other))],
                                    self.naming))
        # The late lock of a propagation its owner gave up is refused; any
        # other propagation goes on.
        self.assertEqual(got, ["", "refused", "", ""])

    def test_the_naming_context_is_the_deployments_setting(self):
        self.start_echo(NAMING_CONTEXT="other")
        self.assertIn(ECHO, bindings(self.naming, "other"))
        self.assertNotIn("example/", bindings(self.naming))

    def test_a_role_change_waits_out_the_trust_of_a_holder_that_cannot_be_told(self):
        trust_ms = 4000
        _, second = self.start_hello_world(second_keys=dict(ROLE_ANSWER_TRUST_MS=trust_ms))
        peer = self.peer()
        peer.run("role_answer " + PRINTER, r"role [1-9]\d*: %s\n" % PRINTER_ROLE)
        # The holder's objects are gone with its process: it cannot be told.
        peer.end()
        mark = second.out.size()
        began = time.monotonic()
        second.command("send %s offDuty" % PRINTER)
        second.out.wait_for("left the %s role." % PRINTER_ROLE, start=mark, timeout=trust_ms / 1000.0 + 20)
        self.assertGreater(time.monotonic() - began, trust_ms / 1000.0 * 0.6)


if __name__ == "__main__":
    unittest.main()
