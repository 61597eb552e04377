#pragma once
// Synthetic messages for the PST benchmarks: subjects and bodies from a small vocabulary, text and
// HTML bodies of about 10 KB together, two or three recipients, an internet message id, and a
// 100 KB attachment on one message in twenty. A seed always gives the same messages.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>

#include "platform/outlook/pst/messaging/Messaging.h"

namespace bench {

const char* const kWords[] = {
    "project", "meeting", "budget", "review", "schedule", "invoice", "report", "quarter", "client",
    "update", "proposal", "contract", "deadline", "team", "release", "draft", "agenda", "follow",
    "summary", "question", "approval", "order", "shipment", "design", "server", "backup", "travel",
    "office", "numbers", "forecast", "the", "and", "with", "for", "please", "thanks", "regarding",
    "attached", "tomorrow", "next", "week", "status", "issue", "customer", "account", "plan"};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

const char* const kFirst[] = {"Anna", "Ben", "Carla", "David", "Eva", "Frank", "Greta", "Hugo",
                              "Ines", "Jonas", "Karin", "Lukas", "Mia", "Noah", "Olga", "Paul"};
const char* const kLast[] = {"Berger", "Fischer", "Hoffmann", "Keller", "Lang", "Meyer", "Novak",
                             "Richter", "Schmid", "Vogel", "Wagner", "Weber", "Wolf", "Zimmer"};
const char* const kDomains[] = {"example.com", "example.org", "example.net", "mail.example.com"};

// Everything about one message drawn from the generator, so that a seed always gives the same file.
class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  std::string Words(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (i) out += ' ';
      out += kWords[Pick(kWordCount)];
    }
    return out;
  }

  // Text of about `bytes` bytes in sentences and paragraphs.
  std::string Text(std::size_t bytes) {
    std::string out;
    out.reserve(bytes + 64);
    while (out.size() < bytes) {
      std::string sentence = Words(6 + Pick(10));
      sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
      out += sentence;
      out += Pick(6) == 0 ? ".\r\n\r\n" : ". ";
    }
    return out;
  }

  void Person(std::string& name, std::string& email) {
    std::string first = kFirst[Pick(std::size(kFirst))];
    std::string last = kLast[Pick(std::size(kLast))];
    name = first + " " + last;
    email = first + "." + last + "@" + kDomains[Pick(std::size(kDomains))];
    for (char& c : email) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }

  std::mt19937_64& Rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

inline std::string HtmlOf(const std::string& text) {
  std::string html = "<html><head><meta charset=\"utf-8\"></head><body><p>";
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      html += "</p>\n<p>";
      continue;
    }
    html += c;
  }
  html += "</p></body></html>";
  return html;
}

// FILETIME ticks of a Unix time.
inline uint64_t FileTimeOf(int64_t unixSeconds) { return static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL; }

struct Built {
  mapi::MessageData message;
  std::size_t payload = 0;  // subject, bodies and attachment bytes
};

inline Built MakeMessage(Generator& gen, uint64_t index) {
  Built out;
  auto& props = out.message.props;
  std::string subject = gen.Words(3 + gen.Pick(6));
  subject[0] = static_cast<char>(subject[0] - 'a' + 'A');
  // Text and HTML bodies of together about 10 KB: the HTML carries the text plus its markup.
  std::string body = gen.Text(4600 + gen.Pick(800));
  std::string html = HtmlOf(body);

  std::string fromName, fromEmail;
  gen.Person(fromName, fromEmail);
  // Dates spread over 2015..2024, one message a few minutes after another, as a mailbox grows.
  int64_t when = 1420070400LL + static_cast<int64_t>(index) * 900 + static_cast<int64_t>(gen.Pick(900));

  props[mapi::PidTagSubject] = mapi::PropValue::Unicode(subject);
  props[mapi::PidTagConversationTopic] = mapi::PropValue::Unicode(subject);
  props[mapi::PidTagBody] = mapi::PropValue::Unicode(body);
  props[mapi::PidTagHtml] = mapi::PropValue::Binary(mapi::Bytes(html.begin(), html.end()));
  props[mapi::PidTagSenderName] = mapi::PropValue::Unicode(fromName);
  props[mapi::PidTagSenderEmailAddress] = mapi::PropValue::Unicode(fromEmail);
  props[mapi::PidTagSenderAddressType] = mapi::PropValue::Unicode("SMTP");
  props[mapi::PidTagSentRepresentingName] = mapi::PropValue::Unicode(fromName);
  props[mapi::PidTagSentRepresentingEmailAddress] = mapi::PropValue::Unicode(fromEmail);
  props[mapi::PidTagSentRepresentingAddressType] = mapi::PropValue::Unicode("SMTP");
  props[mapi::PidTagClientSubmitTime] = mapi::PropValue::SysTime(FileTimeOf(when));
  props[mapi::PidTagMessageDeliveryTime] = mapi::PropValue::SysTime(FileTimeOf(when + 5 + gen.Pick(120)));
  props[mapi::PidTagInternetMessageId] =
      mapi::PropValue::Unicode("<" + std::to_string(index) + "." + std::to_string(gen.Rng()()) + "@example.com>");
  props[mapi::PidTagMessageFlags] = mapi::PropValue::Long(gen.Pick(4) == 0 ? 0 : mapi::MSGFLAG_READ);

  std::size_t recipients = 2 + gen.Pick(2);
  for (std::size_t r = 0; r < recipients; ++r) {
    std::string name, email;
    gen.Person(name, email);
    out.message.recipients.push_back(mapi::MakeSmtpRecipient(name, email, r == 2 ? mapi::MAPI_CC : mapi::MAPI_TO));
  }

  out.payload = subject.size() + body.size() + html.size();
  if (gen.Pick(20) == 0) {  // 5% carry a 100 KB attachment
    mapi::Bytes data(100 * 1024);
    auto& rng = gen.Rng();
    for (std::size_t i = 0; i + 8 <= data.size(); i += 8) {
      uint64_t v = rng();
      std::memcpy(data.data() + i, &v, 8);
    }
    out.payload += data.size();
    out.message.attachments.push_back(
        mapi::MakeFileAttachment("report-" + std::to_string(index) + ".pdf", std::move(data), "application/pdf"));
  }
  return out;
}

}  // namespace bench
