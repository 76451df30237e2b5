"""A peer written without an ORB, as a program of another language may be:
it sends an actor one-way asynchronous_message requests in plain GIOP over
TCP, each with the code set service context it is told to send, or none.
The actor's object reference comes from the test client's "ior" command."""
import socket
import struct

import harness

# Code set ids of the OSF registry, as CORBA names them.
ISO_8859_1 = 0x00010001
UTF_8 = 0x05010001
UTF_16 = 0x00010109
CODE_SETS_CONTEXT = 1
TAG_INTERNET_IOP = 0
REQUEST = 0


class Writer:
    """Little-endian CDR, aligned from the start of the GIOP message."""

    def __init__(self, offset=0):
        self.data = bytearray()
        self.offset = offset

    def align(self, size):
        self.data += b"\0" * ((-(self.offset + len(self.data))) % size)

    def octet(self, value):
        self.data.append(value)

    def ulong(self, value):
        self.align(4)
        self.data += struct.pack("<I", value)

    def ushort(self, value):
        self.align(2)
        self.data += struct.pack("<H", value)

    def octets(self, value):
        self.ulong(len(value))
        self.data += value

    def string(self, value):
        self.octets(value + b"\0")


class Reader:
    """CDR of an encapsulation: its first octet gives the byte order."""

    def __init__(self, data):
        self.data = data
        self.order = "<" if data[0] == 1 else ">"
        self.position = 1

    def take(self, size, form):
        self.position += (-self.position) % size
        value = struct.unpack_from(self.order + form, self.data, self.position)[0]
        self.position += size
        return value

    def octets(self):
        length = self.take(4, "I")
        value = self.data[self.position:self.position + length]
        self.position += length
        return value

    def string(self):
        return self.octets()[:-1]


def iiop_address(ior):
    """Host, port and object key of the IIOP profile of a stringified IOR."""
    reference = Reader(bytes.fromhex(ior[len("IOR:"):]))
    reference.string()
    for _ in range(reference.take(4, "I")):
        tag = reference.take(4, "I")
        body = reference.octets()
        if tag == TAG_INTERNET_IOP:
            profile = Reader(body)
            profile.position += 2  # the IIOP version
            host = profile.string().decode()
            port = profile.take(2, "H")
            return host, port, profile.octets()
    raise AssertionError("no IIOP profile in " + ior)


def reference_of(uan, naming):
    """The stringified object reference bound under uan."""
    result = harness.run_send_tool(["ior " + uan], naming)
    line = result.stdout.decode().strip()
    if result.returncode != 0 or not line.startswith("ior %s IOR:" % uan):
        raise AssertionError("no reference for %s: %s" % (uan, result.stderr.decode(errors="replace")))
    return line.split(" ")[2]


def code_set_context(char_code_set):
    """The CodeSets service context: the char code set and UTF-16 for wchar."""
    data = Writer()
    data.octet(1)  # little endian
    data.ulong(char_code_set)
    data.ulong(UTF_16)
    return CODE_SETS_CONTEXT, bytes(data.data)


def request(version, key, operation, arguments, contexts):
    """A whole GIOP Request message of version (1, 0) or (1, 2), one-way, with
    the string arguments as the bytes given."""
    header_size = 12
    body = Writer(header_size)

    def service_contexts():
        body.ulong(len(contexts))
        for context_id, data in contexts:
            body.ulong(context_id)
            body.octets(data)

    if version == (1, 0):
        service_contexts()
        body.ulong(1)       # request id
        body.octet(0)       # no response expected
        body.octets(key)
        body.string(operation)
        body.octets(b"")    # requesting principal
    else:
        body.ulong(1)       # request id
        body.octet(0)       # one-way: no response
        body.data += b"\0\0\0"
        body.ushort(0)      # target by object key
        body.octets(key)
        body.string(operation)
        service_contexts()
        body.align(8)
    for argument in arguments:
        body.string(argument)
    header = b"GIOP" + bytes([version[0], version[1], 1, REQUEST]) + struct.pack("<I", len(body.data))
    return header + bytes(body.data)


class GiopPeer:
    """One connection to the platform that holds an actor."""

    def __init__(self, uan, naming):
        self.uan = uan
        host, port, self.key = iiop_address(reference_of(uan, naming))
        self.connection = socket.create_connection((host, port), timeout=harness.DEFAULT_TIMEOUT)

    def send(self, sender, tagged, encoding, version=(1, 2), char_code_set=None):
        """asynchronous_message(uan, sender, tagged), the texts written in
        encoding, with a code set context naming char_code_set (none for
        None)."""
        contexts = [code_set_context(char_code_set)] if char_code_set is not None else []
        arguments = [self.uan.encode(encoding), sender.encode(encoding), tagged.encode(encoding)]
        self.connection.sendall(request(version, self.key, b"asynchronous_message", arguments, contexts))

    def close(self):
        self.connection.close()
