#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

// Texts from an exchange or a file reach the console: a control character in them could
// move the cursor, rewrite earlier lines or retitle the window, so each is shown as '?', and
// so is every byte that is not part of valid UTF-8.
TEST(Console, ControlCharactersBecomeQuestionMarks) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text, UTF-8 \xC3\xA9 and \xE2\x82\xAC stay", "plain text, UTF-8 \xC3\xA9 and \xE2\x82\xAC stay"},
      {"\x1b]0;title\x07", "?]0;title?"},
      {"\x1b[2J\x1b[Hcleared", "?[2J?[Hcleared"},
      {"line\rover\nnext\ttab", "line?over?next?tab"},
      {std::string("nul\0byte", 8), "nul?byte"},
      {"del\x7f", "del?"},
      {"c1 csi \xC2\x9B"
       "31m and \xC2\x85",
       "c1 csi ?31m and ?"},
      {"latin \xC2\xA0 stays", "latin \xC2\xA0 stays"},
      {"four bytes \xF0\x9F\x98\x80 and U+10FFFF \xF4\x8F\xBF\xBF stay",
       "four bytes \xF0\x9F\x98\x80 and U+10FFFF \xF4\x8F\xBF\xBF stay"},
      // Bytes that are not UTF-8: a terminal may take a raw C1 byte (0x9B is CSI) as control.
      {"raw csi \x9B"
       "31m",
       "raw csi ?31m"},
      {"trailing \xC2", "trailing ?"},
      {"cut \xE2\x82", "cut ??"},
      {"bad continuation \xC3\x28", "bad continuation ?("},
      {"overlong \xC0\xAF \xE0\x80\xAF", "overlong ?? ???"},
      {"surrogate \xED\xA0\x80", "surrogate ???"},
      {"beyond U+10FFFF \xF4\x90\x80\x80 \xF5\x80", "beyond U+10FFFF ???? ??"},
      {"latin-1 caf\xE9", "latin-1 caf?"},
  };
  for (const auto& c : cases) {
    ConsoleCapture capture;
    ConsoleWriteLine(kYellow, c.text);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text, c.shown) << c.shown;
  }
}

// Keys and secrets are hidden wherever they stand in a line, a secret that contains a key
// as a whole.
TEST(Console, HiddenTextsAreShownAsStars) {
  const HiddenTextSource before = ConsoleHideTexts([] {
    return std::vector<std::string_view>{"", "KEY123", "SECRET-KEY123-X"};
  });
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"no secret here", "no secret here"},
      {"KEY123", "***"},
      {"origin_string[1700000000000KEY1235000KEY123]", "origin_string[1700000000000***5000***]"},
      {"SECRET-KEY123-X and KEY12", "*** and KEY12"},
  };
  for (const auto& c : cases) {
    ConsoleCapture capture;
    ConsoleWriteLine(kYellow, c.text);
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0].text, c.shown) << c.shown;
  }
  ConsoleHideTexts(before);
}

}  // namespace
