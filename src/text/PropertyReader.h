#pragma once

#include <string>
#include <vector>

namespace tavrin {

// The platform's configuration: white-space separated key and value words.
// A line whose first word starts with "#" is a comment. What the reader
// cannot use is kept as remarks, with the line it stands on, and the reading
// goes on: a file that was read always configures the platform.
//
// Beside the platform's keys, a line whose first word holds a dot sets a
// setting of an actor type: "<TypeName>.<setting> <value>", the value being
// the rest of that line (TypeSetting). The plugins declare which there are;
// the reader only keeps them.
class PropertyReader {
public:
  // Client call timeout when the file names none.
  static constexpr int kDefaultCallTimeoutMs = 5000;
  // Lease of a representative's lock when calls wait for ever; otherwise the
  // lease is twice the call timeout.
  static constexpr int kDefaultLockLeaseMs = 10000;
  // How often an owner asks a representative that missed an update whether
  // it answers again, and the period at which representatives look for a
  // restarted coordinator or role.
  static constexpr int kDefaultCoordinationRetryMs = 1000;
  // How long an owner goes on calling a representative that does not answer
  // before it drops it.
  static constexpr int kDefaultRepresentativeDropMs = 60000;
  // The largest GIOP message, in bytes, a platform sends or receives: room
  // for a message text of a mebibyte with its check event around it.
  static constexpr int kDefaultMaxMessageBytes = 2 * 1024 * 1024;
  // How long a sender trusts another platform's answer to a role query
  // between messages; 0 asks for every message.
  static constexpr int kDefaultRoleAnswerTrustMs = 1000;
  // The ORB refuses smaller limits.
  static constexpr int kSmallestMaxMessageBytes = 8192;
  // The naming context of the deployment when the file names none.
  static constexpr const char* kDefaultNamingContext = "example";
  // The longest NAMING_CONTEXT.
  static constexpr std::size_t kLongestNamingContext = 64;
  // The object id every NAMING_SERVICE value assigns.
  static constexpr const char* kNamingServiceAssignment = "NameService=";

  // Something in the file that the reader could not use as it stands; line
  // 0 speaks of the file as a whole.
  struct Remark {
    int line;
    std::string text;
  };

  // A line "<TypeName>.<setting> <value>": a setting of an actor type, which
  // the type's plugin declares (PluginRegistry::addSetting). The type name
  // is a letter followed by letters, digits and '_', the setting's name
  // letters, digits and '_'; the value is the rest of the line, blanks inside
  // it kept, and stands on the key's line. The key stands where a key does:
  // after a platform key that has no value on its line, it is that value.
  struct TypeSetting {
    std::string type;
    std::string name;
    std::string value;
    int line;
  };

  PropertyReader();

  // A key as the manual page and the README describe it.
  struct KeyHelp {
    std::string name;
    // What the value is, such as "YES or NO, in capitals".
    std::string value;
    // What the platform takes when the file gives no value; "" for nothing.
    std::string byDefault;
    // What the key does, in one line.
    std::string help;
  };
  // Every key, in the order settings() lists them.
  static std::vector<KeyHelp> keys();

  // Whether word is one of the keys the reader knows.
  static bool isKey(const std::string& word);
  // Why key cannot stand for a type's setting ("<TypeName>.<setting>"), ""
  // when it can.
  static std::string typeSettingProblem(const std::string& key);
  // Whether name may name an actor type or a role: 1 to kLongestTypeName
  // letters, digits and '_', starting with a letter, which a UAN
  // (uan:<Type>:<platform>:<n>), the coordination events and a type's
  // settings carry one way only.
  static bool isTypeName(const std::string& name);
  static constexpr std::size_t kLongestTypeName = 64;

  // Applies every key/value pair of the file; false when it cannot be read
  // (readError() then says why and nothing changes).
  bool readFile(std::string fileName);
  // The system's reason why the last readFile could not read its file.
  const std::string& readError() const { return lastReadError; }
  // What the last readFile could not use, in file order, with the remarks on
  // the file as a whole last.
  const std::vector<Remark>& remarks() const { return fileRemarks; }
  // remark as "<file>:<line>: warning: <text>" (no line number for line 0).
  std::string describe(const Remark& remark) const;
  // The file's type settings, in the order of their lines; of a setting
  // given twice, the later line only (a remark says so).
  const std::vector<TypeSetting>& typeSettings() const { return settingsOfTypes; }

  // A Naming Service given outside the file, which wins over NAMING_SERVICE:
  // an object URL or IOR, with or without "NameService=" in front. from
  // names where it came from, for settings().
  void overrideNamingService(const std::string& reference, const std::string& from);
  // reference as NAMING_SERVICE holds it: "NameService=" in front, added
  // when it is not there.
  static std::string assignedNamingService(const std::string& reference);
  // Why the Naming Service reference cannot be handed to the ORB; "" when it
  // can.
  std::string namingServiceProblem() const;
  // Where the Naming Service reference in effect came from: the option, the
  // variable, or "NAMING_SERVICE in <file>:<line>"; "" when none is named.
  std::string namingServiceSource() const;
  // "the Naming Service <address> (from <from>)", the address without
  // "NameService=", for the lines that say what could not be reached.
  static std::string describeNamingService(const std::string& reference, const std::string& from);
  std::string describeNamingService() const {
    return describeNamingService(namingService, namingServiceSource());
  }
  // Why name cannot be a deployment's naming context, "" when it can: one
  // to kLongestNamingContext letters, digits, '-' and '_' (nothing that
  // reads as a separator of a CosNaming name, such as '/' or '.').
  static std::string namingContextProblem(const std::string& name);
  // namingContextProblem() of NAMING_CONTEXT, with the line it stands on.
  std::string namingContextProblem() const;
  // Why name cannot be a platform's name, "" when it can: one to
  // kLongestPlatformName letters, digits, '-', '_' and '.'. A UAN
  // ("uan:<Type>:<platform>:<n>") and the coordination events ('|') then
  // read one way only, and the name is a file name and a metrics label too.
  static std::string platformNameProblem(const std::string& name);
  // platformNameProblem() of PLATFORM_NAME, with the line it stands on.
  std::string platformNameProblem() const;
  static constexpr std::size_t kLongestPlatformName = 64;
  // The settings in effect, as lines of a properties file (a comment for
  // what is not set).
  std::vector<std::string> settings() const;

  int getMode() const { return arcMode; }
  bool getCreateCoordinator() const { return createCoordinator; }
  std::string getPlatformName() const { return platformName; }
  std::string getNamingService() const { return namingService; }
  // The naming context under which this deployment's platforms bind their
  // actors; independent deployments share a Naming Service under contexts
  // of their own.
  std::string getNamingContext() const { return namingContext; }
  std::string getCoordinatorRepresentative() const { return coordinatorRepresentative; }
  int getCallTimeoutMs() const { return callTimeoutMs; }
  // How long a representative keeps a lock that sees no update or unlock.
  int getLockLeaseMs() const;
  int getCoordinationRetryMs() const { return coordinationRetryMs; }
  int getRepresentativeDropMs() const { return representativeDropMs; }
  int getMaxMessageBytes() const { return maxMessageBytes; }
  int getRoleAnswerTrustMs() const { return roleAnswerTrustMs; }
  // The TLS files, each empty when not named: the certificate authority, the
  // platform's certificate followed by its key, the file holding the key's
  // password. A bare name (no "/") of a credential that the service manager
  // passed in $CREDENTIALS_DIRECTORY is that credential; any other relative
  // path is taken from the properties file's folder.
  std::string getTlsCaFile() const { return tlsFilePath(tlsCaFile); }
  std::string getTlsKeyFile() const { return tlsFilePath(tlsKeyFile); }
  std::string getTlsKeyPasswordFile() const { return tlsFilePath(tlsKeyPasswordFile); }
  // UNIX_SOCKETS YES: same-host peers connect through a Unix domain socket.
  bool getUnixSockets() const { return unixSockets; }
  // STAMP_LINES YES: every line the platform writes starts with the time, a
  // level and the platform's name.
  bool getStampLines() const { return stampLines; }
  // The plugin libraries to load, in order; a relative path is taken from
  // the properties file's folder, so a deployment's folder can be moved whole.
  std::vector<std::string> getPlugins() const;
  // Why address cannot be where metrics are served, "" when it can: exactly
  // one HOST:PORT (an IPv6 host in brackets), a port from 0 to 65535.
  static std::string metricsAddressProblem(const std::string& address);
  // Where the platform serves Prometheus metrics (HOST:PORT); "" for none.
  std::string getMetricsAddress() const { return metricsAddress; }
  void overrideMetricsAddress(const std::string& address) { metricsAddress = address; }
  // PROGRESS_LINES NO: the lines written for every message and every step
  // of a propagation are left out (Output::progress).
  bool getProgressLines() const { return progressLines; }
  // SAMPLES NO: the tavrin program's sample types and roles (Hello World,
  // ping/pong, the counting example) are not registered, and their names
  // are free for plugins.
  bool getSamples() const { return samples; }
  void overrideProgressLines(bool keep) { progressLines = keep; }
  // ORDERED_DELIVERY NO: each one-way message to another platform leaves on
  // its sender's thread as a request of its own, as before ordered batches,
  // and may be handled out of order there (the benchmark's comparison).
  bool getOrderedDelivery() const { return orderedDelivery; }
  // The actor that is sent each dead letter as a one-way event; "" for none.
  std::string getDeadLetters() const { return deadLetters; }
  // CHECK_UNREACHABLE refuse: a message whose check cannot be made (its
  // representative cannot be reached) is refused; deliver (the default)
  // delivers it unchecked.
  bool getRefuseUnchecked() const { return refuseUnchecked; }
  // The directory in which the coordinator and the roles of this platform
  // keep their state across restarts; "" keeps it in memory only. A
  // relative path is taken from the properties file's folder.
  std::string getStateDirectory() const { return fromFileFolder(stateDirectory); }
  void getRoles(std::vector<std::string>& data) const { data = roles; }
  void getRoleRepresentatives(std::vector<std::string>& data) const { data = roleRepresentatives; }
  void getActors(std::vector<std::string>& data) const { data = actors; }
  // The type names of the coordinator representative, the roles, the role
  // representatives and the actors, in that order, one entry per actor to
  // create, empty entries left out.
  std::vector<std::string> startupTypeNames() const;

private:
  struct Word {
    std::string text;
    int line;
    // First on its line and holding a dot: where a key stands, a type
    // setting's key, and rest is the line after it.
    bool typeSetting = false;
    std::string rest = {};
  };

  // The file's words with their line numbers, comment lines left out.
  static std::vector<Word> wordsOf(const std::string& content);
  // path as it stands when absolute, else from the properties file's folder.
  std::string fromFileFolder(const std::string& path) const;
  // The TLS file a value names; "" for "".
  std::string tlsFilePath(const std::string& value) const;
  // How a key's value is read, checked and shown.
  enum class Form {
    Mode,           // FDM, PDM or FCM, the word kept as written
    Word,           // one word, kept as it is
    NamingService,  // one word, unless a reference given outside the file wins
    YesNo,          // YES or NO; anything else counts as NO
    Choice,         // one of two words; anything else counts as the first
    List,           // comma-separated, empty entries kept
    PathList,       // comma-separated paths, shown from the file's folder
    Number,         // a whole number from a smallest value up
    Path,           // a path, shown from the file's folder
    TlsFile,        // a path or the name of a passed credential
  };
  // One key: its name, its form and the field its value goes to, its default
  // and its help. The reader, settings() and keys() all come from the table
  // of these (PropertyReader.cpp).
  struct Key;
  // The keys, in the order settings() lists them.
  static const std::vector<Key>& keyTable();
  static const Key* findKey(const std::string& word);

  void applyWords(const std::vector<Word>& words);
  void applyTypeSetting(const Word& key);
  // Remarks on the values, made once the whole file has been applied.
  void remarkOnValues();
  void remark(int line, std::string text);
  // problem of key's value, with the file and line it stands on; "" for "".
  std::string atLine(int line, const std::string& key, const std::string& problem) const;
  // 0, 1 and 2 for FDM, PDM and FCM; -1 for anything else.
  static int parseMode(const std::string& value);
  // The entries that are not empty, each from the properties file's folder.
  std::vector<std::string> fromFileFolder(const std::vector<std::string>& paths) const;

  // Every key's field starts from the key table's default (the constructor).
  int arcMode{};
  std::string platformName;
  std::string namingService;
  std::string namingContext;
  std::vector<std::string> roleRepresentatives;
  std::string coordinatorRepresentative;
  bool createCoordinator{};
  std::vector<std::string> actors;
  std::vector<std::string> roles;
  int callTimeoutMs{};
  // -1 until the file names one: the lease then follows the call timeout.
  int lockLeaseMs{};
  int coordinationRetryMs{};
  int representativeDropMs{};
  int maxMessageBytes{};
  int roleAnswerTrustMs{};
  std::string tlsCaFile;
  std::string tlsKeyFile;
  std::string tlsKeyPasswordFile;
  bool unixSockets{};
  bool stampLines{};
  std::vector<std::string> plugins;
  std::string metricsAddress;
  std::string deadLetters;
  std::string stateDirectory;
  bool refuseUnchecked{};
  bool orderedDelivery{};
  bool progressLines{};
  bool samples{};

  // The MODE word as written, and the lines of the MODE and NAMING_SERVICE
  // values in effect (0: not from the file).
  std::string modeWord;
  int modeLine = 0;
  int namingServiceLine = 0;
  int namingContextLine = 0;
  int platformNameLine = 0;
  // Where namingService came from when not from the file.
  std::string namingServiceOrigin;
  std::string fileName;
  std::string lastReadError;
  std::vector<Remark> fileRemarks;
  std::vector<TypeSetting> settingsOfTypes;
};

}  // namespace tavrin
