#include "AddressProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <omniORB4/IIOP.h>
#include <omniORB4/giopEndpoint.h>
#include <omniORB4/omniIOR.h>
#include <omniORB4/omniObjRef.h>

#include <cerrno>
#include <memory>

#include "CorbaError.h"
#include "TlsOptions.h"

namespace tavrin {

namespace {

// The transport whose addresses this process can reach a peer on: with TLS
// every connection but the one to the Naming Service must be TLS.
std::string spokenTransport() { return TlsOptions::enabled() ? "giop:ssl:" : "giop:tcp:"; }

// Whether an IIOP profile of reference carries the TLS component, which a
// process without TLS cannot decode into an address.
bool asksForTls(CORBA::Object_ptr reference) {
  omniIOR_var ior = reference->_PR_getobj()->_getIOR();
  const IOP::TaggedProfileList& profiles = ior->iopProfiles();
  for (CORBA::ULong i = 0; i < profiles.length(); ++i) {
    if (profiles[i].tag != IOP::TAG_INTERNET_IOP) continue;
    IIOP::ProfileBody body;
    IIOP::unmarshalProfile(profiles[i], body);
    for (CORBA::ULong c = 0; c < body.components.length(); ++c)
      if (body.components[c].tag == IOP::TAG_SSL_SEC_TRANS) return true;
  }
  return false;
}

// The host and port of "giop:tcp:<host>:<port>" after its transport prefix,
// an IPv6 host in brackets; false when the text has no port.
bool hostAndPort(const std::string& rest, std::string& host, std::string& port) {
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon + 1 == rest.size()) return false;
  host = rest.substr(0, colon);
  port = rest.substr(colon + 1);
  // Port 0 stands in a TLS-only reference's TCP profile: no TCP address.
  if (port == "0") return false;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return !host.empty();
}

// A socket that is closed when it goes out of scope.
struct OwnedSocket {
  explicit OwnedSocket(int family) : fd(socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {}
  ~OwnedSocket() {
    if (fd >= 0) close(fd);
  }
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  const int fd;
};

// True when a connection to address is refused within timeoutMs.
bool connectionRefused(const addrinfo& address, int timeoutMs) {
  const OwnedSocket owned(address.ai_family);
  const int fd = owned.fd;
  if (fd < 0) return false;
  if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) return false;
  if (errno == ECONNREFUSED) return true;
  if (errno != EINPROGRESS) return false;
  pollfd waiting{fd, POLLOUT, 0};
  if (poll(&waiting, 1, timeoutMs) <= 0) return false;
  int error = 0;
  socklen_t length = sizeof error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
  return error == ECONNREFUSED;
}

}  // namespace

std::vector<std::string> AddressProbe::addressesOf(CORBA::Object_ptr reference) {
  std::vector<std::string> found;
  if (CORBA::is_nil(reference)) return found;
  omniIOR_var ior = reference->_PR_getobj()->_getIOR();
  omniIOR::IORInfo* info = ior->getIORInfo();
  if (info == nullptr) return found;
  for (const omni::giopAddress* address : info->addresses()) found.emplace_back(address->address());
  return found;
}

bool AddressProbe::refuses(const std::string& host, const std::string& port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* resolved = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &resolved) != 0) return false;
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(resolved, &freeaddrinfo);
  // Each address the host name stands for must refuse.
  for (const addrinfo* entry = resolved; entry != nullptr; entry = entry->ai_next)
    if (!connectionRefused(*entry, timeoutMs)) return false;
  return resolved != nullptr;
}

AddressProbe::Finding AddressProbe::of(CORBA::Object_ptr reference, int timeoutMs) {
  const std::string spoken = spokenTransport();
  std::vector<std::string> tried;
  std::string others;
  for (const std::string& address : addressesOf(reference)) {
    std::string host, port;
    if (address.compare(0, spoken.size(), spoken) != 0) {
      // A Unix socket is never a platform's only address, and a path names
      // nothing on another host.
      if (address.compare(0, 10, "giop:unix:") != 0) others += (others.empty() ? "" : ", ") + address;
      continue;
    }
    if (!hostAndPort(address.substr(spoken.size()), host, port)) continue;
    if (!refuses(host, port, timeoutMs))
      return {Result::NotAllRefuse, address + " does not refuse connections"};
    tried.push_back(address);
  }
  if (tried.empty()) {
    const std::string transport = spoken.substr(0, spoken.size() - 1);
    if (!others.empty())
      return {Result::NoneSpoken,
              "it is reached only at " + others + ", and this process speaks " + transport + " only"};
    if (!TlsOptions::enabled() && !CORBA::is_nil(reference) && asksForTls(reference))
      return {Result::NoneSpoken, "it is reached over TLS only, and this process speaks no TLS"};
    return {Result::NoneSpoken, "its reference has no address of " + transport};
  }
  std::string detail;
  for (const std::string& address : tried) detail += (detail.empty() ? "" : ", ") + address;
  return {Result::AllRefuse, detail + (tried.size() == 1 ? " refuses connections" : " refuse connections")};
}

bool AddressProbe::reachedNoLiveObject(const CORBA::Exception& exception, CORBA::Object_ptr receiver) {
  if (CorbaError::reachedNoLiveObject(exception)) return true;
  return CORBA::COMM_FAILURE::_downcast(&exception) != nullptr && !CORBA::is_nil(receiver) &&
         of(receiver, kGoneProbeTimeoutMs).result == Result::AllRefuse;
}

}  // namespace tavrin
