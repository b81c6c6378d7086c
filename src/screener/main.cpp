// screener: lists the USDT pairs of one exchange and market whose 24-hour figures pass the
// configured thresholds, each with the RSI of its newest candle window and of the window
// one candle earlier, green when the RSI has just crossed the configured level upward.
// It runs until it is ended.
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/number_text.h"
#include "screener/screener_class.h"

namespace {

// One object per entry of PairList, in the same order; rebuilt at every pass.
std::vector<TRSI> RsiObjects;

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
    RepeatUntilRead(load_pairs);
    for (const std::string& symbol : PairList) RsiObjects.emplace_back(symbol);
    for (size_t i = 0; i < RsiObjects.size(); ++i) {
      RepeatUntilRead([&] { return (RsiObjects[i].*read_candles)(PairList[i]); });
      PrintPairLine(RsiObjects[i]);
    }
    RsiObjects.clear();
  }
}

}  // namespace

int main() { return ScreenerMain(); }
