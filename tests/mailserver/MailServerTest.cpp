// The private IMAP server that ./test.sh starts (scripts/mailserver/start.sh) and fills with the
// small corpus: logins, the master user, the namespaces, and the loaded mail byte for byte.
// Skipped when QV_IMAP_PORT is not set (no server running).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "tools/corpus/Corpus.h"
#include "tools/corpus/ImapClient.h"
#include "tools/corpus/Mime.h"
#include "tests/support/TestSupport.h"

namespace {

using testing_support::Env;

struct Folder {
  std::string attributes;
  std::string wireName;  // as the server sent it (modified UTF-7)
};

class MailServer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    host_ = Env("QV_IMAP_HOST").empty() ? "127.0.0.1" : Env("QV_IMAP_HOST");
    port_ = uint16_t(std::atoi(Env("QV_IMAP_PORT").c_str()));
    admin_ = Env("QV_IMAP_ADMIN");
    adminPassword_ = Env("QV_IMAP_ADMIN_PASSWORD");
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    std::string address, password;
    while (users >> address >> password) passwords_[address] = password;
    ASSERT_FALSE(passwords_.empty()) << "QV_IMAP_USERS_FILE lists no users";
    std::ifstream in(Env("QV_CORPUS_MANIFEST"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    ASSERT_TRUE(in && corpus::ParseManifest(text.str(), manifest_, error))
        << "QV_CORPUS_MANIFEST: " << (in ? error : "cannot be read");
    ASSERT_FALSE(manifest_.users.empty());
  }

  void Connect(corpus::ImapClient& imap) { ASSERT_TRUE(imap.Connect(host_, port_, 30)) << imap.Error(); }

  void LoginAs(corpus::ImapClient& imap, const std::string& user) {
    ASSERT_NO_FATAL_FAILURE(Connect(imap));
    ASSERT_TRUE(imap.Login(user, passwords_.at(user))) << imap.Error();
  }

  // LIST results by UTF-8 name.
  std::map<std::string, Folder> List(corpus::ImapClient& imap, const std::string& pattern) {
    corpus::ImapResponse r;
    EXPECT_TRUE(imap.Command("LIST \"\" " + corpus::ImapClient::Quote(pattern), r)) << imap.Error();
    std::map<std::string, Folder> folders;
    for (const std::string& line : r.untagged) {
      if (line.rfind("* LIST (", 0) != 0) continue;
      size_t close = line.find(')');
      Folder f{line.substr(8, close - 8), ""};
      size_t i = close + 2;
      i = line[i] == '"' ? line.find('"', i + 1) + 2 : line.find(' ', i) + 1;  // the separator
      if (line[i] == '"') {
        for (++i; i < line.size() && line[i] != '"'; ++i) f.wireName += line[i] == '\\' ? line[++i] : line[i];
      } else if (line[i] == '{') {
        f.wireName = line.substr(line.find("\r\n", i) + 2);
      } else {
        f.wireName = line.substr(i);
      }
      std::string utf8;
      EXPECT_TRUE(corpus::DecodeModifiedUtf7(f.wireName, utf8)) << f.wireName;
      folders[utf8] = f;
    }
    return folders;
  }

  long Messages(corpus::ImapClient& imap, const std::string& utf8Name) {
    corpus::ImapResponse r;
    if (!imap.Command("STATUS " + corpus::ImapClient::Quote(corpus::EncodeModifiedUtf7(utf8Name)) + " (MESSAGES)", r))
      return -1;
    for (auto& line : r.untagged) {
      size_t at = line.find("(MESSAGES ");
      if (at != std::string::npos) return std::atol(line.c_str() + at + 10);
    }
    return -1;
  }

  std::vector<const corpus::ManifestFolder*> FoldersOf(const std::string& owner) {
    std::vector<const corpus::ManifestFolder*> out;
    for (auto& f : manifest_.folders)
      if (f.owner == owner) out.push_back(&f);
    return out;
  }

  static bool InOtherNamespace(const std::string& name) {
    return name.rfind("Public Folders", 0) == 0 || name.rfind("Shared", 0) == 0;
  }

  std::string host_;
  uint16_t port_ = 0;
  std::string admin_, adminPassword_;
  std::map<std::string, std::string> passwords_;
  corpus::Manifest manifest_;
};

TEST_F(MailServer, UsersLogInAndAWrongPasswordIsRefused) {
  // The users file alternates plain and SHA512-CRYPT passwords: take one of each.
  int tried = 0;
  for (auto& [user, password] : passwords_) {
    if (tried++ == 2) break;
    corpus::ImapClient imap;
    ASSERT_NO_FATAL_FAILURE(LoginAs(imap, user));
    corpus::ImapResponse r;
    EXPECT_TRUE(imap.Command("SELECT INBOX", r)) << imap.Error();
    imap.Logout();

    corpus::ImapClient wrong;
    ASSERT_NO_FATAL_FAILURE(Connect(wrong));
    EXPECT_FALSE(wrong.Login(user, password + "x"));
    EXPECT_NE(wrong.Error().find("AUTHENTICATIONFAILED"), std::string::npos) << wrong.Error();
    EXPECT_EQ(wrong.Error().find(password), std::string::npos) << "the error text shows the password";
  }
}

TEST_F(MailServer, FoldersAndMessageCountsAreWhatTheGeneratorLoaded) {
  for (const std::string& user : manifest_.users) {
    corpus::ImapClient imap;
    ASSERT_NO_FATAL_FAILURE(LoginAs(imap, user));
    std::map<std::string, Folder> listed = List(imap, "*");
    std::set<std::string> expected;
    for (const corpus::ManifestFolder* f : FoldersOf(user)) {
      expected.insert(f->name);
      ASSERT_TRUE(listed.count(f->name)) << user << " lacks \"" << f->name << "\"";
      EXPECT_EQ(Messages(imap, f->name), long(f->messages.size())) << user << " " << f->name;
    }
    // Whatever else the user has (folders the server makes by itself) holds no mail.
    for (auto& [name, folder] : listed) {
      if (expected.count(name) || InOtherNamespace(name) || folder.attributes.find("\\Noselect") != std::string::npos)
        continue;
      EXPECT_EQ(Messages(imap, name), 0) << user << " has mail in unexpected \"" << name << "\"";
    }
    if (manifest_.recipe == "small" && user == manifest_.users.front()) {
      // The names on the wire, written out by hand from RFC 3501's rules.
      EXPECT_EQ(listed["Projekte/Übersicht 2024/Entwürfe"].wireName, "Projekte/&ANw-bersicht 2024/Entw&APw-rfe");
      EXPECT_EQ(listed["R&D"].wireName, "R&-D");
    }
  }
}

TEST_F(MailServer, MasterUserOpensAnotherUsersMailbox) {
  const std::string& user = manifest_.users.back();
  corpus::ImapClient own;
  ASSERT_NO_FATAL_FAILURE(LoginAs(own, user));
  std::map<std::string, Folder> ownFolders = List(own, "*");

  corpus::ImapClient admin;
  ASSERT_NO_FATAL_FAILURE(Connect(admin));
  ASSERT_TRUE(admin.AuthenticatePlain(user, admin_, adminPassword_)) << admin.Error();
  std::map<std::string, Folder> seen = List(admin, "*");
  // The public folders are every user's: other tests add folders of their own there for a while,
  // so that the two lists may be taken on either side of such a change. The user's own are
  // compared.
  std::set<std::string> a, b;
  for (auto& [name, f] : ownFolders)
    if (!InOtherNamespace(name)) a.insert(name);
  for (auto& [name, f] : seen)
    if (!InOtherNamespace(name)) b.insert(name);
  EXPECT_EQ(a, b);
  for (const corpus::ManifestFolder* f : FoldersOf(user))
    EXPECT_EQ(Messages(admin, f->name), long(f->messages.size())) << f->name;

  corpus::ImapClient nobody;
  ASSERT_NO_FATAL_FAILURE(Connect(nobody));
  EXPECT_FALSE(nobody.AuthenticatePlain("nobody@" + user.substr(user.find('@') + 1), admin_, adminPassword_));
  corpus::ImapClient wrong;
  ASSERT_NO_FATAL_FAILURE(Connect(wrong));
  EXPECT_FALSE(wrong.AuthenticatePlain(user, admin_, adminPassword_ + "x"));
  EXPECT_EQ(wrong.Error().find(adminPassword_), std::string::npos);
}

TEST_F(MailServer, ArchiveAndPublicNamespacesAreListed) {
  const std::string& user = manifest_.users.front();
  corpus::ImapClient imap;
  ASSERT_NO_FATAL_FAILURE(LoginAs(imap, user));
  corpus::ImapResponse r;
  ASSERT_TRUE(imap.Command("NAMESPACE", r)) << imap.Error();
  ASSERT_EQ(r.untagged.size(), 1u);
  // Personal namespaces first (the mailbox and its archive), then other users', then shared ones.
  EXPECT_EQ(r.untagged[0].rfind("* NAMESPACE ((\"\" \"/\")(\"Archive/\" \"/\")) ", 0), 0u) << r.untagged[0];
  EXPECT_NE(r.untagged[0].find("((\"Public Folders/\" \"/\"))"), std::string::npos) << r.untagged[0];

  std::set<std::string> archive, archiveExpected, pub, pubExpected;
  for (auto& [name, f] : List(imap, "Archive/*")) archive.insert(name);
  for (auto& [name, f] : List(imap, "Public Folders/*")) pub.insert(name);
  for (const corpus::ManifestFolder* f : FoldersOf(user))
    if (f->name.rfind("Archive/", 0) == 0) archiveExpected.insert(f->name);
  for (const corpus::ManifestFolder* f : FoldersOf(std::string(corpus::kPublicOwner))) {
    pubExpected.insert(f->name);
    EXPECT_EQ(Messages(imap, f->name), long(f->messages.size())) << f->name;
  }
  // The ACL extension is there, and the owner holds every right on the mailbox.
  ASSERT_TRUE(imap.Command("MYRIGHTS INBOX", r)) << imap.Error();
  ASSERT_EQ(r.untagged.size(), 1u);
  EXPECT_NE(r.untagged[0].find("lrwstipekxa"), std::string::npos) << r.untagged[0];
  EXPECT_FALSE(archiveExpected.empty());
  EXPECT_FALSE(pubExpected.empty());
  EXPECT_EQ(archive, archiveExpected);
  // Other tests make public folders of their own on the same server meanwhile: the corpus's are
  // all there.
  for (const std::string& name : pubExpected) EXPECT_TRUE(pub.count(name)) << name;
}

// One HTTP request to the doveadm API of QV_DOVEADM_URL with the given key; returns the response.
std::string DoveadmRequest(const std::string& key, const std::string& json, int timeoutSeconds) {
  std::string url = Env("QV_DOVEADM_URL");  // http://127.0.0.1:PORT/doveadm/v1
  size_t hostAt = url.find("//") + 2, colon = url.find(':', hostAt), path = url.find('/', colon);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(uint16_t(std::atoi(url.substr(colon + 1, path - colon - 1).c_str())));
  ::inet_pton(AF_INET, url.substr(hostAt, colon - hostAt).c_str(), &address.sin_addr);
  timeval tv{timeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string response;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string request = "POST " + url.substr(path) + " HTTP/1.1\r\nHost: " + url.substr(hostAt, path - hostAt) +
                          "\r\nAuthorization: X-Dovecot-API " + corpus::EncodeBase64(key, 0) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) +
                          "\r\nConnection: close\r\n\r\n" + json;
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
      char chunk[4096];
      for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) response.append(chunk, size_t(n));
    }
  }
  ::close(fd);
  return response;
}

// The administration interface the delegate-rights program will use: the user list, behind its key.
TEST_F(MailServer, DoveadmApiListsTheUsersToItsKeyOnly) {
  ASSERT_FALSE(Env("QV_DOVEADM_URL").empty());
  const std::string query = R"([["user",{"userMask":"*"},"q1"]])";
  std::string answer = DoveadmRequest(Env("QV_DOVEADM_KEY"), query, 30);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, answer.find("\r\n"));
  for (const std::string& user : manifest_.users) EXPECT_NE(answer.find("\"" + user + "\""), std::string::npos) << user;
  // A wrong key gets no answer at all from this server (it logs the attempt): nothing comes back.
  std::string refused = DoveadmRequest(Env("QV_DOVEADM_KEY") + "x", query, 2);
  EXPECT_EQ(refused.find("HTTP/1.1 200"), std::string::npos);
  EXPECT_EQ(refused.find(manifest_.users.front()), std::string::npos);
}

// The first message of every kind comes back from the server exactly as the generator makes it,
// at the UID of its position, found again by its Message-ID where it has one.
TEST_F(MailServer, FetchReturnsTheGeneratorsExactBytes) {
  corpus::Recipe recipe;
  ASSERT_TRUE(corpus::PresetRecipe(manifest_.recipe, recipe)) << "the manifest's recipe is not a preset: " << manifest_.recipe;
  std::set<std::string> kinds;
  for (const corpus::ManifestFolder& mf : manifest_.folders) {
    for (const corpus::ManifestMessage& mm : mf.messages) {
      if (!kinds.insert(mm.kind).second) continue;
      const corpus::FolderRecipe* fs = nullptr;
      for (auto& f : recipe.folders)
        if (f.owner == mf.owner && f.name == mf.name) fs = &f;
      ASSERT_NE(fs, nullptr) << mf.name;
      corpus::Message expected = corpus::GenerateMessage(recipe, manifest_.seed, *fs, mm.index);
      ASSERT_EQ(expected.bytes.size(), mm.size);

      std::string user = mf.owner == corpus::kPublicOwner ? manifest_.users.front() : mf.owner;
      corpus::ImapClient imap;
      ASSERT_NO_FATAL_FAILURE(LoginAs(imap, user));
      corpus::ImapResponse r;
      ASSERT_TRUE(imap.Command("EXAMINE " + corpus::ImapClient::Quote(corpus::EncodeModifiedUtf7(mf.name)), r))
          << imap.Error();
      std::string uid = std::to_string(mm.index);
      if (!mm.messageId.empty()) {
        ASSERT_TRUE(imap.Command("UID SEARCH HEADER Message-ID " + corpus::ImapClient::Quote(mm.messageId), r));
        ASSERT_EQ(r.untagged.size(), 1u);
        EXPECT_EQ(r.untagged[0], "* SEARCH " + uid) << mm.kind << " " << mf.name;
      }
      ASSERT_TRUE(imap.Command("UID FETCH " + uid + " (RFC822.SIZE FLAGS BODY.PEEK[])", r)) << imap.Error();
      ASSERT_EQ(r.untagged.size(), 1u);
      std::string body;
      ASSERT_TRUE(corpus::ExtractItem(r.untagged[0], "BODY[]", body)) << mm.kind;
      EXPECT_TRUE(body == expected.bytes) << mm.kind << " in " << mf.name << ": " << body.size() << " octets, expected "
                                          << expected.bytes.size();
      EXPECT_NE(r.untagged[0].find("RFC822.SIZE " + std::to_string(mm.size)), std::string::npos);
      for (const std::string& flag : expected.flags) EXPECT_NE(r.untagged[0].find(flag), std::string::npos) << flag;
    }
  }
  EXPECT_EQ(kinds.size(), size_t(corpus::Kind::Malformed) + 1);
}

}  // namespace
