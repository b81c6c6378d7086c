#include "platform/hmac_sha2.h"

#include <string.h>

#include <algorithm>
#include <bit>
#include <cstddef>

namespace {

// Zeros memory that held key material or message bytes. A plain memset before the
// memory goes out of scope is a dead store the optimiser may drop; explicit_bzero is not.
void Wipe(void* data, size_t size) { explicit_bzero(data, size); }

template <class Word>
Word LoadBigEndian(const uint8_t* bytes) {
  Word word = 0;
  for (size_t i = 0; i < sizeof(Word); ++i) word = static_cast<Word>((word << 8) | bytes[i]);
  return word;
}

template <class Word>
void StoreBigEndian(Word word, uint8_t* bytes) {
  for (size_t i = sizeof(Word); i-- > 0; word >>= 8) bytes[i] = static_cast<uint8_t>(word);
}

struct Sha256Traits {
  using Word = uint32_t;
  static constexpr size_t kBlockBytes = 64;
  static constexpr size_t kLengthBytes = 8;
  static constexpr std::array<Word, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  static constexpr std::array<Word, 64> kRoundConstants = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
      0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
      0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
      0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
      0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
      0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  static Word BigSigma0(Word x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
  static Word BigSigma1(Word x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
  static Word SmallSigma0(Word x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
  static Word SmallSigma1(Word x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }
};

struct Sha512Traits {
  using Word = uint64_t;
  static constexpr size_t kBlockBytes = 128;
  static constexpr size_t kLengthBytes = 16;
  static constexpr std::array<Word, 8> kInitial = {0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                                   0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                                   0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};
  static constexpr std::array<Word, 80> kRoundConstants = {
      0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
      0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
      0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
      0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
      0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
      0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
      0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
      0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
      0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
      0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
      0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
      0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
      0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
      0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
      0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
      0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};
  static Word BigSigma0(Word x) { return std::rotr(x, 28) ^ std::rotr(x, 34) ^ std::rotr(x, 39); }
  static Word BigSigma1(Word x) { return std::rotr(x, 14) ^ std::rotr(x, 18) ^ std::rotr(x, 41); }
  static Word SmallSigma0(Word x) { return std::rotr(x, 1) ^ std::rotr(x, 8) ^ (x >> 7); }
  static Word SmallSigma1(Word x) { return std::rotr(x, 19) ^ std::rotr(x, 61) ^ (x >> 6); }
};

// One SHA-2 computation: whole blocks first (an HMAC pad is one), then the rest of the
// message. Whole blocks are compressed straight from the caller's bytes; only the final
// partial block is copied. The destructor wipes the chaining state, which after an HMAC
// pad is derived from the key.
template <class Traits>
class Sha2 {
 public:
  using Word = typename Traits::Word;
  static constexpr size_t kBlockBytes = Traits::kBlockBytes;
  using Block = std::array<uint8_t, kBlockBytes>;
  using Digest = std::array<uint8_t, 8 * sizeof(Word)>;

  Sha2() = default;
  Sha2(const Sha2&) = delete;
  Sha2& operator=(const Sha2&) = delete;
  ~Sha2() { Wipe(state_.data(), sizeof state_); }

  static Digest Of(std::string_view text) { return Sha2().Finish(text.data(), text.size()); }

  void AbsorbBlock(const Block& block) { AbsorbBlocks(block.data(), 1); }

  // Hashes the remaining bytes and completes the message (0x80, zeros, length in bits
  // big-endian) in one or two local blocks.
  Digest Finish(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    const size_t whole_blocks = size / kBlockBytes;
    AbsorbBlocks(bytes, whole_blocks);
    const size_t tail_size = size % kBlockBytes;
    total_bytes_ += tail_size;

    Block tail{};
    std::copy_n(bytes + whole_blocks * kBlockBytes, tail_size, tail.data());
    tail[tail_size] = 0x80;
    if (tail_size + 1 > kBlockBytes - Traits::kLengthBytes) {
      Compress(tail.data(), 1);
      tail.fill(0);
    }
    if constexpr (Traits::kLengthBytes == 16)
      StoreBigEndian<uint64_t>(total_bytes_ >> 61, tail.data() + kBlockBytes - 16);
    StoreBigEndian<uint64_t>(total_bytes_ << 3, tail.data() + kBlockBytes - 8);
    Compress(tail.data(), 1);
    Wipe(tail.data(), tail.size());

    Digest digest;
    for (size_t i = 0; i < state_.size(); ++i) StoreBigEndian(state_[i], digest.data() + i * sizeof(Word));
    return digest;
  }

 private:
  static Word Choose(Word x, Word y, Word z) { return (x & y) ^ (~x & z); }
  static Word Majority(Word x, Word y, Word z) { return (x & y) ^ (x & z) ^ (y & z); }

  void Compress(const uint8_t* blocks, size_t block_count) {
    if (block_count == 0) return;
    constexpr size_t kRounds = Traits::kRoundConstants.size();
    std::array<Word, kRounds> schedule;
    for (; block_count > 0; --block_count, blocks += kBlockBytes) {
      for (size_t t = 0; t < 16; ++t) schedule[t] = LoadBigEndian<Word>(blocks + t * sizeof(Word));
      for (size_t t = 16; t < kRounds; ++t)
        schedule[t] = Traits::SmallSigma1(schedule[t - 2]) + schedule[t - 7] +
                      Traits::SmallSigma0(schedule[t - 15]) + schedule[t - 16];
      Word a = state_[0], b = state_[1], c = state_[2], d = state_[3];
      Word e = state_[4], f = state_[5], g = state_[6], h = state_[7];
      for (size_t t = 0; t < kRounds; ++t) {
        const Word t1 = h + Traits::BigSigma1(e) + Choose(e, f, g) + Traits::kRoundConstants[t] + schedule[t];
        const Word t2 = Traits::BigSigma0(a) + Majority(a, b, c);
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
      }
      state_[0] += a;
      state_[1] += b;
      state_[2] += c;
      state_[3] += d;
      state_[4] += e;
      state_[5] += f;
      state_[6] += g;
      state_[7] += h;
    }
    Wipe(schedule.data(), sizeof schedule);
  }

  void AbsorbBlocks(const uint8_t* blocks, size_t block_count) {
    Compress(blocks, block_count);
    total_bytes_ += block_count * kBlockBytes;
  }

  std::array<Word, 8> state_ = Traits::kInitial;
  uint64_t total_bytes_ = 0;
};

template <class Traits>
typename Sha2<Traits>::Digest Hmac(std::string_view key, std::string_view message) {
  using Hash = Sha2<Traits>;
  constexpr size_t kBlockBytes = Traits::kBlockBytes;
  typename Hash::Block key_block{};
  if (key.size() > kBlockBytes) {
    auto key_digest = Hash::Of(key);
    std::copy(key_digest.begin(), key_digest.end(), key_block.begin());
    Wipe(key_digest.data(), key_digest.size());
  } else {
    std::copy(key.begin(), key.end(), key_block.begin());
  }

  typename Hash::Block pad;
  for (size_t i = 0; i < kBlockBytes; ++i) pad[i] = key_block[i] ^ 0x36;
  Hash inner;
  inner.AbsorbBlock(pad);
  auto inner_digest = inner.Finish(message.data(), message.size());

  for (size_t i = 0; i < kBlockBytes; ++i) pad[i] = key_block[i] ^ 0x5c;
  Hash outer;
  outer.AbsorbBlock(pad);
  Wipe(key_block.data(), key_block.size());
  Wipe(pad.data(), pad.size());
  return outer.Finish(inner_digest.data(), inner_digest.size());
}

template <size_t kBytes>
std::string DigestToHex(const std::array<uint8_t, kBytes>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(2 * kBytes, '0');
  for (size_t i = 0; i < kBytes; ++i) {
    hex[2 * i] = kDigits[digest[i] >> 4];
    hex[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return hex;
}

}  // namespace

Sha256Digest Sha256String(std::string_view text) { return Sha2<Sha256Traits>::Of(text); }

Sha512Digest Sha512String(std::string_view text) { return Sha2<Sha512Traits>::Of(text); }

Sha256Digest HmacSha256(std::string_view key, std::string_view message) {
  return Hmac<Sha256Traits>(key, message);
}

Sha512Digest HmacSha512(std::string_view key, std::string_view message) {
  return Hmac<Sha512Traits>(key, message);
}

std::string Sha256DigestToHex(const Sha256Digest& digest) { return DigestToHex(digest); }

std::string Sha512DigestToHex(const Sha512Digest& digest) { return DigestToHex(digest); }
