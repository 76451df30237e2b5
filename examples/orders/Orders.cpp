// An order pipeline on three platforms: a Gateway takes "order|<id>|<quantity>", asks the Validator (a
// call with a timeout) and sends valid orders to the Fulfiller, one order at a time. The gateway plays
// OrdersRole, whose state, a circuit breaker and a rate limit, its representatives check.
#include "Orders.h"

#include <tavrin/Events.h>
#include <tavrin/Output.h>
#include <tavrin/Representative.h>
#include <tavrin/Role.h>

#include <chrono>
#include <mutex>
#include <string>

using namespace tavrin;

namespace {

// Declared once for the role and its representatives; the breaker is "closed", "open" or "half".
StateDeclaration ordersState() { return StateDeclaration().text("breaker", "closed").number("rate", "5"); }

// "set|<state>|<value>" propagates a value to every representative.
class OrdersRole : public Role {
public:
  OrdersRole() : Role(ordersState()) { behavior.operations.push_back("set"); }
  std::string handle_synch(std::string sender, std::string message) override {
    const Events::Event event = Events::read(message);
    if (!event.is("set")) return Role::handle_synch(sender, message);
    const Expected<void> set = this->set(event.field(1), event.field(2));
    return set ? "" : set.error().reason;
  }
};

// A rate limit: at most "rate" orders per window of windowMs, counted where
// the gateway sends them.
class OrdersRRFDM : public Representative {
public:
  OrdersRRFDM() : Representative("OrdersRole", ordersState()) {}
  std::string check(const CheckRequest& request) override {
    if (Events::read(request.message).keyword() != "fulfil") return "";
    if (state().text("breaker") == "open") return Events::refuse("the breaker is open");
    const long rate = state().number("rate").value_or(0);
    const std::lock_guard<std::mutex> guard(windowMutex);
    const auto now = std::chrono::steady_clock::now();
    if (now - windowStart >= std::chrono::milliseconds(numberSetting("windowMs").value_or(1000))) {
      windowStart = now;
      spent = 0;
    }
    if (spent >= rate) return Events::refuse("the rate of " + std::to_string(rate) + " orders is spent");
    ++spent;
    return "";
  }

private:
  std::mutex windowMutex;
  std::chrono::steady_clock::time_point windowStart;  // guarded by windowMutex
  long spent = 0;                                     // guarded by windowMutex
};

class Gateway : public Actor {
public:
  Gateway() { behavior.operations = {"order", "fulfilled", "failed"}; }
  void handle(std::string sender, std::string message) override {
    const Events::Event event = Events::read(message);
    if (event.is("order")) return order(event.field(1), event.field(2));
    if (event.is("fulfilled")) {
      Output::line(uan() + ": order " + event.field(1) + " fulfilled");
      if (call(getRole(), "breaker") == "half") call(getRole(), "set|breaker|closed");
    } else if (event.is("failed")) {
      // A downstream failure opens the breaker; a timer half-closes it.
      Output::line(uan() + ": order " + event.field(1) + " failed: the breaker opens");
      call(getRole(), "set|breaker|open");
      after(std::chrono::milliseconds(numberSetting("coolDownMs").value_or(1000)), "halfOpen");
    } else if (message == "halfOpen") {
      call(getRole(), "set|breaker|half");
    } else {
      Actor::handle(sender, message);
    }
  }

private:
  void order(const std::string& id, const std::string& quantity) {
    const CallResult valid = attemptCall(setting("validator"), "validate|" + id + "|" + quantity);
    if (valid.answer != "valid") {
      Output::line(uan() + ": order " + id + " not taken: " + valid.answer.value_or(valid.reason));
      return;
    }
    const SendResult sent = send(setting("fulfiller"), "fulfil|" + id + "|" + quantity);
    if (!sent.ok()) Output::line(uan() + ": order " + id + " not sent: " + sent.reason);
  }
};

class Validator : public Actor {
public:
  Validator() { behavior.operations = {"validate"}; }
  std::string handle_synch(std::string sender, std::string message) override {
    const Events::Event event = Events::read(message);
    if (!event.is("validate")) return Actor::handle_synch(sender, message);
    const Expected<long> quantity = SharedState::readNumber(event.field(2));
    return quantity && *quantity > 0 ? "valid" : "the quantity is no positive number";
  }
};

// One order at a time (addOneAtATimeActor), so its stock needs no lock.
class Fulfiller : public Actor {
public:
  Fulfiller() { behavior.operations = {"fulfil"}; }
  void handle(std::string sender, std::string message) override {
    const Events::Event event = Events::read(message);
    if (!event.is("fulfil")) return Actor::handle(sender, message);
    const long quantity = SharedState::readNumber(event.field(2)).value_or(0);
    const bool inStock = quantity <= stock;
    if (inStock) stock -= quantity;
    if (inStock)
      Output::line(uan() + ": order " + event.field(1) + " sent, " + std::to_string(stock) + " left");
    send(sender, (inStock ? "fulfilled|" : "failed|") + event.field(1));
  }
  // A type's settings are read once the actor has its name.
  void setName(ActorName value) override {
    Actor::setName(std::move(value));
    stock = numberSetting("stock").value_or(0);
  }

private:
  long stock = 0;
};

}  // namespace

void registerOrders(PluginRegistry& registry) {
  registry.addActor<Gateway>("Gateway");
  registry.addActor<Validator>("Validator");
  registry.addOneAtATimeActor<Fulfiller>("Fulfiller");
  registry.addRoleWithRepresentative<OrdersRole, OrdersRRFDM>("OrdersRole",
                                                              {{"order", "fulfilled", "failed"}, {}});
  registry.addSetting("Gateway", "validator", "uan:Validator:validator:1", "the validator it asks");
  registry.addSetting("Gateway", "fulfiller", "uan:Fulfiller:fulfiller:1", "where valid orders go");
  registry.addSetting("Gateway", "coolDownMs", "1000", "how long a failure keeps the breaker open");
  registry.addSetting("OrdersRRFDM", "windowMs", "1000", "the window of the rate limit");
  registry.addSetting("Fulfiller", "stock", "100", "the units it holds at the start");
}

TAVRIN_PLUGIN(registerOrders)
