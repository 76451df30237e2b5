#pragma once

#include <tavrin/RRFDM.h>
#include "HelloWorldWeather.h"

namespace tavrin::samples {

// The representative of a Hello World sender role: keeps the role's weather
// and prints its verdict on every check. The two sender types differ only in
// their number.
class HelloWorldSenderRRFDM : public RRFDM {
public:
  ~HelloWorldSenderRRFDM() override = default;

  // "setWeather|value" goes to the owner role as "update|weather|value".
  void handle(std::string sender, std::string message) override;
  std::string check_constraints(std::string destinationActor, std::string operation, std::string parameters,
                                std::string senderActor, std::string senderRole,
                                std::string destinationRole) override;
  void updateState(std::string stateName, std::string value) override;

  std::string getWeather() const { return weather.get(); }

protected:
  explicit HelloWorldSenderRRFDM(int senderType);

private:
  int senderType;
  std::string typeName;
  HelloWorldWeather weather;
};

}  // namespace tavrin::samples
