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

// Length of the valid UTF-8 sequence at the start of `bytes` (1 to 4), or 0 when it is not
// one: a lone continuation byte, a cut sequence, an overlong form, a surrogate, or a code
// point above U+10FFFF.
size_t Utf8SequenceLength(std::string_view bytes) {
  const auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, narrower after some leads
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// Lines carry texts from the exchanges (error messages, ids) and from files. A control
// character in them could move the cursor, rewrite earlier lines or retitle the window, so
// each becomes '?': the ASCII controls, DEL, and the C1 controls U+0080..U+009F. So does
// every byte that is not part of valid UTF-8, since a terminal may read a raw C1 byte
// (0x9B is CSI) as a control too.
std::string Printable(std::string_view text) {
  std::string printable;
  printable.reserve(text.size());
  while (!text.empty()) {
    const size_t length = Utf8SequenceLength(text);
    const auto lead = static_cast<unsigned char>(text.front());
    const bool c1 = length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) <= 0x9F;
    const bool control = lead < 0x20 || lead == 0x7F || c1;
    if (length == 0 || control) {
      printable.push_back('?');
      text.remove_prefix(length == 0 ? 1 : length);
      continue;
    }
    printable.append(text.substr(0, length));
    text.remove_prefix(length);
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
