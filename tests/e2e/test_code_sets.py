"""Text crosses between a platform and peers of other ORBs as characters,
not bytes: from a peer that declares UTF-8, one that declares ISO-8859-1 and
one that sends no code set context (in GIOP 1.2 and 1.0), written without an
ORB, and from ORBs of either native code set; toward objects that advertise
UTF-8 or ISO-8859-1, from a platform and from tavrinctl. What a platform
writes is UTF-8 only, whatever bytes a peer sent."""
import re
import unittest

import giop_peer
import harness
from harness import unhandled_line

# A role actor that prints every message it does not handle, with its sender.
ECHO = "HelloWorldSenderType1Role"
BEYOND_LATIN1 = "Grüße-Ελλάδα-日本"
LATIN1 = "Grüße-Ça-ÿ"
# A sender name that an ISO-8859-1 peer can write too.
SENDER = "Pär"


def in_giop(char_code_set, version=(1, 2)):
    """Sends as a peer without an ORB, on a connection of its own, declaring
    char_code_set (None: no code set context)."""
    def send(test, tagged, encoding):
        peer = giop_peer.GiopPeer(ECHO, test.naming)
        test.addCleanup(peer.close)
        peer.send(SENDER, tagged, encoding, version, char_code_set)
    return send


def by_test_client(options):
    """Sends with the test client, an ORB, with its options."""
    def send(test, tagged, encoding):
        result = harness.run_send_tool(["async %s %s %s" % (ECHO, SENDER, tagged)], test.naming,
                                       options=options, encoding=encoding)
        test.assertEqual(result.returncode, 0, result.stderr.decode(encoding, "replace"))
    return send


# Peers: how each sends, the encoding of its text, and a text it can hold.
PEERS = [
    ("declares UTF-8", in_giop(giop_peer.UTF_8), "utf-8", BEYOND_LATIN1),
    ("declares ISO-8859-1", in_giop(giop_peer.ISO_8859_1), "latin-1", LATIN1),
    ("sends no code set context", in_giop(None), "latin-1", LATIN1),
    ("sends no code set context in GIOP 1.0", in_giop(None, (1, 0)), "latin-1", LATIN1),
    ("an ORB of native UTF-8", by_test_client(["--code-set", "UTF-8"]), "utf-8", BEYOND_LATIN1),
    ("an ORB of native ISO-8859-1", by_test_client(["--code-set", "ISO-8859-1"]), "latin-1", LATIN1),
    ("an ORB that speaks GIOP 1.0", by_test_client(["--code-set", "ISO-8859-1", "--giop-1.0"]), "latin-1",
     LATIN1),
]
# Objects a peer hosts: the code set their references advertise, the
# encoding of what they print, and a text they can hold.
SERVANTS = [
    ("advertises UTF-8", "UTF-8", "utf-8", BEYOND_LATIN1),
    ("advertises UTF-8, Latin-1 text", "UTF-8", "utf-8", LATIN1),
    ("advertises ISO-8859-1", "ISO-8859-1", "latin-1", LATIN1),
]
HOSTED = "uan:CRFDM:peer:1"


class PeerTextTest(harness.SharedPlatformsTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.platform = cls.start("text", harness.properties(
            PLATFORM_NAME="text", NAMING_SERVICE=cls.naming.reference, ROLES=ECHO))

    def test_text_from_a_peer_of_each_code_set_arrives_as_its_characters(self):
        for label, send, encoding, text in PEERS:
            with self.subTest(peer=label):
                mark = self.platform.out.size()
                send(self, "|" + text, encoding)
                self.platform.out.wait_for(unhandled_line(text, SENDER), start=mark)

    def test_bytes_of_no_character_from_a_utf8_peer_are_written_as_hex(self):
        # Latin-1 maps each character below U+0100 to the byte of its number,
        # so these are the bytes 0xff, 0xfe and a cut 0xc3, as a UTF-8 peer
        # passes them on unchecked.
        mark = self.platform.out.size()
        result = harness.run_send_tool(["async %s peer |bad-\xff\xfe-\xc3-end" % ECHO], self.naming,
                                       options=["--code-set", "UTF-8"], encoding="latin-1")
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.platform.out.wait_for(unhandled_line("bad-\\xff\\xfe-\\xc3-end", "peer"), start=mark)
        self.platform.fence()
        # Everything the platform has written is UTF-8.
        self.platform.out.raw().decode("utf-8")
        self.platform.err.raw().decode("utf-8")


class ServantTextTest(harness.PlatformTestCase):
    def host(self, naming, code_set, encoding):
        """A peer of code_set that hosts HOSTED, bound in naming."""
        peer = harness.SendToolPeer(naming, code_set, encoding)
        self.addCleanup(peer.stop)
        peer.impersonate(HOSTED)
        return peer

    def test_a_platform_sends_an_object_of_each_code_set_the_characters(self):
        for label, code_set, encoding, text in SERVANTS:
            with self.subTest(servant=label):
                # The coordinator hands a peer's resource value on to every
                # representative registered with it; each case has a
                # Naming Service of its own, so that only its own object is.
                naming = harness.NamingService().start()
                self.addCleanup(naming.cleanup)
                self.start_platform("text", CREATE_COORDINATOR="YES", NAMING_SERVICE=naming.reference)
                peer = self.host(naming, code_set, encoding)
                mark = peer.command("sync Coordinator - register|" + HOSTED)
                peer.out.wait_for(re.compile(r"answer \d+: [0-9a-f]+\n"), start=mark)
                peer.command("async Coordinator - |setResource|" + text)
                peer.out.wait_for("received %s Coordinator update|resource|%s|" % (HOSTED, text), start=mark)

    def test_tavrinctl_sends_an_object_of_each_code_set_the_characters(self):
        # A platform makes the deployment's naming context.
        self.start_platform("text")
        for label, code_set, encoding, text in SERVANTS:
            with self.subTest(servant=label):
                peer = self.host(self.naming, code_set, encoding)
                mark = peer.out.size()
                result = harness.run_ctl(["send", "--sender", SENDER, HOSTED, text], self.naming)
                self.assertEqual(result.returncode, 0, result.stderr)
                peer.out.wait_for("received %s %s |%s\n" % (HOSTED, SENDER, text), start=mark)


if __name__ == "__main__":
    unittest.main()
