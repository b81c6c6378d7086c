#include "platform/console.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>

namespace {

int current_color = kWhite;
ConsoleCapture* active_capture = nullptr;
HiddenTextSource hidden_text_source = nullptr;

bool UseEscapes() {
  static const bool use = isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
  return use;
}

const char* AnsiForColor(int color) {
  switch (color) {
    case 0: return "\x1b[30m";
    case 1: return "\x1b[34m";
    case kGreen: return "\x1b[32m";
    case kCyan: return "\x1b[36m";
    case kRed: return "\x1b[31m";
    case 5: return "\x1b[35m";
    case 6: return "\x1b[33m";
    case 7: return "\x1b[37m";
    case 8: return "\x1b[90m";
    case kLightBlue: return "\x1b[94m";
    case kLightGreen: return "\x1b[92m";
    case kLightCyan: return "\x1b[96m";
    case kLightRed: return "\x1b[91m";
    case kLightMagenta: return "\x1b[95m";
    case kYellow: return "\x1b[93m";
    default: return "\x1b[97m";
  }
}

// Lines carry texts from the exchanges (error messages, ids) and from files. A control
// character in them could move the cursor, rewrite earlier lines or retitle the window, so
// each becomes '?': the ASCII controls, DEL, and the C1 controls as UTF-8 (C2 80..C2 9F).
std::string Printable(std::string_view text) {
  std::string printable(text);
  for (size_t i = 0; i < printable.size(); ++i) {
    const auto byte = static_cast<unsigned char>(printable[i]);
    const auto next = i + 1 < printable.size() ? static_cast<unsigned char>(printable[i + 1]) : 0;
    const bool c1 = byte == 0xC2 && next >= 0x80 && next <= 0x9F;
    if (c1) printable.erase(i, 1);
    if (byte < 0x20 || byte == 0x7F || c1) printable[i] = '?';
  }
  return printable;
}

// The longest first, so a hidden text that contains another is hidden whole.
std::string WithHiddenTexts(std::string_view text) {
  std::string shown(text);
  if (hidden_text_source == nullptr) return shown;
  std::vector<std::string_view> hidden = hidden_text_source();
  std::sort(hidden.begin(), hidden.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  for (const std::string_view secret : hidden) {
    if (secret.empty()) continue;
    for (size_t at = shown.find(secret); at != std::string::npos; at = shown.find(secret, at + 3))
      shown.replace(at, secret.size(), "***");
  }
  return shown;
}

// What the terminal receives of a text.
std::string Shown(std::string_view text) { return Printable(WithHiddenTexts(text)); }

void WriteRaw(std::string_view bytes) {
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

void ConsoleSetColor(int color) { current_color = color; }

int ConsoleCurrentColor() { return current_color; }

void ConsoleWriteLine(std::string_view raw_text) {
  const std::string text = Shown(raw_text);
  if (active_capture != nullptr) {
    active_capture->lines_.push_back({current_color, text});
    return;
  }
  if (UseEscapes()) {
    WriteRaw(AnsiForColor(current_color));
    WriteRaw(text);
    WriteRaw("\x1b[0m\n");
  } else {
    WriteRaw(text);
    WriteRaw("\n");
  }
  std::fflush(stdout);
}

void ConsoleWriteLine(int color, std::string_view text) {
  ConsoleSetColor(color);
  ConsoleWriteLine(text);
}

void ConsoleSetTitle(std::string_view title) {
  if (active_capture != nullptr || !UseEscapes()) return;
  WriteRaw("\x1b]0;");
  WriteRaw(Shown(title));
  WriteRaw("\x07");
  std::fflush(stdout);
}

HiddenTextSource ConsoleHideTexts(HiddenTextSource source) { return std::exchange(hidden_text_source, source); }

void ConsoleWaitForEnter() {
  if (active_capture != nullptr) return;
  std::string line;
  std::getline(std::cin, line);
}

ConsoleCapture::ConsoleCapture() : previous_(active_capture) { active_capture = this; }

ConsoleCapture::~ConsoleCapture() { active_capture = previous_; }

std::vector<std::string> ConsoleCapture::Texts() const {
  std::vector<std::string> texts;
  texts.reserve(lines_.size());
  for (const auto& line : lines_) texts.push_back(line.text);
  return texts;
}
