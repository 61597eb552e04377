#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/office365/OstervalProtocol.h"
#include "platform/win/Files.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::string_literals;
using testing_support::ReadFileBytes;
using testing_support::WriteFileText;

// A private program folder and a private key for the sealing, so nothing is shared with the user.
class OstervalProtocolTest : public ::testing::Test {
 protected:
  testing_support::ProgramFolderScope program_;
  testing_support::FolderVariableScope config_{"XDG_CONFIG_HOME"};

  static unsigned ModeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
  static std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(OstervalProtocolTest, RequestBytesSealThePasswordAndDecodeBackAsTyped) {
  struct Case {
    osterval::Request request;
    const char* endpointLine;
    const char* authLine;
  } cases[] = {
      {{"admin@contoso.example", "  pass word  ", "https://outlook.office365.com", true},
       "https://outlook.office365.com/PowerShell-LiveID",
       "Basic"},
      {{"Jürgen@example.org", "pässwörd", "mail.example.org:8443", false},
       "mail.example.org:8443/PowerShell",
       "Default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.userName);
    std::string bytes;
    ASSERT_TRUE(osterval::EncodeRequest(c.request, bytes)) << bytes;
    // user CR CR LF, "QVPROT1:" sealed CR CR LF, endpoint CR CR LF, auth CR CR LF; nothing else.
    const std::string head = c.request.userName + "\r\r\nQVPROT1:";
    ASSERT_EQ(bytes.substr(0, head.size()), head);
    const std::string tail = "\r\r\n"s + c.endpointLine + "\r\r\n" + c.authLine + "\r\r\n";
    ASSERT_GT(bytes.size(), head.size() + tail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    EXPECT_EQ(bytes.find(c.request.password), std::string::npos) << "the password is in the clear";
    const std::string sealed = bytes.substr(head.size(), bytes.size() - head.size() - tail.size());
    EXPECT_EQ(sealed.find_first_of("\r\n"), std::string::npos);

    osterval::Request back;
    ASSERT_TRUE(osterval::DecodeRequest(bytes, back));
    EXPECT_EQ(back.userName, c.request.userName);
    EXPECT_EQ(back.password, c.request.password);  // blanks around it kept
    EXPECT_EQ(back.server, c.request.server);
    EXPECT_EQ(back.basicAuth, c.request.basicAuth);
  }
}

TEST_F(OstervalProtocolTest, RefusalsNameTheFieldNeverTheValueAndWriteNothing) {
  const osterval::Request good{"admin@contoso.example", "Secr3t-Value", "outlook.office365.com", true};
  struct Case {
    const char* label;
    std::string osterval::Request::*field;
    std::string value;
    const char* fieldName;
  } cases[] = {
      {"CR in user", &osterval::Request::userName, "adm\rin", "user name"},
      {"LF in user", &osterval::Request::userName, "admin\n", "user name"},
      {"NUL in password", &osterval::Request::password, "Secr3t\0-Value"s, "password"},
      {"LF in password", &osterval::Request::password, "Secr3t\n-Value", "password"},
      {"CR in server", &osterval::Request::server, "outlook\r.example", "server"},
      {"empty user", &osterval::Request::userName, "", "user name"},
      {"empty password", &osterval::Request::password, "", "password"},
      {"server with a blank", &osterval::Request::server, "outlook office365.com", "server"},
      {"http server", &osterval::Request::server, "http://outlook.office365.com", "server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    osterval::Request request = good;
    request.*(c.field) = c.value;
    const win::Status refused = osterval::WriteRequestFile(request);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.failure, win::Failure::Refused);
    EXPECT_NE(refused.text.find(c.fieldName), std::string::npos) << refused.text;
    if (!c.value.empty()) {
      EXPECT_EQ(refused.text.find(c.value), std::string::npos) << refused.text;
    }
    EXPECT_EQ(refused.text.find(good.password), std::string::npos);
    EXPECT_FALSE(win::PathExists(osterval::GetRequestFilePath()));
  }
}

TEST_F(OstervalProtocolTest, ServerTextForms) {
  struct Case {
    const char* server;
    bool valid;
  } cases[] = {
      {"outlook.office365.com", true},
      {"localhost", true},
      {"127.0.0.1:8080", true},
      {"mail-01.example.org:65535", true},
      {"https://outlook.office365.com", true},
      {"HTTPS://ps.outlook.com:443/x/y_z-1", true},
      {"https://outlook.office365.com/", true},
      {"", false},
      {"mail.example.org:0", false},
      {"mail.example.org:65536", false},
      {"mail.example.org:", false},
      {"-oProxyCommand=x", false},
      {"mail..example.org", false},
      {"mail.example.org.", false},
      {"mail_example.org", false},
      {"https://", false},
      {"https://mail.example.org/a b", false},
      {"https://mail.example.org/a?b", false},
      {"https://user@mail.example.org", false},
      {"ftp://mail.example.org", false},
      {"mail.example.org/PowerShell", false},
      {"mäil.example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(osterval::IsValidServerText(c.server), c.valid) << c.server;
}

TEST_F(OstervalProtocolTest, MalformedRequestsAreRefused) {
  std::string good;
  ASSERT_TRUE(osterval::EncodeRequest({"admin", "pw", "outlook.office365.com", true}, good));
  const std::string sealedLine = good.substr(good.find("QVPROT1:"), good.find("\r\r\noutlook") - good.find("QVPROT1:"));
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"three lines", "admin\r\r\n" + sealedLine + "\r\r\noutlook.office365.com/PowerShell-LiveID\r\r\n"},
      {"CR LF ends", "admin\r\n" + sealedLine + "\r\noutlook.office365.com/PowerShell-LiveID\r\nBasic\r\n"},
      {"clear password", "admin\r\r\npw\r\r\noutlook.office365.com/PowerShell-LiveID\r\r\nBasic\r\r\n"},
      {"damaged seal", "admin\r\r\n" + sealedLine.substr(0, sealedLine.size() - 4) +
                           "AAAA\r\r\noutlook.office365.com/PowerShell-LiveID\r\r\nBasic\r\r\n"},
      {"unknown endpoint", "admin\r\r\n" + sealedLine + "\r\r\noutlook.office365.com/Other\r\r\nBasic\r\r\n"},
      {"auth mismatch",
       "admin\r\r\n" + sealedLine + "\r\r\noutlook.office365.com/PowerShell-LiveID\r\r\nDefault\r\r\n"},
      {"bad server", "admin\r\r\n" + sealedLine + "\r\r\nbad host/PowerShell\r\r\nDefault\r\r\n"},
      {"empty user", "\r\r\n" + sealedLine + "\r\r\noutlook.office365.com/PowerShell-LiveID\r\r\nBasic\r\r\n"},
      {"fifth line", good + "x\r\r\n"},
  };
  for (const Case& c : cases) {
    osterval::Request request;
    EXPECT_FALSE(osterval::DecodeRequest(c.bytes, request)) << c.label;
    EXPECT_TRUE(request.password.empty()) << c.label;
  }
}

TEST_F(OstervalProtocolTest, RequestFileIsPrivateExclusiveAndNeverFollowsLinks) {
  const osterval::Request request{"admin@contoso.example", " pw ", "outlook.office365.com", true};
  const std::string folder = osterval::GetRequestFolderPath();
  const std::string file = osterval::GetRequestFilePath();
  EXPECT_EQ(folder, program_.path() + "/OstervalRequest");
  EXPECT_EQ(file, folder + "/RidadoOffice365.txt");
  EXPECT_EQ(osterval::GetReplyFilePath(), program_.path() + "/RidadoOffice365Output.txt");

  // A stale file of a crash, even a link to a file elsewhere, is replaced; its target stays as it was.
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string elsewhere = program_ / "elsewhere.txt";
  WriteFileText(elsewhere, "untouched");
  ASSERT_EQ(::symlink(elsewhere.c_str(), file.c_str()), 0);
  ASSERT_TRUE(osterval::WriteRequestFile(request));
  EXPECT_EQ(ReadText(elsewhere), "untouched");
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ModeOf(folder), 0700u);
  osterval::Request back;
  ASSERT_TRUE(osterval::ReadRequestFile(back));
  EXPECT_EQ(back.password, " pw ");
  ASSERT_TRUE(osterval::DeleteRequestFile());
  EXPECT_FALSE(win::PathExists(file));
  EXPECT_TRUE(osterval::DeleteRequestFile());  // nothing there is fine

  // The reader refuses a file others may read, and a link.
  ASSERT_TRUE(osterval::WriteRequestFile(request));
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(osterval::ReadRequestFile(back).failure, win::Failure::Refused);
  ASSERT_TRUE(osterval::DeleteRequestFile());
  ASSERT_EQ(::symlink(elsewhere.c_str(), file.c_str()), 0);
  EXPECT_EQ(osterval::ReadRequestFile(back).failure, win::Failure::Refused);
  ASSERT_TRUE(osterval::DeleteRequestFile());

  // A folder open to others, or a link in its place, is refused and nothing is written.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(osterval::WriteRequestFile(request).failure, win::Failure::Refused);
  EXPECT_FALSE(win::PathExists(file));
  ASSERT_EQ(::rmdir(folder.c_str()), 0);
  const std::string otherFolder = program_ / "other";
  ASSERT_EQ(::mkdir(otherFolder.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(otherFolder.c_str(), folder.c_str()), 0);
  EXPECT_EQ(osterval::WriteRequestFile(request).failure, win::Failure::Refused);
  EXPECT_TRUE(testing_support::ListNames(otherFolder).empty());
  ASSERT_EQ(::unlink(folder.c_str()), 0);
  WriteFileText(folder, "a file");
  EXPECT_EQ(osterval::WriteRequestFile(request).failure, win::Failure::Refused);
}

TEST_F(OstervalProtocolTest, NamePairLayoutAndOverflow) {
  std::vector<uint8_t> payload;
  ASSERT_TRUE(osterval::EncodeNamePair("ab@x", "Dé", payload));
  ASSERT_EQ(payload.size(), 2048u);
  std::vector<uint8_t> expected(2048, 0);
  const char16_t units[] = {u'a', u'b', u'@', u'x', 0, 0, u'D', u'é'};
  for (size_t i = 0; i < std::size(units); ++i) {
    expected[i * 2] = uint8_t(units[i] & 0xFF);
    expected[i * 2 + 1] = uint8_t(units[i] >> 8);
  }
  EXPECT_EQ(payload, expected);
  std::string mailbox, delegate;
  ASSERT_TRUE(osterval::DecodeNamePair(payload.data(), payload.size(), mailbox, delegate));
  EXPECT_EQ(mailbox, "ab@x");
  EXPECT_EQ(delegate, "Dé");

  // Both names and three zero units fill the 1024 units exactly; one unit more is refused. A
  // character beyond the BMP counts two units.
  const std::string mailbox1000(1000, 'm');
  ASSERT_TRUE(osterval::EncodeNamePair(mailbox1000, std::string(21, 'd'), payload));
  ASSERT_TRUE(osterval::DecodeNamePair(payload.data(), payload.size(), mailbox, delegate));
  EXPECT_EQ(delegate, std::string(21, 'd'));
  const win::Status tooLong = osterval::EncodeNamePair(mailbox1000, std::string(22, 'd'), payload);
  EXPECT_EQ(tooLong.failure, win::Failure::Refused);
  EXPECT_NE(tooLong.text.find("too long"), std::string::npos);
  EXPECT_TRUE(payload.empty());
  EXPECT_FALSE(osterval::EncodeNamePair(mailbox1000, std::string(20, 'd') + "\xF0\x9F\x98\x80", payload));
  EXPECT_TRUE(osterval::EncodeNamePair(mailbox1000, std::string(20, 'd') + "\xC3\xA9", payload));
  EXPECT_FALSE(osterval::EncodeNamePair("", "d", payload));
  EXPECT_FALSE(osterval::EncodeNamePair("m", "", payload));
  EXPECT_FALSE(osterval::EncodeNamePair("m\0x"s, "d", payload));
}

TEST_F(OstervalProtocolTest, MalformedNamePairsAreRefused) {
  std::vector<uint8_t> good;
  ASSERT_TRUE(osterval::EncodeNamePair("mb@x", "del", good));
  auto with = [&](std::initializer_list<std::pair<size_t, char16_t>> changes) {
    std::vector<uint8_t> bytes = good;
    for (auto [unit, value] : changes) {
      bytes[unit * 2] = uint8_t(value & 0xFF);
      bytes[unit * 2 + 1] = uint8_t(value >> 8);
    }
    return bytes;
  };
  std::vector<uint8_t> allMailbox(2048, 'm');
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"short", std::vector<uint8_t>(good.begin(), good.end() - 2)},
      {"all zero", std::vector<uint8_t>(2048, 0)},
      {"one separator", with({{5, u'd'}})},
      {"no delegate", with({{6, 0}, {7, 0}, {8, 0}})},
      {"text after the delegate", with({{100, u'z'}})},
      {"lone surrogate", with({{1, 0xD800}})},
      {"no zero at all", allMailbox},
  };
  for (const Case& c : cases) {
    std::string mailbox, delegate;
    EXPECT_FALSE(osterval::DecodeNamePair(c.bytes.data(), c.bytes.size(), mailbox, delegate)) << c.label;
  }
}

TEST_F(OstervalProtocolTest, ReplyLinesAndReplyFile) {
  struct Case {
    const char* label;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb", {"a", "b"}},
      {"signature skipped", "\xEF\xBB\xBF<<DATABASE>>x\r\n", {"<<DATABASE>>x"}},
      {"a blank line ends the reply", "a\r\n\r\nb\r\n", {"a"}},
      {"empty first line", "\r\nb\r\n", {}},
      {"blanks are not empty", "  \r\nb", {"  ", "b"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(osterval::SplitReplyLines(c.bytes), c.lines) << c.label;

  std::vector<std::string> lines{"stale"};
  EXPECT_EQ(osterval::ReadReplyFile(lines).failure, win::Failure::NotFound);
  EXPECT_TRUE(lines.empty());

  const std::vector<osterval::MailboxRecord> mailboxes{
      {"DB1", "Ann\r\nBell", "/o=x/cn=ann", "ann@x.example", "g-1", ""},
      {"DB2", "Bob", "", "bob@x.example", "g-2", "ADB"},
  };
  ASSERT_TRUE(osterval::WriteReplyFile(osterval::EncodeMailboxReply(mailboxes)));
  EXPECT_EQ(ModeOf(osterval::GetReplyFilePath()), 0600u);
  ASSERT_TRUE(osterval::ReadReplyFile(lines));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "<<DATABASE>>DB1", "<<DisplayName>>Ann  Bell", "<<LegacyExchangeDN>>/o=x/cn=ann",
                       "<<WindowsEmailAddress>>ann@x.example", "<<ExchangeGuid>>g-1", "<<ArchiveDatabase>>",
                       "<<DATABASE>>DB2", "<<DisplayName>>Bob", "<<LegacyExchangeDN>>",
                       "<<WindowsEmailAddress>>bob@x.example", "<<ExchangeGuid>>g-2", "<<ArchiveDatabase>>ADB"}));
  EXPECT_EQ(osterval::EncodeStatusReply(""), "");
  EXPECT_EQ(osterval::EncodeStatusReply("Access\ndenied"), "Access denied\r\n");
  osterval::DeleteReplyFile();
  EXPECT_FALSE(win::PathExists(osterval::GetReplyFilePath()));
}

}  // namespace
