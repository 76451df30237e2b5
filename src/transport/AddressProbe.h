#pragma once

#include <omniORB4/CORBA.h>

#include <string>
#include <vector>

namespace tavrin {

// Whether the addresses of an object reference refuse connections, which
// shows that no process listens there any more: the one sign of a gone
// object that a failed call cannot give, since the ORB reports a refused
// connection, a host out of reach, a TLS handshake that fails and an
// address of a transport this process does not speak alike.
class AddressProbe {
public:
  enum class Result {
    NoneSpoken,    // no address of the reference is of a transport this process speaks
    AllRefuse,     // every address this process speaks refuses connections
    NotAllRefuse,  // one of them accepts, is out of reach or does not answer in time
  };

  struct Finding {
    Result result;
    // Which addresses were tried, or why none was ("giop:ssl:10.0.0.1:4001 accepts ...").
    std::string detail;
  };

  // Tries each address of reference that this process speaks (TLS when it
  // speaks TLS, plain TCP otherwise), each connection within timeoutMs.
  static Finding of(CORBA::Object_ptr reference, int timeoutMs);
  // The addresses the ORB would use for reference, in its own form
  // ("giop:tcp:127.0.0.1:4001", "giop:ssl:...", "giop:unix:...").
  static std::vector<std::string> addressesOf(CORBA::Object_ptr reference);
  // CorbaError::reachedNoLiveObject, and also a connection that broke under
  // the request (COMM_FAILURE) when every address of receiver now refuses
  // connections: the process it led to is gone.
  static bool reachedNoLiveObject(const CORBA::Exception& exception, CORBA::Object_ptr receiver);
  // How long that look at the addresses waits for an answer at most.
  static constexpr int kGoneProbeTimeoutMs = 1000;
  // Whether a TCP connection to host and port is refused (not refused: it
  // was accepted, or failed in another way, or took longer than timeoutMs).
  static bool refuses(const std::string& host, const std::string& port, int timeoutMs);
};

}  // namespace tavrin
