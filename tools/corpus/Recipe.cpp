// The recipe language, the built-in presets and the manifest format of the corpus generator.
#include <charconv>

#include "tools/corpus/Corpus.h"

namespace corpus {
namespace {

// Every kind that a mailbox holds in daily use; "big", "malformed" and the benchmarks' short mail
// are asked for by name.
const std::vector<Kind> kMix = {Kind::Plain,    Kind::Html,        Kind::Alternative, Kind::InlineImage,
                                Kind::Attachments, Kind::Embedded, Kind::Invitation, Kind::Contact,
                                Kind::International};

// Splits a line into words; double quotes group words with spaces, backslash escapes inside them.
bool Words(std::string_view line, std::vector<std::string>& words, std::string& error) {
  words.clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    if (line[i] == '#') break;
    std::string word;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i++];
      }
      if (i >= line.size()) {
        error = "unterminated quote";
        return false;
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
    }
    words.push_back(word);
  }
  return true;
}

bool ParseNumber(std::string_view text, uint64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

const char* kSmall = R"(# A few users with every kind of message; the IMAP tests load it.
user anna
folder INBOX 27 mix
folder "Sent Items" 6 plain,html,alternative,attachments,international,invitation
folder Drafts 2 plain,html
folder "Deleted Items" 2 plain,embedded
folder "Junk Email" 6 malformed
folder Projekte 2 plain
folder "Projekte/Übersicht 2024" 4 international,attachments
folder "Projekte/Übersicht 2024/Entwürfe" 2 international
folder "R&D" 2 plain,attachments
folder "Anhänge/Groß" 1 big
folder "Archive/2019" 5 mix
folder "Archive/2019/Q1 Berichte" 3 attachments,embedded,international
user bernd
folder INBOX 12 mix
folder "Sent Items" 4 plain,alternative
folder "Kunden/Москва" 3 international
folder "Feiern 🎉" 2 international,inline
folder "Archive/Alt" 4 mix
user chloe
folder INBOX 9 mix
folder Kalender 3 invitation
folder Kontakte 3 contact
folder "日本語/報告" 2 international
public
folder "Public Folders/Ankündigungen" 4 mix
folder "Public Folders/Team/Kalender" 3 invitation
)";

const char* kLarge = R"(# One mailbox with five thousand messages, for benchmarks.
user bulk
folder INBOX 3000 plain,html,alternative,plain,attachments,alternative,international,inline,embedded,invitation,contact,html
folder "Sent Items" 1000 plain,alternative,attachments,html
folder "Projects/2023" 500 mix
folder "Projects/2024" 497 mix
folder "Large Attachments" 3 big
folder "Archive/2021" 0 plain
)";

const char* kDemo = R"(# Mailboxes to look at: several users with folder trees, archives and public folders.
user anna
folder INBOX 60 mix
folder "Sent Items" 25 plain,alternative,attachments,international,invitation
folder Drafts 3 plain,html
folder "Deleted Items" 8 mix
folder "Junk Email" 6 malformed
folder Projekte 5 mix
folder "Projekte/Übersicht 2024" 12 international,attachments,alternative
folder "Projekte/Übersicht 2024/Entwürfe" 4 international
folder "R&D" 6 mix
folder "Anhänge/Groß" 2 big
folder "Archive/2019" 30 mix
folder "Archive/2019/Q1 Berichte" 10 attachments,embedded,international
user bernd
folder INBOX 40 mix
folder "Sent Items" 15 plain,alternative
folder "Kunden/Москва" 8 international
folder "Kunden/Paris" 8 mix
folder "Feiern 🎉" 3 international,inline
folder "Archive/Alt" 20 mix
user chloe
folder INBOX 30 mix
folder Kalender 10 invitation
folder Kontakte 10 contact
folder "日本語/報告" 6 international
user dmitri
folder INBOX 25 mix
folder "Sent Items" 10 plain,attachments
folder "Archive/2022" 15 mix
user emma
folder INBOX 20 mix
folder "Customers/Key accounts" 10 alternative,attachments
public
folder "Public Folders/Ankündigungen" 10 mix
folder "Public Folders/Team/Kalender" 6 invitation
folder "Public Folders/Team/Kontakte" 6 contact
)";

}  // namespace

bool ParseRecipe(std::string_view text, Recipe& recipe, std::string& error) {
  recipe = Recipe{};
  std::string owner;
  int lineNumber = 0;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    start = end + 1;
    ++lineNumber;
    std::vector<std::string> w;
    std::string wordError;
    if (!Words(line, w, wordError)) {
      error = "line " + std::to_string(lineNumber) + ": " + wordError;
      return false;
    }
    auto fail = [&](const std::string& what) {
      error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    if (w.empty()) continue;
    uint64_t number = 0;
    if (w[0] == "domain" && w.size() == 2) {
      if (!recipe.users.empty()) return fail("domain must come before the users");
      recipe.domain = w[1];
    } else if (w[0] == "big-attachment-bytes" && w.size() == 2 && ParseNumber(w[1], number)) {
      recipe.bigAttachmentBytes = size_t(number);
    } else if (w[0] == "user" && w.size() == 2) {
      owner = w[1].find('@') == std::string::npos ? w[1] + "@" + recipe.domain : w[1];
      for (auto& u : recipe.users)
        if (u == owner) return fail("user " + owner + " given twice");
      recipe.users.push_back(owner);
    } else if (w[0] == "public" && w.size() == 1) {
      owner = std::string(kPublicOwner);
    } else if (w[0] == "folder" && w.size() == 4 && ParseNumber(w[2], number)) {
      if (owner.empty()) return fail("folder before any user or public");
      if (w[1].empty() || w[1].front() == '/' || w[1].back() == '/' || w[1].find("//") != std::string::npos)
        return fail("bad folder name \"" + w[1] + "\"");
      FolderRecipe folder;
      folder.owner = owner;
      folder.name = w[1];
      folder.count = int(number);
      for (size_t s = 0; s <= w[3].size();) {
        size_t comma = w[3].find(',', s);
        if (comma == std::string::npos) comma = w[3].size();
        std::string name = w[3].substr(s, comma - s);
        s = comma + 1;
        uint64_t times = 1;
        if (const size_t star = name.find('*'); star != std::string::npos) {
          if (!ParseNumber(std::string_view(name).substr(star + 1), times) || times == 0 || times > 10000)
            return fail("bad repeat in \"" + name + "\"");
          name.resize(star);
        }
        Kind kind;
        for (uint64_t t = 0; t < times; ++t) {
          if (name == "mix") {
            folder.kinds.insert(folder.kinds.end(), kMix.begin(), kMix.end());
          } else if (KindFromName(name, kind)) {
            folder.kinds.push_back(kind);
          } else {
            return fail("unknown kind \"" + name + "\"");
          }
        }
      }
      for (auto& f : recipe.folders)
        if (f.owner == folder.owner && f.name == folder.name) return fail("folder \"" + folder.name + "\" given twice");
      recipe.folders.push_back(std::move(folder));
    } else {
      return fail("cannot read \"" + std::string(line) + "\"");
    }
  }
  return true;
}

std::vector<std::string> PresetNames() { return {"small", "large", "demo"}; }

bool PresetRecipe(std::string_view name, Recipe& recipe) {
  const char* text = name == "small" ? kSmall : name == "large" ? kLarge : name == "demo" ? kDemo : nullptr;
  std::string error;
  if (!text || !ParseRecipe(text, recipe, error)) return false;
  recipe.name = std::string(name);
  return true;
}

std::string FormatManifest(const Manifest& manifest) {
  std::string out = "qv-corpus-manifest\t1\nrecipe\t" + manifest.recipe + "\nseed\t" + std::to_string(manifest.seed) + "\n";
  for (auto& u : manifest.users) out += "user\t" + u + "\n";
  for (auto& f : manifest.folders)
    out += "folder\t" + f.owner + "\t" + f.name + "\t" + std::to_string(f.messages.size()) + "\n";
  for (auto& f : manifest.folders)
    for (auto& m : f.messages)
      out += "message\t" + f.owner + "\t" + f.name + "\t" + std::to_string(m.index) + "\t" + m.messageId + "\t" +
             m.kind + "\t" + std::to_string(m.size) + "\n";
  return out;
}

bool ParseManifest(std::string_view text, Manifest& manifest, std::string& error) {
  manifest = Manifest{};
  std::vector<size_t> declared;
  bool header = false;
  int lineNumber = 0;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    std::vector<std::string> f;
    for (size_t s = 0;;) {
      size_t tab = line.find('\t', s);
      f.emplace_back(line.substr(s, tab == std::string_view::npos ? tab : tab - s));
      if (tab == std::string_view::npos) break;
      s = tab + 1;
    }
    uint64_t n = 0, size = 0;
    auto fail = [&] {
      error = "manifest line " + std::to_string(lineNumber) + " cannot be read";
      return false;
    };
    if (f[0] == "qv-corpus-manifest" && f.size() == 2 && f[1] == "1") {
      header = true;
    } else if (f[0] == "recipe" && f.size() == 2) {
      manifest.recipe = f[1];
    } else if (f[0] == "seed" && f.size() == 2 && ParseNumber(f[1], n)) {
      manifest.seed = n;
    } else if (f[0] == "user" && f.size() == 2) {
      manifest.users.push_back(f[1]);
    } else if (f[0] == "folder" && f.size() == 4 && ParseNumber(f[3], n)) {
      manifest.folders.push_back({f[1], f[2], {}});
      declared.push_back(size_t(n));
    } else if (f[0] == "message" && f.size() == 7 && ParseNumber(f[3], n) && ParseNumber(f[6], size)) {
      ManifestFolder* folder = nullptr;
      for (auto& mf : manifest.folders)
        if (mf.owner == f[1] && mf.name == f[2]) folder = &mf;
      if (!folder) return fail();
      folder->messages.push_back({int(n), f[4], f[5], size_t(size)});
    } else {
      return fail();
    }
  }
  if (!header) {
    error = "not a corpus manifest";
    return false;
  }
  for (size_t i = 0; i < declared.size(); ++i) {
    if (manifest.folders[i].messages.size() != declared[i]) {
      error = "manifest folder \"" + manifest.folders[i].name + "\" lists another number of messages than it declares";
      return false;
    }
  }
  return true;
}

}  // namespace corpus
