"""Same-host peers over Unix domain sockets (UNIX_SOCKETS YES): two platforms
on one host exchange ping/pong messages through their sockets, each socket
is open to its user only, in a directory of the user's own that is refused
when it is anything else, a platform removes its socket when it ends and the
sockets that processes gone before left behind when it starts, and a
platform without the key, or with TLS, listens on TCP (or TLS) alone."""
import os
import pwd
import random
import re
import shutil
import socket
import stat
import subprocess

import harness

CERTIFICATES_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                                   "make-certificates.sh")
IGNORED_WITH_TLS = "UNIX_SOCKETS YES is ignored: with TLS the platform listens on TLS alone\n"
SUMMARY = re.compile(r"Messages transferred: 10\n")
# In the user's runtime directory where the system provides one.
SOCKET_DIRECTORY = (os.path.join(os.environ["XDG_RUNTIME_DIR"], "tavrin")
                    if os.environ.get("XDG_RUNTIME_DIR", "").startswith("/")
                    else "/tmp/tavrin-%s" % pwd.getpwuid(os.getuid()).pw_name)
REFUSED = re.compile(r"^%sUNIX_SOCKETS YES: the socket directory (\S+) ([^;]+); .*UNIX_SOCKETS NO\.\n"
                     % re.escape(harness.CANNOT_START), re.M)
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


def unix_send_buffers(pid):
    """The send buffers of process pid's connected Unix stream sockets, as
    ss(8) reports them (skmem's tb)."""
    shown = subprocess.run(["ss", "-x", "-m", "-p", "state", "established"], capture_output=True,
                           text=True, check=True, timeout=30).stdout
    # A socket's memory may stand on a line of its own, which is indented.
    sockets = []
    for line in shown.splitlines():
        if line[:1].isspace() and sockets:
            sockets[-1] += line
        else:
            sockets.append(line)
    buffers = []
    for entry in sockets:
        found = re.search(r"\btb(\d+)", entry)
        if entry.startswith("u_str") and "pid=%d," % pid in entry and found:
            buffers.append(int(found.group(1)))
    return buffers


def widened_send_buffer():
    """What the platform's request for its Unix sockets' send buffer comes
    to: 4 MiB, or twice net.core.wmem_max where that is less."""
    with open("/proc/sys/net/core/wmem_max") as limit:
        return min(4 << 20, 2 * int(limit.read()))


def unused_uid():
    """A user id that no account has and that has no socket directory."""
    while True:
        uid = random.randrange(2000000, 3000000)
        try:
            pwd.getpwuid(uid)
        except KeyError:
            if not os.path.lexists("/tmp/tavrin-%d" % uid):
                return uid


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
        # With send buffers large enough that a long message's last fragment
        # does not wait for the reader (the kernel's default is 212,992).
        for platform in (pinger, ponger):
            buffers = unix_send_buffers(platform.process.pid)
            self.assertTrue(buffers, platform.name)
            self.assertEqual([size for size in buffers if size < widened_send_buffer()], [], platform.name)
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


class SocketDirectoryTest(harness.PlatformTestCase):
    """The socket goes only in a directory of the platform's user's own, not
    a link, of mode 0700; anything else stops the start with status 78 and a
    line that says what is wrong and what to do."""

    def runtime_directory(self, name="run"):
        """A runtime directory for a platform (XDG_RUNTIME_DIR), whose
        socket directory is its "tavrin"."""
        runtime = os.path.join(self.workdir, name)
        os.mkdir(runtime, 0o700)
        return runtime

    def start_with(self, runtime, name="sockets"):
        return self.start_raw(name, socket_properties(name, self.naming), env={"XDG_RUNTIME_DIR": runtime})

    def test_the_runtime_directory_of_the_user_holds_the_socket(self):
        runtime = self.runtime_directory()
        platform = self.start_with(runtime).ready()
        directory = os.path.join(runtime, "tavrin")
        self.assertEqual(stat.S_IMODE(os.lstat(directory).st_mode), 0o700)
        self.assertTrue(stat.S_ISSOCK(os.stat(os.path.join(directory, "peer-%d.sock" % platform.process.pid)).st_mode))

    def test_a_directory_that_is_not_the_users_own_is_refused(self):
        def link(path):
            target = os.path.join(self.workdir, "elsewhere")
            os.mkdir(target, 0o700)
            os.symlink(target, path)

        def directory_of_mode(mode):
            def make(path):
                os.mkdir(path)
                os.chmod(path, mode)
            return make

        def not_a_directory(path):
            with open(path, "w"):
                pass

        owner = unused_uid()

        def another_users(path):
            os.mkdir(path, 0o700)
            try:
                os.chown(path, owner, owner)
            except PermissionError:
                self.skipTest("only root can give a directory to another user")

        cases = [
            ("a symbolic link", link, "is a symbolic link"),
            ("open to all", directory_of_mode(0o777), "has mode 0777"),
            ("readable by others", directory_of_mode(0o755), "has mode 0755"),
            ("a file", not_a_directory, "is not a directory"),
            ("another user's", another_users, "belongs to uid %d" % owner),
        ]
        for number, (label, make, fault) in enumerate(cases):
            with self.subTest(label):
                runtime = self.runtime_directory("run%d" % number)
                directory = os.path.join(runtime, "tavrin")
                make(directory)
                before = os.listdir(directory) if os.path.isdir(directory) else None
                platform = self.start_with(runtime, "sockets%d" % number)
                self.assertEqual(platform.wait_exit(), 78)
                refused = platform.err.wait_for(REFUSED)
                found = REFUSED.search(platform.err.text())
                self.assertEqual((found.group(1), found.group(2)), (directory, fault))
                platform.out.wait_closed()
                self.assertEqual(platform.out.text(), "")
                self.assertNotIn("CORBA", platform.err.text()[:refused])
                # Nothing was put there.
                self.assertEqual(os.listdir(directory) if os.path.isdir(directory) else None, before)

    def test_another_users_directory_in_tmp_is_refused(self):
        # The directory /tmp/tavrin-<user> made beforehand by another user,
        # open to all, as a local user could to read a platform's messages.
        setpriv = shutil.which("setpriv")
        if os.geteuid() != 0 or setpriv is None:
            self.skipTest("needs root and setpriv to start a platform as another user")
        uid = unused_uid()
        directory = "/tmp/tavrin-%d" % uid
        os.mkdir(directory)
        self.addCleanup(shutil.rmtree, directory, True)
        os.chmod(directory, 0o777)
        os.chmod(self.workdir, 0o755)
        # No runtime directory: the platform's user has no account.
        platform = self.start_raw("victim", socket_properties("victim", self.naming), env={"XDG_RUNTIME_DIR": ""},
                                  wrapper=[setpriv, "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups"])
        self.assertEqual(platform.wait_exit(), 78)
        platform.err.wait_for(REFUSED)
        found = REFUSED.search(platform.err.text())
        self.assertEqual((found.group(1), found.group(2)), (directory, "belongs to user root (uid 0)"))
        self.assertEqual(os.listdir(directory), [])


def socket_properties(name, naming):
    """A platform with a pong and a socket."""
    return harness.properties(PLATFORM_NAME=name, NAMING_SERVICE=naming.reference, ACTORS="PongActor",
                              UNIX_SOCKETS="YES")
