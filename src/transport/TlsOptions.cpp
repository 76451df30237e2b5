#include "TlsOptions.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <omniORB4/CORBA.h>
#include <omniORB4/omniInterceptors.h>
#include <omniORB4/sslContext.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "Output.h"
#include "PeerIdentity.h"
#include "PlatformCounters.h"

namespace tavrin {

namespace {

// Written by enable() on the main thread before the ORB exists; only read
// afterwards.
struct Settings {
  bool on = false;
  std::string authority;
  std::string key;
  std::string password;
  std::string endpoint;
  // The Naming Service's addresses as omniORB writes a TCP peer's address.
  std::vector<std::string> plainAddresses;
};

Settings& settings() {
  static Settings current;
  return current;
}

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using PrivateKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// The first OpenSSL error of this thread as text, and the queue cleared.
std::string openSslError() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no further detail";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// "" when the file can be opened for reading, else why not.
std::string unreadable(const std::string& key, const std::string& file) {
  std::ifstream in(file);
  const int error = errno;
  if (!in.is_open()) return key + " " + file + " cannot be read (" + std::strerror(error) + ").";
  char probe;
  in.read(&probe, 1);
  if (in.bad()) return key + " " + file + " cannot be read (" + std::strerror(errno) + ").";
  return "";
}

// Gives OpenSSL the password, so that an encrypted key never prompts on the
// terminal; an empty one opens only an unencrypted key.
int passwordCallback(char* buffer, int size, int /*rwflag*/, void* password) {
  const std::string& text = *static_cast<const std::string*>(password);
  if (text.empty() || static_cast<int>(text.size()) > size) return 0;
  std::memcpy(buffer, text.data(), text.size());
  return static_cast<int>(text.size());
}

std::string readPassword(const std::string& file, std::string& password) {
  if (const std::string fault = unreadable("TLS_KEY_PASSWORD_FILE", file); !fault.empty()) return fault;
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  password = text.str();
  // The line feed an editor leaves at the end is not part of the password.
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  return "";
}

std::vector<Certificate> readAuthority(const std::string& file, std::string& fault) {
  std::vector<Certificate> certificates;
  if (fault = unreadable("TLS_CA_FILE", file); !fault.empty()) return certificates;
  Bio in(BIO_new_file(file.c_str(), "r"), &BIO_free);
  while (in) {
    X509* certificate = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr);
    if (certificate == nullptr) break;
    certificates.emplace_back(certificate, &X509_free);
  }
  ERR_clear_error();
  if (certificates.empty()) fault = "TLS_CA_FILE " + file + " holds no PEM certificate.";
  return certificates;
}

// "" when certificate chains to one of authorities, else why not.
std::string verifyAgainst(X509* certificate, const std::vector<Certificate>& authorities) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  for (const Certificate& authority : authorities) X509_STORE_add_cert(store.get(), authority.get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          &X509_STORE_CTX_free);
  X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr);
  if (X509_verify_cert(context.get()) == 1) return "";
  return X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get()));
}

std::string checkKeyFile(const TlsOptions::Files& files, const std::string& password,
                         const std::vector<Certificate>& authorities, const std::string& platformName) {
  const std::string& file = files.key;
  if (const std::string fault = unreadable("TLS_KEY_FILE", file); !fault.empty()) return fault;
  Bio certificateIn(BIO_new_file(file.c_str(), "r"), &BIO_free);
  Certificate certificate(PEM_read_bio_X509(certificateIn.get(), nullptr, nullptr, nullptr), &X509_free);
  if (!certificate) {
    ERR_clear_error();
    return "TLS_KEY_FILE " + file + " holds no PEM certificate.";
  }
  Bio keyIn(BIO_new_file(file.c_str(), "r"), &BIO_free);
  PrivateKey key(
      PEM_read_bio_PrivateKey(keyIn.get(), nullptr, &passwordCallback, const_cast<std::string*>(&password)),
      &EVP_PKEY_free);
  if (!key) {
    const std::string detail = openSslError();
    if (files.password.empty())
      return "TLS_KEY_FILE " + file + " holds no private key that opens without a password (" + detail +
             "); name the file of its password with TLS_KEY_PASSWORD_FILE.";
    return "TLS_KEY_FILE " + file + " holds no private key that the password in " + "TLS_KEY_PASSWORD_FILE " +
           files.password + " opens (" + detail + ").";
  }
  if (X509_check_private_key(certificate.get(), key.get()) != 1) {
    ERR_clear_error();
    return "TLS_KEY_FILE " + file + ": its private key does not belong to its certificate.";
  }
  if (const std::string fault = verifyAgainst(certificate.get(), authorities); !fault.empty())
    return "TLS_KEY_FILE " + file + ": its certificate is not one of the authority in TLS_CA_FILE " +
           files.authority + " (" + fault + ").";
  const std::string commonName = PeerIdentity::commonName(certificate.get());
  if (!platformName.empty() && commonName != platformName)
    return "TLS_KEY_FILE " + file + ": its certificate names \"" + commonName +
           "\", not this platform's PLATFORM_NAME \"" + platformName + "\".";
  return "";
}

// The host and port of each address of a corbaloc URL ("NameService=" in
// front allowed), or an empty list when it is not one.
std::vector<std::pair<std::string, std::string>> corbalocAddresses(const std::string& reference) {
  std::vector<std::pair<std::string, std::string>> addresses;
  std::string url = reference.substr(reference.find('=') == std::string::npos ? 0 : reference.find('=') + 1);
  const std::string scheme = "corbaloc:";
  if (url.compare(0, scheme.size(), scheme) != 0) return addresses;
  url = url.substr(scheme.size(), url.find('/') - scheme.size());
  std::stringstream list(url);
  std::string address;
  while (std::getline(list, address, ',')) {
    // ":host:port", "iiop:host:port" or either with a "1.2@" version.
    if (address.compare(0, 5, "iiop:") == 0)
      address = address.substr(5);
    else if (!address.empty() && address[0] == ':')
      address = address.substr(1);
    else
      continue;
    if (const std::size_t at = address.find('@'); at != std::string::npos) address = address.substr(at + 1);
    std::string host = address;
    std::string port = "2809";
    if (!address.empty() && address[0] == '[') {
      const std::size_t close = address.find(']');
      if (close == std::string::npos) continue;
      host = address.substr(1, close - 1);
      if (close + 1 < address.size() && address[close + 1] == ':') port = address.substr(close + 2);
    } else if (const std::size_t colon = address.rfind(':'); colon != std::string::npos) {
      host = address.substr(0, colon);
      port = address.substr(colon + 1);
    }
    if (!host.empty()) addresses.emplace_back(host, port);
  }
  return addresses;
}

// The numeric host of a socket address ("" when it has none), and its port
// into port unless that is null.
std::string numericHost(const sockaddr* address, socklen_t length, std::string* port) {
  char host[NI_MAXHOST] = {};
  char service[NI_MAXSERV] = {};
  if (getnameinfo(address, length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "";
  if (port != nullptr) *port = service;
  return host;
}

// The Naming Service's addresses in the form omniORB gives a TCP peer's
// address, every address its host names resolved.
std::string plainAddressesOf(const std::string& namingService, std::vector<std::string>& plain) {
  const auto addresses = corbalocAddresses(namingService);
  if (addresses.empty())
    return "NAMING_SERVICE must be a corbaloc: address with TLS, as the Naming Service is the one "
           "peer reached without TLS.";
  for (const auto& [host, port] : addresses) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
      plain.push_back("giop:tcp:" + host + ":" + port);
      continue;
    }
    for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
      const std::string numeric = numericHost(entry->ai_addr, entry->ai_addrlen, nullptr);
      if (numeric.empty()) continue;
      plain.push_back("giop:tcp:" + numeric + ":" + port);
      plain.push_back("giop:tcp:[" + numeric + "]:" + port);
    }
    freeaddrinfo(found);
  }
  return "";
}

// The TLS form of the endpoint named by ORBendPoint (a TCP one is taken to
// mean its address), or any address.
std::string tlsEndpoint() {
  const char* named = std::getenv("ORBendPoint");
  const std::string endpoint = named != nullptr ? named : "";
  if (endpoint.compare(0, 9, "giop:ssl:") == 0) return endpoint;
  if (endpoint.compare(0, 9, "giop:tcp:") == 0) return "giop:ssl:" + endpoint.substr(9);
  return "giop:ssl::";
}

std::string peerAddress(const SSL* ssl) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int fd = ssl != nullptr ? SSL_get_fd(ssl) : -1;
  std::string port;
  const std::string host = fd >= 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0
                               ? numericHost(reinterpret_cast<sockaddr*>(&address), length, &port)
                               : "";
  return host.empty() ? "an unknown address" : host + ":" + port;
}

const char* alertText(int alert) {
  // OpenSSL 3.0 has no text for TLS 1.3's "certificate required".
  if ((alert & 0xff) == TLS13_AD_CERTIFICATE_REQUIRED) return "the peer sent no certificate";
  return SSL_alert_desc_string_long(alert);
}

int reportRefusedCertificate(int preverified, X509_STORE_CTX* context) {
  if (preverified == 1) return preverified;
  const SSL* ssl =
      static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(context, SSL_get_ex_data_X509_STORE_CTX_idx()));
  // The peer's own certificate, whichever link of its chain failed.
  X509* certificate = X509_STORE_CTX_get0_cert(context);
  PlatformCounters::refused(PlatformCounters::Refusal::Tls);
  Output::error("The TLS peer at " + peerAddress(ssl) + " is refused: its certificate \"" +
                Output::excerpt(PeerIdentity::commonName(certificate)) + "\" is not one of this " +
                "deployment (" + X509_verify_cert_error_string(X509_STORE_CTX_get_error(context)) + ").");
  return preverified;
}

// Reports each handshake that ends with a fatal alert, sent (a peer without
// a certificate, one that does not speak TLS) or received (the peer refused
// this process's certificate).
void reportFatalAlert(const SSL* ssl, int where, int alert) {
  if ((where & SSL_CB_ALERT) == 0 || std::strcmp(SSL_alert_type_string(alert), "F") != 0) return;
  const bool sent = (where & SSL_CB_WRITE) != 0;
  // A certificate refused above, which ends in an alert too, is counted there.
  if (sent && SSL_get_verify_result(ssl) == X509_V_OK)
    PlatformCounters::refused(PlatformCounters::Refusal::Tls);
  Output::error("A TLS connection with " + peerAddress(ssl) + " is refused" +
                (sent ? ": " : " by the peer: ") + alertText(alert) + ".");
}

// The TLS transport is linked into every platform, and without TLS it says
// at start-up that it is disabled; everything else omniORB logs is written
// as omniORB writes it.
void logWithoutTlsDisabledWarning(const char* message) {
  if (std::strstr(message, "SSL transport disabled") != nullptr) return;
  std::fputs(message, stderr);
}

CORBA::Boolean refuseUnlessTls(omni::omniInterceptors::clientOpenConnection_T::info_T& info) {
  const std::string address = info.peeraddress() != nullptr ? info.peeraddress() : "";
  if (address.compare(0, 9, "giop:ssl:") == 0) return true;
  const std::vector<std::string>& plain = settings().plainAddresses;
  if (std::find(plain.begin(), plain.end(), address) != plain.end()) return true;
  info.reject = true;
  info.why = "not TLS";
  PlatformCounters::refused(PlatformCounters::Refusal::Tls);
  Output::error("A connection to " + Output::excerpt(address) +
                " is refused: it is not TLS, and only the Naming Service is reached without TLS.");
  return true;
}

}  // namespace

std::string TlsOptions::enable(const Files& files, const std::string& platformName,
                               const std::string& namingService) {
  if (files.authority.empty() && files.key.empty() && files.password.empty()) return "";
  if (files.authority.empty() || files.key.empty())
    return "TLS needs both TLS_CA_FILE and TLS_KEY_FILE; " +
           std::string(files.authority.empty() ? "TLS_CA_FILE" : "TLS_KEY_FILE") + " is not set.";
  Settings& current = settings();
  std::string fault;
  if (!files.password.empty() && !(fault = readPassword(files.password, current.password)).empty())
    return fault;
  const std::vector<Certificate> authorities = readAuthority(files.authority, fault);
  if (!fault.empty()) return fault;
  if (fault = checkKeyFile(files, current.password, authorities, platformName); !fault.empty()) return fault;
  if (fault = plainAddressesOf(namingService, current.plainAddresses); !fault.empty()) return fault;

  current.authority = files.authority;
  current.key = files.key;
  current.endpoint = tlsEndpoint();
  // The ORB would listen on ORBendPoint as well as on the TLS endpoint of
  // the options array; the TLS endpoint stands in its place.
  unsetenv("ORBendPoint");
  current.on = true;
  sslContext::certificate_authority_file = current.authority.c_str();
  sslContext::key_file = current.key.c_str();
  sslContext::key_file_password = current.password.c_str();
  // Both sides verify: a peer without a certificate of the authority fails
  // the handshake.
  sslContext::verify_mode = SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
  // Upcalls see the peer's verified certificate (PeerIdentity).
  sslContext::full_peerdetails = true;
  sslContext::verify_callback = &reportRefusedCertificate;
  sslContext::info_callback = &reportFatalAlert;
  return "";
}

bool TlsOptions::enabled() { return settings().on; }

void TlsOptions::addOrbOptions(std::vector<std::array<const char*, 2>>& options) {
  const Settings& current = settings();
  if (!current.on) {
    silenceDisabledTransport();
    return;
  }
  options.push_back({"endPoint", current.endpoint.c_str()});
  // Nothing but TLS is served; calls prefer TLS and only the Naming
  // Service's address passes refuseUnlessTls without it.
  options.push_back({"serverTransportRule", "* ssl"});
  options.push_back({"clientTransportRule", "* ssl,tcp"});
}

void TlsOptions::guardOutgoingConnections() {
  if (!settings().on) return;
  static std::once_flag added;
  std::call_once(added, [] { omniORB::getInterceptors()->clientOpenConnection.add(&refuseUnlessTls); });
}

void TlsOptions::silenceDisabledTransport() { omniORB::setLogFunction(&logWithoutTlsDisabledWarning); }

}  // namespace tavrin
