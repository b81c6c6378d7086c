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

// "result.list" of a Bybit v5 answer; Bybit refuses with status 200 and a non-zero
// "retCode", which is an error of the read, never an empty list.
const Json& BybitResultList(const Json& root) {
  const Json* code = JsonFind(root, "retCode");
  if (code != nullptr && code->is_number_integer() && code->get<int64_t>() != 0) {
    const Json* message = JsonFind(root, "retMsg");
    throw std::runtime_error("refused with retCode " + code->dump() + ": " +
                             (message != nullptr && message->is_string() ? message->get<std::string>() : ""));
  }
  const Json* list = JsonFind(root, "result.list");
  if (list == nullptr) throw std::runtime_error("the answer holds no list");
  return *list;
}

// --- Pair lists -------------------------------------------------------------------------

enum class TickerPlace { kAnswer, kBybitResultList };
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
    const Json& tickers = place == TickerPlace::kBybitResultList ? BybitResultList(root) : root;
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

// Bybit tickers give the change from the price 24 hours ago as a fraction; scaled to
// percent and rounded to 15 significant digits, so that "0.07" compares as exactly 7.
std::optional<double> BybitChange(const Json& ticker) {
  return TextToFloat(PlainDecimal15(JsonGetFloat(ticker, "price24hPcnt") * 100));
}

// --- Candles ----------------------------------------------------------------------------

HttpResponse SendCandleRequest(const std::string& url) {
  HttpRequest request;
  request.url = url;
  request.profile = HttpProfileScreenerCandles;
  return HttpSend(request);
}

// The candle interval of Bybit's v5 reads: the common names translated ("1h" is "60"), a
// v5 name ("240", "D") sent as it is.
std::string BybitInterval(const std::string& interval) {
  static const std::pair<std::string_view, std::string_view> kNamed[] = {
      {"1m", "1"},   {"3m", "3"},   {"5m", "5"},    {"15m", "15"}, {"30m", "30"}, {"1h", "60"}, {"2h", "120"},
      {"4h", "240"}, {"6h", "360"}, {"12h", "720"}, {"1d", "D"},   {"1w", "W"},   {"1M", "M"},
  };
  for (const auto& [name, v5] : kNamed)
    if (interval == name || interval == v5) return std::string(v5);
  throw std::runtime_error("Period \"" + interval + "\" is not a Bybit candle interval");
}

// Closing prices of the newest `count` candles of a list ordered oldest first, oldest
// first. An answer with fewer candles is an error: the windows would be shorter than the
// calculation reads.
std::vector<double> NewestCloses(const Json& candles, int32_t count) {
  if (!candles.is_array()) throw std::runtime_error("the answer holds no candle list");
  const size_t needed = static_cast<size_t>(count);
  if (candles.size() < needed)
    throw std::runtime_error(FormatInt(count) + " candles needed, " +
                             FormatInt(static_cast<int64_t>(candles.size())) + " received");
  std::vector<double> closes;
  closes.reserve(needed);
  for (size_t i = candles.size() - needed; i < candles.size(); ++i) closes.push_back(JsonGetFloat(candles[i], "[4]"));
  return closes;
}

// The v5 candle read of a Bybit market ("spot" or "linear"): length + 2 candles.
std::string BybitKlineUrl(std::string_view category, const std::string& symbol) {
  return BybitHost + "/v5/market/kline?category=" + std::string(category) + "&symbol=" +
         PlainUrlText("Symbol", symbol) + "&interval=" + BybitInterval(PlainUrlText("Period", period)) +
         "&limit=" + FormatInt(length + 2);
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
    if (const std::string problem = BaseUrlProblem(*entry.host); !problem.empty())
      refuse("HOSTS " + std::string(entry.key) + ": " + problem);
  if (length < 1 || length > kLongestLength)
    refuse("length " + FormatInt(length) + " is outside 1.." + FormatInt(kLongestLength));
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
  return LoadPairs("LoadPairBybitFutures", BybitHost + "/v5/market/tickers?category=linear",
                   TickerPlace::kBybitResultList, "volume24h", BybitChange);
}

bool LoadPairBybitSpot() {
  return LoadPairs("LoadPairBybitSpot", BybitHost + "/v5/market/tickers?category=spot", TickerPlace::kBybitResultList,
                   "volume24h", BybitChange);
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
      [&symbol] { return BybitKlineUrl("spot", symbol); }, CandleShape::kBybitNewestFirst,
      [](const std::string& message) {
        ConsoleWriteLine(kLightRed, " ! ERROR > " + message + " GetRSIBybitSpot");
        ConsoleSetColor(kWhite);
      });
}

bool TRSI::GetRSIBybitFutures(const std::string& symbol) {
  return ReadCandles(
      [&symbol] { return BybitKlineUrl("linear", symbol); }, CandleShape::kBybitNewestFirst,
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
    Json candles = shape == CandleShape::kArraysInAnswer ? root : BybitResultList(root);
    // Bybit lists the newest candle first.
    if (shape == CandleShape::kBybitNewestFirst && candles.is_array()) std::reverse(candles.begin(), candles.end());
    const std::vector<double> closes = NewestCloses(candles, length + 2);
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
