// Hostile input: structures built to exhaust a parser, and random mutations of real messages. The
// conversion must finish, convert what it can, and the result must be writable and readable again.
// Sizes stay at a few megabytes: under AddressSanitizer every realloc copies, so GLib's growing
// buffers cost quadratic time there (a release build reads 200,000 folded encoded words in 0.2 s).
#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>

#include "platform/outlook/mapi/Limits.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/mime/Mime.h"
#include "tests/platform/outlook/mime/MimeTestSupport.h"
#include "tools/corpus/Corpus.h"

namespace {

using namespace mapi;
using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Reads, writes and reads again; returns the first conversion.
mapi::ItemMessage Survive(const std::string& input) {
  mapi::ItemMessage message, again;
  std::string error, written;
  EXPECT_TRUE(mime::MimeToMessage(input, message, error)) << error;
  EXPECT_TRUE(mime::MessageToMime(message, written, error)) << error;
  EXPECT_TRUE(mime::MimeToMessage(written, again, error)) << error;
  return message;
}

int EmbeddingDepth(const MessageData& m) {
  int deepest = 0;
  for (const AttachmentData& a : m.attachments) {
    if (a.embedded) deepest = std::max(deepest, 1 + EmbeddingDepth(*a.embedded));
  }
  return deepest;
}

std::string Repeat(const std::string& text, int count) {
  std::string out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += text;
  return out;
}

const std::string kHead = "From: a@example.test\r\nDate: Tue, 16 Jan 2024 10:00:00 +0000\r\nSubject: hostile\r\n";

struct HostileCase {
  const char* name;
  std::function<std::string()> make;
};

std::vector<HostileCase> HostileCases() {
  return {
      {"DeepMultipartNesting",
       [] {
         std::string m = kHead;
         for (int i = 0; i < 3000; ++i) m += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" + std::to_string(i) + "\r\n";
         m += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
         for (int i = 2999; i >= 0; --i) m += "--b" + std::to_string(i) + "--\r\n";
         return m;
       }},
      {"DeepMessageNesting",
       [] {
         std::string m;
         for (int i = 0; i < 2000; ++i) m += kHead + "Content-Type: message/rfc822\r\n\r\n";
         return m + kHead + "\r\ninnermost\r\n";
       }},
      {"HugeHeaderLine", [] { return kHead + "X-Long: " + std::string(512 << 10, 'x') + "\r\nTo: " + std::string(256 << 10, 'y') + "\r\n\r\nbody\r\n"; }},
      {"HugeFoldedSubject", [] { return "Subject: " + Repeat("=?UTF-8?B?w7w=?=\r\n ", 20000) + "\r\n\r\nbody\r\n"; }},
      {"ManyHeaderFields", [] { return kHead + Repeat("X-Field: value\r\n", 50000) + "\r\nbody\r\n"; }},
      {"ManyAddresses", [] { return kHead + "To: " + Repeat("a@b, \"unclosed <c@d>, (comment (nested, ", 20000) + "\r\n\r\nbody\r\n"; }},
      {"ManyRepeatedAndDistinctMimeFields",
       [] {
         // Fields a message has once, repeated, and MIME fields of as many names: each is checked
         // against the one before of its name.
         std::string m = kHead + Repeat("Subject: s\r\nSubject: t\r\n", 10000);
         for (int i = 0; i < 40000; ++i) m += "Content-X" + std::to_string(i) + ": v\r\n";
         return m + "\r\nbody\r\n";
       }},
      {"HugeBoundary",
       [] {
         const std::string b(200000, 'b');
         return kHead + "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n\r\ntext\r\n--" + b + "--\r\n";
       }},
      {"ManyEmptyParts", [] { return kHead + "Content-Type: multipart/mixed; boundary=x\r\n\r\n" + Repeat("--x\r\n", 100000) + "--x--\r\n"; }},
      {"ManyParameterContinuations",
       [] {
         std::string m = kHead + "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Disposition: attachment";
         for (int i = 20000; i >= 0; i -= 3) m += ";\r\n filename*" + std::to_string(i) + "*=utf-8''%C3%BC";
         return m + "\r\nContent-Transfer-Encoding: base64\r\n\r\n!!!!\r\n--x--\r\n";
       }},
      {"NulBytesEverywhere",
       [] {
         static const char kBytes[] = "Subject: a\0b\r\nFrom: \0<a@b>\r\n\r\n\0\0body\0";
         return std::string(kBytes, sizeof kBytes - 1);
       }},
      {"OnlyAnEmptyLine", [] { return std::string("\r\n"); }},
      {"NoHeaderBlockEnd", [] { return std::string("Subject: never ends"); }},
      {"BinaryGarbage",
       [] {
         std::mt19937 random(7);
         std::string bytes(1 << 20, '\0');
         for (char& c : bytes) c = static_cast<char>(random());
         return bytes;
       }},
      {"EncodedWordsInEveryCharsetName",
       [] {
         std::string subject;
         for (const char* charset : {"utf-7", "utf-16", "utf-32", "iso-2022-jp", "x-unknown", "", "gb18030", "ebcdic-us", "hz-gb-2312"}) {
           subject += " =?" + std::string(charset) + "?B?AAECAwQFBgcICQ==?= =?" + charset + "?Q?=FF=FE=00?=";
         }
         return kHead + "Subject:" + subject + "\r\nContent-Type: text/plain; charset=utf-16\r\n\r\n\xFF\xFE\x00";
       }},
  };
}

TEST(MimeHostile, BuiltToExhaustTheParser) {
  for (const HostileCase& c : HostileCases()) {
    SCOPED_TRACE(c.name);
    const double start = ThreadCpuSeconds();
    Survive(c.make());
    // A sanitized debug build takes a few seconds for the biggest of these; minutes mean a hang.
    // The thread's own CPU time is measured, so that a busy machine does not look like a hang.
    EXPECT_LT(ThreadCpuSeconds() - start, 60.0);
  }
}

std::string Addresses(int count) {
  std::string list;
  for (int i = 0; i < count; ++i) list += (i ? ", " : "") + std::string("r") + std::to_string(i) + "@example.test";
  return list;
}

// A message of a text and `count` attachments, under the header fields `head`.
std::string Attachments(int count, const std::string& head = kHead) {
  std::string m = head + "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
  for (int i = 0; i < count; ++i) m += "--x\r\nContent-Type: application/octet-stream; name=\"a" + std::to_string(i) + "\"\r\n\r\nx\r\n";
  return m + "--x--\r\n";
}

// What one message may cost is bounded before it is converted: a header section or part header
// past its bound, more recipients or attachments than a message file holds (in any message of
// it), are refused with a text that names the bound. At the bounds a message is converted.
TEST(MimeHostile, WhatOneMessageMayCostIsBoundedBeforeItIsConverted) {
  const struct {
    const char* name;
    std::string input;
    const char* refusal;  // null: converted
  } cases[] = {
      {"a header line past the bound", kHead + "X-Long: " + std::string(1 << 20, 'x') + "\r\n\r\nbody\r\n",
       "the message's header fields hold"},
      {"recipients past the bound", kHead + "To: " + Addresses(2049) + "\r\n\r\nbody\r\n", "has 2049 recipients"},
      {"recipients of a group", kHead + "Cc: team: " + Addresses(1500) + ";\r\nBcc: " + Addresses(600) + "\r\n\r\nx\r\n",
       "has 2100 recipients"},
      {"an embedded message's recipients",
       kHead + "Content-Type: message/rfc822\r\n\r\n" + kHead + "To: " + Addresses(2049) + "\r\n\r\ninner\r\n",
       "has 2049 recipients"},
      {"a part's header past the bound",
       kHead + "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: text/plain; name=\"" +
           std::string(1 << 20, 'n') + "\"\r\n\r\nbody\r\n--x--\r\n",
       "a part of the message has header fields of"},
      {"attachments past the bound", Attachments(2049), "more than the 2048 attachments"},
      {"at the bounds", Attachments(2048, kHead + "To: " + Addresses(2048) + "\r\n"), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mapi::ItemMessage message;
    std::string error;
    const bool converted = mime::MimeToMessage(c.input, message, error);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(converted) << error;
      EXPECT_EQ(message.data.recipients.size(), 2048u);
      EXPECT_EQ(message.data.attachments.size(), 2048u);
      continue;
    }
    EXPECT_FALSE(converted);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    EXPECT_TRUE(message.data.props.empty() && message.data.attachments.empty());
  }
}

TEST(MimeHostile, EmbeddingStopsAtTheStoreLimit) {
  std::string m = kHead + "Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\nContent-Type: text/plain\r\n\r\nouter\r\n--x\r\n";
  std::string tail = "\r\n--x--\r\n";
  for (int i = 0; i < 40; ++i) m += "Content-Type: message/rfc822\r\n\r\n" + kHead;
  m += "\r\ninnermost\r\n" + tail;
  const mapi::ItemMessage message = Survive(m);
  EXPECT_EQ(EmbeddingDepth(message.data), kMaxEmbeddingDepth);
}

TEST(MimeHostile, EmptyInputIsRefused) {
  mapi::ItemMessage message;
  std::string error;
  EXPECT_FALSE(mime::MimeToMessage("", message, error));
  EXPECT_FALSE(error.empty());
}

// Mutations that hit what MIME parsers trip over: delimiters, line ends, encoded words, headers
// that open structures, cuts and repeats.
std::string Mutate(std::string input, std::mt19937& random) {
  static const std::vector<std::string> kTokens = {
      "--",   "\r\n",   "\r\n\r\n", "\n",       "=?",   "?=",   "=?UTF-8?B?", "=?x?Q?=", "\"",  "<", ">", ";",
      "=",    "*0*=",   "%",        "\0",       "\xFF", "\x80", "Content-Type: multipart/mixed; boundary=\"",
      "Content-Type: message/rfc822\r\n\r\n",   "Content-Transfer-Encoding: base64\r\n", "\r\n--=_qv",
      "charset=utf-16", "\t",       "(",        ")"};
  auto at = [&](std::size_t size) { return size == 0 ? 0 : static_cast<std::size_t>(random() % (size + 1)); };
  const int edits = 1 + static_cast<int>(random() % 8);
  for (int e = 0; e < edits; ++e) {
    switch (random() % 6) {
      case 0:
        if (!input.empty()) input[at(input.size() - 1)] = static_cast<char>(random());
        break;
      case 1:
        input.insert(at(input.size()), kTokens[random() % kTokens.size()]);
        break;
      case 2: {
        const std::size_t from = at(input.size());
        input.erase(from, random() % 200);
        break;
      }
      case 3: {
        const std::size_t from = at(input.size());
        const std::string piece = input.substr(from, random() % 400);
        input.insert(at(input.size()), piece);
        break;
      }
      case 4:
        input.resize(at(input.size()));
        break;
      default: {
        // A delimiter line of a boundary the message declares, in a random place.
        const std::size_t b = input.find("boundary=\"");
        if (b != std::string::npos) {
          const std::size_t end = input.find('"', b + 10);
          if (end != std::string::npos) input.insert(at(input.size()), "\r\n--" + input.substr(b + 10, end - b - 10) + "\r\n");
        }
        break;
      }
    }
  }
  return input;
}

TEST(MimeHostile, RandomMutationsOfCorpusMessages) {
  corpus::Recipe recipe;
  ASSERT_TRUE(corpus::PresetRecipe("small", recipe));
  std::vector<std::string> seeds;
  corpus::ForEachMessage(recipe, 3, [&](const corpus::FolderRecipe&, int, const corpus::Message& m) {
    if (m.bytes.size() < 256 * 1024) seeds.push_back(m.bytes);
  });
  ASSERT_FALSE(seeds.empty());
  // Bounded in time, not in count: QV_MIME_FUZZ_SECONDS lets a long run search further.
  const char* env = std::getenv("QV_MIME_FUZZ_SECONDS");
  const int seconds = env ? std::atoi(env) : 5;
  std::mt19937 random(20240116);
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    const std::string input = Mutate(seeds[random() % seeds.size()], random);
    if (input.empty()) continue;
    mapi::ItemMessage message;
    std::string error, written;
    ASSERT_TRUE(mime::MimeToMessage(input, message, error)) << error;
    ASSERT_TRUE(mime::MessageToMime(message, written, error)) << error;
    ASSERT_TRUE(mime::MimeToMessage(written, message, error)) << error;
  }
}

}  // namespace
