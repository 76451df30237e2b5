#pragma once

#include <tavrin/RoleBase.h>
#include "HelloWorldWeather.h"

namespace tavrin::samples {

// A Hello World sender role: owns a weather setting and asks the coordinator
// representative on every check. The two sender types differ only in their
// number.
class HelloWorldSenderRole : public RoleBase {
public:
  ~HelloWorldSenderRole() override = default;

  void handle(std::string sender, std::string message) override;
  void updateState(std::string stateName, std::string value) override;
  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) override;

  std::string getWeather() const { return weather.get(); }

protected:
  explicit HelloWorldSenderRole(int senderType);

private:
  int senderType;
  std::string roleName;
  HelloWorldWeather weather;
};

}  // namespace tavrin::samples
