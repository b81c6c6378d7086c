#include "platform/json_path.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/number_text.h"

namespace {

// Exchange answers are a few levels deep. A bound on nesting keeps a hostile or broken
// answer from exhausting the stack in the recursive parts of the library (writing a
// sub-tree back as text, comparisons).
constexpr int kMaxDepth = 256;

// One step of a path: a member name, or an array index when `index` is set. `text` is
// the step as written in the path, for the error message.
struct PathStep {
  std::string_view name;
  std::optional<size_t> index;
  std::string_view text;
};

// Reads the step starting at `pos` and moves `pos` past it. A "." before a name only
// separates; a name ends at the next "." or "[". Returns nullopt for a malformed index.
std::optional<PathStep> NextStep(std::string_view path, size_t& pos) {
  const size_t start = pos;
  if (path[pos] == '[') {
    const size_t close = path.find(']', pos);
    if (close == std::string_view::npos) {
      pos = path.size();
      return std::nullopt;
    }
    const std::string_view digits = path.substr(pos + 1, close - pos - 1);
    pos = close + 1;
    size_t index = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (digits.empty() || result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
      return std::nullopt;
    }
    return PathStep{{}, index, path.substr(start, pos - start)};
  }
  if (path[pos] == '.') ++pos;
  const size_t end = std::min(path.find_first_of(".[", pos), path.size());
  const std::string_view name = path.substr(pos, end - pos);
  pos = end;
  return PathStep{name, std::nullopt, name};
}

const Json* Child(const Json& node, const PathStep& step) {
  if (step.index) {
    if (!node.is_array() || *step.index >= node.size()) return nullptr;
    return &node[*step.index];
  }
  if (!node.is_object()) return nullptr;
  const auto it = node.find(step.name);
  return it == node.end() ? nullptr : &*it;
}

// Walks the path; on a missing part returns nullptr and sets `missing` to its text.
const Json* Walk(const Json& root, std::string_view path, std::string_view& missing) {
  const Json* node = &root;
  size_t pos = 0;
  while (pos < path.size()) {
    const size_t start = pos;
    const std::optional<PathStep> step = NextStep(path, pos);
    node = step ? Child(*node, *step) : nullptr;
    if (!node) {
      missing = step ? step->text : path.substr(start, pos - start);
      return nullptr;
    }
  }
  return node;
}

[[noreturn]] void ThrowWrongType(const Json& value, const char* expected) {
  throw std::runtime_error(std::string("JSON value is ") + value.type_name() + ", not " + expected);
}

}  // namespace

Json ParseJson(std::string_view text) {
  const Json::parser_callback_t limit_depth = [](int depth, Json::parse_event_t, Json&) {
    if (depth > kMaxDepth) throw std::runtime_error("JSON nested deeper than " + FormatInt(kMaxDepth) + " levels");
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), limit_depth);
  } catch (const Json::exception& error) {
    // The library's messages start with "[json.exception.parse_error.101] "; keep the
    // part a reader needs.
    const std::string_view message = error.what();
    const size_t tag_end = message.find("] ");
    const std::string_view detail = tag_end == std::string_view::npos ? message : message.substr(tag_end + 2);
    throw std::runtime_error("Invalid JSON: " + std::string(detail));
  }
}

const Json* JsonFind(const Json& root, std::string_view path) {
  std::string_view missing;
  return Walk(root, path, missing);
}

const Json& JsonGet(const Json& root, std::string_view path) {
  std::string_view missing;
  const Json* found = Walk(root, path, missing);
  if (!found) {
    throw std::runtime_error("Path \"" + std::string(path) + "\" invalid: element \"" + std::string(missing) +
                             "\" not found.");
  }
  return *found;
}

const Json& JsonGetList(const Json& root, std::string_view path) {
  const Json& list = JsonGet(root, path);
  if (!list.is_array()) throw std::runtime_error("\"" + std::string(path) + "\" is not a list");
  return list;
}

double JsonFloat(const Json& value) {
  double number = 0;
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    number = TextToFloat(value.get_ref<const std::string&>());
  } else {
    ThrowWrongType(value, "a number");
  }
  // The parser already refuses a JSON number beyond the range; a decimal string can be.
  if (!std::isfinite(number)) throw std::runtime_error("JSON number " + value.dump() + " is not finite");
  return number;
}

std::string JsonText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // The library writes integers digit by digit, exact over the whole signed and unsigned
  // 64-bit range and independent of the locale: order ids come back as sent.
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) return FormatGeneral(value.get<double>());
  ThrowWrongType(value, "a text or a number");
}

int64_t JsonInt64(const Json& value) {
  if (value.is_number_unsigned()) {
    const uint64_t number = value.get<uint64_t>();
    if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      throw std::runtime_error("JSON integer " + value.dump() + " is out of the 64-bit range");
    }
    return static_cast<int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (value.is_number_float()) {
    // A whole number written with a fraction ("20.0") is still an integer.
    const double number = value.get<double>();
    const double limit = 9223372036854775808.0;  // 2^63
    if (number >= -limit && number < limit && number == static_cast<double>(static_cast<int64_t>(number))) {
      return static_cast<int64_t>(number);
    }
    throw std::runtime_error("JSON number " + FormatGeneral(number) + " is not a 64-bit integer");
  }
  if (value.is_string()) {
    int64_t number = 0;
    const std::string& text = value.get_ref<const std::string&>();
    if (!TextToInt64(text, number)) throw std::runtime_error("\"" + text + "\" is an invalid integer");
    return number;
  }
  ThrowWrongType(value, "an integer");
}

int32_t JsonInt32(const Json& value) {
  const int64_t number = JsonInt64(value);
  if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
    throw std::runtime_error("JSON integer " + FormatInt(number) + " is out of the 32-bit range");
  }
  return static_cast<int32_t>(number);
}

bool JsonBool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  ThrowWrongType(value, "a boolean");
}

size_t JsonCount(const Json& value) {
  if (!value.is_array()) ThrowWrongType(value, "a list");
  return value.size();
}

double JsonGetFloat(const Json& root, std::string_view path) { return JsonFloat(JsonGet(root, path)); }
std::string JsonGetText(const Json& root, std::string_view path) { return JsonText(JsonGet(root, path)); }
int64_t JsonGetInt64(const Json& root, std::string_view path) { return JsonInt64(JsonGet(root, path)); }
int32_t JsonGetInt32(const Json& root, std::string_view path) { return JsonInt32(JsonGet(root, path)); }
bool JsonGetBool(const Json& root, std::string_view path) { return JsonBool(JsonGet(root, path)); }

std::string JsonIndex(size_t i) {
  std::string path(1, '[');
  path += FormatInt(static_cast<int64_t>(i));
  path += ']';
  return path;
}
