/*
 * Builds the synthetic mail messages of a test corpus from a recipe of folders, a seed and a
 * position in the folder. Each message comes from a fresh Builder with its own random stream, so
 * it can be made alone, without the ones before it. Builder turns text into MIME entities (header
 * fields plus body), nests these into multiparts and puts the envelope headers in front; malformed
 * messages are written out as raw text instead. Nearly every choice is a draw from that one
 * stream, so adding, dropping or moving a draw changes what follows it in the message for the same
 * seed.
 */
#include "tools/corpus/Corpus.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <map>

#include "tools/corpus/Mime.h"
#include "tools/corpus/Random.h"

namespace corpus {
namespace {

// A mailbox as used in address headers, calendar entries and contact cards.
struct Person {
  // UTF-8, and may be empty: code that shows a name needs a fallback, as VCard and the Contact
  // attachment name have.
  std::string name;
  std::string address;
};

// Correspondents outside the test server: names with quotes, commas and scripts other than Latin,
// one without a display name. Their domains are reserved test names.
const std::vector<Person>& Correspondents() {
  // Built on the first call and kept until the program ends. The order matters, since a draw picks
  // by place in the list.
  static const std::vector<Person> people = {
      {"Zoë Ångström", "zoe.angstrom@kestrel.test"},
      {"Łukasz Wiśniewski", "lukasz@kestrel.test"},
      {"山田 太郎", "yamada@harbor.test"},
      {"Ольга Петрова", "olga.petrova@harbor.test"},
      {"José Núñez", "jose.nunez@harbor.test"},
      {"Ngozi Okafor", "ngozi@kestrel.test"},
      {"Priya Raman", "priya.raman@harbor.test"},
      {"Smith, John (Finance)", "john.smith@kestrel.test"},
      {"Liam \"Lee\" Walsh", "liam.walsh@harbor.test"},
      {"", "noreply@alerts.kestrel.test"},
      {"Müller & Söhne GmbH", "info@mueller.test"},
      {"Grace Hopkins", "grace.hopkins@kestrel.test"},
  };
  return people;
}

// Display name for a mailbox owner, looked up by the part before the '@'. "bulk@..." gives "Bulk
// Mailbox"; an unknown "frank@..." gives "Frank"; an address without '@' is taken whole.
std::string OwnerName(std::string_view address) {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"anna", "Anna Lindqvist"}, {"bernd", "Bernd Müller"},  {"chloe", "Chloé Dubois"},
      {"dmitri", "Dmitri Volkov"}, {"emma", "Emma O'Neill"}, {"bulk", "Bulk Mailbox"},
  };
  std::string local(address.substr(0, address.find('@')));
  auto it = names.find(local);
  if (it != names.end()) return it->second;
  // The cast is needed because toupper is undefined for negative values, which a plain char gives
  // for bytes above 0x7F. An address that begins with '@' leaves nothing to capitalise.
  if (!local.empty()) local[0] = char(std::toupper(static_cast<unsigned char>(local[0])));
  return local;
}

// Topics go into subjects and also into the rows of CSV attachments, where ';' separates the
// fields, so a topic must not contain one.
const std::vector<std::string> kTopics = {
    "budget review", "quarterly report", "travel plans", "supplier contract", "release schedule",
    "office move", "customer feedback", "team offsite", "security audit", "hiring plan",
    "server migration", "price list", "annual accounts", "training day", "project kickoff"};

// Kept in ASCII: a plain body made of these alone can go out as 7bit, and the text of the
// missing-headers variant has to match its us-ascii charset.
const std::vector<std::string> kSentences = {
    "Please find the latest figures below and let me know if anything looks wrong.",
    "We agreed to move the deadline by one week so that the review can finish.",
    "The numbers for the northern region are still missing from the spreadsheet.",
    "Could you confirm the room booking for Thursday afternoon?",
    "I have attached the signed copy; the original goes out by post today.",
    "Thanks for the quick reply, that settles the open question about licences.",
    "The supplier asked whether we can take the delivery a day earlier.",
    "Let us discuss the remaining points in the meeting on Monday.",
    "Nothing changes for the customers until the new system is live.",
    "The draft is in the shared folder; comments are welcome until Friday.",
    "Our auditors need the complete list of invoices from the last quarter.",
    "I will be out of the office next week with limited access to mail.",
};

// Text in other scripts and languages, for subjects and bodies of international messages.
const std::vector<std::string> kInternationalSubjects = {
    "Grüße aus München – Übersicht für das dritte Quartal",
    "Réunion déplacée à jeudi, salle « Étoile »",
    "Отчёт за квартал: итоги и планы",
    "会議の議事録と次回の予定について",
    "季度报告 第二版",
    "Καλημέρα από την Αθήνα",
    "Feier am Freitag 🎉 – bitte zusagen",
    "Ærlig talt: økonomi og årsrapport",
    "تقرير المبيعات الشهري",
    "Zażółć gęślą jaźń – próba kodowania",
};
const std::vector<std::string> kInternationalSentences = {
    "Die Zahlen für März liegen vor; Änderungen bitte bis Donnerstag.",
    "Nous avons déplacé la réunion à jeudi à cause des congés.",
    "Пожалуйста, проверьте таблицу до пятницы.",
    "資料を添付しましたので、ご確認をお願いいたします。",
    "请在周五之前确认附件中的数字。",
    "Ευχαριστώ για τη γρήγορη απάντηση.",
    "Tusind tak for hjælpen med årsrapporten.",
    "Prosimy o potwierdzenie do środy.",
};
// The ending after the last dot decides which content RandomAttachment generates, so a new name
// needs one.
const std::vector<std::string> kInternationalFileNames = {
    "Übersicht März – Ärger & Lösungen.pdf",
    "отчёт_квартал.docx",
    "報告書.txt",
    "Réunion à l'étoile.csv",
    "Sehr langer Dateiname mit Umlauten äöü ÄÖÜ ß und noch viel mehr Text für die Fortsetzung.pdf",
    "Feier 🎉 Einladung.png",
};
// "empty.txt" is known by name in RandomAttachment, which gives it size 0.
const std::vector<std::string> kFileNames = {
    "report-2024-03.pdf", "Meeting notes.txt", "data (final).csv", "blob.bin", "contract.docx",
    "photos.zip", "chart.png", "empty.txt"};

// One MIME part, or the content of a whole message. Its text can be nested in a multipart or set
// behind an envelope because both strings keep the line endings noted on them.
struct Entity {
  std::string headers;  // header fields, each ending with CRLF
  std::string body;     // ends with CRLF
  // The empty line that ends the header section is added here, so headers must not bring one
  // along.
  std::string Text() const { return headers + "\r\n" + body; }
};

// Greedy wrap at spaces, with CRLF after each line. Width counts bytes, not characters: a line of
// 70 bytes still takes a one-byte word (70 + 1 + 1 = 72) but not a two-byte one. A word longer
// than the width gets a line of its own, uncut, which also happens to a sentence without spaces.
// Empty text gives an empty result.
std::string WrapText(const std::string& text, size_t width = 72) {
  std::string out, line;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(' ', start);
    std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\r\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (!line.empty()) out += line + "\r\n";
  return out;
}

// Works in one pass over the source, so the ampersands of entities already written are not escaped
// again. UTF-8 bytes pass through unchanged.
std::string HtmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// Latin-1 bytes of UTF-8 text whose characters all lie below U+0100; empty when one does not.
bool ToLatin1(const std::string& utf8, std::string& latin1) {
  latin1.clear();
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      latin1 += char(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // In UTF-8, U+0080 to U+00FF take two bytes led by C2 or C3. The low two bits of the lead
      // become the top two bits of the result: for C3 A9, 3 shifted by 6 is C0, and A9 & 3F is 29,
      // together E9.
      latin1 += char(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      // latin1 still holds what was converted up to here, so callers must go by the return value
      // and not by the string.
      return false;
    }
  }
  return true;
}

// The CRC-32 that PNG asks for at the end of each chunk, computed a byte at a time through a table
// of 256 entries.
uint32_t Crc32(std::string_view bytes) {
  // The table is filled once, on the first call. Bits are handled lowest first, hence the right
  // shifts and the bit-reversed form of the polynomial.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Starting from all ones makes leading zero bytes count; from zero they would leave the register
  // unchanged. The inversion at the end is part of the same standard.
  uint32_t c = 0xFFFFFFFFU;
  for (char b : bytes) c = table[(c ^ static_cast<unsigned char>(b)) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFU;
}

// Most significant byte first, the order PNG uses for its numbers and zlib for its checksum:
// 0x01020304 is appended as 01 02 03 04.
void PutBigEndian32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
}

// A small valid PNG (RGB, a colour gradient), its image data in stored deflate blocks: enough for
// viewers to show it, without a compression library.
std::string MakePng(Rng& rng, int width, int height) {
  // Uncompressed scanlines: one filter byte and three bytes per pixel for each row. An image of 64
  // by 48 has 48 * (1 + 192) = 9264 bytes.
  std::string raw;
  int r0 = rng.Range(0, 255), g0 = rng.Range(0, 255), b0 = rng.Range(0, 255);
  for (int y = 0; y < height; ++y) {
    raw += '\0';  // filter: none
    for (int x = 0; x < width; ++x) {
      raw += char((r0 + x * 4) & 0xFF);
      raw += char((g0 + y * 4) & 0xFF);
      raw += char((b0 + x + y) & 0xFF);
    }
  }
  // The zlib header names deflate with a 32 KB window; read as one number, 0x7801, it must be a
  // multiple of 31, and it is 31 * 991.
  std::string zlib = "\x78\x01";
  // A stored block has a 16-bit length, so longer data is split at 65535 bytes. The test for pos
  // == 0 gives empty data its one final block, which deflate requires.
  for (size_t pos = 0; pos < raw.size() || pos == 0;) {
    size_t n = std::min<size_t>(65535, raw.size() - pos);
    bool last = pos + n >= raw.size();
    // Bit 0 marks the last block and the two bits above it, both zero, mean "stored". The rest of
    // the byte is padding, so whole bytes can be written here without a bit buffer.
    zlib += char(last ? 1 : 0);
    zlib += char(n & 0xFF);
    zlib += char(n >> 8);
    // The length is followed by its complement, both low byte first, and a decoder rejects the
    // block when they disagree. For 9264 (0x2430) the four bytes are 30 24 CF DB.
    zlib += char(~n & 0xFF);
    zlib += char((~n >> 8) & 0xFF);
    zlib += raw.substr(pos, n);
    pos += n;
    if (last) break;
  }
  // Adler-32 over the uncompressed bytes: a sums the bytes from 1, b sums the values of a, both
  // modulo 65521, the largest prime below 65536.
  uint32_t a = 1, b = 0;
  for (char c : raw) {
    a = (a + static_cast<unsigned char>(c)) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian32(zlib, (b << 16) | a);
  // The length field counts the data alone, while the checksum covers type and data. An empty
  // chunk such as IEND therefore still has a checksum, taken over its four letters.
  auto chunk = [](const std::string& type, const std::string& data) {
    std::string out;
    PutBigEndian32(out, uint32_t(data.size()));
    out += type + data;
    PutBigEndian32(out, Crc32(type + data));
    return out;
  };
  std::string ihdr;
  PutBigEndian32(ihdr, uint32_t(width));
  PutBigEndian32(ihdr, uint32_t(height));
  // The length is passed because three of the five bytes are zero; without it the string would
  // stop after the second byte.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", zlib) +
         chunk("IEND", "");
}

// iCalendar and vCard content lines of at most 75 octets, folded without splitting a character.
std::string FoldContentLine(const std::string& line) {
  // The input is one unfolded line without its line end. A line of 80 ASCII bytes becomes 75
  // bytes, then a space and the remaining 5.
  std::string out;
  size_t lineLength = 0;
  for (size_t i = 0; i < line.size();) {
    unsigned char lead = static_cast<unsigned char>(line[i]);
    // The lead byte tells how long the UTF-8 character is. The text must be valid UTF-8 for the
    // folds to fall between characters.
    size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (lineLength + len > 75) {
      out += "\r\n ";
      // The space that marks a continuation counts towards the 75 octets, which leaves 74 for
      // text.
      lineLength = 1;
    }
    out += line.substr(i, len);
    lineLength += len;
    i += len;
  }
  return out + "\r\n";
}

// Escapes one text value, not a whole content line: "Room 4.12; Building B" becomes "Room 4.12\;
// Building B". A line feed turns into a backslash and an n, so a value of several lines stays one
// content line.
std::string CalendarEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == ';' || c == ',') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out;
}

// Makes a single message. The random stream moves on with each draw, so a second Build on the same
// object would give a different message.
class Builder {
 public:
  // The folder's owner and name and the index are hashed into the seed, so equal positions in
  // different folders get streams of their own. Recipe and folder are kept as references and must
  // outlive the Builder.
  Builder(const Recipe& recipe, uint64_t seed, const FolderRecipe& folder, int index)
      : recipe_(recipe), folder_(folder), index_(index),
        rng_(Mix64(seed ^ Mix64(HashText(folder.owner) ^ Mix64(HashText(folder.name) + uint64_t(index))))) {
    // Public folders have a marker in place of an owner's address, so they get a fixed mailbox in
    // the recipe's domain.
    owner_ = folder.owner == kPublicOwner ? Person{"Public Folders", "public-folders@" + recipe.domain}
                                          : Person{OwnerName(folder.owner), folder.owner};
    // Messages run forward in time with their position; archive folders lie years back.
    int64_t base = 1704700800;  // 2024-01-08 08:00 UTC
    if (folder.name.rfind("Archive/", 0) == 0) base -= 3 * 365 * 86400;
    // Messages lie three hours apart and the random part is under one hour, so the order by index
    // holds. In a folder of 10, message 10 falls within the hour before the base time and message
    // 1 another 27 hours earlier. A change of the count shifts the dates of the messages already
    // there.
    date_ = base - int64_t(folder.count - index) * 3 * 3600 - rng_.Range(0, 3599);
    static const int zones[] = {0, 60, 120, -300, 330, 540, -480};
    zone_ = zones[rng_.Below(7)];
    // Matches any folder name that contains "Sent". Such messages have the owner as sender and a
    // correspondent as recipient, and may carry a Bcc header.
    sent_ = folder.name.find("Sent") != std::string::npos;
  }

  // Returns the message bytes together with the facts a test can compare them with: subject,
  // message id, flags and date. The index inside the id tells which position a message came from.
  Message Build(Kind kind) {
    Message m;
    m.kind = kind;
    m.messageId = "<" + rng_.Hex(16) + "." + std::to_string(index_) + "@corpus." + recipe_.domain + ">";
    // The server date lies up to 90 seconds after the Date header, in the same zone.
    m.internalDate = FormatImapDate(date_ + rng_.Range(1, 90), zone_);
    bool drafts = folder_.name == "Drafts";
    // Sent mail and drafts are marked as read without a draw; other mail is read in about 70 of
    // 100 cases.
    if (sent_ || drafts || rng_.Percent(70)) m.flags.push_back("\\Seen");
    if (!sent_ && rng_.Percent(15)) m.flags.push_back("\\Answered");
    if (rng_.Percent(10)) m.flags.push_back("\\Flagged");
    if (drafts) m.flags.push_back("\\Draft");
    // Malformed writes the headers itself and sets the subject, so none of the steps below may run
    // for it.
    if (kind == Kind::Malformed) {
      m.wellFormed = false;
      // The variant follows from the position and not from a draw, so it can be told from the
      // index alone. Where malformed mail recurs at a fixed step that shares a factor with the
      // number of variants, some of the variants do not come up.
      m.bytes = Malformed(static_cast<MalformedVariant>(index_ % kMalformedVariants), m);
      return m;
    }
    // Must be set before the content is made: sentences and attachment names look at it.
    international_ = kind == Kind::International;
    m.subject = Subject(kind);
    Entity content = Content(kind, 0);
    m.bytes = Envelope(m.subject, m.messageId, kind) + content.Text();
    return m;
  }

 private:
  // The two forms of encoded words in headers, base64 or the quoted form.
  char Encoding() { return rng_.Percent(50) ? 'B' : 'Q'; }

  const Person& Correspondent() { return rng_.Pick(Correspondents()); }

  // Even an international message mixes in English sentences, about two in five.
  std::string Sentence() {
    return international_ && rng_.Percent(60) ? rng_.Pick(kInternationalSentences) : rng_.Pick(kSentences);
  }

  // Each paragraph ends with an empty line: WrapText ends its last line and a further CRLF
  // follows. HtmlOf relies on this to find the paragraphs again.
  std::string Paragraphs(int count) {
    std::string text;
    for (int p = 0; p < count; ++p) {
      std::string para;
      for (int s = rng_.Range(1, 4); s > 0; --s) para += (para.empty() ? "" : " ") + Sentence();
      text += WrapText(para) + "\r\n";
    }
    return text;
  }

  // The index at the end keeps the subjects within a folder apart.
  std::string Subject(Kind kind) {
    // Drawn for the kinds that do not use it too, so the draws after it stay in step whatever the
    // kind.
    const std::string& topic = rng_.Pick(kTopics);
    std::string n = std::to_string(index_);
    switch (kind) {
      case Kind::International: return rng_.Pick(kInternationalSubjects) + " " + n;
      case Kind::Invitation: return "Invitation: " + topic + " (" + n + ")";
      case Kind::Contact: return "Contact card " + n;
      case Kind::Embedded: return "FW: " + topic + " " + n;
      case Kind::BigAttachment: return "Large file for the " + topic + " " + n;
      default: break;
    }
    // Each form needs a '%' for the topic: without one, find returns npos and replace throws.
    // Forms that begin with "Re:" or "RE:" also make Envelope write reply headers.
    static const std::vector<std::string> forms = {"%", "Re: %", "Notes on the %", "RE: Question about the %",
                                                   "Update: % and next steps for the whole group this month"};
    std::string form = rng_.Pick(forms);
    form.replace(form.find('%'), 1, topic);
    return form + " " + n;
  }

  // Gives the header fields that come before those of the content. It ends without an empty line
  // and without Content-Type, because the entity appended to it supplies both.
  std::string Envelope(const std::string& subject, const std::string& messageId, Kind kind) {
    Person from = sent_ ? owner_ : Correspondent();
    from_ = from;
    std::vector<Person> to = {sent_ ? Correspondent() : owner_};
    if (rng_.Percent(30)) to.push_back(Correspondent());
    char enc = Encoding();
    std::string h;
    h += FoldHeader("Date", FormatMailDate(date_, zone_));
    h += FoldHeader("From", FormatAddress(from.name, from.address, enc));
    std::string toText;
    for (auto& p : to) toText += (toText.empty() ? "" : ", ") + FormatAddress(p.name, p.address, enc);
    h += FoldHeader("To", toText);
    if (rng_.Percent(25)) {
      const Person& cc = Correspondent();
      h += FoldHeader("Cc", FormatAddress(cc.name, cc.address, enc));
    }
    // Bcc is found just on sent mail, since a recipient's copy would not carry it.
    if (sent_ && rng_.Percent(30)) h += FoldHeader("Bcc", FormatAddress("", "audit@" + recipe_.domain, enc));
    h += FoldHeader("Subject", EncodeUnstructured(subject, Encoding()));
    h += FoldHeader("Message-ID", messageId);
    // The ids are made up and point to no message of the corpus. References lists the older
    // message first and the direct parent last, as threading expects.
    if (subject.rfind("Re:", 0) == 0 || subject.rfind("RE:", 0) == 0) {
      std::string parent = "<" + rng_.Hex(12) + "@" + from.address.substr(from.address.find('@') + 1) + ">";
      h += FoldHeader("In-Reply-To", parent);
      h += FoldHeader("References", "<" + rng_.Hex(12) + "@corpus." + recipe_.domain + "> " + parent);
    }
    if (kind != Kind::Invitation && rng_.Percent(10)) h += "Importance: high\r\nX-Priority: 1\r\n";
    if (rng_.Percent(10)) h += FoldHeader("Reply-To", FormatAddress(from.name, from.address, enc));
    h += "MIME-Version: 1.0\r\n";
    return h;
  }

  // A text part: US-ASCII as 7bit when it fits, else UTF-8 (or Latin-1) in quoted-printable, and
  // text in CJK scripts in base64 as mail programs tend to send it.
  Entity TextPart(const std::string& text, const std::string& subtype) {
    Entity e;
    bool ascii = IsAscii(text);
    std::string charset = ascii ? "us-ascii" : "utf-8";
    std::string bytes = text;
    std::string latin1;
    // Tried for about three in ten non-ASCII texts. One character from U+0100 on, such as an en
    // dash, makes the conversion fail and the part stays UTF-8.
    if (!ascii && rng_.Percent(30) && ToLatin1(text, latin1)) {
      charset = "iso-8859-1";
      bytes = latin1;
    }
    bool longLines = false;
    // Looks for a line of more than 76 bytes, not counting its CRLF. WrapText stays at 72 unless a
    // single word is longer, so long lines come mainly from HtmlOf.
    for (size_t start = 0, end; start < text.size(); start = end + 2) {
      end = text.find("\r\n", start);
      if (end == std::string::npos) end = text.size();
      if (end - start > 76) longLines = true;
    }
    std::string cte;
    // HTML never goes out as 7bit, even in ASCII with short lines, so HTML parts exercise the
    // decoders too.
    if (ascii && !longLines && subtype == "plain") {
      cte = "7bit";
      e.body = bytes;
    } else if (!ascii && (text.find("\xE3") != std::string::npos || text.find("\xE8") != std::string::npos ||
                          rng_.Percent(20))) {
      // In UTF-8 the byte E3 begins U+3000 to U+3FFF, with the Japanese kana, and E8 begins U+8000
      // to U+8FFF. Both occur as lead bytes only, so a plain byte search cannot hit the middle of
      // another character.
      cte = "base64";
      e.body = EncodeBase64(bytes);
    } else {
      cte = "quoted-printable";
      e.body = EncodeQuotedPrintable(bytes);
      // Entity bodies must end with CRLF. The size is tested first because size() - 2 would wrap
      // round for a shorter body.
      if (e.body.size() < 2 || e.body.compare(e.body.size() - 2, 2, "\r\n") != 0) e.body += "\r\n";
    }
    e.headers = FoldHeader("Content-Type", "text/" + subtype + FormatParameter("charset", charset));
    e.headers += "Content-Transfer-Encoding: " + cte + "\r\n";
    return e;
  }

  // Turns the wrapped plain text into HTML: empty lines separate paragraphs, and line breaks
  // within one become spaces, so a paragraph ends up as one long line. The argument extra is
  // inserted unescaped and must already be HTML.
  std::string HtmlOf(const std::string& text, const std::string& extra = "") {
    std::string html = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
                       "</head><body style=\"font-family: Calibri, sans-serif\">";
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n\r\n", start);
      if (end == std::string::npos) end = text.size();
      std::string para = text.substr(start, end - start);
      for (size_t p; (p = para.find("\r\n")) != std::string::npos;) para.replace(p, 2, " ");
      if (!para.empty()) html += "<p>" + HtmlEscape(para) + "</p>";
      // Skips the four bytes of the empty line. After the last paragraph this passes the end of
      // the text, which ends the loop.
      start = end + 4;
    }
    return html + extra + "</body></html>\r\n";
  }

  // Joins finished parts under a new boundary. The argument params goes between type and boundary
  // and must begin with "; ".
  Entity Multipart(const std::string& subtype, const std::vector<Entity>& parts, const std::string& params = "") {
    // "=_" cannot occur in quoted-printable, where '=' is followed by hex digits or a line end,
    // nor in base64, which has no underscore. The random part keeps nested multiparts apart.
    std::string boundary = "=_qv_" + rng_.Hex(16);
    Entity e;
    e.headers = FoldHeader("Content-Type", "multipart/" + subtype + params + "; boundary=\"" + boundary + "\"");
    e.body = "This is a multi-part message in MIME format.\r\n";
    // The CRLF before the dashes belongs to the delimiter, so the line end that closes the part
    // stays part of its content.
    for (const Entity& part : parts) e.body += "\r\n--" + boundary + "\r\n" + part.Text();
    e.body += "\r\n--" + boundary + "--\r\n";
    return e;
  }

  // The file name also goes into Content-Type as "name", an encoded word when it is not ASCII, as
  // many mail programs write it beside the RFC 2231 filename of the disposition.
  static std::string NameParameter(const std::string& fileName) {
    return IsAscii(fileName) ? FormatParameter("name", fileName)
                             : "; name=\"" + EncodeUnstructured(fileName, 'B') + "\"";
  }

  // The contentId is given without angle brackets, the form in which HTML refers to it after
  // "cid:".
  Entity Attachment(const std::string& fileName, const std::string& type, const std::string& bytes,
                    bool inlineDisposition = false, const std::string& contentId = "") {
    Entity e;
    e.headers = FoldHeader("Content-Type", type + NameParameter(fileName));
    e.headers += "Content-Transfer-Encoding: base64\r\n";
    if (!contentId.empty()) e.headers += "Content-ID: <" + contentId + ">\r\n";
    e.headers += FoldHeader("Content-Disposition", std::string(inlineDisposition ? "inline" : "attachment") +
                                                       FormatParameter("filename", fileName) +
                                                       FormatParameter("size", std::to_string(bytes.size())));
    // Empty content still gets a line end, to keep the rule that bodies end with CRLF.
    e.body = bytes.empty() ? "\r\n" : EncodeBase64(bytes);
    return e;
  }

  // Content of the size class drawn: empty, tiny, small, or (seldom) up to about 1 MB.
  Entity RandomAttachment() {
    std::string name = international_ ? rng_.Pick(kInternationalFileNames) : rng_.Pick(kFileNames);
    std::string ext = name.substr(name.rfind('.') + 1);
    size_t size;
    int cls = rng_.Range(0, 99);
    // The size drawn has no effect on PNG files, whose length follows from their width and height.
    if (cls < 8 || name == "empty.txt") size = 0;
    else if (cls < 35) size = size_t(rng_.Range(1, 200));
    else if (cls < 88) size = size_t(rng_.Range(1024, 64 * 1024));
    else size = size_t(rng_.Range(100 * 1024, 1024 * 1024));
    std::string bytes, type;
    if (ext == "png") {
      type = "image/png";
      bytes = MakePng(rng_, rng_.Range(8, 64), rng_.Range(8, 48));
    } else if (ext == "txt" || ext == "csv") {
      type = ext == "txt" ? "text/plain" : "text/csv";
      // Adds whole lines until the size is reached, then cuts to the exact size, so the last line
      // may be incomplete.
      while (bytes.size() < size) bytes += ext == "csv" ? std::to_string(rng_.Below(100000)) + ";" +
                                                               rng_.Pick(kTopics) + ";" + std::to_string(rng_.Below(999)) + "\r\n"
                                                         : Sentence() + "\r\n";
      if (bytes.size() > size) bytes.resize(size);
    } else {
      // For each ending, the media type and the first bytes by which such a file is recognised;
      // random bytes follow them.
      static const std::map<std::string, std::pair<std::string, std::string>> types = {
          {"pdf", {"application/pdf", "%PDF-1.4\n"}},
          {"docx", {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", "PK\x03\x04"}},
          {"zip", {"application/zip", "PK\x03\x04"}},
          {"bin", {"application/octet-stream", ""}}};
      auto it = types.find(ext);
      type = it == types.end() ? "application/octet-stream" : it->second.first;
      bytes = it == types.end() ? std::string() : it->second.second;
      bytes += rng_.Bytes(size > bytes.size() ? size - bytes.size() : 0);
      // Sizes below the length of the opening bytes cut those: a pdf of size 5 is "%PDF-". Size 0
      // is left out, so a pdf then keeps its 9 opening bytes, while a bin file is really empty.
      if (size && bytes.size() > size) bytes.resize(size);
    }
    return Attachment(name, type, bytes);
  }

  // A text of about `characters` characters (whole words, paragraphs of a few sentences); one text
  // in five has sentences in other scripts among them.
  std::string TextOfLength(size_t characters) {
    // Drawn once for the whole text; within a mixed text about 15 of 100 sentences are then
    // foreign.
    const bool mixed = rng_.Percent(20);
    std::string text;
    // The length is counted in bytes and includes the line ends added by wrapping, so the result
    // can pass the target slightly.
    while (text.size() < characters) {
      std::string para;
      for (int s = rng_.Range(2, 6); s > 0 && text.size() + para.size() < characters; --s)
        para += (para.empty() ? "" : " ") + (mixed && rng_.Percent(15) ? rng_.Pick(kInternationalSentences) : Sentence());
      if (text.size() + para.size() > characters) {
        // With a target of 1000 and 950 bytes written, the paragraph is cut at its last space at
        // or before position 50. If there is none, it stays whole, so each round adds text and the
        // loop ends.
        const size_t cut = para.rfind(' ', characters - text.size());
        if (cut != std::string::npos && cut > 0) para.resize(cut);
      }
      text += WrapText(para) + "\r\n";
    }
    return text;
  }

  // Short everyday mail: 200 to 6,000 characters of text as plain text, as HTML alone or as both;
  // with an attachment of 10 to 200 KB when asked.
  Entity ShortMail(bool attachment) {
    // The signature comes on top of the drawn length. "-- " with its trailing space is the
    // customary signature separator.
    const std::string text = TextOfLength(size_t(rng_.Range(200, 6000))) + "-- \r\n" + owner_.name + "\r\n";
    // Roughly 55 in 100 are plain text, 30 have both forms and 15 are HTML alone.
    const int form = rng_.Range(0, 99);
    Entity body = form < 55   ? TextPart(text, "plain")
                  : form < 85 ? Multipart("alternative", {TextPart(text, "plain"), TextPart(HtmlOf(text), "html")})
                              : TextPart(HtmlOf(text), "html");
    if (!attachment) return body;
    return Multipart("mixed", {body, SizedAttachment(size_t(rng_.Range(10 * 1024, 200 * 1024)))});
  }

  // An attachment of the given size, of one of the everyday file kinds.
  Entity SizedAttachment(size_t size) {
    static const std::vector<std::pair<std::string, std::string>> files = {
        {"report-2024-03.pdf", "application/pdf"},
        {"contract.docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"photos.zip", "application/zip"},
        {"data (final).csv", "text/csv"},
        {"scan.jpg", "image/jpeg"}};
    const auto& [name, type] = rng_.Pick(files);
    std::string bytes;
    // CSV is real rows cut to the size; the other kinds are random bytes without a file signature,
    // so name and type alone tell what they claim to be.
    if (type == "text/csv") {
      while (bytes.size() < size)
        bytes += std::to_string(rng_.Below(100000)) + ";" + rng_.Pick(kTopics) + ";" + std::to_string(rng_.Below(999)) + "\r\n";
      bytes.resize(size);
    } else {
      bytes = rng_.Bytes(size);
    }
    return Attachment(name, type, bytes);
  }

  Entity BodyText(bool alternative) {
    std::string text = Paragraphs(rng_.Range(1, 4)) + "-- \r\n" + owner_.name + "\r\n";
    if (!alternative) return TextPart(text, "plain");
    // The plain form comes first because multipart/alternative lists its parts from the simplest
    // to the preferred one.
    return Multipart("alternative", {TextPart(text, "plain"), TextPart(HtmlOf(text), "html")});
  }

  // Returns the iCalendar text and fills plain with the same meeting in readable form, so that
  // both parts of an invitation agree on time and place.
  std::string Calendar(const std::string& summary, std::string& plain) {
    const Person& organizer = from_;
    int64_t start = date_ + 86400 * rng_.Range(1, 20);
    // Rounds down to the half hour: 10:17 becomes 10:00. The meeting then lasts 30 to 120 minutes
    // in steps of 30.
    start -= start % 1800;
    int64_t end = start + 1800 * rng_.Range(1, 4);
    std::string uid = rng_.Hex(32);
    std::string location = international_ ? "Besprechungsraum „Süd“, 3. Stock" : "Room 4.12; Building B";
    plain = "When: " + FormatMailDate(start, 0) + "\r\nWhere: " + location + "\r\n\r\n" + Paragraphs(1);
    // One string for each content line, still unfolded and without line end. Text values are
    // escaped one by one, since escaping a whole line would also hit the separators between its
    // parameters.
    std::vector<std::string> lines = {
        "BEGIN:VCALENDAR", "PRODID:-//Quorvast test corpus//EN", "VERSION:2.0", "METHOD:REQUEST",
        "BEGIN:VEVENT", "UID:" + uid, "DTSTAMP:" + FormatCalendarDate(date_),
        "DTSTART:" + FormatCalendarDate(start), "DTEND:" + FormatCalendarDate(end),
        "SUMMARY:" + CalendarEscape(summary), "LOCATION:" + CalendarEscape(location),
        "DESCRIPTION:" + CalendarEscape(Sentence() + "\n" + Sentence()),
        "ORGANIZER;CN=\"" + organizer.name + "\":mailto:" + organizer.address,
        "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=\"" + owner_.name +
            "\":mailto:" + owner_.address,
        "ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE:mailto:" + Correspondent().address,
        "SEQUENCE:0", "STATUS:CONFIRMED", "TRANSP:OPAQUE", "BEGIN:VALARM", "ACTION:DISPLAY",
        "DESCRIPTION:REMINDER", "TRIGGER;RELATED=START:-PT15M", "END:VALARM", "END:VEVENT", "END:VCALENDAR"};
    std::string ics;
    for (auto& l : lines) ics += FoldContentLine(l);
    return ics;
  }

  // Wraps the same calendar text either as the alternative that mail programs act on, with its
  // method parameter, or as the attached file invite.ics. Folding has kept the lines short enough
  // for 7bit when the text is ASCII.
  Entity CalendarPart(const std::string& ics, const std::string& type, bool attachment) {
    Entity e;
    bool ascii = IsAscii(ics);
    e.headers = FoldHeader("Content-Type", type + FormatParameter("charset", "utf-8") +
                                              (attachment ? FormatParameter("name", "invite.ics")
                                                          : FormatParameter("method", "REQUEST")));
    e.headers += std::string("Content-Transfer-Encoding: ") + (ascii ? "7bit" : "base64") + "\r\n";
    if (attachment) e.headers += FoldHeader("Content-Disposition", "attachment" + FormatParameter("filename", "invite.ics"));
    e.body = ascii ? ics : EncodeBase64(ics);
    return e;
  }

  std::string VCard(const Person& p) {
    // Splits the name at its first space: "A B C" gives the given name "A" and the family name "B
    // C". A name without a space is used for both, and an empty one leaves both empty.
    std::string family = p.name.substr(p.name.find(' ') == std::string::npos ? 0 : p.name.find(' ') + 1);
    std::string given = p.name.substr(0, p.name.find(' '));
    char phone[32];
    // Four digits for a value below 1000 keep the number between 0000 and 0999, a London range set
    // aside for use in fiction.
    std::snprintf(phone, sizeof phone, "+44 20 7946 %04d", int(rng_.Below(1000)));
    // The semicolons between the parts of N are structure and are added after the parts have been
    // escaped. The fixed 4 and 8 in the UID give it the form of a random (version 4) UUID.
    std::vector<std::string> lines = {
        "BEGIN:VCARD", "VERSION:3.0", "N:" + CalendarEscape(family) + ";" + CalendarEscape(given) + ";;;",
        "FN:" + CalendarEscape(p.name.empty() ? p.address : p.name),
        "ORG:" + std::string(international_ ? "Müller & Söhne GmbH;Einkauf" : "Kestrel Logistics;Sales"),
        "TITLE:Account Manager", "EMAIL;TYPE=INTERNET,WORK:" + p.address, "TEL;TYPE=WORK,VOICE:" + std::string(phone),
        "ADR;TYPE=WORK:;;1 Harbour Road;Leeds;;LS1 4AP;United Kingdom",
        "NOTE:" + CalendarEscape(Sentence()), "UID:urn:uuid:" + rng_.Hex(8) + "-" + rng_.Hex(4) + "-4" +
            rng_.Hex(3) + "-8" + rng_.Hex(3) + "-" + rng_.Hex(12),
        "REV:" + FormatCalendarDate(date_), "END:VCARD"};
    std::string card;
    for (auto& l : lines) card += FoldContentLine(l);
    return card;
  }

  // Makes the content for a kind; depth counts how many forwarded messages enclose it and matters
  // to Embedded alone.
  Entity Content(Kind kind, int depth) {
    switch (kind) {
      case Kind::Plain:
        return BodyText(false);
      case Kind::Html: {
        std::string text = Paragraphs(rng_.Range(1, 4));
        return TextPart(HtmlOf(text), "html");
      }
      case Kind::Alternative:
        return BodyText(true);
      case Kind::InlineImage: {
        // The same id goes into the image part and into the HTML that shows it, which is how a
        // mail program connects the two.
        std::string cid = "image" + rng_.Hex(8) + "@corpus." + recipe_.domain;
        std::string text = Paragraphs(rng_.Range(1, 2));
        Entity image = Attachment("chart.png", "image/png", MakePng(rng_, rng_.Range(16, 96), rng_.Range(16, 64)),
                                  true, cid);
        std::string html = HtmlOf(text, "<p><img src=\"cid:" + cid + "\" alt=\"chart\"></p>");
        if (rng_.Percent(50)) {
          // The type parameter names the type of the first part, the root of a multipart/related,
          // and so has to change with that part.
          return Multipart("related", {TextPart(html, "html"), image}, "; type=\"text/html\"");
        }
        Entity alternative = Multipart("alternative", {TextPart(text, "plain"), TextPart(html, "html")});
        return Multipart("related", {alternative, image}, "; type=\"multipart/alternative\"");
      }
      case Kind::Attachments:
      case Kind::International: {
        std::vector<Entity> parts = {BodyText(rng_.Percent(50))};
        // An international message may have no attachment at all; its body is then returned as it
        // is, not wrapped in a multipart of one.
        int n = kind == Kind::International ? rng_.Range(0, 2) : rng_.Range(1, 3);
        for (int i = 0; i < n; ++i) parts.push_back(RandomAttachment());
        if (parts.size() == 1) return parts[0];
        return Multipart("mixed", parts);
      }
      case Kind::BigAttachment: {
        std::string bytes = rng_.Bytes(recipe_.bigAttachmentBytes);
        return Multipart("mixed", {BodyText(false), Attachment("recording-" + std::to_string(index_) + ".bin",
                                                              "application/octet-stream", bytes)});
      }
      case Kind::Embedded: {
        // Another forwarded message is possible at depth 0 only, so the nesting ends after two
        // levels at most.
        Kind inner = depth == 0 && rng_.Percent(25) ? Kind::Embedded
                                                    : std::vector<Kind>{Kind::Plain, Kind::Alternative, Kind::Attachments,
                                                                        Kind::International}[rng_.Below(4)];
        // The inner message is built by this same object, so the language flag and the date are
        // changed for it and put back afterwards. Without that, the outer text would follow the
        // inner message's settings.
        bool keepInternational = international_;
        international_ = inner == Kind::International;
        std::string subject = Subject(inner);
        std::string id = "<" + rng_.Hex(16) + ".inner@corpus." + recipe_.domain + ">";
        int64_t keepDate = date_;
        // The forwarded message is 1 to 30 days older than the one that carries it.
        date_ -= 86400 * rng_.Range(1, 30);
        std::string innerMessage = Envelope(subject, id, inner) + Content(inner, depth + 1).Text();
        date_ = keepDate;
        international_ = keepInternational;
        Entity message;
        // The subject becomes the file name when it is ASCII; otherwise a fixed name is used.
        std::string fileName = IsAscii(subject) ? subject + ".eml" : "Forwarded message.eml";
        message.headers = "Content-Type: message/rfc822\r\n" +
                          FoldHeader("Content-Disposition", "attachment" + FormatParameter("filename", fileName));
        message.body = innerMessage;
        return Multipart("mixed", {TextPart("Forwarded as an attachment.\r\n\r\n" + Paragraphs(1), "plain"), message});
      }
      case Kind::Invitation: {
        std::string plain;
        std::string summary = international_ ? rng_.Pick(kInternationalSubjects) : "Meeting: " + rng_.Pick(kTopics);
        // Fills plain as well, so it has to run before the text part is made.
        std::string ics = Calendar(summary, plain);
        Entity alternative = Multipart("alternative", {TextPart(plain, "plain"), CalendarPart(ics, "text/calendar", false)});
        if (rng_.Percent(50)) return alternative;
        return Multipart("mixed", {alternative, CalendarPart(ics, "application/ics", true)});
      }
      case Kind::Contact: {
        const Person& p = Correspondent();
        std::string card = VCard(p);
        Entity part;
        std::string file = (p.name.empty() ? "contact" : p.name) + ".vcf";
        part.headers = FoldHeader("Content-Type", "text/vcard" + FormatParameter("charset", "utf-8") +
                                                      NameParameter(file));
        part.headers += std::string("Content-Transfer-Encoding: ") + (IsAscii(card) ? "7bit" : "quoted-printable") + "\r\n";
        part.headers += FoldHeader("Content-Disposition", "attachment" + FormatParameter("filename", file));
        part.body = IsAscii(card) ? card : EncodeQuotedPrintable(card);
        // An ASCII card already ends with the CRLF of its last folded line; the check is for the
        // quoted-printable form.
        if (part.body.compare(part.body.size() - 2, 2, "\r\n") != 0) part.body += "\r\n";
        if (rng_.Percent(50)) return part;
        return Multipart("mixed", {TextPart("My contact details are attached.\r\n", "plain"), part});
      }
      case Kind::Short:
        return ShortMail(false);
      case Kind::ShortAttachment:
        return ShortMail(true);
      case Kind::Malformed:
        break;
    }
    return BodyText(false);
  }

  // Writes a whole broken message as raw text and sets the matching fields of m. The common pieces
  // are drawn before the switch, used or not, so the draws do not depend on the variant.
  std::string Malformed(MalformedVariant variant, Message& m) {
    const Person& from = Correspondent();
    std::string date = "Date: " + FormatMailDate(date_, zone_) + "\r\n";
    std::string fromLine = FoldHeader("From", FormatAddress(from.name, from.address, 'B'));
    std::string toLine = FoldHeader("To", FormatAddress(owner_.name, owner_.address, 'B'));
    std::string idLine = "Message-ID: " + m.messageId + "\r\n";
    std::string text = WrapText(rng_.Pick(kSentences));
    std::string blob = EncodeBase64(rng_.Bytes(size_t(rng_.Range(300, 3000))));
    switch (variant) {
      // The delimiters in the body never match the declared boundary, so a parser that keeps to
      // the header finds no parts.
      case MalformedVariant::WrongBoundary:
        m.subject = "Broken boundary " + std::to_string(index_);
        return date + fromLine + toLine + "Subject: " + m.subject + "\r\n" + idLine + "MIME-Version: 1.0\r\n" +
               "Content-Type: multipart/mixed; boundary=\"declared-boundary\"\r\n\r\n"
               "--other-boundary\r\nContent-Type: text/plain\r\n\r\n" + text +
               "\r\n--other-boundary\r\nContent-Type: application/octet-stream\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + blob + "\r\n--other-boundary--\r\n";
      // The base64 text stops shortly past its middle, wherever that falls in a line, and no
      // closing delimiter follows.
      case MalformedVariant::Unterminated:
        m.subject = "Cut off " + std::to_string(index_);
        return date + fromLine + toLine + "Subject: " + m.subject + "\r\n" + idLine + "MIME-Version: 1.0\r\n" +
               "Content-Type: multipart/mixed; boundary=\"cut\"\r\n\r\n--cut\r\nContent-Type: text/plain\r\n\r\n" +
               text + "\r\n--cut\r\nContent-Type: application/pdf; name=\"cut.pdf\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + blob.substr(0, blob.size() / 2 + 3) + "\r\n";
      case MalformedVariant::BadBase64: {
        m.subject = "Bad base64 " + std::to_string(index_);
        std::string bad = EncodeBase64(rng_.Bytes(900), 100);
        // Characters outside the base64 alphabet go in near the start and in the middle; the last
        // insertion puts an '=' in front of further data.
        bad.insert(40, "!!**");
        bad.insert(bad.size() / 2, "%");
        bad += "Zm9v=Zm9v\r\n";
        return date + fromLine + toLine + "Subject: " + m.subject + "\r\n" + idLine + "MIME-Version: 1.0\r\n" +
               "Content-Type: multipart/mixed; boundary=\"bb\"\r\n\r\n--bb\r\nContent-Type: text/plain\r\n\r\n" +
               text + "\r\n--bb\r\nContent-Type: image/jpeg; name=\"photo.jpg\"\r\n"
               "Content-Transfer-Encoding: base64\r\n\r\n" + bad + "\r\n--bb--\r\n";
      }
      case MalformedVariant::MissingHeaders:
        m.subject = "Missing headers " + std::to_string(index_);
        // The text has no Message-ID header, so the recorded id is cleared to match it.
        m.messageId.clear();
        return "Subject: " + m.subject + "\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n" + text;
      // UTF-8 bytes stand unencoded in From, Subject and body, and neither a charset nor a
      // transfer encoding is declared.
      case MalformedVariant::RawEightBit:
        m.subject = "Unverschlüsselter Betreff – " + std::to_string(index_);
        return date + "From: Jürgen Groß <" + from.address + ">\r\n" + toLine + "Subject: " + m.subject + "\r\n" +
               idLine + "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n" +
               "Grüße, der Text ist 8-bit ohne Angabe der Kodierung: äöü ß €.\r\n";
      // Combines several faults: an encoded word in the subject that is never closed, a header
      // line without a colon, a multipart without a boundary parameter and an unknown charset.
      // m.subject is a label here and differs from the header.
      case MalformedVariant::NoBoundary:
        m.subject = "No boundary " + std::to_string(index_);
        return date + fromLine + toLine + "Subject: =?UTF-8?B?SGVsbG8gV29ybGQ " + std::to_string(index_) + "\r\n" +
               idLine + "MIME-Version: 1.0\r\nThis header line has no colon\r\n"
               "Content-Type: multipart/alternative\r\n\r\n--\r\nContent-Type: text/plain; charset=x-unknown-8\r\n\r\n" +
               text + "\r\n--\r\n";
    }
    // Reached just for a value outside the cases above; the subject then stays empty.
    return text;
  }

  const Recipe& recipe_;
  const FolderRecipe& folder_;
  int index_;
  Rng rng_;
  Person owner_;
  Person from_;  // the sender of the message being built: a meeting request's organiser
  // Seconds since 1970 in UTC. Embedded moves it back for the time it builds the inner message.
  int64_t date_ = 0;
  int zone_ = 0;
  bool sent_ = false;
  // Describes the message being built at the moment, which may be a forwarded one inside the outer
  // message.
  bool international_ = false;
};

}  // namespace

// These names are also what KindFromName accepts, so they must stay distinct. The return after the
// switch serves values outside the enumeration.
std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Plain: return "plain";
    case Kind::Html: return "html";
    case Kind::Alternative: return "alternative";
    case Kind::InlineImage: return "inline";
    case Kind::Attachments: return "attachments";
    case Kind::BigAttachment: return "big";
    case Kind::Embedded: return "embedded";
    case Kind::Invitation: return "invitation";
    case Kind::Contact: return "contact";
    case Kind::International: return "international";
    case Kind::Malformed: return "malformed";
    case Kind::Short: return "short";
    case Kind::ShortAttachment: return "short-attachment";
  }
  return "plain";
}

// Tries the values from 0 to kLastKind, so a new kind has to lie in that range and have its own
// case in KindName. For an unknown name the function returns false and leaves kind untouched.
bool KindFromName(std::string_view name, Kind& kind) {
  for (int k = 0; k <= int(kLastKind); ++k) {
    if (KindName(Kind(k)) == name) {
      kind = Kind(k);
      return true;
    }
  }
  return false;
}

Message GenerateMessage(const Recipe& recipe, uint64_t seed, const FolderRecipe& folder, int index) {
  // Positions count from 1, and the kinds repeat in the order listed: with three kinds, index 4
  // gives 3 % 3 = 0, the first again. An index of 0 would wrap round to a huge number.
  Kind kind = folder.kinds.empty() ? Kind::Plain : folder.kinds[size_t(index - 1) % folder.kinds.size()];
  return Builder(recipe, seed, folder, index).Build(kind);
}

// Goes through the folders in recipe order and makes one message at a time, so a large corpus
// never has to fit in memory. The message lives only for the duration of the call; a visitor that
// needs it later must copy it.
void ForEachMessage(const Recipe& recipe, uint64_t seed,
                    const std::function<void(const FolderRecipe&, int, const Message&)>& visit) {
  for (const FolderRecipe& folder : recipe.folders)
    for (int i = 1; i <= folder.count; ++i) visit(folder, i, GenerateMessage(recipe, seed, folder, i));
}

}  // namespace corpus
