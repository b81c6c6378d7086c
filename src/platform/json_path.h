// JSON answers of the exchanges and lookup by the paths the clients use:
// "symbols[0].filters", "[6].minNotional", "bids[0][0]", "result.list[0]orderStatus".
// 64-bit integers are kept exact (order ids above 2^53).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

using Json = nlohmann::json;

// Parses text; throws std::runtime_error with a readable message when it is not JSON.
Json ParseJson(std::string_view text);

// Lenient lookup: nullptr when any part of the path is missing.
const Json* JsonFind(const Json& root, std::string_view path);
// Strict lookup: throws std::runtime_error
//   Path "<path>" invalid: element "<missing part>" not found.
const Json& JsonGet(const Json& root, std::string_view path);
// Strict lookup of a list the exchange documents as a list: anything else there (an
// object, "{}", null) throws, so it is a failed read, never an empty list.
const Json& JsonGetList(const Json& root, std::string_view path);

// Conversions of a found value; each throws std::runtime_error when the value has
// another type.
// A number, or a string holding a decimal number; a value that is not finite ("1e400",
// "nan") throws too: no engine can size an order from it.
double JsonFloat(const Json& value);
std::string JsonText(const Json& value);  // a string as is; an integer as its digits; a float in general form
int64_t JsonInt64(const Json& value);     // an integer, or a string of digits
int32_t JsonInt32(const Json& value);
bool JsonBool(const Json& value);
// Element count of a list. Anything else throws: an exchange that documents a list and
// answers an object ("{}", an error body) has not said that the list is empty.
size_t JsonCount(const Json& value);
// The path of a list element, "[i]", to walk a list or to build a longer path.
std::string JsonIndex(size_t i);

// Strict shorthands: JsonGet + conversion.
double JsonGetFloat(const Json& root, std::string_view path);
std::string JsonGetText(const Json& root, std::string_view path);
int64_t JsonGetInt64(const Json& root, std::string_view path);
int32_t JsonGetInt32(const Json& root, std::string_view path);
bool JsonGetBool(const Json& root, std::string_view path);
