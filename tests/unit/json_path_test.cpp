#include "platform/json_path.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace {

// The shapes the exchange clients read: nested members, lists of lists, a name right
// after "]", decimals as strings, order ids above 2^53.
const char* const kAnswer = R"({
  "symbols": [{"symbol": "BTCUSDT", "filters": [{"filterType": "PRICE_FILTER", "tickSize": "0.01000000"}]}],
  "bids": [["30000.10", "0.5"], ["29999.00", "1.25"]],
  "result": {"list": [{"orderStatus": "New", "orderId": 1234567890123456789}]},
  "data": {"orderId": "1700000000000000001", "price": 0.1, "qty": 3, "tiny": 1e-7},
  "code": -1121,
  "leverage": 20.0,
  "ok": true,
  "nothing": null
})";

const char* const kRootArray = R"([1, "2", [3], {}, null, false, {"minNotional": "10.5"}])";

std::string StrictError(const Json& root, const char* path) {
  try {
    JsonGet(root, path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

std::string ErrorOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace

TEST(JsonPath, FindsEveryPathForm) {
  const Json answer = ParseJson(kAnswer);
  const Json list = ParseJson(kRootArray);
  const struct {
    const Json& root;
    const char* path;
    const char* text;
  } cases[] = {
      {answer, "symbols[0].symbol", "BTCUSDT"},
      {answer, "symbols[0].filters[0].tickSize", "0.01000000"},
      {answer, "bids[0][0]", "30000.10"},
      {answer, "bids[1][1]", "1.25"},
      {answer, "result.list[0]orderStatus", "New"},
      {answer, "result.list[0].orderStatus", "New"},
      {answer, "data.orderId", "1700000000000000001"},
      {list, "[6].minNotional", "10.5"},
      {list, "[1]", "2"},
      {list, "[2][0]", "3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonGetText(c.root, c.path), c.text) << c.path;
    const Json* found = JsonFind(c.root, c.path);
    ASSERT_NE(found, nullptr) << c.path;
    EXPECT_EQ(found, &JsonGet(c.root, c.path)) << c.path;
  }
  EXPECT_EQ(&JsonGet(answer, ""), &answer);
  EXPECT_EQ(JsonCount(JsonGet(answer, "symbols[0].filters")), 1u);
}

TEST(JsonPath, MissingPartIsNamedInStrictErrorAndAbsentInLenientRead) {
  const Json answer = ParseJson(kAnswer);
  const struct {
    const char* path;
    const char* missing;
  } cases[] = {
      {"symbols[1].filters", "[1]"},          // index past the end
      {"symbols[0].filter", "filter"},        // member missing
      {"result.lst[0]orderStatus", "lst"},    // first missing part, not the rest
      {"result.list[0]status", "status"},     // name right after "]"
      {"bids[0][2]", "[2]"},                  // inner list too short
      {"result[0]", "[0]"},                   // index into an object
      {"bids.price", "price"},                // name into a list
      {"data.price.value", "value"},          // name into a number
      {"nothing.x", "x"},                     // name into null
      {"bids[x]", "[x]"},                     // not an index
      {"bids[-1]", "[-1]"},
      {"bids[99999999999999999999999]", "[99999999999999999999999]"},
      {"bids[0", "[0"},                       // unclosed bracket
      {"Symbols", "Symbols"},                 // names are case-sensitive
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrictError(answer, c.path),
              std::string("Path \"") + c.path + "\" invalid: element \"" + c.missing + "\" not found.");
    EXPECT_EQ(JsonFind(answer, c.path), nullptr) << c.path;
  }
  EXPECT_EQ(JsonFind(ParseJson(kRootArray), "[7].minNotional"), nullptr);
  EXPECT_EQ(StrictError(ParseJson("{}"), "[0]"), "Path \"[0]\" invalid: element \"[0]\" not found.");
}

TEST(JsonPath, BigIntegersStayExact) {
  const Json answer = ParseJson(kAnswer);
  EXPECT_EQ(JsonGetText(answer, "result.list[0]orderId"), "1234567890123456789");
  EXPECT_EQ(JsonGetInt64(answer, "result.list[0]orderId"), 1234567890123456789);
  EXPECT_EQ(JsonGetInt64(answer, "data.orderId"), 1700000000000000001);  // digits in a string

  const Json extremes = ParseJson(R"([9223372036854775807, -9223372036854775808, 18446744073709551615, -7])");
  EXPECT_EQ(JsonGetText(extremes, "[0]"), "9223372036854775807");
  EXPECT_EQ(JsonGetInt64(extremes, "[1]"), INT64_MIN);
  EXPECT_EQ(JsonGetText(extremes, "[1]"), "-9223372036854775808");
  EXPECT_EQ(JsonGetText(extremes, "[2]"), "18446744073709551615");
  EXPECT_EQ(JsonGetText(extremes, "[3]"), "-7");
  EXPECT_EQ(ErrorOf([&] { JsonGetInt64(extremes, "[2]"); }),
            "JSON integer 18446744073709551615 is out of the 64-bit range");
}

TEST(JsonPath, FloatsFromNumbersAndDecimalStrings) {
  const Json answer = ParseJson(kAnswer);
  EXPECT_DOUBLE_EQ(JsonGetFloat(answer, "bids[0][0]"), 30000.10);
  EXPECT_DOUBLE_EQ(JsonGetFloat(answer, "symbols[0].filters[0].tickSize"), 0.01);
  EXPECT_DOUBLE_EQ(JsonGetFloat(answer, "data.price"), 0.1);
  EXPECT_DOUBLE_EQ(JsonGetFloat(answer, "data.qty"), 3);
  EXPECT_DOUBLE_EQ(JsonGetFloat(answer, "result.list[0]orderId"), 1234567890123456789.0);
  EXPECT_EQ(ErrorOf([&] { JsonGetFloat(answer, "result.list[0]orderStatus"); }), "\"New\" is an invalid float");
  EXPECT_EQ(ErrorOf([] { JsonFloat(Json("1,5")); }), "\"1,5\" is an invalid float");
}

TEST(JsonPath, TextIntegerAndBooleanReads) {
  const Json answer = ParseJson(kAnswer);
  EXPECT_EQ(JsonGetText(answer, "data.price"), "0.1");
  EXPECT_EQ(JsonGetText(answer, "data.tiny"), "1E-7");
  EXPECT_EQ(JsonGetInt32(answer, "code"), -1121);
  EXPECT_EQ(JsonGetInt32(answer, "leverage"), 20);
  EXPECT_TRUE(JsonGetBool(answer, "ok"));
  EXPECT_TRUE(JsonGet(answer, "nothing").is_null());
  EXPECT_EQ(JsonCount(JsonGet(answer, "bids")), 2u);
  EXPECT_EQ(JsonCount(ParseJson("[]")), 0u);
}

// Where an exchange documents a list, an object (an empty one above all) is a failed read:
// counted as an empty list it once made a restarted bot place a second grid.
TEST(JsonPath, OnlyAListHasAnElementCount) {
  const Json answer = ParseJson(kAnswer);
  EXPECT_EQ(ErrorOf([&] { JsonCount(JsonGet(answer, "data")); }), "JSON value is object, not a list");
  EXPECT_EQ(ErrorOf([&] { JsonCount(JsonGet(answer, "code")); }), "JSON value is number, not a list");
  for (const char* text : {"{}", "null", "\"[]\"", "{\"orders\":[]}"})
    EXPECT_EQ(ErrorOf([&] { JsonCount(ParseJson(text)); }).rfind("JSON value is ", 0), 0u) << text;
}

// An infinite or undefined number would spin the grid sizing or poison every later save.
TEST(JsonPath, NumbersThatAreNotFiniteFailTheRead) {
  EXPECT_EQ(ErrorOf([] { JsonFloat(Json("1e400")); }), "JSON number \"1e400\" is not finite");
  EXPECT_EQ(ErrorOf([] { JsonGetFloat(ParseJson(R"({"free":"-1E999"})"), "free"); }),
            "JSON number \"-1E999\" is not finite");
  EXPECT_EQ(ErrorOf([] { ParseJson(R"({"free":1e400})"); }).rfind("Invalid JSON: ", 0), 0u);
  EXPECT_DOUBLE_EQ(JsonFloat(Json("1e308")), 1e308);
  EXPECT_DOUBLE_EQ(JsonFloat(Json("1e-400")), 0.0);
}

TEST(JsonPath, WrongTypesFailWithAReadableMessage) {
  const Json answer = ParseJson(kAnswer);
  const struct {
    std::function<void()> read;
    const char* message;
  } cases[] = {
      {[&] { JsonGetFloat(answer, "data"); }, "JSON value is object, not a number"},
      {[&] { JsonGetText(answer, "bids"); }, "JSON value is array, not a text or a number"},
      {[&] { JsonGetText(answer, "nothing"); }, "JSON value is null, not a text or a number"},
      {[&] { JsonGetBool(answer, "symbols[0].symbol"); }, "JSON value is string, not a boolean"},
      {[&] { JsonGetInt64(answer, "ok"); }, "JSON value is boolean, not an integer"},
      {[&] { JsonGetInt64(answer, "data.price"); }, "JSON number 0.1 is not a 64-bit integer"},
      {[&] { JsonGetInt64(answer, "bids[0][0]"); }, "\"30000.10\" is an invalid integer"},
      {[&] { JsonGetInt32(answer, "result.list[0]orderId"); },
       "JSON integer 1234567890123456789 is out of the 32-bit range"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.read), c.message);
}

TEST(JsonPath, TextThatIsNotJsonIsRefused) {
  for (const char* text : {"", "{", "<html>502 Bad Gateway</html>", "{\"a\":1} trailing", "{'a':1}", "\xff"}) {
    EXPECT_EQ(ErrorOf([&] { ParseJson(text); }).rfind("Invalid JSON: ", 0), 0u) << text;
  }
  // Nesting that deep would only exhaust the stack of whoever walks the tree later.
  EXPECT_EQ(ErrorOf([] { ParseJson(std::string(100000, '[')); }), "JSON nested deeper than 256 levels");
  EXPECT_NO_THROW(ParseJson(std::string(200, '[') + std::string(200, ']')));
}
