#pragma once
// The fixture of the tests of the objects over live mailboxes, against the private Dovecot that
// ./test.sh starts and fills with the small corpus: the users and their passwords, the corpus that
// was loaded, logons as the programs make them, and walks to folders by name. The server is found
// the way the programs find it: through the per-user account settings, written into the test's
// private configuration folder. Skipped when QV_IMAP_PORT is not set.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "platform/outlook/imap/Discovery.h"
#include "platform/outlook/rdo/Live.h"
#include "platform/win/Settings.h"
#include "tests/platform/outlook/rdo/RdoTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tools/corpus/Corpus.h"

namespace rdo_test {

using testing_support::Env;

inline const std::string kTag = "http://schemas.microsoft.com/mapi/proptag/";

// A loopback port nobody listens on.
inline uint16_t ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  ::close(fd);
  return ntohs(addr.sin_port);
}

class LiveMailbox : public RdoTest {
 protected:
  void SetUp() override {
    if (Env("QV_IMAP_PORT").empty()) GTEST_SKIP() << "no IMAP server (QV_IMAP_PORT is not set)";
    std::ifstream users(Env("QV_IMAP_USERS_FILE"));
    std::string address, password;
    while (users >> address >> password) passwords_[address] = password;
    ASSERT_FALSE(passwords_.empty());
    std::ifstream in(Env("QV_CORPUS_MANIFEST"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    ASSERT_TRUE(in && corpus::ParseManifest(text.str(), manifest_, error)) << error;
    ASSERT_TRUE(corpus::PresetRecipe(manifest_.recipe, recipe_));
    PointSettingsAt(Env("QV_IMAP_PORT"));
  }

  // The account settings of the test domain (and of the administrator, who has no domain).
  void PointSettingsAt(const std::string& port) {
    win::SettingsFile settings(imap::kAccountSettingsKey);
    for (const std::string& section : {std::string("@qv.test"), Env("QV_IMAP_ADMIN")}) {
      settings.WriteString(section, "Server", "127.0.0.1");
      settings.WriteString(section, "Port", port);
      settings.WriteString(section, "Security", "none");
    }
  }

  COleDispatchDriver Logon(const std::string& user, const std::string& mailbox, const std::string& password) {
    COleDispatchDriver session = Create(rdo::kSessionProgId);
    Put(session, rdo::Session::Setting44, {Variant(false)});
    Do(session, rdo::Session::LogonCredentials, {Variant(user), Variant(mailbox), Variant(password)});
    return session;
  }
  COleDispatchDriver LogonUser(const std::string& user) { return Logon(user, user, passwords_.at(user)); }
  COleDispatchDriver LogonAdmin(const std::string& mailbox) {
    return Logon(Env("QV_IMAP_ADMIN"), mailbox, Env("QV_IMAP_ADMIN_PASSWORD"));
  }

  std::string ScratchUser() {
    for (const auto& [address, password] : passwords_) {
      if (std::find(manifest_.users.begin(), manifest_.users.end(), address) == manifest_.users.end() &&
          address.rfind("bulk@", 0) != 0)
        return address;
    }
    return {};
  }
  static std::string UniqueName(const char* what) {
    std::random_device random;
    return std::string("qv-live-") + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(random() % 100000);
  }

  // The folder at a full name below a store's top folder, walked by name as the folder walk does.
  static COleDispatchDriver FolderAt(const COleDispatchDriver& top, const std::string& path) {
    COleDispatchDriver folder = top;
    std::stringstream parts(path);
    std::string part;
    while (std::getline(parts, part, '/')) {
      if (!folder) break;
      COleDispatchDriver found;
      COleDispatchDriver folders = Get(folder, rdo::Folder::Folders);
      for (COleDispatchDriver f = Call(folders, rdo::Folders::GetFirst); f; f = Call(folders, rdo::Folders::GetNext)) {
        if (Text(f, rdo::Folder::Name) == (part == "INBOX" ? "Inbox" : part)) found = f;
      }
      folder = found;
    }
    return folder;
  }

  // A new folder of the user's with `count` notes appended, each given its fields by `fill`; and
  // its items as a later session lists them.
  void MakeFolderOfNotes(const std::string& user, const std::string& name, size_t count,
                         const std::function<void(const COleDispatchDriver& note, size_t index)>& fill) {
    COleDispatchDriver session = LogonUser(user);
    COleDispatchDriver top = Get(Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::TopFolder);
    COleDispatchDriver folder = Call(Get(top, rdo::Folder::Folders), rdo::Folders::Add, {Variant(name), Variant("IPF.Note")});
    ASSERT_TRUE(folder);
    COleDispatchDriver items = Get(folder, rdo::Folder::Items);
    for (size_t i = 0; i < count; ++i) {
      COleDispatchDriver made = Call(items, rdo::Items::Add, {Variant("IPM.Note")});
      fill(made, i);
      Put(made, rdo::Item::Sent, {Variant(true)});
      Do(made, rdo::Item::Save);
    }
  }
  static COleDispatchDriver ItemsOfFolder(const COleDispatchDriver& session, const std::string& name) {
    return Get(FolderAt(Get(Get(Get(session, rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::TopFolder), name),
               rdo::Folder::Items);
  }

  // The back-end mailbox a session of the user shares (its counters, its pool).
  std::shared_ptr<imap::Mailbox> SharedMailboxOf(const std::string& user) {
    imap::Account account;
    rdo::detail::LiveLogon logon;
    logon.user = user;
    logon.password = passwords_.at(user);
    return rdo::detail::OpenSharedMailbox(logon, account);
  }

  const corpus::FolderRecipe* RecipeFolder(const corpus::ManifestFolder& mf) {
    for (auto& f : recipe_.folders)
      if (f.owner == mf.owner && f.name == mf.name) return &f;
    return nullptr;
  }

  // A live item to copy and a PST folder to copy it into: the first user's session and top folder,
  // the folder holding the corpus's first well-formed item with attachments among the user's own
  // folders (`position` 0 when there is none), and a new folder of a new Unicode PST file.
  struct CopyScene {
    COleDispatchDriver session, top, liveItems, pst, pstStore, pstItems;
    int32_t position = 0;
  };
  CopyScene OpenCopyScene(const std::string& file, const std::string& folder) {
    CopyScene scene;
    const std::string user = manifest_.users.front();
    scene.session = LogonUser(user);
    scene.top = Get(Get(Get(scene.session, rdo::Session::Stores), rdo::Stores::DefaultStore), rdo::Store::TopFolder);
    for (const corpus::ManifestFolder& mf : manifest_.folders) {
      if (mf.owner != user || mf.name.rfind("Archive/", 0) == 0 || scene.position != 0) continue;
      for (const corpus::ManifestMessage& mm : mf.messages) {
        const corpus::Message m = corpus::GenerateMessage(recipe_, manifest_.seed, *RecipeFolder(mf), mm.index);
        if (!m.wellFormed || m.kind != corpus::Kind::Attachments) continue;
        scene.liveItems = Get(FolderAt(scene.top, mf.name), rdo::Folder::Items);
        scene.position = static_cast<int32_t>(mm.index);
        break;
      }
    }
    scene.pst = Create(rdo::kSessionProgId);
    scene.pstStore = Call(scene.pst, rdo::Session::OpenPSTFile,
                          {Variant(Path(file)), Variant(int32_t(rdo::kPstUnicode)), Variant(""), Variant(""), Variant(0)});
    scene.pstItems = Get(Call(Get(Get(scene.pstStore, rdo::Store::TopFolder), rdo::Folder::Folders), rdo::Folders::Add,
                              {Variant(folder), Variant("IPF.Note")}),
                         rdo::Folder::Items);
    return scene;
  }

  std::map<std::string, std::string> passwords_;
  corpus::Manifest manifest_;
  corpus::Recipe recipe_;
};

inline double DateOf(const COleDispatchDriver& item, DISPID dispid) { return Value(item, dispid).ToDouble(); }

}  // namespace rdo_test
