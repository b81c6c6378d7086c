#include "screener/screener_class.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <stdexcept>

#include "platform/base_url.h"
#include "platform/console.h"
#include "platform/http_client.h"
#include "platform/ini_file.h"
#include "platform/number_text.h"

int32_t length = 5;
std::string period = std::string("1h");
double rsi_in = 0;
double volume = 1000000;
double percent = 0;
std::string direct = std::string("FUTURES");
std::string exchange = std::string("BYBIT");

std::string BinanceSpotHost = std::string("https://api.binance.com");
std::string BinanceFuturesHost = std::string("https://fapi.binance.com");
std::string BybitHost = std::string("https://api.bybit.com");

std::vector<std::string> PairList;

namespace {

constexpr std::string_view kSettingsFile = "API.ini";
constexpr std::string_view kSettingsSection = "SCREENER";
constexpr std::string_view kHostsSection = "HOSTS";

// The exchanges answer at most 1000 candles per read and each read asks for length + 2.
constexpr int32_t kLongestLength = 998;
// The Bybit futures read asks for the candles since length + 10 intervals ago, which the
// exchange answers with length + 10 or length + 11 candles, 200 at most.
constexpr int32_t kLongestBybitFuturesLength = 189;

// The system's long time format: hours, minutes and seconds of the local time.
std::string TimeOfDayText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::string text;
  for (int part : {local.tm_hour, local.tm_min, local.tm_sec}) {
    if (!text.empty()) text += ':';
    if (part < 10) text += '0';
    text += FormatInt(part);
  }
  return text;
}

// Time of day + " ! ERROR " + name + " > " + message in light red, then white.
void PrintScreenerError(std::string_view name, std::string_view message) {
  ConsoleWriteLine(kLightRed, TimeOfDayText() + " ! ERROR " + std::string(name) + " > " + std::string(message));
  ConsoleSetColor(kWhite);
}

// Texts that go into a URL from a setting or an exchange's answer: only letters, digits,
// '-' and '_', so that no value can add a parameter or change the path.
const std::string& PlainUrlText(std::string_view role, const std::string& text) {
  auto plain = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
  };
  constexpr size_t kLongest = 64;
  if (text.empty() || text.size() > kLongest || !std::all_of(text.begin(), text.end(), plain))
    throw std::runtime_error(std::string(role) + " \"" + text + "\" is not valid");
  return text;
}

struct HostKey {
  std::string_view key;
  std::string* host;
};

// The keys of section HOSTS the screener reads, and the base URL each sets.
const HostKey kHostKeys[] = {
    {"BINANCE", &BinanceSpotHost},
    {"BINANCE_F", &BinanceFuturesHost},
    {"BYBIT", &BybitHost},
};

void ReadHosts(const IniFile& ini) {
  for (const HostKey& entry : kHostKeys) {
    const std::optional<std::string> value = ini.Read(kHostsSection, entry.key);
    if (value && !value->empty()) *entry.host = *value;
  }
  const std::optional<std::string> ca_file = ini.Read(kHostsSection, "CA_FILE");
  if (ca_file && !ca_file->empty()) HttpSetCaFile(*ca_file);
}

// An integer key; absent, empty or not a 32-bit integer gives the default.
int32_t ReadInteger(const IniFile& ini, std::string_view key, int32_t fallback) {
  const std::optional<std::string> text = ini.Read(kSettingsSection, key);
  int64_t value = 0;
  if (!text || !TextToInt64(*text, value) || value < INT32_MIN || value > INT32_MAX) return fallback;
  return static_cast<int32_t>(value);
}

std::string ReadText(const IniFile& ini, std::string_view key, const std::string& fallback) {
  return ini.Read(kSettingsSection, key).value_or(fallback);
}

// A float key; a value beyond the range of a 64-bit float does not convert either, or no
// pair could ever pass (or fail) the threshold.
double ReadFloat(const IniFile& ini, std::string_view key, const std::string& fallback) {
  const std::string text = ReadText(ini, key, fallback);
  const double value = TextToFloat(text);
  if (!std::isfinite(value)) throw std::runtime_error("\"" + text + "\" is an invalid float");
  return value;
}

// --- Pair lists -------------------------------------------------------------------------

enum class TickerPlace { kAnswer, kResult };
// A ticker's 24-hour price change in percent; nullopt when it has none.
using ChangeOf = std::optional<double> (*)(const Json& ticker);

HttpResponse SendListRequest(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.profile = HttpProfileScreenerList;
  request.mime_type = "application/x-www-form-urlencoded";
  return HttpSend(request);
}

void PrintPairCount() {
  ConsoleWriteLine(kRed, "");
  ConsoleWriteLine("Load count pair : " + FormatInt(static_cast<int64_t>(PairList.size())));
  ConsoleSetColor(kWhite);
}

bool LoadPairs(std::string_view name, const std::string& url, TickerPlace place, std::string_view volume_member,
               ChangeOf change_of) {
  try {
    const HttpResponse answer = SendListRequest(url);
    if (!answer.completed || answer.status != 200) return false;
    const Json root = ParseJson(answer.body);
    const Json& tickers = place == TickerPlace::kResult ? JsonGet(root, "result") : root;
    // An error answer carries no list; taking it as an empty one would keep stale pairs.
    if (!tickers.is_array()) throw std::runtime_error("the answer holds no ticker list");
    std::vector<std::string> pairs;
    for (const Json& ticker : tickers) {
      const std::string symbol = JsonGetText(ticker, "symbol");
      if (symbol.find("USDT") == std::string::npos) continue;
      if (!(JsonGetFloat(ticker, volume_member) > volume)) continue;
      const std::optional<double> change = change_of(ticker);
      if (change && *change > percent) pairs.push_back(symbol);
    }
    // Replaced on every successful read, so a pair never appears twice.
    PairList = std::move(pairs);
    PrintPairCount();
    return true;
  } catch (const std::exception& error) {
    PrintScreenerError(name, error.what());
    ConsoleWaitForEnter();
    return false;
  }
}

std::optional<double> BinanceChange(const Json& ticker) { return JsonGetFloat(ticker, "priceChangePercent"); }

// Bybit futures tickers give the change as a fraction; scaled to percent and rounded to
// 15 significant digits, so that "0.07" compares as exactly 7.
std::optional<double> BybitFuturesChange(const Json& ticker) {
  return TextToFloat(PlainDecimal15(JsonGetFloat(ticker, "price_24h_pcnt") * 100));
}

// Change from the 24-hour open to the last price; a ticker without an open price has none.
std::optional<double> BybitSpotChange(const Json& ticker) {
  const double open = JsonGetFloat(ticker, "openPrice");
  const double last = JsonGetFloat(ticker, "lastPrice");
  if (open == 0) return std::nullopt;
  return (last - open) / open * 100;
}

// --- Candles ----------------------------------------------------------------------------

HttpResponse SendCandleRequest(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.profile = HttpProfileScreenerCandles;
  return HttpSend(request);
}

// The interval of the Bybit futures read in minutes: the common names translated, a whole
// number of minutes sent as it is.
struct BybitInterval {
  std::string text;
  int64_t minutes = 0;
};

BybitInterval BybitMinutes(const std::string& interval) {
  static const std::pair<std::string_view, int64_t> kNamed[] = {
      {"1m", 1}, {"3m", 3}, {"5m", 5}, {"15m", 15}, {"30m", 30}, {"1h", 60},
  };
  for (const auto& [name, minutes] : kNamed)
    if (interval == name) return {FormatInt(minutes), minutes};
  // Up to a year of minutes keeps the start time arithmetic far from overflow.
  constexpr int64_t kLongestMinutes = 525600;
  int64_t minutes = 0;
  if (!TextToInt64(interval, minutes) || minutes < 1 || minutes > kLongestMinutes)
    throw std::runtime_error("Period \"" + interval + "\" is not a number of minutes");
  return {interval, minutes};
}

int64_t NowUnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

double CandleClose(const Json& candle, bool object) {
  if (object) return TextToFloat(JsonGetText(candle, "close"));
  return JsonGetFloat(candle, "[4]");
}

// Closing prices of the newest `count` candles, oldest first. An answer with fewer
// candles is an error: the windows would be shorter than the calculation reads.
std::vector<double> NewestCloses(const Json& candles, bool objects, int32_t count) {
  if (!candles.is_array()) throw std::runtime_error("the answer holds no candle list");
  const size_t needed = static_cast<size_t>(count);
  if (candles.size() < needed)
    throw std::runtime_error(FormatInt(count) + " candles needed, " +
                             FormatInt(static_cast<int64_t>(candles.size())) + " received");
  std::vector<double> closes;
  closes.reserve(needed);
  for (size_t i = candles.size() - needed; i < candles.size(); ++i) closes.push_back(CandleClose(candles[i], objects));
  return closes;
}

double WindowRsi(TRSI& object, const std::vector<double>& window, int32_t n) {
  double gain = 0;
  double loss = 0;
  for (int32_t i = 1; i <= n && static_cast<size_t>(i) < window.size(); ++i) {
    const double change = window[i] - window[i - 1];
    if (change > 0) gain += change;
    if (change < 0) loss -= change;
  }
  if (loss > 0) return object.CutDec(100 - 100 / (gain / loss + 1), 2);
  return 100;
}

}  // namespace

// --- Settings ---------------------------------------------------------------------------

void LoadScreenerSettings() {
  try {
    const IniFile ini = IniFile::Load(std::string(kSettingsFile));
    ReadHosts(ini);
    length = ReadInteger(ini, "length", 5);
    period = ReadText(ini, "period", "1h");
    rsi_in = ReadFloat(ini, "rsi_in", "15");
    volume = ReadFloat(ini, "volume", "1000000");
    percent = ReadFloat(ini, "percent", "1");
    direct = ReadText(ini, "direct", direct);
    exchange = ReadText(ini, "exchange", exchange);
  } catch (const std::exception& error) {
    PrintScreenerError("LoadSettings", error.what());
    ConsoleWaitForEnter();
  }
}

bool ScreenerSettingsUsable() {
  bool usable = true;
  auto refuse = [&usable](const std::string& message) {
    PrintScreenerError("ScreenerMain", message);
    usable = false;
  };
  if (SelectedPairListRead() == nullptr)
    refuse("exchange \"" + exchange + "\" and direct \"" + direct +
           "\" name no market: exchange BINANCE or BYBIT, direct FUTURES or SPOT");
  // Plain http only towards this machine (the exchange simulator); anything else could be
  // read or changed on the way.
  for (const HostKey& entry : kHostKeys)
    if (!IsSecureBaseUrl(*entry.host))
      refuse("HOSTS " + std::string(entry.key) + " \"" + *entry.host +
             "\" is not an https URL (plain http only on a loopback address)");
  if (length < 1 || length > kLongestLength)
    refuse("length " + FormatInt(length) + " is outside 1.." + FormatInt(kLongestLength));
  else if (exchange == "BYBIT" && direct == "FUTURES" && length > kLongestBybitFuturesLength)
    refuse("length " + FormatInt(length) + " is above " + FormatInt(kLongestBybitFuturesLength) +
           ", the longest the Bybit futures candle read can serve");
  return usable;
}

// --- Pair lists -------------------------------------------------------------------------

bool LoadPairBinanceFutures() {
  return LoadPairs("LoadPairBinanceFutures", BinanceFuturesHost + "/fapi/v1/ticker/24hr", TickerPlace::kAnswer,
                   "volume", BinanceChange);
}

bool LoadPairBinanceSpot() {
  return LoadPairs("LoadPairBinanceSpot", BinanceSpotHost + "/api/v3/ticker/24hr", TickerPlace::kAnswer, "volume",
                   BinanceChange);
}

bool LoadPairBybitFutures() {
  return LoadPairs("LoadPairBybitFutures", BybitHost + "/v2/public/tickers", TickerPlace::kResult, "volume_24h",
                   BybitFuturesChange);
}

bool LoadPairBybitSpot() {
  return LoadPairs("LoadPairBybitSpot", BybitHost + "/spot/quote/v1/ticker/24hr", TickerPlace::kResult, "volume",
                   BybitSpotChange);
}

// --- TRSI -------------------------------------------------------------------------------

bool TRSI::GetRsiBinanceFutures(const std::string& symbol) {
  return ReadCandles(
      [&symbol] {
        return BinanceFuturesHost + "/fapi/v1/klines?symbol=" + PlainUrlText("Symbol", symbol) +
               "&limit=" + FormatInt(length + 2) + "&interval=" + PlainUrlText("Period", period);
      },
      CandleShape::kArraysInAnswer,
      [this](const std::string& message) {
        ConsoleWriteLine(TimeOfDayText() + " ! ERROR GetRsiBinanceFutures> " + message + Symbol);
      });
}

bool TRSI::GetRSIBinanceSpot(const std::string& symbol) {
  return ReadCandles(
      [&symbol] {
        return BinanceSpotHost + "/api/v3/klines?symbol=" + PlainUrlText("Symbol", symbol) +
               "&limit=" + FormatInt(length + 2) + "&interval=" + PlainUrlText("Period", period);
      },
      CandleShape::kArraysInAnswer,
      [](const std::string& message) {
        ConsoleWriteLine(kLightRed, " ! ERROR GetRSIBinanceSpot > " + message);
        ConsoleSetColor(kWhite);
      });
}

bool TRSI::GetRSIBybitSpot(const std::string& symbol) {
  return ReadCandles(
      [&symbol] {
        return BybitHost + "/spot/quote/v1/kline?symbol=" + PlainUrlText("Symbol", symbol) +
               "&interval=" + PlainUrlText("Period", period) + "&limit=" + FormatInt(length + 2);
      },
      CandleShape::kArraysInResult,
      [](const std::string& message) {
        ConsoleWriteLine(kLightRed, " ! ERROR > " + message + " GetRSIBybitSpot");
        ConsoleSetColor(kWhite);
      });
}

bool TRSI::GetRSIBybitFutures(const std::string& symbol) {
  return ReadCandles(
      [&symbol] {
        const std::string& checked_symbol = PlainUrlText("Symbol", symbol);
        const BybitInterval interval = BybitMinutes(PlainUrlText("Period", period));
        // The answer then covers about length + 10 candles.
        const int64_t start = NowUnixSeconds() - interval.minutes * (length + 10) * 60;
        return BybitHost + "/public/linear/kline?symbol=" + checked_symbol + "&interval=" + interval.text +
               "&from=" + FormatInt(start);
      },
      CandleShape::kObjectsInResult,
      [](const std::string& message) {
        ConsoleWriteLine(kLightRed, " ! ERROR > " + message + " GetRSIBybitFutures");
        ConsoleSetColor(kWhite);
      });
}

bool TRSI::ReadCandles(const std::function<std::string()>& make_url, CandleShape shape,
                       const ErrorLine& error_line) {
  try {
    const HttpResponse answer = SendCandleRequest(make_url());
    if (!answer.completed || answer.status != 200) return false;
    const Json root = ParseJson(answer.body);
    const Json& candles = shape == CandleShape::kArraysInAnswer ? root : JsonGet(root, "result");
    const std::vector<double> closes = NewestCloses(candles, shape == CandleShape::kObjectsInResult, length + 2);
    // Both windows hold length + 1 prices; the current one ends with the newest candle.
    const std::vector<double> previous(closes.begin(), closes.end() - 1);
    const std::vector<double> current(closes.begin() + 1, closes.end());
    CalcRsi(previous, current, length);
  } catch (const std::exception& error) {
    error_line(error.what());
  }
  return true;
}

void TRSI::CalcRsi(const std::vector<double>& previous, const std::vector<double>& current, int32_t n) {
  PreRsi = WindowRsi(*this, previous, n);
  CurrentRsi = WindowRsi(*this, current, n);
}

double TRSI::CutDec(double value, int32_t decimals) {
  try {
    // The plain text never has an exponent, so values too small for the decimals cut to 0.
    std::string text = PlainDecimal15(value);
    const size_t point = text.find('.');
    if (point != std::string::npos) {
      const size_t keep = decimals > 0 ? point + 1 + static_cast<size_t>(decimals) : point;
      if (text.size() > keep) text.resize(keep);
    }
    return TextToFloat(text);
  } catch (const std::exception& error) {
    PrintScreenerError("CutDec", error.what());
    ConsoleWaitForEnter();
    return value;
  }
}

// --- Selection and the pair's line ------------------------------------------------------

PairListRead SelectedPairListRead() {
  if (exchange == "BINANCE" && direct == "FUTURES") return LoadPairBinanceFutures;
  if (exchange == "BINANCE" && direct == "SPOT") return LoadPairBinanceSpot;
  if (exchange == "BYBIT" && direct == "FUTURES") return LoadPairBybitFutures;
  if (exchange == "BYBIT" && direct == "SPOT") return LoadPairBybitSpot;
  return nullptr;
}

CandleRead SelectedCandleRead() {
  if (exchange == "BINANCE" && direct == "FUTURES") return &TRSI::GetRsiBinanceFutures;
  if (exchange == "BINANCE" && direct == "SPOT") return &TRSI::GetRSIBinanceSpot;
  if (exchange == "BYBIT" && direct == "FUTURES") return &TRSI::GetRSIBybitFutures;
  if (exchange == "BYBIT" && direct == "SPOT") return &TRSI::GetRSIBybitSpot;
  return nullptr;
}

void PrintPairLine(const TRSI& pair) {
  const bool crossed = 0 < pair.PreRsi && pair.PreRsi < rsi_in && rsi_in < pair.CurrentRsi;
  ConsoleWriteLine(crossed ? kGreen : kRed, pair.Symbol + " CurrentRSI : " + FormatGeneral(pair.CurrentRsi) +
                                                " Pre_RSI : " + FormatGeneral(pair.PreRsi));
  ConsoleSetColor(kWhite);
}
