/*
 * Checks how an actor reads the settings declared for its type, as text and as whole numbers. The
 * fixture declares the settings in the static TypeSettings table, and given() supplies values as a
 * properties file would. The table is shared by the whole process, so it is cleared before and
 * after each test, and each test works with a type name of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "Actor.h"
#include "RecordingActor.h"
#include "TypeSettings.h"

using namespace tavrin;

namespace {

// An actor that shows what the SDK reads of its type's settings.
class SetActor : public unit::RecordingActor {
public:
  using Actor::numberSetting;
  using Actor::setting;
  using RecordingActor::RecordingActor;
};

class ActorSettings : public testing::Test {
protected:
  void SetUp() override {
    // Clearing has to come before the declarations, because a second declaration of the same
    // setting is refused.
    TypeSettings::clear();
    type = unit::unique("Gateway");
    actor = &unit::adopt(std::make_unique<SetActor>(std::make_shared<unit::EventLog>()), type, false);
    TypeSettings::declare({type, "rateLimit", "10", "requests per second it lets through"});
    TypeSettings::declare({type, "greeting", "", "what it says"});
    TypeSettings::declare({type, "burst", "many", "how many at once"});
    TypeSettings::declare({"Other", "rateLimit", "99", "another type's"});
  }
  void TearDown() override { TypeSettings::clear(); }

  // The file gives setting the value, as its last line for it.
  void given(const std::string& setting, const std::string& value) {
    values.erase(
        std::remove_if(values.begin(), values.end(),
                       [&](const PropertyReader::TypeSetting& kept) { return kept.name == setting; }),
        values.end());
    // The erase above leaves at most one entry per setting, so the new entry's line number is one
    // more than the number of entries kept.
    values.push_back({type, setting, value, static_cast<int>(values.size()) + 1});
    TypeSettings::useValues(values);
  }

  std::string type;
  SetActor* actor = nullptr;
  std::vector<PropertyReader::TypeSetting> values;
};

TEST_F(ActorSettings, TheFilesValueElseTheDefaultElseNothing) {
  EXPECT_EQ("10", actor->setting("rateLimit"));
  EXPECT_EQ("", actor->setting("greeting"));
  EXPECT_EQ("", actor->setting("undeclared"));
  given("rateLimit", "5");
  given("greeting", "Hello,   world");
  EXPECT_EQ("5", actor->setting("rateLimit"));
  EXPECT_EQ("Hello,   world", actor->setting("greeting"));
  // Another type's value is not this one's.
  values = {{"Other", "burst", "1", 1}};
  TypeSettings::useValues(values);
  EXPECT_EQ("many", actor->setting("burst"));
}

TEST_F(ActorSettings, ANumberOrAFailureThatNamesTheKeyAndTheValue) {
  EXPECT_EQ(10, actor->numberSetting("rateLimit").value());
  given("rateLimit", "-25");
  EXPECT_EQ(-25, *actor->numberSetting("rateLimit"));
  given("rateLimit", "+7");
  EXPECT_EQ(7, *actor->numberSetting("rateLimit"));
  // The whole text must be a number that fits a long: trailing words, letters, a hexadecimal
  // prefix, a leading space and a value beyond the range each fail. A leading sign, as in the
  // cases above, is accepted.
  for (const char* notANumber : {"5 per second", "five", "0x10", " 5", "99999999999999999999999"}) {
    given("rateLimit", notANumber);
    const Expected<long> number = actor->numberSetting("rateLimit");
    ASSERT_FALSE(number.has_value()) << notANumber;
    EXPECT_EQ(type + ".rateLimit is \"" + notANumber + "\", which is no whole number", number.error().reason);
  }
  const Expected<long> unset = actor->numberSetting("greeting");
  ASSERT_FALSE(unset.has_value());
  EXPECT_EQ(type + ".greeting is not set: the properties file gives no value and it has no default",
            unset.error().reason);
}

TEST_F(ActorSettings, TheFirstDeclarationStays) {
  // The repeated declaration reports false and leaves both the default and the description as they
  // were.
  EXPECT_FALSE(TypeSettings::declare({type, "rateLimit", "1", "again"}));
  EXPECT_EQ("10", TypeSettings::value(type, "rateLimit"));
  EXPECT_EQ("requests per second it lets through", TypeSettings::find(type, "rateLimit")->description);
  EXPECT_FALSE(TypeSettings::find(type, "undeclared"));
  // These are the four declarations of SetUp; neither the refused one nor the lookup of an
  // undeclared setting has added an entry.
  EXPECT_EQ(4u, TypeSettings::declared().size());
}

}  // namespace
