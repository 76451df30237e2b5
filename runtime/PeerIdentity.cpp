/*
 * Checks that the peer behind an incoming call may speak for the sender it names. An Upcall placed
 * around each dispatch notes the connection's TLS details in a thread-local pointer, and admits
 * reads them later on the same thread.
 */
#include "PeerIdentity.h"

#include <omniORB4/CORBA.h>
#include <omniORB4/callHandle.h>
#include <omniORB4/sslContext.h>

#include "Output.h"
#include "TlsOptions.h"

namespace {

// The innermost dispatch this thread is in, or null outside any.
thread_local const PeerIdentity::Upcall* currentUpcall = nullptr;

const std::string kUanPrefix = "uan:";

}  // namespace

// Dispatches can nest on one thread, so each Upcall remembers the one around it and restores it
// when it ends.
PeerIdentity::Upcall::Upcall(omniCallHandle& handle) : outer(currentUpcall) {
  if (TlsOptions::enabled()) {
    remote = handle.connection() != nullptr;
    details = remote ? handle.peerdetails() : nullptr;
  }
  currentUpcall = this;
}

PeerIdentity::Upcall::~Upcall() { currentUpcall = outer; }

// Without TLS, outside a dispatch or for a call with no connection there is no peer to check, and
// the sender is admitted.
bool PeerIdentity::admits(const char* senderChar) {
  if (!TlsOptions::enabled() || currentUpcall == nullptr || !currentUpcall->remote) return true;
  const std::string sender = senderChar;
  auto* details = static_cast<sslContext::PeerDetails*>(currentUpcall->details);
  const bool certified = details != nullptr && details->verified() && details->cert() != nullptr;
  if (!certified) {
    Output::error("A message from the claimed sender \"" + Output::excerpt(sender) +
                  "\" is refused: its peer holds no certificate of this deployment.");
    return false;
  }
  // A sender that is not a UAN names no platform to compare, so a verified certificate is enough.
  if (sender.compare(0, kUanPrefix.size(), kUanPrefix) != 0) return true;
  const std::string name = commonName(details->cert());
  const std::string platform = platformOf(sender);
  // The empty test matters: a malformed sender and a certificate without a common name both give
  // "", and would otherwise match.
  if (!platform.empty() && platform == name) return true;
  Output::error("A message from the claimed sender \"" + Output::excerpt(sender) +
                "\" is refused: its peer's certificate names the platform \"" +
                Output::excerpt(name) + "\".");
  return false;
}

std::string PeerIdentity::commonName(X509* certificate) {
  X509_NAME* subject = certificate != nullptr ? X509_get_subject_name(certificate) : nullptr;
  const int index = subject != nullptr ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
  if (index < 0) return "";
  unsigned char* text = nullptr;
  const int length =
      ASN1_STRING_to_UTF8(&text, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index)));
  if (length < 0) return "";
  std::string name(reinterpret_cast<char*>(text), static_cast<std::size_t>(length));
  OPENSSL_free(text);
  return name;
}

// The first and last colons after the prefix bound the platform, which may itself hold colons:
// "uan:T:host:90:7" gives "host:90", while "uan:T:7" has a single colon there and gives "".
std::string PeerIdentity::platformOf(const std::string& sender) {
  // "uan:" + type + ":" + platform + ":" + id: the type holds no ':', the
  // id is a number.
  if (sender.compare(0, kUanPrefix.size(), kUanPrefix) != 0) return "";
  const std::size_t typeEnd = sender.find(':', kUanPrefix.size());
  const std::size_t idStart = sender.rfind(':');
  if (typeEnd == std::string::npos || idStart <= typeEnd) return "";
  return sender.substr(typeEnd + 1, idStart - typeEnd - 1);
}
