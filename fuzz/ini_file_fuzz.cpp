// Arbitrary bytes as a settings file that the user edits by hand, then a Save of the run
// state the way the bot saves it. A save changes nothing outside section SAVE: every key
// of the other sections reads the same afterwards; and what it wrote reads back. Anything
// else (a crash, a sanitizer report, a changed key, an exception from reading) is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ini_file.h"

namespace {

// The values a save writes: as the bot writes them, and one that changes the line length.
constexpr std::pair<std::string_view, std::string_view> kSaved[] = {
    {"TIME_FIRST_ORDER", "1712345678000"}, {"PRICE_ORDER", "0.3"}, {"LAST_HIGH", "0"}, {"TEMP_STEP", "1.25E-7"}};

// The file lives in memory where the system has a folder for that (a save syncs to disk);
// removed at exit.
class ScratchFile {
 public:
  ScratchFile() {
    const std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    path_ = (base / ("vexlor-ini-fuzz-" + std::to_string(getpid()) + ".ini")).string();
  }
  ~ScratchFile() { std::filesystem::remove(path_); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

const std::string& FilePath() {
  static const ScratchFile file;
  return file.Path();
}

bool IsSave(std::string_view section) {
  if (section.size() != 4) return false;
  for (size_t i = 0; i < 4; ++i)
    if ((section[i] | 0x20) != "save"[i]) return false;
  return true;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Section and key names as a naive reader of the bytes sees them: every name the file
// could be asked for. Keys of a section named SAVE are left out.
std::vector<std::pair<std::string, std::string>> NamesOutsideSave(std::string_view bytes) {
  std::vector<std::pair<std::string, std::string>> names;
  std::string section;
  while (!bytes.empty()) {
    const size_t end = bytes.find_first_of("\r\n");
    const std::string_view line = Trim(bytes.substr(0, end));
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.starts_with('[') && line.find(']') != std::string_view::npos) {
      section = Trim(line.substr(1, line.find(']') - 1));
    } else if (const size_t equals = line.find('='); equals != std::string_view::npos && !IsSave(section)) {
      names.emplace_back(section, Trim(line.substr(0, equals)));
    }
  }
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(FilePath(), std::ios::binary | std::ios::trunc) << bytes;

  const IniFile before = IniFile::Load(FilePath());
  IniFile file = before;
  for (const auto& [key, value] : kSaved) file.Write("SAVE", key, value);
  file.Save();
  const IniFile after = IniFile::Load(FilePath());

  for (const auto& [section, key] : NamesOutsideSave(bytes))
    if (before.Read(section, key) != after.Read(section, key)) std::abort();
  for (const auto& [key, value] : kSaved)
    if (after.Read("SAVE", key) != std::optional<std::string>(value)) std::abort();
  return 0;
}
