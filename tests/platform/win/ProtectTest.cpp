/*
 * Seals text with a key file under the user's configuration folder, opens it again, and compares
 * hash results with fixed digests. The sealing tests share a fixture that points XDG_CONFIG_HOME
 * at a fresh folder, so the first seal in a test makes the key and later calls must read the same
 * one. A failed seal shows as an empty result and a failed open as false, with the reason kept in
 * a last-error text. The hash tests need no key or folder.
 */
#include "platform/win/Protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Uses lstat, so a link reports its own mode and not its target's. A failed lookup gives 0xFFFF,
// which no value masked with 07777 can equal, so a missing file fails the comparison.
unsigned ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0xFFFF;
  return st.st_mode & 07777;
}

bool Contains(const std::vector<uint8_t>& haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// Each test gets its own configuration folder, and so its own key.
class Protect : public ::testing::Test {
 protected:
  Protect() {
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // that follows.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_ = old;
    UseConfigHome(home_.path());
  }
  ~Protect() override {
    if (old_) {
      ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  // The environment belongs to the whole process, so change it only while no other thread may be
  // reading it.
  static void UseConfigHome(const std::string& folder) { ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1); }
  std::string KeyPath() const { return home_ / "quorvast/protect.key"; }

  TempDir home_;
  // Empty means the variable was unset, which the destructor must restore differently from a
  // variable set to empty text.
  std::optional<std::string> old_;
};

TEST_F(Protect, RoundTrips) {
  // The text with a NUL is given its length, 10, because a bare literal would end at the NUL and
  // test only "nul".
  const std::string texts[] = {
      "",
      "secret",
      "pässwörd 日本語 \xF0\x9F\x98\x80",
      std::string("nul\0inside", 10),
      std::string(100000, 'x'),
  };
  for (const std::string& plain : texts) {
    SCOPED_TRACE(plain.substr(0, 20));
    const std::vector<uint8_t> blob = win::ProtectData(plain);
    ASSERT_FALSE(blob.empty()) << win::GetLastProtectErrorText();
    // The overhead is a fixed 32 bytes: "secret" gives 38 and empty text gives 32. Empty text
    // therefore still yields a blob, and an empty blob can only mean failure.
    EXPECT_EQ(blob.size(), 4 + 12 + plain.size() + 16);
    // Starting from junk proves that the output is replaced, which matters most for the empty
    // text.
    std::string back = "junk";
    ASSERT_TRUE(win::UnprotectData(blob, back)) << win::GetLastProtectErrorText();
    EXPECT_EQ(back, plain);

    const std::string text = win::ProtectText(plain);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    back = "junk";
    ASSERT_TRUE(win::UnprotectText(text, back));
    EXPECT_EQ(back, plain);
  }
}

TEST_F(Protect, BlobHidesThePlaintextAndNeverRepeats) {
  const std::string plain = "correct horse battery staple";
  const std::vector<uint8_t> a = win::ProtectData(plain);
  const std::vector<uint8_t> b = win::ProtectData(plain);
  EXPECT_FALSE(Contains(a, plain));
  EXPECT_FALSE(Contains(a, plain.substr(0, 8)));
  // The same text under the same key must seal differently each time, so equal secrets can't be
  // spotted by comparing blobs.
  EXPECT_NE(a, b);
  // Nor may the plaintext appear in the key folder.
  for (const std::string& name : testing_support::ListNames(home_ / "quorvast")) {
    EXPECT_FALSE(Contains(ReadFileBytes(home_ / ("quorvast/" + name)), plain)) << name;
  }
  EXPECT_NE(win::ProtectText(plain), win::ProtectText(plain));
}

TEST_F(Protect, AnyChangedOrMissingByteFails) {
  const std::string plain = "secret";
  const std::vector<uint8_t> blob = win::ProtectData(plain);
  ASSERT_FALSE(blob.empty());
  // Flips one bit in each position in turn, so no part of the blob, its leading bytes included,
  // may go unchecked. The output must be emptied on failure, and the error text must not quote the
  // secret.
  for (std::size_t i = 0; i < blob.size(); ++i) {
    std::vector<uint8_t> changed = blob;
    changed[i] ^= 0x01;
    std::string out = "junk";
    EXPECT_FALSE(win::UnprotectData(changed, out)) << "byte " << i;
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(win::GetLastProtectErrorText().find(plain), std::string::npos);
  }
  for (std::size_t size = 0; size < blob.size(); ++size) {
    std::string out;
    EXPECT_FALSE(win::UnprotectData(std::vector<uint8_t>(blob.begin(), blob.begin() + static_cast<long>(size)), out))
        << "size " << size;
  }
  std::vector<uint8_t> longer = blob;
  longer.push_back(0);
  std::string out;
  EXPECT_FALSE(win::UnprotectData(longer, out));
}

TEST_F(Protect, MalformedTextFails) {
  const std::string good = win::ProtectText("secret");
  // Covers characters outside the alphabet, a lost first character and surplus padding or line
  // ends. The "A===" prefix adds four characters, so the length modulo four stays the same and
  // only the misplaced padding can give it away.
  for (const std::string& text : {std::string(), std::string("not base64!"), good.substr(1), good + "=",
                                  std::string("A===") + good, good + "\n"}) {
    std::string out;
    EXPECT_FALSE(win::UnprotectText(text, out)) << text;
  }
}

TEST_F(Protect, AnotherUsersKeyCannotOpenTheBlob) {
  const std::vector<uint8_t> blob = win::ProtectData("secret");
  ASSERT_FALSE(blob.empty());
  TempDir otherHome;
  UseConfigHome(otherHome.path());
  std::string out;
  EXPECT_FALSE(win::UnprotectData(blob, out));
  // Going back to the first folder must open the blob again: the key follows the current folder
  // and can't be fixed at first use for the whole process.
  UseConfigHome(home_.path());
  EXPECT_TRUE(win::UnprotectData(blob, out));
  EXPECT_EQ(out, "secret");
}

TEST_F(Protect, KeyFileIsMadeOncePrivately) {
  ASSERT_FALSE(win::ProtectData("x").empty());
  EXPECT_EQ(ModeOf(KeyPath()), 0600u);
  EXPECT_EQ(ModeOf(home_ / "quorvast"), 0700u);
  const std::vector<uint8_t> key = ReadFileBytes(KeyPath());
  EXPECT_EQ(key.size(), 32u);
  // The second seal must reuse the key, since a new one would make earlier blobs unreadable. The
  // listing below also shows that making the key leaves no helper file behind.
  ASSERT_FALSE(win::ProtectData("y").empty());
  EXPECT_EQ(ReadFileBytes(KeyPath()), key);
  EXPECT_EQ(testing_support::ListNames(home_ / "quorvast"), std::vector<std::string>{"protect.key"});
}

TEST_F(Protect, KeyFileOthersCanReachIsRefusedAndKept) {
  const std::vector<uint8_t> blob = win::ProtectData("secret");
  ASSERT_FALSE(blob.empty());
  const std::vector<uint8_t> key = ReadFileBytes(KeyPath());
  // Each mode adds to 0600 a read or write bit for group or others; 0644 adds read for both. One
  // such bit is enough for refusal, in sealing as in opening.
  for (unsigned mode : {0644u, 0640u, 0604u, 0620u, 0602u}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(KeyPath().c_str(), mode), 0);
    EXPECT_TRUE(win::ProtectData("more").empty());
    EXPECT_NE(win::GetLastProtectErrorText().find("mode"), std::string::npos) << win::GetLastProtectErrorText();
    std::string out;
    EXPECT_FALSE(win::UnprotectData(blob, out));
    EXPECT_EQ(ReadFileBytes(KeyPath()), key);  // never replaced by a new key
  }
  // Closing the mode again is all it takes to recover, because the key bytes were kept.
  ASSERT_EQ(::chmod(KeyPath().c_str(), 0600), 0);
  std::string out;
  EXPECT_TRUE(win::UnprotectData(blob, out));
}

TEST_F(Protect, KeyFileOfTheWrongShapeIsRefused) {
  ASSERT_FALSE(win::ProtectData("x").empty());
  const std::vector<uint8_t> key = ReadFileBytes(KeyPath());

  // A link, even to a private file of ours.
  const std::string real = home_ / "real.key";
  WriteFileBytes(real, key);
  // The target has the right bytes and a private mode, so the link itself is the only ground for
  // refusal.
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  ASSERT_EQ(::unlink(KeyPath().c_str()), 0);
  ASSERT_EQ(::symlink(real.c_str(), KeyPath().c_str()), 0);
  EXPECT_TRUE(win::ProtectData("x").empty());
  ASSERT_EQ(::unlink(KeyPath().c_str()), 0);

  // A FIFO: refused, never waited for.
  ASSERT_EQ(::mkfifo(KeyPath().c_str(), 0600), 0);
  // A plain blocking open for reading would wait here for a writer and hang the test.
  EXPECT_TRUE(win::ProtectData("x").empty());
  ASSERT_EQ(::unlink(KeyPath().c_str()), 0);

  // A short key.
  WriteFileBytes(KeyPath(), std::vector<uint8_t>(key.begin(), key.begin() + 16));
  // The mode is made private so that the length, 16 bytes instead of 32, is what gets refused.
  ASSERT_EQ(::chmod(KeyPath().c_str(), 0600), 0);
  EXPECT_TRUE(win::ProtectData("x").empty());
  EXPECT_FALSE(win::GetLastProtectErrorText().empty());
}

// No key exists when the threads start, so they race to make it. If one replaced another's key,
// texts sealed with the lost key would no longer open.
TEST_F(Protect, CallersMakingTheKeyAtOnceAgreeOnOne) {
  constexpr int kWorkers = 8;
  // Sized before the threads start, so each writes its own element without a lock and nothing is
  // reallocated.
  std::vector<std::string> texts(kWorkers);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back(
        [&texts, i] { texts[static_cast<std::size_t>(i)] = win::ProtectText("p" + std::to_string(i)); });
  }
  for (auto& w : workers) w.join();
  for (int i = 0; i < kWorkers; ++i) {
    std::string out;
    EXPECT_TRUE(win::UnprotectText(texts[static_cast<std::size_t>(i)], out)) << i;
    EXPECT_EQ(out, "p" + std::to_string(i));
  }
  EXPECT_EQ(testing_support::ListNames(home_ / "quorvast"), std::vector<std::string>{"protect.key"});
}

TEST(Hash, Sha256KnownAnswers) {
  // The 56-byte message leaves no room in its 64-byte block for the padding byte and 8-byte length
  // (65 in all), forcing a second block. The million bytes fill exactly 15625 blocks before
  // padding.
  struct Case {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::ToHex(win::Sha256(c.data)), c.digest) << c.data.substr(0, 10);
    EXPECT_EQ(win::ToHex(win::Sha256(c.data.data(), c.data.size())), c.digest);
  }
}

TEST(Hash, HmacSha256KnownAnswers) {
  // Longer than the 64-byte block of SHA-256, so HMAC must hash the key first.
  const std::string bigKey(131, '\xaa');
  std::string key4;
  // Builds the 25 bytes 0x01 to 0x19.
  for (int i = 1; i <= 25; ++i) key4 += static_cast<char>(i);
  struct Case {
    std::string key, data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {key4, std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {bigKey, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {bigKey,
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(win::ToHex(win::HmacSha256(c.key, c.data)), c.mac) << c.data.substr(0, 10);
    // The byte-vector form must agree with the string form.
    const std::vector<uint8_t> key(c.key.begin(), c.key.end()), data(c.data.begin(), c.data.end());
    EXPECT_EQ(win::ToHex(win::HmacSha256(key, data)), c.mac);
  }
}

TEST(Hash, ToHexIsLowerCaseTwoDigitsAByte) {
  // 0x0f must keep its leading zero, or the digits of neighbouring bytes would run together.
  const std::vector<uint8_t> bytes{0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(win::ToHex(bytes), "000fa0ff");
  EXPECT_EQ(win::ToHex(std::vector<uint8_t>{}), "");
}

}  // namespace
