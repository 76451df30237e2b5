#pragma once

#include <string>
#include <vector>

// The platform's configuration: white-space separated key and value words.
class PropertyReader {
public:
  // Client call timeout when the file names none.
  static constexpr int kDefaultCallTimeoutMs = 5000;

  PropertyReader();

  // Applies every key/value pair of the file; false when it cannot be opened.
  bool readFile(std::string fileName);

  int getMode() const { return arcMode; }
  bool getCreateCoordinator() const { return createCoordinator; }
  std::string getPlatformName() const { return platformName; }
  std::string getNamingService() const { return namingService; }
  std::string getCoordinatorRepresentative() const { return coordinatorRepresentative; }
  int getCallTimeoutMs() const { return callTimeoutMs; }
  void getRoles(std::vector<std::string>& data) const { data = roles; }
  void getRoleRepresentatives(std::vector<std::string>& data) const { data = roleRepresentatives; }
  void getActors(std::vector<std::string>& data) const { data = actors; }

private:
  void apply(const std::string& key, const std::string& value);
  int parseMode(std::string value);
  void parseRoles(std::string value);
  void parseRoleReps(std::string value);
  void parseActors(std::string value);
  void parseCallTimeout(const std::string& value);

  int arcMode;
  std::string platformName;
  std::string namingService;
  std::vector<std::string> roleRepresentatives;
  std::string coordinatorRepresentative;
  bool createCoordinator;
  std::vector<std::string> actors;
  std::vector<std::string> roles;
  int callTimeoutMs;
};
