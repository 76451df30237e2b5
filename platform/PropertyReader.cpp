/*
 * Turns a file of white-space separated words into typed settings. The constructor sets the
 * defaults, readFile() takes the words two at a time, and apply() stores each value under its key,
 * so a file names only what differs from the defaults. Numbers go through parseWholeNumber(),
 * which reports a bad one through Output::error() and keeps the setting as it was.
 */
#include "PropertyReader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "Output.h"
#include "Utility.h"

PropertyReader::PropertyReader()
    : arcMode(0),
      platformName("localhost"),
      createCoordinator(false),
      callTimeoutMs(kDefaultCallTimeoutMs),
      lockLeaseMs(-1),
      coordinationRetryMs(kDefaultCoordinationRetryMs),
      maxMessageBytes(kDefaultMaxMessageBytes),
      roleAnswerTrustMs(kDefaultRoleAnswerTrustMs),
      unixSockets(false) {}

bool PropertyReader::readFile(std::string fileName) {
  std::ifstream in(fileName);
  if (!in.is_open()) return false;
  std::string key;
  std::string value;
  // A key standing last without a value is ignored.
  while (in >> key && in >> value) apply(key, value);
  // True means only that the file opened: unknown keys and rejected numbers do not change it.
  return true;
}

void PropertyReader::apply(const std::string& key, const std::string& value) {
  // Keys match by exact case; an unknown one is passed over without a report, together with its
  // value.
  if (key == "MODE") {
    arcMode = parseMode(value);
  } else if (key == "PLATFORM_NAME") {
    platformName = value;
  } else if (key == "NAMING_SERVICE") {
    namingService = value;
  } else if (key == "COORDINATOR_REPRESENTATIVE") {
    coordinatorRepresentative = value;
  } else if (key == "CREATE_COORDINATOR") {
    // Only the exact word YES turns this on; "yes" turns it off.
    createCoordinator = value == "YES";
  } else if (key == "ROLES") {
    parseRoles(value);
  } else if (key == "ROLE_REPRESENTATIVES") {
    parseRoleReps(value);
  } else if (key == "ACTORS") {
    parseActors(value);
  } else if (key == "CALL_TIMEOUT_MS") {
    parseWholeNumber(key, value, 0, "milliseconds", "0 waits for ever", callTimeoutMs);
  } else if (key == "LOCK_LEASE_MS") {
    parseWholeNumber(key, value, 1, "milliseconds", "at least 1", lockLeaseMs);
  } else if (key == "COORDINATION_RETRY_MS") {
    parseWholeNumber(key, value, 1, "milliseconds", "at least 1", coordinationRetryMs);
  } else if (key == "MAX_MESSAGE_BYTES") {
    // The text "at least 8192" repeats kSmallestMaxMessageBytes by hand, so the two change
    // together.
    parseWholeNumber(key, value, kSmallestMaxMessageBytes, "bytes", "at least 8192", maxMessageBytes);
  } else if (key == "ROLE_ANSWER_TRUST_MS") {
    parseWholeNumber(key, value, 0, "milliseconds", "0 asks for every message", roleAnswerTrustMs);
  } else if (key == "TLS_CA_FILE") {
    tlsCaFile = value;
  } else if (key == "TLS_KEY_FILE") {
    tlsKeyFile = value;
  } else if (key == "TLS_KEY_PASSWORD_FILE") {
    tlsKeyPasswordFile = value;
  } else if (key == "UNIX_SOCKETS") {
    unixSockets = value == "YES";
  }
}

int PropertyReader::parseMode(std::string value) {
  if (value == "FDM") return 0;
  if (value == "PDM") return 1;
  if (value == "FCM") return 2;
  return -1;
}

void PropertyReader::parseRoles(std::string value) { roles = Utility::split(value, ','); }

void PropertyReader::parseRoleReps(std::string value) {
  roleRepresentatives = Utility::split(value, ',');
}

void PropertyReader::parseActors(std::string value) { actors = Utility::split(value, ','); }

void PropertyReader::parseWholeNumber(const std::string& key, const std::string& value,
                                      long minimum, const char* unit, const char* range,
                                      int& target) {
  // strtol sets errno on overflow but does not clear it on success, so an ERANGE left from earlier
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(value.c_str(), &end, 10);
  // The whole word must be the number: a null character inside it ends strtol early.
  const bool whole = !value.empty() && end == value.c_str() + value.size();
  // "50ms" fails because parsing stops at the m; 3000000000 fails as above INT_MAX, or with ERANGE
  // where long has 32 bits.
  if (!whole || errno == ERANGE || parsed < minimum || parsed > INT_MAX) {
    // A negative target is the -1 of lockLeaseMs, which stands for no value and would mislead in
    // the message.
    const std::string kept = target < 0 ? "the default" : std::to_string(target);
    Output::error(key + " must be a whole number of " + unit + " (" + range + "); ignoring \"" +
                  value + "\" and keeping " + kept);
    return;
  }
  target = static_cast<int>(parsed);
}

int PropertyReader::getLockLeaseMs() const {
  if (lockLeaseMs > 0) return lockLeaseMs;
  // Twice a timeout of 0 would be a lease of 0, so waiting for ever takes a fixed lease.
  if (callTimeoutMs == 0) return kDefaultLockLeaseMs;
  // Doubled as long long to avoid int overflow: 5000 gives 10000, while 1500000000 is capped at
  // INT_MAX.
  return static_cast<int>(std::min<long long>(2LL * callTimeoutMs, INT_MAX));
}
