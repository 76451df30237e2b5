#pragma once

// A Naming Service in the test process: what the claims and the binding
// keeper ask of one, with its exceptions.

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "NamingPath.h"

using namespace tavrin;

namespace unit {

// The bindings of objects, and the naming contexts, in maps keyed by the
// whole name (one servant stands for every context): bind, rebind,
// resolve, unbind, bind_new_context and the listing of the actors'
// context. A name is only found, and only bound, under contexts that
// exist; the actors' context exists from the start. It can lose everything,
// as omniNames restarted on an empty data directory, and refuse to store
// a binding, as omniNames with its disk full.
class MapNamingContext : public virtual POA_CosNaming::NamingContext {
public:
  MapNamingContext() { contexts.insert(key(NamingPath::of({NamingPath::context()}))); }

  void bind(const CosNaming::Name& name, CORBA::Object_ptr object) override {
    const std::lock_guard<std::mutex> guard(mutex);
    storable(name);
    if (contexts.count(key(name)) != 0 ||
        !bindings.emplace(key(name), CORBA::Object::_duplicate(object)).second)
      throw CosNaming::NamingContext::AlreadyBound();
  }
  void rebind(const CosNaming::Name& name, CORBA::Object_ptr object) override {
    const std::lock_guard<std::mutex> guard(mutex);
    storable(name);
    bindings[key(name)] = CORBA::Object::_duplicate(object);
  }
  CORBA::Object_ptr resolve(const CosNaming::Name& name) override {
    ++resolves;
    const std::lock_guard<std::mutex> guard(mutex);
    inContexts(name);
    if (contexts.count(key(name)) != 0) return _this();
    const auto found = bindings.find(key(name));
    if (found == bindings.end())
      throw CosNaming::NamingContext::NotFound(CosNaming::NamingContext::missing_node, name);
    return CORBA::Object::_duplicate(found->second.in());
  }
  void unbind(const CosNaming::Name& name) override {
    const std::lock_guard<std::mutex> guard(mutex);
    if (bindings.erase(key(name)) == 0)
      throw CosNaming::NamingContext::NotFound(CosNaming::NamingContext::missing_node, name);
  }
  void bind_context(const CosNaming::Name&, CosNaming::NamingContext_ptr) override {
    throw CORBA::NO_IMPLEMENT();
  }
  void rebind_context(const CosNaming::Name&, CosNaming::NamingContext_ptr) override {
    throw CORBA::NO_IMPLEMENT();
  }
  CosNaming::NamingContext_ptr new_context() override { throw CORBA::NO_IMPLEMENT(); }
  CosNaming::NamingContext_ptr bind_new_context(const CosNaming::Name& name) override {
    {
      const std::lock_guard<std::mutex> guard(mutex);
      inContexts(name);
      if (bindings.count(key(name)) != 0 || !contexts.insert(key(name)).second)
        throw CosNaming::NamingContext::AlreadyBound();
    }
    return _this();
  }
  void destroy() override { throw CORBA::NO_IMPLEMENT(); }
  // Every binding under the actors' context at once, by its last component.
  void list(CORBA::ULong, CosNaming::BindingList_out list, CosNaming::BindingIterator_out rest) override {
    const std::lock_guard<std::mutex> guard(mutex);
    list = new CosNaming::BindingList;
    rest = CosNaming::BindingIterator::_nil();
    const std::string prefix = NamingPath::context() + "\x1f/";
    for (const auto& binding : bindings) {
      if (binding.first.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string last = binding.first.substr(prefix.size());
      const std::size_t separator = last.find('\x1f');
      const CORBA::ULong at = list->length();
      list->length(at + 1);
      (*list)[at].binding_type = CosNaming::nobject;
      (*list)[at].binding_name.length(1);
      (*list)[at].binding_name[0].id = last.substr(0, separator).c_str();
      (*list)[at].binding_name[0].kind = last.substr(separator + 1, last.size() - separator - 2).c_str();
    }
    ++listings;
  }
  int listings = 0;
  std::atomic<int> resolves{0};

  bool isBound(const CosNaming::Name& name) {
    const std::lock_guard<std::mutex> guard(mutex);
    return bindings.count(key(name)) != 0;
  }
  bool isContext(const CosNaming::Name& name) {
    const std::lock_guard<std::mutex> guard(mutex);
    return contexts.count(key(name)) != 0;
  }
  // What is bound under name, or nil.
  CORBA::Object_ptr boundAt(const CosNaming::Name& name) {
    const std::lock_guard<std::mutex> guard(mutex);
    const auto found = bindings.find(key(name));
    return found == bindings.end() ? CORBA::Object::_nil() : CORBA::Object::_duplicate(found->second.in());
  }
  // Every binding and every context gone.
  void forgetAll() {
    const std::lock_guard<std::mutex> guard(mutex);
    bindings.clear();
    contexts.clear();
  }
  // The next times binds or rebinds of name fail: as one that cannot be
  // stored (PERSIST_STORE), or, unanswered, as a Naming Service that went
  // away (TRANSIENT).
  void refuseToStore(const CosNaming::Name& name, int times = 1, bool unanswered = false) {
    const std::lock_guard<std::mutex> guard(mutex);
    unstorable[key(name)] = Refusal{times, unanswered};
  }

private:
  static std::string key(const CosNaming::Name& name, CORBA::ULong length) {
    std::string text;
    for (CORBA::ULong i = 0; i < length; ++i)
      text += std::string(name[i].id.in()) + "\x1f" + name[i].kind.in() + "/";
    return text;
  }
  static std::string key(const CosNaming::Name& name) { return key(name, name.length()); }

  // Throws NotFound unless every context that name stands in exists.
  void inContexts(const CosNaming::Name& name) const {
    for (CORBA::ULong length = 1; length < name.length(); ++length)
      if (contexts.count(key(name, length)) == 0)
        throw CosNaming::NamingContext::NotFound(CosNaming::NamingContext::missing_node, name);
  }
  void storable(const CosNaming::Name& name) {
    inContexts(name);
    const auto refused = unstorable.find(key(name));
    if (refused == unstorable.end()) return;
    const bool unanswered = refused->second.unanswered;
    if (--refused->second.times == 0) unstorable.erase(refused);
    if (unanswered) throw CORBA::TRANSIENT(0, CORBA::COMPLETED_NO);
    throw CORBA::PERSIST_STORE(0, CORBA::COMPLETED_NO);
  }

  std::mutex mutex;
  std::map<std::string, CORBA::Object_var> bindings;
  std::set<std::string> contexts;
  struct Refusal {
    int times;
    bool unanswered;
  };
  std::map<std::string, Refusal> unstorable;
};

}  // namespace unit
