#pragma once

#include <string>

#include <tavrin/PlainRole.h>

namespace tavrin::samples {

// The role of the tally actors. It shares no state with its representatives
// and has no rule of its own (PlainRole's empty updateState and
// check_constraints); it adds one synchronous command, "members", answered
// with the members' UANs separated by commas.
class TallyRole : public PlainRole {
public:
  TallyRole();
  ~TallyRole() override = default;

  std::string handle_synch(std::string sender, std::string message) override;
};

}  // namespace tavrin::samples
