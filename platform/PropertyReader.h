#pragma once

#include <string>
#include <vector>

// The platform's configuration: white-space separated key and value words.
class PropertyReader {
public:
  // Client call timeout when the file names none.
  static constexpr int kDefaultCallTimeoutMs = 5000;
  // Lease of a representative's lock when calls wait for ever; otherwise the
  // lease is twice the call timeout.
  static constexpr int kDefaultLockLeaseMs = 10000;
  // First wait before a missed update is delivered again, and the period at
  // which coordinator representatives look for a restarted coordinator.
  static constexpr int kDefaultCoordinationRetryMs = 1000;
  // The largest GIOP message, in bytes, a platform sends or receives: room
  // for a message text of a mebibyte with its check event around it.
  static constexpr int kDefaultMaxMessageBytes = 2 * 1024 * 1024;
  // How long a sender trusts another platform's answer to a role query
  // between messages; 0 asks for every message.
  static constexpr int kDefaultRoleAnswerTrustMs = 1000;
  // The ORB refuses smaller limits.
  static constexpr int kSmallestMaxMessageBytes = 8192;

  PropertyReader();

  // Applies every key/value pair of the file; false when it cannot be opened.
  bool readFile(std::string fileName);

  int getMode() const { return arcMode; }
  bool getCreateCoordinator() const { return createCoordinator; }
  std::string getPlatformName() const { return platformName; }
  std::string getNamingService() const { return namingService; }
  std::string getCoordinatorRepresentative() const { return coordinatorRepresentative; }
  int getCallTimeoutMs() const { return callTimeoutMs; }
  // How long a representative keeps a lock that sees no update or unlock.
  int getLockLeaseMs() const;
  int getCoordinationRetryMs() const { return coordinationRetryMs; }
  int getMaxMessageBytes() const { return maxMessageBytes; }
  int getRoleAnswerTrustMs() const { return roleAnswerTrustMs; }
  // The TLS files, each empty when not named: the certificate authority, the
  // platform's certificate followed by its key, the file holding the key's
  // password.
  std::string getTlsCaFile() const { return tlsCaFile; }
  std::string getTlsKeyFile() const { return tlsKeyFile; }
  std::string getTlsKeyPasswordFile() const { return tlsKeyPasswordFile; }
  // UNIX_SOCKETS YES: same-host peers connect through a Unix domain socket.
  bool getUnixSockets() const { return unixSockets; }
  void getRoles(std::vector<std::string>& data) const { data = roles; }
  void getRoleRepresentatives(std::vector<std::string>& data) const { data = roleRepresentatives; }
  void getActors(std::vector<std::string>& data) const { data = actors; }

private:
  void apply(const std::string& key, const std::string& value);
  int parseMode(std::string value);
  void parseRoles(std::string value);
  void parseRoleReps(std::string value);
  void parseActors(std::string value);
  // A whole number (of unit) from minimum up; anything else is reported and
  // leaves target as it was.
  void parseWholeNumber(const std::string& key, const std::string& value, long minimum,
                        const char* unit, const char* range, int& target);

  int arcMode;
  std::string platformName;
  std::string namingService;
  std::vector<std::string> roleRepresentatives;
  std::string coordinatorRepresentative;
  bool createCoordinator;
  std::vector<std::string> actors;
  std::vector<std::string> roles;
  int callTimeoutMs;
  // -1 until the file names one: the lease then follows the call timeout.
  int lockLeaseMs;
  int coordinationRetryMs;
  int maxMessageBytes;
  int roleAnswerTrustMs;
  std::string tlsCaFile;
  std::string tlsKeyFile;
  std::string tlsKeyPasswordFile;
  bool unixSockets;
};
