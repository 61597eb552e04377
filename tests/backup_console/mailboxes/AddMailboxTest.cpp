// The add-mailbox dialog's checks and the change it makes to the project's mailbox cache.
#include <string>
#include <vector>

#include "backup_console/mailboxes/AddMailbox.h"
#include "backup_console/mailboxes/MailboxRows.h"
#include "tests/backup_console/mailboxes/MailboxTestWorld.h"

namespace {

// One project and one cache serve all the cases, so each accepted mailbox is still in the list
// when the next case runs. The refused cases must leave that list alone for the count after the
// loop to come out right.
TEST(AddMailbox, ChecksInOrderAndAppendsTrimmed) {
  mailboxes_test::ProjectWorld world;
  mailboxes_test::WriteCache(world.project.strMailboxListPath, {{"Known", "known@example.com"}});
  struct Case {
    std::string name, address, error;
  };
  const std::vector<Case> cases = {
      {"  ", "x@example.com", kEnterNameText},
      {"X", "   ", kEnterAddressText},
      {"X", "@example.com", kAddressFormText},
      {"X", "noat.example.com", kAddressFormText},
      {"X", " KNOWN@Example.com ", kAddressExistsText},
      {"  New One ", "  new@example.com  ", ""},
      {"Edge", "edge@", ""},  // only the place of the first "@" is looked at
  };
  for (const Case& c : cases) {
    // AcceptAddMailbox trims through its arguments, so each case hands it fresh copies and keeps
    // the raw text in c for the comparison below.
    std::string name = c.name, address = c.address, error;
    EXPECT_EQ(AcceptAddMailbox(&world.project, name, address, 1, error), c.error.empty()) << c.address;
    EXPECT_EQ(error, c.error) << c.address;
    if (c.error.empty()) {
      EXPECT_EQ(address, win::Trim(c.address));
    }
  }
  ExchangeList list = mailboxes_test::ReadCache(world.project.strMailboxListPath);
  // The one known entry plus the two accepted cases make 3; none of the five refused cases added a
  // row.
  ASSERT_EQ(list.front()->mailboxes.size(), 3u);
  // New entries go to the end, so the second place holds "New One", with "Known" before it and
  // "Edge" after it.
  const ST_MAILBOX_DETAIL& added = *(*std::next(list.front()->mailboxes.begin()));
  EXPECT_EQ(added.strDisplayName, "New One");
  EXPECT_EQ(added.strEmailAddress, "new@example.com");
  EXPECT_EQ(added.strTypedAddress, "new@example.com");
  EXPECT_EQ(added.nHasArchive, 1);
}

TEST(AddMailbox, AMissingOrPartlyReadListIsNotWritten) {
  mailboxes_test::ProjectWorld world;
  std::string name = "X", address = "x@example.com", error;
  // No cache has been written for this world yet, and the null project below gets the same
  // message.
  EXPECT_FALSE(AcceptAddMailbox(&world.project, name, address, 0, error));
  EXPECT_EQ(error, kMailboxListMissingText);
  EXPECT_FALSE(AcceptAddMailbox(nullptr, name, address, 0, error));
  EXPECT_EQ(error, kMailboxListMissingText);

  mailboxes_test::WriteCache(world.project.strMailboxListPath, {{"A", "a@example.com"}, {"B", "b@example.com"}});
  std::vector<uint8_t> bytes = testing_support::ReadFileBytes(world.project.strMailboxListPath);
  // Cutting 10 bytes off the end leaves a file that begins as a proper list but breaks off early.
  // Saving what could be read from it would lose the rest, so the bytes must stay exactly as they
  // were.
  bytes.resize(bytes.size() - 10);
  testing_support::WriteFileBytes(world.project.strMailboxListPath, bytes);
  EXPECT_FALSE(AcceptAddMailbox(&world.project, name, address, 0, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(testing_support::ReadFileBytes(world.project.strMailboxListPath), bytes);
}

}  // namespace
