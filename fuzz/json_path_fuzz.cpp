// Arbitrary bytes as an exchange answer, read the way the clients read answers. Every
// read ends in a value or a std::runtime_error; anything else (a crash, a sanitizer
// report, another exception type escaping) is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/json_path.h"
#include "platform/number_text.h"

namespace {

constexpr std::string_view kClientPaths[] = {
    "symbols[0].filters", "symbols[0].filters[0].filterType", "[0].tickSize", "[6].minNotional",
    "bids[0][0]",         "asks[0][1]",                       "[0][4]",       "result.list[0]orderStatus",
    "result.list",        "data.orderId",                     "orderId",      "code",
    "msg",                "retCode",                          "",             "[0]",
};

// A document with every shape the clients meet, for paths taken from the input.
const Json& SampleAnswer() {
  static const Json sample = ParseJson(
      R"({"symbols":[{"filters":[{"filterType":"PRICE_FILTER","tickSize":"0.01"}]}],"bids":[["1.5","2"]],)"
      R"("result":{"list":[{"orderStatus":"New","orderId":1234567890123456789}]},"data":[[1,"2",3.5,null,true]]})");
  return sample;
}

template <class Read>
void Attempt(Read&& read) {
  try {
    read();
  } catch (const std::runtime_error&) {
  }
}

// Every conversion a client may apply, and the write-back and re-parse of a sub-tree
// that the JSON slots do; the copy must come back equal.
void ReadEveryWay(const Json& value) {
  Attempt([&] { JsonFloat(value); });
  Attempt([&] { JsonText(value); });
  Attempt([&] { JsonInt64(value); });
  Attempt([&] { JsonInt32(value); });
  Attempt([&] { JsonBool(value); });
  Attempt([&] { JsonCount(value); });
  if (ParseJson(value.dump()) != value) std::abort();
}

void ReadPath(const Json& root, std::string_view path) {
  if (const Json* found = JsonFind(root, path)) ReadEveryWay(*found);
  Attempt([&] { ReadEveryWay(JsonGet(root, path)); });
  Attempt([&] { JsonGetFloat(root, path); });
  Attempt([&] { JsonGetText(root, path); });
  Attempt([&] { JsonGetInt64(root, path); });
  Attempt([&] { JsonGetInt32(root, path); });
  Attempt([&] { JsonGetBool(root, path); });
}

// Walks a list as the clients do: the element count, then "[" + i + "]" + member.
void WalkList(const Json& root, std::string_view list_path) {
  const Json* list = JsonFind(root, list_path);
  if (!list || !list->is_array()) return;
  const size_t count = JsonCount(*list);
  for (size_t i = 0; i < count && i < 16; ++i) {
    const std::string element = std::string(list_path) + "[" + FormatInt(static_cast<int64_t>(i)) + "]";
    ReadPath(root, element);
    ReadPath(root, element + "orderStatus");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The input's first line as a path, against a known answer.
  const std::string_view path = input.substr(0, std::min(input.find('\n'), size_t{256}));
  ReadPath(SampleAnswer(), path);

  Json root;
  try {
    root = ParseJson(input);
  } catch (const std::runtime_error&) {
    return 0;
  }
  for (const std::string_view client_path : kClientPaths) ReadPath(root, client_path);
  ReadPath(root, path);
  WalkList(root, "");
  WalkList(root, "result.list");
  return 0;
}
