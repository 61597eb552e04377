// Damaged files of every importable kind, through the entry point the item objects call: random
// changes to real MSG, EML and full-transfer files, imported under every import code. Each import
// gives an item or an error, never a crash or a hang; an item that came in is saved again and
// comes back the same through a full-transfer file. Bounded in time, not in count
// (QV_IMPORT_FUZZ_SECONDS sets the seconds per kind).
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "platform/outlook/items/ItemFiles.h"
#include "tests/platform/outlook/msg/MsgTestUtil.h"

namespace {

using namespace msgfile_test;

// libgsf reports each damage it meets on stderr; the test looks at results only.
[[maybe_unused]] const bool kQuietGsf = [] {
  const auto levels = static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL);
  for (const char* domain : {"libgsf:msole", static_cast<const char*>(nullptr)}) {
    g_log_set_handler(
        domain, levels, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
  }
  return true;
}();

std::string Mutate(std::string bytes, std::mt19937& random) {
  const int changes = 1 + static_cast<int>(random() % 8);
  for (int i = 0; i < changes && !bytes.empty(); ++i) {
    const std::size_t at = random() % bytes.size();
    switch (random() % 5) {
      case 0: bytes[at] = static_cast<char>(random()); break;
      case 1: bytes[at] = static_cast<char>(random() % 2 ? 0xFF : 0x00); break;
      case 2: bytes.erase(at, 1 + random() % 64); break;
      case 3: bytes.insert(at, bytes.substr(random() % bytes.size(), 1 + random() % 64)); break;
      default: bytes.resize(at); break;
    }
  }
  return bytes;
}

std::span<const uint8_t> View(const std::string& bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

TEST(ImportHostile, RandomDamageToEveryKindOfFile) {
  const char* env = std::getenv("QV_IMPORT_FUZZ_SECONDS");
  const int seconds = env ? std::atoi(env) : 2;
  mapi::ItemMessage sample = SampleMessage(4000);
  const int codes[] = {items::kFormatMsgUnicode, items::kFormatMsgAnsi, items::kFormatEml, items::kFormatFullTransfer};
  std::mt19937 random(71);
  for (int source : codes) {
    SCOPED_TRACE(source);
    std::string original, error;
    ASSERT_TRUE(items::SaveItemBytes(sample, source, original, error)) << error;
    int rounds = 0, imported = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string bytes = Mutate(original, random);
      const int code = codes[random() % 4];
      ++rounds;
      mapi::ItemMessage item;
      if (!items::ImportItemBytes(View(bytes), code, item, error)) {
        ASSERT_FALSE(error.empty());
        ASSERT_TRUE(item.data.props.empty() && item.data.attachments.empty());
        continue;
      }
      ++imported;
      // What came in can go out again, and the full-transfer file keeps all of it.
      std::string saved;
      ASSERT_TRUE(items::SaveItemBytes(item, items::kFormatFullTransfer, saved, error)) << error;
      mapi::ItemMessage back;
      ASSERT_TRUE(items::ImportItemBytes(View(saved), items::kFormatFullTransfer, back, error)) << error;
      ASSERT_EQ(back.data.props, item.data.props);
      ASSERT_EQ(back.data.recipients, item.data.recipients);
      ASSERT_EQ(back.data.attachments.size(), item.data.attachments.size());
      ASSERT_TRUE(items::SaveItemBytes(item, items::kFormatEml, saved, error)) << error;
      ASSERT_TRUE(items::SaveItemBytes(item, items::kFormatHtml, saved, error)) << error;
    }
    EXPECT_GT(rounds, 0);
    // EML takes any bytes; the other kinds must have met damage they refuse.
    if (source != items::kFormatEml) {
      EXPECT_LT(imported, rounds);
    }
  }
}

}  // namespace
