#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Api.h"

namespace tavrin {

// The coordination events and the tagged message: every text that actors
// exchange to coordinate is built and read here. Fields are joined by '|',
// keyword first, with no escaping.
class TAVRIN_API Events {
public:
  static constexpr char kSeparator = '|';

  // Keywords.
  static const std::string kRole;
  static const std::string kJoin;
  static const std::string kLeave;
  static const std::string kRegister;
  static const std::string kLock;
  static const std::string kUnlock;
  static const std::string kUpdate;
  static const std::string kCheck;
  static const std::string kDeadLetter;
  static const std::string kAsk;
  static const std::string kSetQoSLevel;
  static const std::string kSetResource;
  static const std::string kSetWeather;
  // Asks an owner (the coordinator) for the token of its incarnation.
  static const std::string kIncarnation;
  // Follows the token in the answer when the representative asked about is
  // not registered with that incarnation (it was dropped).
  static const std::string kUnregistered;
  // A representative tells its owner that it missed a propagation (it
  // refused a lock of one that was given up, or let a lock's lease run
  // out); the owner delivers its current state to it at once and answers
  // as to kIncarnation.
  static const std::string kMissed;
  // An owner asks a representative for the digest of the values it keeps of
  // the states named after the keyword; one that knows no digest answers
  // the empty string.
  static const std::string kDigest;

  // The answer of a representative that did not take a lock or apply an
  // update of an owner's propagation.
  static const std::string kRefused;

  // The verdict of a check that refuses the message it checks: a
  // representative answers refuse(reason) and the message is not delivered.
  // Every other answer lets the message through.
  static const std::string kRefuse;

  // Fixed words inside events.
  static const std::string kParameters;
  static const std::string kConstraintType;

  // State names carried by "update".
  static const std::string kResource;
  static const std::string kWeather;
  static const std::string kQosLevel;

  // A received event: fields by position; a field that is not there reads "".
  // Every '|' ends a field, except inside the message of a "check" (field 2)
  // or an "ask" (field 3): their other fields are names and fixed words with
  // no '|', so the fields after the message are counted from the end and the
  // message is one field, '|'s and all; the roles stay fields 5 and 6. A
  // check or an ask too short to hold all its fields is read by position, as
  // any other event.
  class Event {
  public:
    explicit Event(std::vector<std::string> fields) : fields_(std::move(fields)) {}
    const std::string& keyword() const { return field(0); }
    const std::string& field(std::size_t position) const;
    // Moves the field out (it reads "" afterwards), for a handler that hands
    // it on and needs it no more: a message field may be megabytes.
    std::string take(std::size_t position);
    std::size_t size() const { return fields_.size(); }
    bool is(const std::string& keyword) const { return this->keyword() == keyword; }

  private:
    std::vector<std::string> fields_;
  };

  // A received tagged message: the sender's role and the message text.
  struct Tagged {
    std::string senderRole;
    std::string message;
  };

  static Event read(const std::string& text);
  // The same, for a text the caller is done with: its longest field keeps
  // the text's own buffer, cut down to it in place, and only the others are
  // copied, so a large message inside an event is neither copied nor held
  // twice.
  static Event read(std::string&& text);
  // Split once at the first '|'; a text without '|' is all message. The
  // message is copied once, straight from the text.
  static Tagged readTagged(std::string_view text);

  static std::string role() { return kRole; }
  static std::string join(const std::string& uan);
  static std::string leave(const std::string& uan);
  static std::string registerName(const std::string& name);
  // The registration of a representative with an owner on another
  // platform: its platform, and a reference through which the owner calls
  // it (it is not bound, so no name leads to it).
  static std::string registerName(const std::string& name, const std::string& platform,
                                  const std::string& reference);
  static std::string lock() { return kLock; }
  static std::string unlock() { return kUnlock; }
  static std::string update(const std::string& stateName, const std::string& value);
  // The events of one propagation carry its token as their last field, so a
  // representative can tell its lock, updates and unlock from any other's.
  // Readers that know no token read the fields before it as they always did.
  static std::string lock(const std::string& token);
  // A token is 1 to kTokenBytes letters, digits, '.', '-' or '_'; a peer's
  // text of any other form is none.
  static constexpr std::size_t kTokenBytes = 64;
  static bool isToken(const std::string& text);
  // The token of a received "update": its fourth field when that has a
  // token's form, "" otherwise. A fourth field of any other form is an extra
  // field, ignored as extra fields are, and the update is one without token.
  static const std::string& updateToken(const Event& update);
  static std::string unlock(const std::string& token);
  static std::string update(const std::string& stateName, const std::string& value, const std::string& token);
  static std::string incarnation() { return kIncarnation; }
  // The same, asking too whether representative is registered.
  static std::string incarnation(const std::string& representative);
  // The same for a representative that registered with its platform.
  static std::string incarnation(const std::string& representative, const std::string& platform);
  static std::string missed(const std::string& representative, const std::string& platform);
  // "digest|<state>|<state>...".
  static std::string digest(const std::vector<std::string>& stateNames);
  // A message the platform could not deliver, as the dead-letter actor is
  // sent it: "deadLetter|<reason>|<receiver>|<sender>|<message>", the
  // message last and whole, bars and all.
  static std::string deadLetter(const std::string& reason, const std::string& receiver,
                                const std::string& sender, const std::string& message);
  static std::string check(const std::string& destinationActor, const std::string& operation,
                           const std::string& senderActor, const std::string& senderRole,
                           const std::string& destinationRole);
  static std::string ask(const std::string& role, const std::string& operation, const std::string& parameters,
                         const std::string& senderRole, const std::string& receiverRole);
  // The same, built around an operation the caller is done with: inside its
  // own buffer when that has room for the other fields (an operation taken
  // out of a "check" has), so the message is not copied once more.
  static std::string ask(const std::string& role, std::string&& operation, const std::string& parameters,
                         const std::string& senderRole, const std::string& receiverRole);
  static std::string setQoSLevel(const std::string& level);
  static std::string setResource(const std::string& value);
  static std::string setWeather(const std::string& value);
  static std::string tagged(const std::string& senderRole, const std::string& message);

  // "refuse", or "refuse|" + reason when there is one: the answer to a
  // "check" that refuses the message.
  static std::string refuse(const std::string& reason = "");
  // The reason of a check's answer that refuses its message ("" for a bare
  // "refuse"); nothing for an answer that lets the message through.
  static std::optional<std::string> refusal(const std::string& answer);
};

}  // namespace tavrin
