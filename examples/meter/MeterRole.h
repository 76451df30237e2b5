#pragma once

#include <string>

#include <tavrin/Role.h>

// The meters' role. Its shared state is "limit", declared once for the role
// and its representatives (state()), set by a synchronous "setLimit|<n>" and
// propagated to every registered MeterRRFDM; "limit" answers the role's own
// copy.
class MeterRole : public tavrin::Role {
public:
  MeterRole();
  ~MeterRole() override = default;

  std::string handle_synch(std::string sender, std::string message) override;
  std::string check(const tavrin::CheckRequest& request) override;

  // The state of the role and of every MeterRRFDM: "limit", a number, none
  // until one is set.
  static tavrin::StateDeclaration declaration();
  // The role's rule, for its own check and its representatives': a
  // "measure" to a meter whose reading (asked by checker) has reached a
  // limit that is a number is refused; everything else passes ("").
  static std::string verdictFor(tavrin::Actor& checker, const std::string& limit,
                                const tavrin::CheckRequest& request);
};
