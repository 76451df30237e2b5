#include "TallyRole.h"

namespace tavrin::samples {

TallyRole::TallyRole() { behavior.operations.push_back("members"); }

std::string TallyRole::handle_synch(std::string sender, std::string message) {
  if (message == "members") {
    std::string answer;
    for (const std::string& member : getMembers()) answer += (answer.empty() ? "" : ",") + member;
    return answer;
  }
  // "join", "leave", "register", "update" and "check" are the base's: a role
  // that answered them itself would never learn its members or its
  // representatives.
  return RoleBase::handle_synch(sender, message);
}

}  // namespace tavrin::samples
