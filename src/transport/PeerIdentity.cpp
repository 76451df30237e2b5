/*
 * Holds calls between platforms to the common name in the peer's TLS certificate. For an incoming
 * call, an Upcall records the connection's peer details for the thread, and admits and speaksFor
 * compare them with the sender or platform claimed. For an outgoing call, a Receiver names the
 * actor called, and an interceptor compares its platform with the certificate. With TLS off, the
 * checks let calls pass.
 */
#include "PeerIdentity.h"

#include <mutex>

#include <omniORB4/CORBA.h>
#include <omniORB4/callHandle.h>
#include <omniORB4/omniInterceptors.h>
#include <omniORB4/sslContext.h>

#include "ActorName.h"
#include "Output.h"
#include "PlatformCounters.h"
#include "TlsOptions.h"

namespace tavrin {

namespace {

// The innermost dispatch this thread is in, or null outside any.
thread_local const PeerIdentity::Upcall* currentUpcall = nullptr;
// The call to an actor this thread is making, or null outside any.
thread_local const PeerIdentity::Receiver* currentReceiver = nullptr;

const std::string kUanPrefix = "uan:";

}  // namespace

PeerIdentity::Upcall::Upcall(omniCallHandle& handle) : outer(currentUpcall) {
  if (TlsOptions::enabled()) {
    remote = handle.connection() != nullptr;
    details = remote ? handle.peerdetails() : nullptr;
  }
  currentUpcall = this;
}

// Scopes nest, as a dispatch may lead to another on the same thread, so they must end on their own
// thread in reverse order.
PeerIdentity::Upcall::~Upcall() { currentUpcall = outer; }

PeerIdentity::Receiver::Receiver(const std::string& actorName) : actor(actorName), outer(currentReceiver) {
  currentReceiver = this;
}

PeerIdentity::Receiver::~Receiver() { currentReceiver = outer; }

namespace {

CORBA::Boolean checkReceiver(omni::omniInterceptors::clientSendRequest_T::info_T& info) {
  // Requests outside a Receiver scope (the Naming Service, a holder told of
  // a role change) and those of plain connections (the transport refuses
  // those already) are not the check's.
  if (currentReceiver == nullptr) return true;
  auto* details = static_cast<sslContext::PeerDetails*>(info.peerdetails());
  if (details == nullptr) return true;
  const std::string& actor = currentReceiver->actorName();
  const std::string platform = ActorName::platformOf(actor);
  const std::string name = PeerIdentity::commonName(details->cert());
  // A receiver whose name yields no platform needs only a verified certificate. Otherwise the
  // names must be equal: platform "alpha" against a certificate for "beta" is refused.
  if (details->verified() && (platform.empty() || platform == name)) return true;
  PlatformCounters::refused(PlatformCounters::Refusal::Tls);
  Output::error("A message to \"" + Output::excerpt(actor) +
                "\" is refused: its receiver's certificate names the platform \"" + Output::excerpt(name) +
                "\".");
  throw CORBA::NO_PERMISSION(0, CORBA::COMPLETED_NO);
}

}  // namespace

void PeerIdentity::guardOutgoingCalls() {
  if (!TlsOptions::enabled()) return;
  // OrbOptions::start comes here after every ORB_init; adding the interceptor again would repeat
  // the check on each request.
  static std::once_flag added;
  std::call_once(added, [] { omniORB::getInterceptors()->clientSendRequest.add(&checkReceiver); });
}

bool PeerIdentity::admits(const char* senderChar) {
  if (!TlsOptions::enabled() || currentUpcall == nullptr || !currentUpcall->remote) return true;
  // Must not be null from here on, as the string is built from it.
  const std::string sender = senderChar;
  auto* details = static_cast<sslContext::PeerDetails*>(currentUpcall->details);
  const bool certified = details != nullptr && details->verified() && details->cert() != nullptr;
  if (!certified) {
    PlatformCounters::refused(PlatformCounters::Refusal::Tls);
    Output::error("A message from the claimed sender \"" + Output::excerpt(sender) +
                  "\" is refused: its peer holds no certificate of this deployment.");
    return false;
  }
  // Senders without the prefix are held to the verified certificate alone.
  if (sender.compare(0, kUanPrefix.size(), kUanPrefix) != 0) return true;
  const std::string name = commonName(details->cert());
  const std::string platform = ActorName::platformOf(sender);
  // Unlike in checkReceiver, an empty platform is refused here.
  if (!platform.empty() && platform == name) return true;
  PlatformCounters::refused(PlatformCounters::Refusal::Tls);
  Output::error("A message from the claimed sender \"" + Output::excerpt(sender) +
                "\" is refused: its peer's certificate names the platform \"" + Output::excerpt(name) +
                "\".");
  return false;
}

bool PeerIdentity::speaksFor(const std::string& platform, const std::string& what) {
  if (!TlsOptions::enabled() || currentUpcall == nullptr || !currentUpcall->remote) return true;
  auto* details = static_cast<sslContext::PeerDetails*>(currentUpcall->details);
  const bool certified = details != nullptr && details->verified() && details->cert() != nullptr;
  const std::string name = certified ? commonName(details->cert()) : "";
  // An uncertified peer has the name "", so certified is tested too, or an empty platform would
  // match it.
  if (certified && name == platform) return true;
  PlatformCounters::refused(PlatformCounters::Refusal::Tls);
  Output::error(what + " is refused: its peer's certificate names the platform \"" + Output::excerpt(name) +
                "\", not \"" + Output::excerpt(platform) + "\".");
  return false;
}

// Gives the first common name of the subject, or "" when there is no certificate, no such entry or
// no conversion to UTF-8.
std::string PeerIdentity::commonName(X509* certificate) {
  X509_NAME* subject = certificate != nullptr ? X509_get_subject_name(certificate) : nullptr;
  const int index = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (index < 0) return "";
  unsigned char* text = nullptr;
  const int length =
      ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
  if (length < 0) return "";
  // Built with the length, so that a zero byte inside the name stays part of it and cannot shorten
  // it to another platform's name. OpenSSL allocated the text, so it is freed once copied.
  std::string name(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
  OPENSSL_free(text);
  return name;
}

}  // namespace tavrin
