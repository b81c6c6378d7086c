// screener: lists the USDT pairs of one exchange and market whose 24-hour figures pass the
// configured thresholds, each with the RSI of its newest candle window and of the window
// one candle earlier, green when the RSI has just crossed the configured level upward.
// It runs until it is ended.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/number_text.h"
#include "screener/screener_class.h"

namespace {

// One object per entry of PairList, in the same order; rebuilt at every pass.
std::vector<TRSI> RsiObjects;

// A pass reads the exchange's whole 24-hour ticker list (request weight 80 on Binance)
// and one candle list per pair. Passes back to back reach the rate limit within seconds,
// and what follows it is an IP ban that stops every bot on the machine as well.
constexpr std::chrono::seconds kPassInterval{10};

void PrintSettings() {
  ConsoleWriteLine(" Length : " + FormatInt(length));
  ConsoleWriteLine(" Period : " + period);
  ConsoleWriteLine(" RSI IN : " + FormatGeneral(rsi_in));
  ConsoleWriteLine(" Min volome pair : " + FormatGeneral(volume));
  ConsoleWriteLine(" Percent : " + FormatGeneral(percent));
}

// Settings that select no market or a length no exchange can serve end the program with
// their error lines instead of looping on nothing.
int ScreenerMain() {
  PairList.clear();
  LoadScreenerSettings();
  PrintSettings();
  if (!ScreenerSettingsUsable()) return 1;
  const PairListRead load_pairs = SelectedPairListRead();
  const CandleRead read_candles = SelectedCandleRead();
  for (;;) {
    const auto pass_start = std::chrono::steady_clock::now();
    RepeatUntilRead(load_pairs);
    for (const std::string& symbol : PairList) RsiObjects.emplace_back(symbol);
    for (size_t i = 0; i < RsiObjects.size(); ++i) {
      RepeatUntilRead([&] { return (RsiObjects[i].*read_candles)(PairList[i]); });
      PrintPairLine(RsiObjects[i]);
    }
    RsiObjects.clear();
    std::this_thread::sleep_until(pass_start + kPassInterval);
  }
}

}  // namespace

int main() { return ScreenerMain(); }
