#include "Events.h"

#include <algorithm>

#include "Utility.h"

namespace tavrin {

const std::string Events::kRole = "role";
const std::string Events::kJoin = "join";
const std::string Events::kLeave = "leave";
const std::string Events::kRegister = "register";
const std::string Events::kLock = "lock";
const std::string Events::kUnlock = "unlock";
const std::string Events::kUpdate = "update";
const std::string Events::kCheck = "check";
const std::string Events::kDeadLetter = "deadLetter";
const std::string Events::kAsk = "ask";
const std::string Events::kSetQoSLevel = "setQoSLevel";
const std::string Events::kSetResource = "setResource";
const std::string Events::kSetWeather = "setWeather";
const std::string Events::kIncarnation = "incarnation";
const std::string Events::kUnregistered = "unregistered";
const std::string Events::kMissed = "missed";
const std::string Events::kDigest = "digest";
const std::string Events::kRefused = "refused";
const std::string Events::kRefuse = "refuse";
const std::string Events::kParameters = "parameters";
const std::string Events::kConstraintType = "constraintType";
const std::string Events::kResource = "resource";
const std::string Events::kWeather = "weather";
const std::string Events::kQosLevel = "qosLevel";

namespace {

const std::string kMissing;

std::string joined(std::initializer_list<const std::string*> fields) {
  std::size_t length = fields.size();
  for (const std::string* field : fields) length += field->size();
  std::string text;
  text.reserve(length);
  bool first = true;
  for (const std::string* field : fields) {
    if (!first) text += Events::kSeparator;
    text += *field;
    first = false;
  }
  return text;
}

// Where the message of a "check" or an "ask" stands: its field's position
// and its text, [begin, end).
struct MessageSpan {
  std::size_t position;
  std::size_t begin;
  std::size_t end;
  // How many fields follow the message.
  std::size_t after;
};

// The message of a check or an ask may hold '|'; every other field of theirs
// is a name or a fixed word, none with a '|'. So the fields before the
// message are found from the start and those after it from the end, and the
// message is all between. Nothing for any other text, or for a check or an
// ask with too few fields to hold those around the message: that one is read
// by position.
std::optional<MessageSpan> messageSpan(const std::string& text) {
  const std::size_t keywordEnd = text.find(Events::kSeparator);
  if (keywordEnd == std::string::npos) return std::nullopt;
  const std::string_view keyword(text.data(), keywordEnd);
  std::size_t position = 0;
  std::size_t after = 0;
  if (keyword == Events::kCheck) {
    // receiver | message | "parameters" | sender | sender's role | receiver's role
    position = 2;
    after = 4;
  } else if (keyword == Events::kAsk) {
    // "constraintType" | role | operation | parameters | sender's role | receiver's role
    position = 3;
    after = 3;
  } else {
    return std::nullopt;
  }
  // The '|' before the message.
  std::size_t before = keywordEnd;
  for (std::size_t field = 1; field < position; ++field) {
    before = text.find(Events::kSeparator, before + 1);
    if (before == std::string::npos) return std::nullopt;
  }
  // The '|' after it, counted from the end: one at or before the '|' before
  // the message means too few fields.
  std::size_t behind = text.size();
  for (std::size_t field = 0; field < after; ++field) {
    behind = text.rfind(Events::kSeparator, behind - 1);
    if (behind == std::string::npos || behind <= before) return std::nullopt;
  }
  return MessageSpan{position, before + 1, behind, after};
}

// Appends the fields of text's [begin, end) split at every '|'.
void appendFields(const std::string& text, std::size_t begin, std::size_t end,
                  std::vector<std::string>& fields) {
  for (;;) {
    const std::size_t bar = std::min(text.find(Events::kSeparator, begin), end);
    fields.emplace_back(text, begin, bar - begin);
    if (bar == end) return;
    begin = bar + 1;
  }
}

// The fields of a text around its message span, with an empty field where
// the message goes. Read in place, into room for them all: every check and
// ask of a message is read here.
std::vector<std::string> fieldsAround(const std::string& text, const MessageSpan& span) {
  std::vector<std::string> fields;
  fields.reserve(span.position + 1 + span.after);
  appendFields(text, 0, span.begin - 1, fields);
  fields.emplace_back();
  appendFields(text, span.end + 1, text.size(), fields);
  return fields;
}

}  // namespace

const std::string& Events::Event::field(std::size_t position) const {
  return position < fields_.size() ? fields_[position] : kMissing;
}

std::string Events::Event::take(std::size_t position) {
  return position < fields_.size() ? std::move(fields_[position]) : std::string();
}

Events::Event Events::read(const std::string& text) {
  const std::optional<MessageSpan> span = messageSpan(text);
  if (!span) return Event(Utility::split(text, kSeparator));
  std::vector<std::string> fields = fieldsAround(text, *span);
  fields[span->position].assign(text, span->begin, span->end - span->begin);
  return Event(std::move(fields));
}

Events::Event Events::read(std::string&& text) {
  if (const std::optional<MessageSpan> span = messageSpan(text)) {
    // The message keeps the text's buffer, cut down to it in place.
    std::vector<std::string> fields = fieldsAround(text, *span);
    text.resize(span->end);
    text.erase(0, span->begin);
    fields[span->position] = std::move(text);
    return Event(std::move(fields));
  }
  // Where the longest field is, and how many fields there are.
  std::size_t count = 0;
  std::size_t longest = 0;
  std::size_t longestBegin = 0;
  std::size_t longestEnd = 0;
  for (std::size_t begin = 0;; ++count) {
    const std::size_t bar = text.find(kSeparator, begin);
    const std::size_t end = bar == std::string::npos ? text.size() : bar;
    if (count == 0 || end - begin > longestEnd - longestBegin) {
      longest = count;
      longestBegin = begin;
      longestEnd = end;
    }
    if (bar == std::string::npos) break;
    begin = bar + 1;
  }
  std::vector<std::string> fields(count + 1);
  // The other fields are copied out; the longest is jumped over, not
  // searched again.
  for (std::size_t i = 0, begin = 0; i <= count; ++i) {
    if (i == longest) {
      begin = longestEnd + 1;
      continue;
    }
    const std::size_t end = std::min(text.find(kSeparator, begin), text.size());
    fields[i].assign(text, begin, end - begin);
    begin = end + 1;
  }
  // Cut at the end first, so that moving the field to the front of the
  // buffer moves the field alone.
  text.resize(longestEnd);
  text.erase(0, longestBegin);
  fields[longest] = std::move(text);
  return Event(std::move(fields));
}

Events::Tagged Events::readTagged(std::string_view text) {
  const std::size_t bar = text.find(kSeparator);
  if (bar == std::string_view::npos) return Tagged{"", std::string(text)};
  return Tagged{std::string(text.substr(0, bar)), std::string(text.substr(bar + 1))};
}

std::string Events::join(const std::string& uan) { return joined({&kJoin, &uan}); }

std::string Events::leave(const std::string& uan) { return joined({&kLeave, &uan}); }

std::string Events::registerName(const std::string& name) { return joined({&kRegister, &name}); }

std::string Events::registerName(const std::string& name, const std::string& platform,
                                 const std::string& reference) {
  return joined({&kRegister, &name, &platform, &reference});
}

std::string Events::incarnation(const std::string& representative) {
  return joined({&kIncarnation, &representative});
}

std::string Events::incarnation(const std::string& representative, const std::string& platform) {
  if (platform.empty()) return incarnation(representative);
  return joined({&kIncarnation, &representative, &platform});
}

std::string Events::missed(const std::string& representative, const std::string& platform) {
  if (platform.empty()) return joined({&kMissed, &representative});
  return joined({&kMissed, &representative, &platform});
}

std::string Events::digest(const std::vector<std::string>& stateNames) {
  std::string text = kDigest;
  for (const std::string& name : stateNames) text.append(1, kSeparator).append(name);
  return text;
}

std::string Events::update(const std::string& stateName, const std::string& value) {
  return joined({&kUpdate, &stateName, &value});
}

std::string Events::lock(const std::string& token) { return joined({&kLock, &token}); }

std::string Events::unlock(const std::string& token) { return joined({&kUnlock, &token}); }

bool Events::isToken(const std::string& text) {
  if (text.empty() || text.size() > kTokenBytes) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '_';
  });
}

const std::string& Events::updateToken(const Event& update) {
  const std::string& fourth = update.field(3);
  return isToken(fourth) ? fourth : kMissing;
}

std::string Events::update(const std::string& stateName, const std::string& value, const std::string& token) {
  return joined({&kUpdate, &stateName, &value, &token});
}

std::string Events::deadLetter(const std::string& reason, const std::string& receiver,
                               const std::string& sender, const std::string& message) {
  return joined({&kDeadLetter, &reason, &receiver, &sender, &message});
}

std::string Events::check(const std::string& destinationActor, const std::string& operation,
                          const std::string& senderActor, const std::string& senderRole,
                          const std::string& destinationRole) {
  return joined(
      {&kCheck, &destinationActor, &operation, &kParameters, &senderActor, &senderRole, &destinationRole});
}

std::string Events::ask(const std::string& role, const std::string& operation, const std::string& parameters,
                        const std::string& senderRole, const std::string& receiverRole) {
  return joined({&kAsk, &kConstraintType, &role, &operation, &parameters, &senderRole, &receiverRole});
}

std::string Events::ask(const std::string& role, std::string&& operation, const std::string& parameters,
                        const std::string& senderRole, const std::string& receiverRole) {
  std::string head;
  head.reserve(kAsk.size() + kConstraintType.size() + role.size() + 3);
  head.append(kAsk).append(1, kSeparator).append(kConstraintType).append(1, kSeparator);
  head.append(role).append(1, kSeparator);
  const std::size_t tail = parameters.size() + senderRole.size() + receiverRole.size() + 3;
  if (operation.capacity() < head.size() + operation.size() + tail)
    return ask(role, static_cast<const std::string&>(operation), parameters, senderRole, receiverRole);
  operation.insert(0, head);
  operation.append(1, kSeparator).append(parameters).append(1, kSeparator).append(senderRole);
  operation.append(1, kSeparator).append(receiverRole);
  return std::move(operation);
}

std::string Events::setQoSLevel(const std::string& level) { return joined({&kSetQoSLevel, &level}); }

std::string Events::setResource(const std::string& value) { return joined({&kSetResource, &value}); }

std::string Events::setWeather(const std::string& value) { return joined({&kSetWeather, &value}); }

std::string Events::tagged(const std::string& senderRole, const std::string& message) {
  return joined({&senderRole, &message});
}

std::string Events::refuse(const std::string& reason) {
  return reason.empty() ? kRefuse : joined({&kRefuse, &reason});
}

std::optional<std::string> Events::refusal(const std::string& answer) {
  if (answer == kRefuse) return std::string();
  if (answer.size() > kRefuse.size() && answer.compare(0, kRefuse.size(), kRefuse) == 0 &&
      answer[kRefuse.size()] == kSeparator)
    return answer.substr(kRefuse.size() + 1);
  return std::nullopt;
}

}  // namespace tavrin
