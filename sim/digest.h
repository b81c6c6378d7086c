// Digests in lowercase hex, as the exchanges' signatures are written: the simulator's own
// check of signed requests, with OpenSSL (never the bot's code, which they check).
#pragma once

#include <string>
#include <string_view>

namespace vexlor::sim {

std::string LowerHex(const unsigned char* bytes, unsigned int size);
std::string Sha512Hex(std::string_view data);
std::string HmacSha512Hex(std::string_view secret, std::string_view message);

}  // namespace vexlor::sim
