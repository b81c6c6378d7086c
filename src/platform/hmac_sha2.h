// SHA-256, SHA-512 and HMAC over them: the digests that sign private exchange requests.
// Texts are raw bytes (no character-set conversion); every routine is a pure function.
// Local copies of key material and message tails are wiped before a routine returns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using Sha256Digest = std::array<uint8_t, 32>;
using Sha512Digest = std::array<uint8_t, 64>;

Sha256Digest Sha256String(std::string_view text);
Sha512Digest Sha512String(std::string_view text);

// Key first, message second. A key longer than the hash's block is hashed first.
Sha256Digest HmacSha256(std::string_view key, std::string_view message);
Sha512Digest HmacSha512(std::string_view key, std::string_view message);

// Two lowercase hex digits per byte, high nibble first: 64 and 128 characters.
std::string Sha256DigestToHex(const Sha256Digest& digest);
std::string Sha512DigestToHex(const Sha512Digest& digest);
