// The test programs that run the bot's code in-process set up what the bot's start-up
// sets up before an engine runs: between the repeats of a failed read, API.ini and the
// pair's settings file are read again.
#include <gtest/gtest.h>

#include "bot/bot_settings.h"
#include "platform/repeat_wait.h"

namespace {

class BotStart : public ::testing::Environment {
 public:
  void SetUp() override { SetBetweenRepeatsHook(LoadSettingsBetweenRepeats); }
};

[[maybe_unused]] const ::testing::Environment* const kBotStart = ::testing::AddGlobalTestEnvironment(new BotStart);

}  // namespace
