"""Registrations whose references never answer: a peer registers a hundred
representatives with a role, each with a reference to a socket that accepts
connections and reads nothing. The role's propagation waits one call timeout
for them, not one per batch of them, its own representative gets the value,
and the next propagation leaves them out."""
import binascii
import socket
import threading
import time
import unittest

import harness
from giop_peer import TAG_INTERNET_IOP, Writer
from test_coordination_faults import CALL_TIMEOUT, MARGIN, CoordinationTestCase

ROLE = "HelloWorldSenderType1Role"
REPRESENTATIVE = "HelloWorldSenderType1RRFDM"
SILENT = 100
WEATHER_LINE = REPRESENTATIVE + " weather set to %s\n"


def reference_to(host, port):
    """A stringified Messenger reference whose only profile is host:port."""
    profile = Writer()
    profile.octet(1)  # little endian
    profile.octet(1)  # IIOP 1.2
    profile.octet(2)
    profile.string(host.encode())
    profile.ushort(port)
    profile.octets(b"blackhole")
    profile.ulong(0)  # no tagged components
    ior = Writer()
    ior.octet(1)
    ior.string(b"IDL:Messenger:1.0")
    ior.ulong(1)
    ior.ulong(TAG_INTERNET_IOP)
    ior.octets(bytes(profile.data))
    return "IOR:" + binascii.hexlify(bytes(ior.data)).decode()


class Blackhole:
    """A listening socket that accepts every connection and reads nothing."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(512)
        self.port = self.listener.getsockname()[1]
        self.accepted = []
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    def accept(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            self.accepted.append(connection)

    def close(self):
        self.listener.shutdown(socket.SHUT_RDWR)
        self.listener.close()
        self.thread.join()
        for connection in self.accepted:
            connection.close()


class SilentRegistrationsTest(CoordinationTestCase):

    def test_a_hundred_silent_registrations_cost_a_propagation_one_call_timeout(self):
        first = self.start_sender_side(coordinator=True)
        blackhole = Blackhole()
        self.addCleanup(blackhole.close)
        reference = reference_to("127.0.0.1", blackhole.port)
        registrations = ["sync %s - register|%s|silent%d|%s" % (ROLE, REPRESENTATIVE, n, reference)
                         for n in range(SILENT)]
        result = harness.run_send_tool(registrations, self.naming)
        self.assertEqual(result.returncode, 0, result.stderr.decode()[-3000:])
        first.out.wait_for("%s@silent%d has registered with role %s\n" % (REPRESENTATIVE, SILENT - 1, ROLE))

        # The first propagation waits one call timeout for them; the next
        # one, which leaves them to the repairs, waits for none of them.
        for weather, bound in (("good", CALL_TIMEOUT + MARGIN), ("bad", CALL_TIMEOUT)):
            mark = first.out.size()
            began = time.monotonic()
            first.run("send %s setWeather|%s" % (ROLE, weather), timeout=SILENT * CALL_TIMEOUT)
            took = time.monotonic() - began
            self.assertLess(took, bound, "the propagation of %s took %.2f s" % (weather, took))
            self.assertEqual(first.out.count(WEATHER_LINE % weather, mark), 1,
                             first.out.text()[mark:][-3000:])


if __name__ == "__main__":
    unittest.main()
