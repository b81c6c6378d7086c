// Bybit's public market data as the screener reads it: the 24-hour tickers and candles of
// the spot market (/spot/quote/v1/...) and of the USDT perpetuals (/v2/public/tickers,
// /public/linear/kline), in the exchange's answer shapes: an envelope with "ret_code",
// "ret_msg" and "result"; errors are answered with status 200 and a non-zero "ret_code".
//
// Controls:
//   POST /_sim/ticker  {"category": "spot"|"linear", "symbol", "volume", "open_price",
//                       "last_price", "price_change_percent", "high_price", "low_price",
//                       "quote_volume"}  (a new symbol is listed after the ones before)
//   POST /_sim/candles {"category", "symbol", "interval": "1m".."1M", "closes": [...] or
//                       "candles": [[open, high, low, close, volume?], ...]}
#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "sim/binance_auth.h"
#include "sim/candles.h"
#include "sim/spot_market.h"
#include "sim/venue.h"

namespace vexlor::sim {
namespace {

constexpr int kSpotDefaultKlines = 1000;
constexpr int kSpotMaxKlines = 1000;
constexpr int kLinearMaxKlines = 200;

// An error the exchange answers in its envelope: status 200, "ret_code" and "ret_msg".
struct BybitError : std::runtime_error {
  BybitError(int error_code, const std::string& message) : std::runtime_error(message), code(error_code) {}
  int code;
};

BybitError ParamsError(const std::string& detail) { return BybitError(10001, "params error: " + detail); }

struct Instrument {
  std::string symbol;
  TickerFigures ticker;
  CandleSeries candles;
};

// The instruments of one market, in the order they were listed.
class Category {
 public:
  Instrument& Upsert(const std::string& symbol) {
    if (Instrument* found = Find(symbol)) return *found;
    instruments_.push_back(Instrument{symbol, {}, {}});
    return instruments_.back();
  }
  Instrument* Find(const std::string& symbol) {
    for (auto& instrument : instruments_)
      if (instrument.symbol == symbol) return &instrument;
    return nullptr;
  }
  const Instrument& Require(const std::optional<std::string>& symbol) {
    if (!symbol || symbol->empty()) throw ParamsError("symbol is required");
    const Instrument* found = Find(*symbol);
    if (found == nullptr) throw BybitError(10001, "Not supported symbols");
    return *found;
  }
  const std::vector<Instrument>& instruments() const { return instruments_; }

 private:
  std::vector<Instrument> instruments_;
};

// The figures of a ticker; unset ones follow from the others.
struct TickerValues {
  Dec last, open, change_percent, high, low, volume, quote_volume;
};

TickerValues Values(const Instrument& instrument) {
  const TickerFigures& figures = instrument.ticker;
  TickerValues values;
  values.last = figures.last_price.value_or(Dec());
  values.open = figures.open_price.value_or(values.last);
  values.change_percent = figures.price_change_percent.value_or(
      values.open.IsPositive() ? Dec::Div(Dec::Mul(values.last - values.open, Dec::FromInt(100)), values.open) : Dec());
  values.high = figures.high_price.value_or(std::max(values.open, values.last));
  values.low = figures.low_price.value_or(std::min(values.open, values.last));
  values.volume = figures.volume.value_or(Dec());
  values.quote_volume = figures.quote_volume.value_or(Dec::Mul(values.volume, values.last));
  return values;
}

std::string Text(Dec value, int decimals = 8) { return value.Text(decimals); }

// Seconds with six decimals, as "time_now" gives them.
std::string TimeNow(int64_t now_ms) {
  constexpr int64_t kUnitsPerMs = Dec::kScale / 1000;
  return Dec::FromUnits(now_ms * kUnitsPerMs).Text(6);
}

// Interval names of the linear candles (minutes, "D", "W", "M") in the simulator's names.
std::optional<std::string> LinearInterval(const std::string& interval) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"1", "1m"},    {"3", "3m"},    {"5", "5m"},    {"15", "15m"}, {"30", "30m"}, {"60", "1h"}, {"120", "2h"},
      {"240", "4h"},  {"360", "6h"},  {"720", "12h"}, {"D", "1d"},   {"W", "1w"},   {"M", "1M"},
  };
  for (const auto& [name, ours] : kNames)
    if (interval == name) return std::string(ours);
  return std::nullopt;
}

std::optional<int64_t> WholeNumber(const std::optional<std::string>& text) {
  if (!text || text->empty() || text->size() > 18) return std::nullopt;
  if (!std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  int64_t number = 0;
  std::from_chars(text->data(), text->data() + text->size(), number);
  return number;
}

class BybitVenue : public Venue {
 public:
  explicit BybitVenue(VenueOptions options) : Venue(std::move(options)) {
    PublicRoute("/spot/quote/v1/ticker/24hr", true, [this](const Params& params) { return SpotTickers(params); });
    PublicRoute("/spot/quote/v1/kline", true, [this](const Params& params) { return SpotKlines(params); });
    PublicRoute("/v2/public/tickers", false, [this](const Params& params) { return LinearTickers(params); });
    PublicRoute("/public/linear/kline", false, [this](const Params& params) { return LinearKlines(params); });
    AddControls();
  }
  // The handlers use this class's members: stop serving before they go.
  ~BybitVenue() override { Stop(); }

 protected:
  void ResetModel() override {
    spot_ = Category();
    linear_ = Category();
  }

  Json ModelState() const override {
    auto listed = [](const Category& category) {
      Json symbols = Json::array();
      for (const auto& instrument : category.instruments()) symbols.push_back(instrument.symbol);
      return symbols;
    };
    return Json{{"spot", listed(spot_)}, {"linear", listed(linear_)}};
  }

 private:
  // The spot paths answer the spot envelope (null neighbours), the others the
  // derivatives one (empty texts and "time_now").
  template <class Handler>
  void PublicRoute(const std::string& path, bool spot, Handler handler) {
    Route("GET", path, [this, spot, handler](const RawRequest& request) {
      OrderedJson body;
      int code = 0;
      std::string message = spot ? "" : "OK";
      OrderedJson result;
      try {
        result = handler(Params(request));
      } catch (const BybitError& error) {
        code = error.code;
        message = error.what();
      } catch (const ApiError& error) {
        code = 10001;
        message = "params error: " + error.msg;
      }
      body["ret_code"] = code;
      body["ret_msg"] = spot && message.empty() ? OrderedJson() : OrderedJson(message);
      body["ext_code"] = spot ? OrderedJson() : OrderedJson("");
      body["ext_info"] = spot ? OrderedJson() : OrderedJson("");
      body["result"] = result;
      if (!spot) body["time_now"] = TimeNow(NowMs());
      return JsonAnswer(body);
    });
  }

  OrderedJson SpotTicker(const Instrument& instrument) const {
    const int64_t now = NowMs();
    const TickerValues values = Values(instrument);
    OrderedJson ticker;
    ticker["time"] = now;
    ticker["symbol"] = instrument.symbol;
    ticker["bestBidPrice"] = Text(values.last);
    ticker["bestAskPrice"] = Text(values.last);
    ticker["volume"] = Text(values.volume);
    ticker["quoteVolume"] = Text(values.quote_volume);
    ticker["lastPrice"] = Text(values.last);
    ticker["highPrice"] = Text(values.high);
    ticker["lowPrice"] = Text(values.low);
    ticker["openPrice"] = Text(values.open);
    return ticker;
  }

  OrderedJson SpotTickers(const Params& params) {
    if (auto symbol = params.Get("symbol")) return SpotTicker(spot_.Require(symbol));
    OrderedJson list = OrderedJson::array();
    for (const auto& instrument : spot_.instruments()) list.push_back(SpotTicker(instrument));
    return list;
  }

  OrderedJson SpotKlines(const Params& params) {
    const Instrument& instrument = spot_.Require(params.Get("symbol"));
    const std::string interval = params.Get("interval").value_or("");
    if (!IntervalMs(interval) || interval == "1s") throw ParamsError("interval invalid");
    int limit = kSpotDefaultKlines;
    if (auto asked = params.Get("limit")) {
      const std::optional<int64_t> number = WholeNumber(asked);
      if (!number || *number < 1) throw ParamsError("limit invalid");
      limit = static_cast<int>(std::min<int64_t>(*number, kSpotMaxKlines));
    }
    OrderedJson list = OrderedJson::array();
    for (const auto& candle : instrument.candles.Read(interval, limit, NowMs())) {
      list.push_back(OrderedJson::array({candle.open_time, Text(candle.open), Text(candle.high), Text(candle.low),
                                         Text(candle.close), Text(candle.volume), candle.close_time,
                                         Text(candle.quote_volume), candle.trades, Text(Dec()), Text(Dec())}));
    }
    return list;
  }

  OrderedJson LinearTicker(const Instrument& instrument) const {
    const TickerValues values = Values(instrument);
    // The change as a fraction with six decimals ("0.012345" is 1.2345 %).
    const Dec fraction = Dec::Div(values.change_percent, Dec::FromInt(100));
    OrderedJson ticker;
    ticker["symbol"] = instrument.symbol;
    ticker["bid_price"] = Text(values.last, 2);
    ticker["ask_price"] = Text(values.last, 2);
    ticker["last_price"] = Text(values.last, 2);
    ticker["last_tick_direction"] = "ZeroPlusTick";
    ticker["prev_price_24h"] = Text(values.open, 2);
    ticker["price_24h_pcnt"] = Text(fraction, 6);
    ticker["high_price_24h"] = Text(values.high, 2);
    ticker["low_price_24h"] = Text(values.low, 2);
    ticker["prev_price_1h"] = Text(values.last, 2);
    ticker["price_1h_pcnt"] = "0";
    ticker["mark_price"] = Text(values.last, 2);
    ticker["index_price"] = Text(values.last, 2);
    ticker["open_interest"] = 1000;
    ticker["open_value"] = "0.00";
    ticker["total_turnover"] = Text(values.quote_volume, 2);
    ticker["turnover_24h"] = Text(values.quote_volume, 2);
    ticker["total_volume"] = values.volume.ToDouble();
    ticker["volume_24h"] = values.volume.ToDouble();
    ticker["funding_rate"] = "0.0001";
    ticker["predicted_funding_rate"] = "0.0001";
    ticker["next_funding_time"] = "2024-01-01T08:00:00Z";
    ticker["countdown_hour"] = 0;
    ticker["delivery_fee_rate"] = "";
    ticker["predicted_delivery_price"] = "";
    ticker["delivery_time"] = "";
    return ticker;
  }

  OrderedJson LinearTickers(const Params& params) {
    if (auto symbol = params.Get("symbol")) return OrderedJson::array({LinearTicker(linear_.Require(symbol))});
    OrderedJson list = OrderedJson::array();
    for (const auto& instrument : linear_.instruments()) list.push_back(LinearTicker(instrument));
    return list;
  }

  // The candles that open at or after "from" (seconds), oldest first, at most "limit"
  // (200 unless asked for fewer).
  OrderedJson LinearKlines(const Params& params) {
    const Instrument& instrument = linear_.Require(params.Get("symbol"));
    const std::string minutes = params.Get("interval").value_or("");
    const std::optional<std::string> interval = LinearInterval(minutes);
    if (!interval) throw ParamsError("interval invalid");
    const std::optional<int64_t> from = WholeNumber(params.Get("from"));
    if (!from) throw ParamsError("from is required");
    int limit = kLinearMaxKlines;
    if (auto asked = params.Get("limit")) {
      const std::optional<int64_t> number = WholeNumber(asked);
      if (!number || *number < 1 || *number > kLinearMaxKlines) throw ParamsError("limit invalid");
      limit = static_cast<int>(*number);
    }
    const int64_t now = NowMs();
    const int64_t span = *IntervalMs(*interval);
    const int64_t from_ms = *from * 1000;
    if (from_ms > now) return OrderedJson::array();
    const int64_t since_from = std::min<int64_t>((now - from_ms) / span + 2, 100000);
    OrderedJson list = OrderedJson::array();
    for (const auto& candle : instrument.candles.Read(*interval, static_cast<int>(since_from), now)) {
      if (candle.open_time < from_ms) continue;
      if (list.size() == static_cast<size_t>(limit)) break;
      OrderedJson item;
      item["id"] = candle.open_time / span;
      item["symbol"] = instrument.symbol;
      item["period"] = minutes;
      item["interval"] = minutes;
      item["start_at"] = candle.open_time / 1000;
      item["open_time"] = candle.open_time / 1000;
      item["volume"] = candle.volume.ToDouble();
      item["open"] = candle.open.ToDouble();
      item["high"] = candle.high.ToDouble();
      item["low"] = candle.low.ToDouble();
      item["close"] = candle.close.ToDouble();
      item["turnover"] = candle.quote_volume.ToDouble();
      list.push_back(item);
    }
    return list;
  }

  Category& CategoryOf(const Json& args) {
    const std::string name = ArgText(args, "category");
    if (name == "spot") return spot_;
    if (name == "linear") return linear_;
    throw ControlError("category is \"spot\" or \"linear\", not \"" + name + "\"");
  }

  void AddControls() {
    Control("ticker", [this](const Json& args) {
      TickerFigures& figures = CategoryOf(args).Upsert(ArgText(args, "symbol")).ticker;
      auto optional_dec = [&](const char* name, std::optional<Dec>& target) {
        if (args.contains(name)) target = ArgDec(args, name);
      };
      optional_dec("volume", figures.volume);
      optional_dec("quote_volume", figures.quote_volume);
      optional_dec("price_change_percent", figures.price_change_percent);
      optional_dec("open_price", figures.open_price);
      optional_dec("last_price", figures.last_price);
      optional_dec("high_price", figures.high_price);
      optional_dec("low_price", figures.low_price);
      return Json{{"ok", true}};
    });
    Control("candles", [this](const Json& args) {
      Instrument& instrument = CategoryOf(args).Upsert(ArgText(args, "symbol"));
      const std::string interval = ArgText(args, "interval");
      if (!IntervalMs(interval)) throw ControlError("unknown interval \"" + interval + "\"");
      std::vector<Candle> candles;
      if (args.contains("closes")) {
        for (const auto& close : args.at("closes")) candles.push_back(CandleFromJson(Json::array({close, close, close, close})));
      } else {
        for (const auto& item : args.at("candles")) candles.push_back(CandleFromJson(item));
      }
      instrument.candles.SetCandles(interval, std::move(candles));
      return Json{{"ok", true}};
    });
  }

  Category spot_;
  Category linear_;
};

const bool kRegistered = RegisterVenueKind(
    {"bybit", "Bybit public market data (spot /spot/quote/v1, perpetuals /v2/public/tickers, /public/linear/kline)",
     [](VenueOptions options) { return std::make_unique<BybitVenue>(std::move(options)); }});

}  // namespace
}  // namespace vexlor::sim
