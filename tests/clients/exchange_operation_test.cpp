/*
 * Tests the frame that client operations run in: a coloured start line, a guarded body whose
 * failures print error lines, signed Binance requests, checks on values before they enter a URL or
 * body, host lookup, and the repeat loop. The fixture points the bot's globals at an in-process
 * SimServer and captures the console. Each test then injects a fault or makes a request, and reads
 * back the printed lines or the simulator's request log. HTTP_TIMEOUT is set to zero so the
 * frame's pauses stay short.
 */
#include "exchanges/exchange_operation.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <stdexcept>
#include <thread>

#include "platform/hmac_sha2.h"
#include "state/var_bot.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#include "sim/sim_client.h"
#include "unit/scratch_dir.h"

namespace {

using vexlor::sim::FaultSpec;
using vexlor::sim::SimServer;

class OperationFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    // ResetVarBot runs first so that it cannot undo the simulator settings written after it.
    ResetVarBot();
    HTTP_TIMEOUT = 0;
    CA_FILE = sim_.CaFile();
    BINANCE_KEY = sim_.ApiKey();
    SECRET_BINANCE = sim_.ApiSecret();
  }

  // A public read on the frame, the way every client operation is built.
  bool ReadRules() {
    // ok turns true only when the guarded body reaches its end; an early return on a bad answer,
    // or a throw from JsonGet that the guard catches, leaves it false.
    bool ok = false;
    OperationStart("GetThing");
    OperationGuard("GetThingLabel", [&] {
      const HttpResponse response = PublicGet(sim_.BaseUrl(), "/api/v3/exchangeInfo?symbol=BTCUSDT", HttpProfileFull);
      // A dropped connection or any status other than 200 prints the exchange's error and leaves
      // the body before any parsing.
      if (!response.completed || response.status != 200) return PrintBinanceError(response);
      // A body such as "{}" has no symbols array, so this throws, and the guard prints the path
      // error followed by the label "GetThingLabel".
      JsonGet(ParseJson(response.body), "symbols[0].filters");
      ok = true;
    });
    return ok;
  }

  // Every fault targets the exchangeInfo path, which is the one ReadRules reads; kind is "drop"
  // for a cut connection or "status" for an answer with the given status and body.
  void Fault(int status, std::string body, std::string kind) {
    FaultSpec fault;
    fault.path = "/api/v3/exchangeInfo";
    fault.kind = std::move(kind);
    fault.status = status;
    fault.body = std::move(body);
    sim_.InjectFault(fault);
  }

  // The account takes the current key and secret globals, so a test that changes them after SetUp
  // signs with the new values; form selects the spot or futures signature layout.
  BinanceAccount Account(SignatureForm form) const {
    return {sim_.BaseUrl(), BINANCE_KEY, SECRET_BINANCE, HttpProfileFull, form};
  }

  SimServer sim_;
  ConsoleCapture console_;
};

TEST_F(OperationFrame, FailuresPrintTheirLinesAfterTheStartLine) {
  const std::string path_error =
      R"( ! ERROR > Path "symbols[0].filters" invalid: element "symbols" not found. GetThingLabel)";
  const struct {
    int status;
    const char* body;
    const char* kind;
    // colour_after is the console colour left after the operation: yellow after exchange
    // error-code lines, white after a guard line.
    std::vector<ConsoleLine> lines;  // after the start line; a guard line is matched by its start
    int colour_after;
  } cases[] = {
      {0, "", "drop", {{kLightRed, " ! ERROR > "}}, kWhite},
      {400, R"({"code":-1121,"msg":"Invalid symbol."})", "status",
       {{kYellow, " Error code : -1121"}, {kYellow, " Error msg : Invalid symbol."}}, kYellow},
      {400, R"({"error":"no code here"})", "status", {}, kYellow},
      {200, "{}", "status", {{kLightRed, path_error}}, kWhite},
      {502, "<html>bad gateway</html>", "status", {{kLightRed, " ! ERROR > "}}, kWhite},
  };
  for (const auto& c : cases) {
    // The capture is cleared before each case so that only that case's lines are counted.
    console_.Clear();
    Fault(c.status, c.body, c.kind);
    EXPECT_FALSE(ReadRules());
    const auto& lines = console_.Lines();
    // Expected count is the case's lines plus the start line. For example, the -1121 answer gives
    // three lines: the start line, the code line and the msg line.
    ASSERT_EQ(lines.size(), c.lines.size() + 1) << c.body;
    EXPECT_EQ(lines[0], (ConsoleLine{kYellow, " >>> GetThing"}));
    for (size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(lines[i + 1].color, c.lines[i].color) << c.body;
      // rfind with position 0 is a prefix test, because guard lines may carry an excerpt after the
      // expected start.
      EXPECT_EQ(lines[i + 1].text.rfind(c.lines[i].text, 0), 0u) << lines[i + 1].text;
    }
    EXPECT_EQ(ConsoleCurrentColor(), c.colour_after) << c.body;
  }
}

// An answer that is not JSON is quoted in the guard line: a raw C1 byte in it (0x9B, which
// a terminal may take as the start of a control sequence) is shown as '?'.
TEST_F(OperationFrame, RawControlBytesOfAnAnswerNeverReachTheConsole) {
  // The literal is split in two so the hex escape ends after 9B; written as "\x9B2J", the escape
  // would also take in the hex digit 2.
  Fault(502, "\x9B" "2J", "status");
  EXPECT_FALSE(ReadRules());
  const auto& lines = console_.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].text.rfind(" ! ERROR > Invalid JSON: ", 0), 0u) << lines[1].text;
  EXPECT_NE(lines[1].text.find("last read: '?'"), std::string::npos) << lines[1].text;
  // Every byte of the guard line must be printable ASCII, from space to tilde.
  for (const char c : lines[1].text) {
    const auto byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << lines[1].text;
  }
}

TEST_F(OperationFrame, SignedGetCarriesTheSignedTextAsQuery) {
  const HttpResponse response = BinanceSignedRequest(Account(SignatureForm::kSpot), "GET", "/api/v3/account", "");
  ASSERT_TRUE(response.completed);
  EXPECT_EQ(response.status, 200) << response.body;
  const auto request = sim_.RequestLog().back();
  std::smatch match;
  // Group 1 is the signed text (recvWindow, then a timestamp in milliseconds ending in 000), and
  // group 2 is the 64-digit hex signature computed over it.
  ASSERT_TRUE(std::regex_match(
      request.target, match,
      std::regex(R"(/api/v3/account\?(recvWindow=30000&timestamp=\d+000)&signature=([0-9a-f]{64}))")))
      << request.target;
  EXPECT_EQ(match[2].str(), Sha256DigestToHex(HmacSha256(SECRET_BINANCE, match[1].str())));
  EXPECT_EQ(request.Header("X-MBX-APIKEY"), BINANCE_KEY);
  EXPECT_EQ(request.body, "");
}

// The same parameters go to every case. Spot puts "?&signature=" in the target, while futures puts
// "?signature=".
TEST_F(OperationFrame, SignedPostAndDeleteSendTheSignedTextAsBody) {
  const struct {
    SignatureForm form;
    const char* method;
    const char* marker;
  } cases[] = {{SignatureForm::kSpot, "POST", "?&signature="},
               {SignatureForm::kSpot, "DELETE", "?&signature="},
               {SignatureForm::kFutures, "POST", "?signature="}};
  const std::string params = "symbol=BTCUSDT&side=BUY&type=LIMIT&quantity=0.5&price=90.00&timeInForce=GTC";
  for (const auto& c : cases) {
    BinanceSignedRequest(Account(c.form), c.method, "/api/v3/order", params);
    const auto request = sim_.RequestLog().back();
    EXPECT_EQ(request.method, c.method);
    EXPECT_TRUE(std::regex_match(request.body, std::regex(params + R"(&recvWindow=30000&timestamp=\d+000)")))
        << request.body;
    EXPECT_EQ(request.target,
              "/api/v3/order" + std::string(c.marker) + Sha256DigestToHex(HmacSha256(SECRET_BINANCE, request.body)));
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
  }
}

TEST(StepDecimals, CountsDecimalsOfAStepText) {
  const struct {
    const char* step;
    int32_t expected;
  } cases[] = {{"0.01", 2},       {"0.0100", 2},     {"0.001", 3}, {"0.5", 1}, {"1.0", 0},
               {"10.0", 0},       {"0.10", 1},       {"1.00", 0},  {"1", 0},   {"0.01000000", 2},
               {"1.00000000", 0}, {"0.00000000", 7}, {"0", 7},     {".", 7},   {"", 7}};
  // Trailing zeros do not count: "0.0100" gives 2 and "1.00" gives 0. A text with no nonzero
  // digit, such as "0", "." or "", gets the fallback passed in, here 7.
  for (const auto& c : cases) EXPECT_EQ(StepDecimals(c.step, 7), c.expected) << c.step;
}

TEST(CheckedValues, OnlyPlainValuesReachAUrlOrBody) {
  // An asset may start with a digit ("1INCH"); 21 letters is too long, and so is any separator or
  // space.
  for (const char* good : {"BTC", "USDT", "1INCH", "A"}) EXPECT_NO_THROW(RequireAsset(good)) << good;
  for (const char* bad : {"", "../x", "BTC&side=SELL", "BTC USDT", "ABCDEFGHIJKLMNOPQRSTU"})
    EXPECT_THROW(RequireAsset(bad), std::runtime_error) << bad;
  // Order ids allow letters, digits, '-' and '_'; 65 characters, a trailing space or an '&' are
  // refused.
  for (const char* good : {"12", "1234567890123456789", "my-order_1"}) EXPECT_NO_THROW(RequireOrderId(good));
  const std::string too_long(65, '1');
  for (const std::string& bad : {std::string(), std::string("1&symbol=ETHBTC"), std::string("12 "), too_long})
    EXPECT_THROW(RequireOrderId(bad), std::runtime_error) << bad;
  for (const char* good : {"0", "0.001", "30000.10", "12"}) EXPECT_NO_THROW(RequireDecimalText(good)) << good;
  // Only plain unsigned decimals pass: no exponent, sign or comma, and digits are needed on both
  // sides of a point.
  for (const char* bad : {"", "1E-5", "-1", "1.", ".5", "1.2.3", "1,5", "nan"})
    EXPECT_THROW(RequireDecimalText(bad), std::runtime_error) << bad;
}

TEST(ExchangeHost, ConfiguredHostOrThePublicOne) {
  ResetVarBot();
  EXPECT_EQ(ExchangeHost("BINANCE"), "https://api.binance.com");
  HOST_BINANCE = std::string("https://127.0.0.1:8443");
  EXPECT_EQ(ExchangeHost("BINANCE"), "https://127.0.0.1:8443");
  // An exchange name the lookup does not know throws instead of falling back to a host.
  EXPECT_THROW(ExchangeHost("NOPE"), std::runtime_error);
}

// Commex serves futures on its spot host: COMMEX_F follows COMMEX unless set itself.
TEST(ExchangeHost, CommexFuturesFollowTheCommexHost) {
  ResetVarBot();
  EXPECT_EQ(ExchangeHost("COMMEX_F"), "https://api.commex.com");
  HOST_COMMEX = std::string("https://127.0.0.1:8443");
  EXPECT_EQ(ExchangeHost("COMMEX_F"), "https://127.0.0.1:8443");
  // An own COMMEX_F host overrides the followed one without changing COMMEX.
  HOST_COMMEX_F = std::string("https://127.0.0.1:9443");
  EXPECT_EQ(ExchangeHost("COMMEX_F"), "https://127.0.0.1:9443");
  EXPECT_EQ(ExchangeHost("COMMEX"), "https://127.0.0.1:8443");
}

TEST(RepeatUntilTrue, RepeatsUntilTheOperationSucceeds) {
  ResetVarBot();
  HTTP_TIMEOUT = 0;
  int calls = 0;
  // The body runs until it returns true, here on the third call.
  RepeatUntilTrue([&] { return ++calls == 3; });
  EXPECT_EQ(calls, 3);
}

// A key rotated (or a host fixed) while a read keeps failing takes effect at the next
// repeat, not only at the next pass; the settings file's STOP as well.
TEST(RepeatWait, ReadsTheKeysAndSettingsAgain) {
  ScratchDir dir;
  ResetVarBot();
  QUOTE_ASSET = "USDT";
  BASE_ASSET = "BTC";
  EXCHANGE = "BINANCE";
  DIRECTION = "L";
  WriteFileBytes("API.ini", "[API_KEY]\nBINANCE_KEY=old\n");
  // The settings file name is built from the quote asset, base asset, exchange and direction set
  // above.
  WriteFileBytes("SETTINGS/USDT_BTC_BINANCE_L.ini", "[TIMEOUT SETTINGS]\nHTTP_TIMEOUT=0\n[BOT]\nSTOP=0\n");
  // PRICE_ORDER is set in memory only, so the file's PRICE_ORDER=9 can be seen not to replace it.
  PRICE_ORDER = 5;
  int calls = 0;
  std::vector<std::string> keys_seen;
  RepeatUntilTrue([&] {
    keys_seen.push_back(BINANCE_KEY);
    WriteFileBytes("API.ini", "[API_KEY]\nBINANCE_KEY=rotated\n");
    WriteFileBytes("SETTINGS/USDT_BTC_BINANCE_L.ini", "[BOT]\nSTOP=1\n[SAVE]\nPRICE_ORDER=9\n");
    return ++calls == 2;
  });
  // The first call sees an empty key, because nothing has read API.ini yet; the repeat before the
  // second call reads the rotated key.
  EXPECT_EQ(keys_seen, (std::vector<std::string>{"", "rotated"}));
  EXPECT_EQ(STOP, 1);
  EXPECT_EQ(PRICE_ORDER, 5) << "the run state in memory stays";
}

// HTTP_TIMEOUT=600000 (a typo for 600) once kept a SIGTERM waiting for ten minutes: the
// pause before a request ends the bot as soon as a stop signal arrives.
TEST(OperationPause, EndsOnAStopSignal) {
  // The child reaches _exit(3) only if OperationStart returns. Exit code 0 shows that the SIGTERM
  // ended the process during the 60-second pause.
  EXPECT_EXIT(
      {
        ConsoleCapture quiet;
        InstallStopSignalHandlers();
        HTTP_TIMEOUT = 60000;
        std::thread signaller([] {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          kill(getpid(), SIGTERM);
        });
        signaller.detach();
        OperationStart("GetThing");
        _exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
