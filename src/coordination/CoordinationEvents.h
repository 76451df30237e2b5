#pragma once

#include <string>
#include <utility>
#include <vector>

#include "CheckRequest.h"
#include "Events.h"

namespace tavrin {

// The coordination events that roles, representatives and the coordinator
// receive, read into records whose fields have names: each reader knows the
// positions at which Events builds its keyword's fields. A field that is not
// there reads "", as Events::Event reads it.
class CoordinationEvents {
public:
  // "join|<member>", "leave|<member>".
  struct Membership {
    std::string member;
  };
  // "register|<name>", or "register|<name>|<platform>|<reference>" from a
  // representative of another platform, which its owner calls through
  // reference.
  struct Registration {
    std::string name;
    std::string platform;
    std::string reference;
  };
  // "incarnation|<name>[|<platform>[|<reference>]]" and "missed|<name>[|<platform>]": a
  // representative, with its platform when it registered with one.
  struct Registrant {
    std::string name;
    std::string platform;
    // The reference it registered with, which an incarnation query names;
    // "" when it registered by name, and in a missed notice.
    std::string reference;
  };
  // "update|<name>|<value>[|<token>]"; token is "" for an update without
  // one (Events::updateToken).
  struct Update {
    std::string name;
    std::string value;
    std::string token;
  };
  // "ask|<constraintType>|<role>|<operation>|<parameters>|<senderRole>|<receiverRole>".
  struct Ask {
    std::string constraintType;
    std::string role;
    std::string operation;
    std::string parameters;
    std::string senderRole;
    std::string receiverRole;
  };
  // "digest|<state>...": the states whose values an owner compares.
  struct DigestQuestion {
    std::vector<std::string> stateNames;
  };
  // An owner's answer to a registration: "<incarnation>[|<name>|<value>]...",
  // the values it holds, which the representative applies at once.
  struct Welcome {
    std::string incarnation;
    std::vector<std::pair<std::string, std::string>> values;
  };

  static Membership membership(const Events::Event& event);
  static Registration registration(const Events::Event& event);
  static Registrant registrant(const Events::Event& event);
  static Update update(const Events::Event& event);
  static DigestQuestion digest(const Events::Event& event);
  // The token of a "lock" or an "unlock"; "" from an owner that sends none.
  static const std::string& token(const Events::Event& event);
  // The value of a command of one field ("setResource|<value>").
  static const std::string& value(const Events::Event& event);
  // The fields of a "check" and of an "ask" are moved out of the event: the
  // message among them may be megabytes.
  static CheckRequest check(Events::Event&& event);
  static Ask ask(Events::Event&& event);
  static Welcome welcome(const std::string& answer);
};

}  // namespace tavrin
