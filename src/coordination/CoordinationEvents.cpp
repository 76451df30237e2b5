/*
 * Maps positional event fields to named records. Field 0 of an event is its keyword, so its data
 * starts at 1, whereas a welcome has no keyword and starts with the incarnation. The readers of
 * check and ask empty the event they are given; the others leave it intact.
 */
#include "CoordinationEvents.h"

namespace tavrin {

CoordinationEvents::Membership CoordinationEvents::membership(const Events::Event& event) {
  return {event.field(1)};
}

CoordinationEvents::Registration CoordinationEvents::registration(const Events::Event& event) {
  return {event.field(1), event.field(2), event.field(3)};
}

CoordinationEvents::Registrant CoordinationEvents::registrant(const Events::Event& event) {
  return {event.field(1), event.field(2), event.field(3)};
}

CoordinationEvents::Update CoordinationEvents::update(const Events::Event& event) {
  return {event.field(1), event.field(2), Events::updateToken(event)};
}

CoordinationEvents::DigestQuestion CoordinationEvents::digest(const Events::Event& event) {
  DigestQuestion question;
  for (std::size_t i = 1; i < event.size(); ++i) question.stateNames.push_back(event.field(i));
  return question;
}

// Returns a reference, not a copy, so the event must outlive its use.
const std::string& CoordinationEvents::token(const Events::Event& event) { return event.field(1); }

const std::string& CoordinationEvents::value(const Events::Event& event) { return event.field(1); }

CheckRequest CoordinationEvents::check(Events::Event&& event) {
  return {event.take(1), event.take(2), event.take(3), event.take(4), event.take(5), event.take(6)};
}

CoordinationEvents::Ask CoordinationEvents::ask(Events::Event&& event) {
  return {event.take(1), event.take(2), event.take(3), event.take(4), event.take(5), event.take(6)};
}

CoordinationEvents::Welcome CoordinationEvents::welcome(const std::string& answer) {
  const Events::Event fields = Events::read(answer);
  Welcome welcome{fields.field(0), {}};
  // Takes whole pairs only: "7|resource|conflict|x" has four fields, so i = 1 yields resource and
  // conflict, and at i = 3 the unpaired x is dropped.
  for (std::size_t i = 1; i + 1 < fields.size(); i += 2)
    welcome.values.emplace_back(fields.field(i), fields.field(i + 1));
  return welcome;
}

}  // namespace tavrin
