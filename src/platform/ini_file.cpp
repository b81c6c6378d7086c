#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

std::string ErrnoText(int error) { return std::strerror(error); }

// The whole file, or nothing when it does not exist. Any other failure throws: a file
// that exists but cannot be read must not look empty, or a save would drop its contents.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw std::runtime_error("Unable to open file \"" + path + "\": " + ErrnoText(errno));
  }
  std::string contents;
  char buffer[8192];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      throw std::runtime_error("Unable to read file \"" + path + "\": " + ErrnoText(error));
    }
    contents.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return contents;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category());
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Makes the rename itself durable: without this a power loss can bring back the old file.
void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("Unable to open directory \"" + folder + "\": " + ErrnoText(errno));
  const int result = fsync(fd);
  const int error = errno;
  close(fd);
  // Some file systems cannot sync a folder at all; the rename is then as durable as it gets.
  if (result != 0 && error != EINVAL)
    throw std::runtime_error("Unable to flush directory \"" + folder + "\": " + ErrnoText(error));
}

// Writes the new contents of `path` into a new file next to it and flushes it to disk;
// returns its name. The file is created under a name no one can know in advance and only
// if nothing stands there yet, so a link or a leftover at any name is never written into,
// and a temporary file left by a crash never blocks the next save.
std::string WriteTemporaryFile(const std::string& path, std::string_view contents) {
  std::string temporary = path + ".tmp-XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("Unable to create file \"" + temporary + "\": " + ErrnoText(errno));
  try {
    struct stat existing {};
    // The replacement keeps the permissions the user gave the file; a new file is the
    // user's alone (0600).
    if (stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
        fchmod(fd, existing.st_mode & 07777) != 0)
      throw std::system_error(errno, std::generic_category());
    WriteAll(fd, contents);
    if (fsync(fd) != 0) throw std::system_error(errno, std::generic_category());
  } catch (const std::system_error& error) {
    close(fd);
    unlink(temporary.c_str());
    throw std::runtime_error("Unable to write file \"" + temporary + "\": " + ErrnoText(error.code().value()));
  }
  if (close(fd) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    throw std::runtime_error("Unable to write file \"" + temporary + "\": " + ErrnoText(error));
  }
  return temporary;
}

// The file a save replaces: a settings file may be a symbolic link (a chain of them) to a
// file kept elsewhere; the links stay and their final target gets the new contents.
std::string LinkTarget(const std::string& path) {
  constexpr int kMostLinks = 40;  // as the kernel follows at most
  std::filesystem::path target = path;
  for (int links = 0; links < kMostLinks; ++links) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(target, error))) return target.string();
    const std::filesystem::path next = std::filesystem::read_symlink(target, error);
    if (error) throw std::runtime_error("Unable to read link \"" + target.string() + "\": " + error.message());
    target = next.is_absolute() ? next : target.parent_path() / next;
  }
  throw std::runtime_error("Unable to create file \"" + path + "\": " + ErrnoText(ELOOP));
}

std::string FolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

IniFile IniFile::Load(const std::string& path) {
  IniFile file;
  file.path_ = path;
  std::optional<std::string> contents = ReadWholeFile(path);
  if (!contents) return file;
  file.exists_ = true;
  std::string_view rest = *contents;
  if (rest.starts_with(kByteOrderMark)) {
    file.byte_order_mark_ = true;
    rest.remove_prefix(kByteOrderMark.size());
  }
  while (!rest.empty()) {
    const size_t newline = rest.find('\n');
    if (newline == std::string_view::npos) {
      // A last line may end in a bare CR (an old Mac line end): that is its end, not a
      // part of its value, so the value reads the same before and after a save adds lines.
      const bool bare_cr = rest.back() == '\r';
      if (bare_cr) rest.remove_suffix(1);
      file.lines_.push_back(ParseLine(std::string(rest), bare_cr ? "\r" : ""));
      break;
    }
    const bool crlf = newline > 0 && rest[newline - 1] == '\r';
    const size_t text_length = crlf ? newline - 1 : newline;
    file.lines_.push_back(ParseLine(std::string(rest.substr(0, text_length)), crlf ? "\r\n" : "\n"));
    rest.remove_prefix(newline + 1);
  }
  return file;
}

IniFile::Line IniFile::ParseLine(std::string text, std::string end) {
  Line line;
  line.text = std::move(text);
  line.end = std::move(end);
  const std::string_view trimmed = Trim(line.text);
  if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '#') return line;
  if (trimmed.front() == '[') {
    const size_t close = trimmed.find(']');
    if (close != std::string_view::npos) {
      line.kind = LineKind::kSection;
      line.name = Trim(trimmed.substr(1, close - 1));
    }
    return line;
  }
  const size_t equals = line.text.find('=');
  if (equals == std::string::npos) return line;
  const std::string_view name = Trim(std::string_view(line.text).substr(0, equals));
  if (name.empty()) return line;
  line.kind = LineKind::kKey;
  line.name = name;
  line.value_offset = equals + 1;
  while (line.value_offset < line.text.size() && IsBlank(line.text[line.value_offset])) ++line.value_offset;
  return line;
}

size_t IniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == LineKind::kSection && SameName(lines_[i].name, section)) return i;
  return lines_.size();
}

size_t IniFile::FindKey(size_t section_line, std::string_view key) const {
  for (size_t i = section_line + 1; i < lines_.size() && lines_[i].kind != LineKind::kSection; ++i)
    if (lines_[i].kind == LineKind::kKey && SameName(lines_[i].name, key)) return i;
  return lines_.size();
}

bool IniFile::HasSection(std::string_view section) const { return FindSection(section) < lines_.size(); }

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  const size_t section_line = FindSection(section);
  if (section_line == lines_.size()) return std::nullopt;
  const size_t key_line = FindKey(section_line, key);
  if (key_line == lines_.size()) return std::nullopt;
  const Line& line = lines_[key_line];
  return std::string(Trim(std::string_view(line.text).substr(line.value_offset)));
}

std::string IniFile::NewLineEnd() const {
  for (const Line& line : lines_)
    if (line.end == "\n" || line.end == "\r\n") return line.end;
  return "\n";
}

// A line that gets a successor needs an end the reader splits at. A bare CR stays and a
// LF completes it, so the line keeps every byte it had.
void IniFile::EndLine(Line& line, const std::string& line_end) {
  if (line.end.empty()) line.end = line_end;
  if (line.end == "\r") line.end = "\r\n";
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  const auto has_line_break = [](std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; };
  if (section.empty() || Trim(section) != section || section.find(']') != std::string_view::npos ||
      has_line_break(section))
    throw std::invalid_argument("invalid INI section name \"" + std::string(section) + "\"");
  if (key.empty() || Trim(key) != key || key.find('=') != std::string_view::npos || key.front() == '[' ||
      key.front() == ';' || key.front() == '#' || has_line_break(key))
    throw std::invalid_argument("invalid INI key name \"" + std::string(key) + "\"");
  if (has_line_break(value)) throw std::invalid_argument("INI value of \"" + std::string(key) + "\" has a line break");

  const std::string line_end = NewLineEnd();
  const std::string key_text = std::string(key) + "=" + std::string(value);
  const size_t section_line = FindSection(section);
  if (section_line == lines_.size()) {
    if (!lines_.empty()) {
      EndLine(lines_.back(), line_end);
      if (!Trim(lines_.back().text).empty()) lines_.push_back(ParseLine("", line_end));
    }
    std::string section_text = "[";
    section_text.append(section).append("]");
    lines_.push_back(ParseLine(std::move(section_text), line_end));
    lines_.push_back(ParseLine(key_text, line_end));
    return;
  }
  const size_t key_line = FindKey(section_line, key);
  if (key_line < lines_.size()) {
    // Keep the user's spelling of the name and the blanks around '='.
    Line& line = lines_[key_line];
    line = ParseLine(line.text.substr(0, line.value_offset) + std::string(value), line.end);
    return;
  }
  // A new key goes after the last key of its section, ahead of blank lines and comments
  // that lead into the next section.
  size_t insert_after = section_line;
  for (size_t i = section_line + 1; i < lines_.size() && lines_[i].kind != LineKind::kSection; ++i)
    if (lines_[i].kind == LineKind::kKey) insert_after = i;
  EndLine(lines_[insert_after], line_end);
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_after) + 1, ParseLine(key_text, line_end));
}

std::string IniFile::Contents() const {
  std::string contents = byte_order_mark_ ? std::string(kByteOrderMark) : "";
  for (const Line& line : lines_) contents.append(line.text).append(line.end);
  return contents;
}

void IniFile::Save() const {
  const std::string target = LinkTarget(path_);
  const std::string folder = FolderOf(target);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw std::runtime_error("Could not create directory \"" + folder + "\"");
  const std::string temporary = WriteTemporaryFile(target, Contents());
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    const int rename_error = errno;
    unlink(temporary.c_str());
    throw std::runtime_error("Unable to create file \"" + target + "\": " + ErrnoText(rename_error));
  }
  SyncFolder(folder);
}
