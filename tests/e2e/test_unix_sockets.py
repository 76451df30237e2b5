"""Same-host peers over Unix domain sockets (UNIX_SOCKETS YES): two platforms
on one host exchange ping/pong messages through their sockets, each socket
is open to its user only, a platform removes its socket when it ends and the
sockets that processes gone before left behind when it starts, and a
platform without the key, or with TLS, listens on TCP (or TLS) alone."""
import os
import pwd
import re
import socket
import stat
import subprocess

import harness

CERTIFICATES_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                   "make-certificates.sh")
IGNORED_WITH_TLS = "UNIX_SOCKETS YES is ignored: with TLS the platform listens on TLS alone\n"
SUMMARY = re.compile(r"Messages transferred: 10\n")
SOCKET_DIRECTORY = "/tmp/tavrin-%s" % pwd.getpwuid(os.getuid()).pw_name
# /proc/net/unix: the state of a connected stream socket.
CONNECTED = "03"


def socket_path(platform):
    return os.path.join(SOCKET_DIRECTORY, "peer-%d.sock" % platform.process.pid)


def connections_to(path):
    """Connected sockets on the listening socket file path (the accepted
    ends carry its name)."""
    count = 0
    with open("/proc/net/unix") as table:
        next(table)
        for row in table:
            fields = row.split()
            if len(fields) >= 8 and fields[7] == path and fields[5] == CONNECTED:
                count += 1
    return count


def dead_pid():
    """The id of a process that has ended."""
    child = subprocess.Popen(["true"])
    child.wait()
    return child.pid


class UnixSocketTest(harness.PlatformTestCase):
    def start_pair(self, **keys):
        """The ping/pong benchmark's pair: the ping with the coordinator on
        "stuff", the pong on "localhost", both with the ping and pong roles."""
        roles = dict(COORDINATOR_REPRESENTATIVE="CRFDM", ROLES="PingRole,PongRole",
                     ROLE_REPRESENTATIVES="PingRRFDM,PongRRFDM", **keys)
        pinger = self.start_platform("stuff", CREATE_COORDINATOR="YES", ACTORS="PingActor", **roles)
        ponger = self.start_platform("localhost", ACTORS="PongActor", **roles)
        return pinger, ponger

    def test_ping_and_pong_between_two_platforms_go_through_their_sockets(self):
        pinger, ponger = self.start_pair(UNIX_SOCKETS="YES")
        ping, pong = "uan:PingActor:stuff:1", "uan:PongActor:localhost:1"
        pinger.run("send %s default" % ping)
        pinger.out.wait_for("Using sender: %s\n" % pong)
        mark = pinger.run("send %s start" % ping)
        pinger.out.wait_for(SUMMARY, start=mark)
        # Each side sent its oneways through the other's socket.
        self.assertGreaterEqual(connections_to(socket_path(ponger)), 1)
        self.assertGreaterEqual(connections_to(socket_path(pinger)), 1)
        self.assertEqual(pinger.errors_since(), "")
        self.assertEqual(ponger.errors_since(), "")

    def test_the_socket_is_the_users_alone_and_removed_at_exit(self):
        platform = self.start_platform("localhost", ACTORS="PongActor", UNIX_SOCKETS="YES")
        path = socket_path(platform)
        mode = os.stat(path).st_mode
        self.assertTrue(stat.S_ISSOCK(mode))
        self.assertEqual(stat.S_IMODE(mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(SOCKET_DIRECTORY).st_mode), 0o700)
        platform.close_input()
        platform.wait_exit()
        self.assertFalse(os.path.exists(path))

    def test_sockets_of_ended_processes_are_removed_at_start_and_others_kept(self):
        os.makedirs(SOCKET_DIRECTORY, mode=0o700, exist_ok=True)
        stale = os.path.join(SOCKET_DIRECTORY, "peer-%d.sock" % dead_pid())
        live = os.path.join(SOCKET_DIRECTORY, "peer-%d.sock" % os.getpid())
        for path in (stale, live):
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as left:
                left.bind(path)
        self.addCleanup(lambda: os.path.exists(live) and os.unlink(live))
        self.start_platform("localhost", ACTORS="PongActor", UNIX_SOCKETS="YES")
        self.assertFalse(os.path.exists(stale))
        self.assertTrue(os.path.exists(live))

    def test_without_the_key_a_platform_has_no_socket(self):
        for name, keys in (("unset", {}), ("off", {"UNIX_SOCKETS": "NO"})):
            with self.subTest(keys=keys):
                platform = self.start_platform(name, ACTORS="PongActor", **keys)
                self.assertFalse(os.path.exists(socket_path(platform)))

    def test_with_tls_the_key_is_ignored_with_a_line_on_standard_error(self):
        certificates = os.path.join(self.workdir, "certificates")
        subprocess.run([CERTIFICATES_SCRIPT, certificates, "localhost"], check=True, capture_output=True,
                       timeout=60)
        platform = self.start_platform("localhost", ACTORS="PongActor", UNIX_SOCKETS="YES",
                                       TLS_CA_FILE=os.path.join(certificates, "authority.pem"),
                                       TLS_KEY_FILE=os.path.join(certificates, "localhost.pem"))
        platform.err.wait_for(IGNORED_WITH_TLS)
        self.assertFalse(os.path.exists(socket_path(platform)))
