#include "platform/hmac_sha2.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>

namespace {

const std::string kFips56 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kFips112 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

std::string Hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < size; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0x0f];
  }
  return hex;
}

std::string OpenSslDigestHex(const EVP_MD* md, const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), out, &size, md, nullptr), 1);
  return Hex(out, size);
}

std::string OpenSslHmacHex(const EVP_MD* md, const std::string& key, const std::string& message) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EXPECT_NE(HMAC(md, key.data(), static_cast<int>(key.size()),
                 reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &size),
            nullptr);
  return Hex(out, size);
}

std::string RandomBytes(std::mt19937& random, size_t size) {
  std::uniform_int_distribution<int> byte(0, 255);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(byte(random));
  return text;
}

bool HasUpperCase(const std::string& text) { return text.find_first_of("ABCDEF") != std::string::npos; }

}  // namespace

// 55 and 111 bytes are the longest messages whose padding fits their last block; one
// more byte (56, 112) needs a second padding block.
TEST(Sha2, PublishedVectorsAndPaddingBoundaries) {
  const struct {
    std::string message;
    const char* sha256;
    const char* sha512;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
       "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {kFips56, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c335"
       "96fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
      {kFips112, "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018"
       "501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
       "b0220c772cbf6c1822e2cb38a437d0e1d58772417a4bbb21c961364f8b6143e0"
       "5aa6316dca8d1d7b19e16448419076395f6086cb55101fbd6d5497b148e1745f"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a",
       "962b64aae357d2a4fee3ded8b539bdc9d325081822b0bfc55583133aab44f18b"
       "afe11d72a7ae16c79ce2ba620ae2242d5144809161945f1367f41b3972e26e04"},
      {std::string(111, 'a'), "6374f73208854473827f6f6a3f43b1f53eaa3b82c21c1a6d69a2110b2a79baad",
       "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef8681819692176"
       "0b4beff48404df811b953828274461673c68d04e297b0eb7b2b4d60fc6b566a2"},
      {std::string(112, 'a'), "f54353008a2553262ecdc4a34749563ba0950e8b0fc8652780b0a614b99683c1",
       "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32"
       "bd05f0f1ba33e568b88fd2d970929b719ecbb152f58f130a407c8830604b70ca"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256DigestToHex(Sha256String(c.message)), c.sha256) << c.message.size() << " bytes";
    EXPECT_EQ(Sha512DigestToHex(Sha512String(c.message)), c.sha512) << c.message.size() << " bytes";
  }
}

// Every tail length of one, two and three blocks, with bytes of every value.
TEST(Sha2, MatchesOpenSslForEveryLengthUpToThreeBlocks) {
  std::mt19937 random(180);
  for (size_t size = 0; size <= 3 * 128; ++size) {
    const std::string text = RandomBytes(random, size);
    ASSERT_EQ(Sha256DigestToHex(Sha256String(text)), OpenSslDigestHex(EVP_sha256(), text)) << size;
    ASSERT_EQ(Sha512DigestToHex(Sha512String(text)), OpenSslDigestHex(EVP_sha512(), text)) << size;
  }
}

// RFC 4231 cases 1, 2 and 6 (6: a 131-byte key, longer than either block, is hashed
// first), and the public Binance example signature.
TEST(Hmac, PublishedVectors) {
  const struct {
    std::string key;
    std::string message;
    const char* hmac256;
    const char* hmac512;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7",
       "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"
       "daa833b7d6b8a702038b274eaea3f4e4be9d914eeb61f1702e696c203a126854"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
       "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54",
       "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"
       "6b56d037e05f2598bd0fd2215d6a1e5295e64f73f63f0aec8b915a985d786598"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Sha256DigestToHex(HmacSha256(c.key, c.message)), c.hmac256) << c.message;
    EXPECT_EQ(Sha512DigestToHex(HmacSha512(c.key, c.message)), c.hmac512) << c.message;
  }
  EXPECT_EQ(Sha256DigestToHex(HmacSha256(
                "NhqPtmdSJYdKjVHjA7PZj4Mge3R5YNiP1e3UZjInClVN65XAbvqqM6A7H5fATj0j",
                "symbol=LTCBTC&side=BUY&type=LIMIT&timeInForce=GTC&quantity=1&price=0.1&recvWindow=5000"
                "&timestamp=1499827319559")),
            "c8db56825ae71d6d79447849e617115f4a920fa2acdcab2b053c4b2838bd6b71");
}

TEST(Hmac, EmptyKeyIsAKeyOfZeroBytes) {
  const std::string message = "timestamp=1499827319559";
  EXPECT_EQ(HmacSha256("", message), HmacSha256(std::string(64, '\0'), message));
  EXPECT_EQ(HmacSha512("", message), HmacSha512(std::string(128, '\0'), message));
  EXPECT_EQ(Sha256DigestToHex(HmacSha256("", "")), OpenSslHmacHex(EVP_sha256(), "", ""));
  EXPECT_EQ(Sha512DigestToHex(HmacSha512("", "")), OpenSslHmacHex(EVP_sha512(), "", ""));
}

// Keys around both block sizes (64 and 128) and messages over every tail length.
TEST(Hmac, MatchesOpenSslOnRandomKeysAndMessages) {
  std::mt19937 random(2104);
  std::uniform_int_distribution<size_t> key_size(0, 300);
  for (size_t size = 0; size <= 600; ++size) {
    const std::string key = RandomBytes(random, key_size(random));
    const std::string message = RandomBytes(random, size);
    const std::string hex256 = Sha256DigestToHex(HmacSha256(key, message));
    const std::string hex512 = Sha512DigestToHex(HmacSha512(key, message));
    ASSERT_EQ(hex256, OpenSslHmacHex(EVP_sha256(), key, message)) << key.size() << "-byte key, " << size;
    ASSERT_EQ(hex512, OpenSslHmacHex(EVP_sha512(), key, message)) << key.size() << "-byte key, " << size;
    ASSERT_FALSE(HasUpperCase(hex256) || HasUpperCase(hex512));
  }
}

TEST(DigestToHex, TwoLowercaseDigitsPerByteHighNibbleFirst) {
  Sha256Digest digest256{};
  const uint8_t head[] = {0x00, 0x09, 0x0a, 0x0f, 0x10, 0x9f, 0xa0, 0xab, 0xcd, 0xef, 0xf0, 0xff};
  std::copy(std::begin(head), std::end(head), digest256.begin());
  const std::string hex256 = Sha256DigestToHex(digest256);
  EXPECT_EQ(hex256, "00090a0f109fa0abcdeff0ff" + std::string(40, '0'));

  Sha512Digest digest512;
  digest512.fill(0xfa);
  digest512.back() = 0xce;
  std::string expected512;
  for (int i = 0; i < 63; ++i) expected512 += "fa";
  EXPECT_EQ(Sha512DigestToHex(digest512), expected512 + "ce");
}
