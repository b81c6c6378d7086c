// The pair screener's module: its settings (section SCREENER of API.ini), the pair list
// built from an exchange's 24-hour tickers, and class TRSI, which reads one pair's candles
// and computes the RSI of the newest candle window and of the window one candle earlier.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/json_path.h"
#include "platform/repeat_wait.h"

// Settings, named after their keys in section SCREENER; read once at start.
extern int32_t length;        // RSI period: each window holds length + 1 prices
extern std::string period;    // candle interval sent to the exchange
extern double rsi_in;         // RSI level whose upward crossing is the signal
extern double volume;         // minimum 24-hour volume of a pair
extern double percent;        // minimum 24-hour price change of a pair, in percent
extern std::string direct;    // market kind: "FUTURES" or "SPOT"
extern std::string exchange;  // "BINANCE" or "BYBIT"

// Base URLs of the exchanges (keys BINANCE, BINANCE_F and BYBIT of section HOSTS), read
// with the settings; the exchanges' public hosts unless set.
extern std::string BinanceSpotHost;
extern std::string BinanceFuturesHost;
extern std::string BybitHost;

// Symbols of the pairs to screen, in the order of the exchange's ticker answer.
extern std::vector<std::string> PairList;

// Fills the settings and hosts from API.ini in the working directory (a missing file gives
// every default) and trusts the certificates of key CA_FILE of section HOSTS when set. A
// value that does not convert ends the read with an error line and a wait for Enter; the
// keys after it keep the values they had.
void LoadScreenerSettings();
// The settings that the program cannot screen with: `exchange` and `direct` naming no
// market or `length` outside 1..998 (the exchanges give at most 1000 candles per read).
// Prints one error line per fault; true when there is none.
bool ScreenerSettingsUsable();

// The pair-list reads: each downloads the exchange's 24-hour tickers and replaces
// PairList with the USDT pairs whose volume exceeds `volume` and whose change exceeds
// `percent`, then prints the count line. False after a failed request, a status other
// than 200, or an error (its line printed, then a wait for Enter).
bool LoadPairBinanceFutures();
bool LoadPairBinanceSpot();
bool LoadPairBybitFutures();
bool LoadPairBybitSpot();

class TRSI {
 public:
  explicit TRSI(std::string symbol) : Symbol(std::move(symbol)) {}

  // The candle reads, one per exchange and market. False when the request did not
  // complete or answered a status other than 200 (to be repeated); true once the RSI
  // values are computed, and also after an error, which prints the read's error line and
  // leaves the values as they were.
  bool GetRsiBinanceFutures(const std::string& symbol);
  bool GetRSIBinanceSpot(const std::string& symbol);
  bool GetRSIBybitFutures(const std::string& symbol);
  bool GetRSIBybitSpot(const std::string& symbol);

  // RSI of each window over its first n changes (gains against losses, no smoothing), cut
  // to 2 decimals; 100 when a window has no loss. The previous window's goes to PreRsi,
  // the current window's to CurrentRsi.
  void CalcRsi(const std::vector<double>& previous, const std::vector<double>& current, int32_t n);
  // The value cut (not rounded) to `decimals` decimals after rounding it to 15 significant
  // digits; values too small for those decimals give 0.
  double CutDec(double value, int32_t decimals);

  std::string Symbol;
  double CurrentRsi = 100.0;
  double PreRsi = 100.0;

 private:
  enum class CandleShape {
    kArraysInAnswer,   // the answer is the list; each candle an array, close at [4]
    kBybitNewestFirst,  // "result.list" of a v5 answer, newest first; each candle an array, close at [4]
  };
  using ErrorLine = std::function<void(const std::string& message)>;

  // Builds the URL (which may fail), sends the request and computes the RSI values from
  // the newest length + 2 candles of the answer.
  bool ReadCandles(const std::function<std::string()>& make_url, CandleShape shape, const ErrorLine& error_line);
};

using PairListRead = bool (*)();
using CandleRead = bool (TRSI::*)(const std::string& symbol);
// The reads that `exchange` and `direct` select; nullptr when they name no market.
PairListRead SelectedPairListRead();
CandleRead SelectedCandleRead();

// Calls `read` until it returns true, waiting before each repeat (100 ms, doubling up
// to 30 s), so that a lasting failure never becomes a request flood.
template <class Read>
void RepeatUntilRead(Read&& read) {
  constexpr int64_t kFirstWaitMs = 100;
  RepeatBackoff backoff;
  while (!read()) backoff.Wait(kFirstWaitMs);
}

// The pair's line: Symbol + " CurrentRSI : " + CurrentRsi + " Pre_RSI : " + PreRsi, green
// exactly when 0 < PreRsi < rsi_in < CurrentRsi, red otherwise; then white.
void PrintPairLine(const TRSI& pair);
