// The words Tab completes from: cut however the console's text came, the latest kept.
#include "client/terminal/seen_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(SeenWords, AWordCutBetweenTwoTextsIsOneWord) {
  SeenWords words;
  words.take("Gigabit");
  words.take("Ethernet0/1 is up\r\nGigabitEthernet0/2 down\n");
  EXPECT_EQ(words.completing("Gig"), (Words{"GigabitEthernet0/1", "GigabitEthernet0/2"}));
  EXPECT_EQ(words.completing("Ethernet"), Words{});
  EXPECT_EQ(words.completing("GigabitEthernet0/1"), Words{}) << "only longer words complete";
}

TEST(SeenWords, ACommandIsWholeAndTheOldestWordsGoFirst) {
  SeenWords words(3);
  words.take("show int");  // the text ends inside a word, which a command does not end
  words.take_whole("shutdown");
  words.take("erfaces\n");
  words.take_whole("shell");
  EXPECT_EQ(words.completing("sh"), (Words{"shell", "shutdown"}));
  words.take("sham\n");
  EXPECT_EQ(words.completing("sh"), (Words{"sham", "shell"}));
}

}  // namespace
