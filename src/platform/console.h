// Console output of both programs: coloured text lines, the window title and the wait
// for Enter. Every line goes through here so that tests can capture what a user sees.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The console's sixteen colour numbers that the programs use.
enum ConsoleColor : int {
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kLightBlue = 9,
  kLightGreen = 10,
  kLightCyan = 11,
  kLightRed = 12,
  kLightMagenta = 13,
  kYellow = 14,
  kWhite = 15,
};

// Sets the colour that this and every later line is written in.
void ConsoleSetColor(int color);
int ConsoleCurrentColor();
// Writes one line in the current colour. Control characters (which texts from an exchange
// or a file may hold) are written as '?'.
void ConsoleWriteLine(std::string_view text);
// Sets the colour, then writes the line; the colour stays for later lines.
void ConsoleWriteLine(int color, std::string_view text);
void ConsoleSetTitle(std::string_view title);
// Texts that no line may show, such as API keys and secrets: every occurrence in a line
// (or the title) is written as "***". `source` is asked for them at every line, so a key
// read again while the program runs is hidden from then on. Empty texts are ignored.
// Returns the source set before.
using HiddenTextSource = std::vector<std::string_view> (*)();
HiddenTextSource ConsoleHideTexts(HiddenTextSource source);
// Blocks until the user presses Enter. End of input counts as Enter, so a program
// without a terminal never hangs or spins here.
void ConsoleWaitForEnter();

struct ConsoleLine {
  int color;
  std::string text;
  bool operator==(const ConsoleLine&) const = default;
};

// While an object of this class lives, lines are collected instead of written.
class ConsoleCapture {
 public:
  ConsoleCapture();
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  const std::vector<ConsoleLine>& Lines() const { return lines_; }
  std::vector<std::string> Texts() const;
  void Clear() { lines_.clear(); }

 private:
  friend void ConsoleWriteLine(std::string_view text);
  std::vector<ConsoleLine> lines_;
  ConsoleCapture* previous_;
};
