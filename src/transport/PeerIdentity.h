#pragma once

#include <openssl/x509.h>

#include <string>

class omniCallHandle;

namespace tavrin {

// Which senders the peer of the upcall this thread serves may name. With TLS
// on, a sender that is an actor of platform P ("uan:Type:P:id") is the peer's
// only when the peer's certificate names P; any other sender ("OrvelPlatform",
// "", a type-form name) needs just a certificate of the deployment, which
// every TLS peer holds once its handshake passed. Calls from this process
// itself, and every call with TLS off, pass.
class PeerIdentity {
public:
  // Makes the call handle's peer the current upcall's for the scope of one
  // dispatch on this thread (the servant's _dispatch).
  class Upcall {
  public:
    explicit Upcall(omniCallHandle& handle);
    ~Upcall();
    Upcall(const Upcall&) = delete;
    Upcall& operator=(const Upcall&) = delete;

  private:
    friend class PeerIdentity;
    // False for a call from this process itself.
    bool remote = false;
    // The connection's sslContext::PeerDetails, null when it is not TLS.
    void* details = nullptr;
    const Upcall* const outer;
  };

  // True when the current upcall's peer may send as sender; otherwise a
  // report naming the sender and the certificate's name, and false.
  static bool admits(const char* sender);
  // True when the current upcall's peer speaks for platform: TLS is off,
  // the call is this process's own, or the peer's verified certificate
  // names platform. Otherwise a report that what is refused, and false.
  static bool speaksFor(const std::string& platform, const std::string& what);

  // The other way: for the scope of one call to an actor on another
  // platform, with TLS on, the request goes out only to a peer whose
  // certificate names the actor's platform (any certificate of the
  // deployment for a type-form name); otherwise the call fails with
  // NO_PERMISSION, after a report, before anything of the request is sent.
  // So a name rebound to another platform of the deployment gets nothing.
  class Receiver {
  public:
    explicit Receiver(const std::string& actorName);
    ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    const std::string& actorName() const { return actor; }

  private:
    const std::string& actor;
    const Receiver* const outer;
  };
  // After ORB_init, with TLS on: makes every request check its Receiver.
  static void guardOutgoingCalls();

  // The common name of a certificate's subject ("" when it has none).
  static std::string commonName(X509* certificate);
};

}  // namespace tavrin
