// INI files as both programs use them: the key file API.ini and the pair's settings file,
// which the user edits by hand while the bot runs and the bot writes its run state into.
//
// Section and key names match without regard to letter case; blanks around names and
// values are ignored on read; CRLF line ends and a UTF-8 byte order mark are read
// correctly. A missing file, section or key reads as absent. Writing changes only the
// lines of the keys written (or adds them) and keeps every other byte of the file,
// line ends included. Nothing is cached: each IniFile holds one read of the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class IniFile {
 public:
  // Reads the file; a file that does not exist reads as empty. Throws std::runtime_error
  // when the file exists but cannot be read.
  static IniFile Load(const std::string& path);

  const std::string& Path() const { return path_; }
  bool Exists() const { return exists_; }
  bool HasSection(std::string_view section) const;
  // The trimmed value of the first matching key in the first matching section.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;

  // Changes the key in memory (adding the key, and the section, when missing). Throws
  // std::invalid_argument for names or values that cannot be written as one INI line.
  void Write(std::string_view section, std::string_view key, std::string_view value);
  // Replaces the file atomically with the current contents: a new temporary file of a
  // unique name in the same folder is written and flushed to disk, renamed over the file,
  // and the folder is flushed. A symbolic link stays: its target is replaced (the temporary
  // file then goes in the target's folder). Creates the folder when missing. Throws
  // std::runtime_error; the old file then stays whole.
  void Save() const;

 private:
  enum class LineKind { kOther, kSection, kKey };
  struct Line {
    std::string text;  // without the line end (and without a leading byte order mark)
    std::string end;   // "\n", "\r\n"; for a last line also "\r" or "" (no line end)
    LineKind kind = LineKind::kOther;
    std::string name;  // section or key name, trimmed
    size_t value_offset = 0;  // key lines: where the value starts in `text`
  };

  static Line ParseLine(std::string text, std::string end);
  // Index of the first matching section line, or lines_.size().
  size_t FindSection(std::string_view section) const;
  // Index of the first matching key line inside the section starting at `section_line`.
  size_t FindKey(size_t section_line, std::string_view key) const;
  std::string NewLineEnd() const;
  static void EndLine(Line& line, const std::string& line_end);
  std::string Contents() const;

  std::string path_;
  bool exists_ = false;
  bool byte_order_mark_ = false;
  std::vector<Line> lines_;
};
