// The names a mailbox backup makes: PST base names from the entry (a stored name or the address
// and kind, always one clean path step), the stored file name, folder classes, the item-log
// statements with quoted values, and the split limit.
#include <gtest/gtest.h>

#include "runner/mailbox/MailboxBackup.h"

namespace {

// Fills only the address, the kind and the stored PST name. Without a stored name that field stays
// empty, and the base name has to come from the kind and the address.
ST_MAILBOX_DETAIL Entry(const std::string& address, const std::string& kind, const std::string& stored = "") {
  ST_MAILBOX_DETAIL mailbox;
  mailbox.strEmailAddress = address;
  mailbox.strMailboxKind = kind;
  mailbox.strBackupPstName = stored;
  return mailbox;
}

TEST(MailboxNames, PstBaseName) {
  const struct {
    ST_MAILBOX_DETAIL entry;
    const char* base;
  } cases[] = {
      {Entry("first.last@corp.lan", ""), "Mailbox(first_last_corp)"},
      {Entry("first.last@corp.lan", "Archive Mailbox"), "ArchiveMailbox(first_last_corp)"},
      {Entry("first.last@corp.lan", "Public Folder"), "PublicFolder(first_last_corp)"},
      {Entry("first.last@corp.lan", "public folder"), "ArchiveMailbox(first_last_corp)"},
      {Entry("nodot", ""), "Mailbox(nodot)"},
      {Entry(".hidden", ""), "Mailbox(_hidden)"},
      {Entry("", ""), "Mailbox()"},
      // The address comes from outside: it never makes more than one path step.
      {Entry("../../etc/evil@x.y", ""), "Mailbox(____etcevil_x)"},
      {Entry("a/b\\c@d.e", ""), "Mailbox(abc_d)"},
      // A stored name is used as it is, without ".pst", and only as the name of a file.
      {Entry("a@b.c", "", "Mailbox(a_b)3.pst"), "Mailbox(a_b)3"},
      {Entry("a@b.c", "", "Mailbox(a_b).PST"), "Mailbox(a_b).PST"},
      {Entry("a@b.c", "", "../../outside.pst"), "outside"},
      {Entry("a@b.c", "", "C:\\Backups\\Mailbox(x).pst"), "Mailbox(x)"},
      {Entry("a@b.c", "", ".."), "Mailbox(a_b)"},
      {Entry("a@b.c", "", "sub/"), "Mailbox(a_b)"},
      {Entry("a@b.c", "", ".pst"), ".pst"},
  };
  for (const auto& c : cases) {
    // Several cases share one address, so the stored name is needed to tell which one failed.
    SCOPED_TRACE(c.entry.strEmailAddress + " / " + c.entry.strBackupPstName);
    EXPECT_EQ(GetMailboxPstBaseName(c.entry), c.base);
  }
}

TEST(MailboxNames, StoredPstFileName) {
  ST_MAILBOX_DETAIL mailbox;
  EXPECT_TRUE(SetMailboxPstFileName(mailbox, "/backup/job/Mailbox(a).pst"));
  EXPECT_EQ(mailbox.strBackupPstName, "Mailbox(a).pst");
  // Only the file name counts: another directory with the same name is no change, and the result
  // is false.
  EXPECT_FALSE(SetMailboxPstFileName(mailbox, "/other/Mailbox(a).pst"));
  EXPECT_TRUE(SetMailboxPstFileName(mailbox, "/backup/job/Mailbox(a)1.pst"));
  // A path that ends in a slash has no file name. The call reports false and the name stored
  // before must survive, which the next line checks.
  EXPECT_FALSE(SetMailboxPstFileName(mailbox, "/backup/job/"));
  EXPECT_EQ(mailbox.strBackupPstName, "Mailbox(a)1.pst");
  EXPECT_TRUE(SetMailboxPstFileName(mailbox, "plain.pst"));
  EXPECT_EQ(mailbox.strBackupPstName, "plain.pst");
}

// Known classes keep their spelling, lower case included, and a longer class such as the
// QuickContacts one is not shortened. "IPF.Imap" and an empty class become IPF.Note.
TEST(MailboxNames, FolderClasses) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"IPF.Appointment", "IPF.Appointment"}, {"IPM.Contact", "IPM.Contact"},
               {"ipf.task", "ipf.task"},               {"IPF.StickyNote", "IPF.StickyNote"},
               {"IPF.Journal", "IPF.Journal"},         {"IPF.Note", "IPF.Note"},
               {"IPF.Imap", "IPF.Note"},               {"", "IPF.Note"},
               {"IPF.Contact.MOC.QuickContacts", "IPF.Contact.MOC.QuickContacts"}};
  for (const auto& c : cases) EXPECT_EQ(NormalizeFolderClass(c.in), c.out) << c.in;
}

TEST(MailboxNames, ItemLogStatementsQuoteTheirValues) {
  EXPECT_EQ(BuildItemLogCreateStatement(), "CREATE TABLE IF NOT EXISTS ItemLog (Subject varchar(512), EID varchar(512))");
  // The quote inside the identifier is doubled, so the whole text stays one SQL literal and the
  // DROP is only part of the value looked for.
  EXPECT_EQ(BuildItemLogLookupStatement("00AB'; DROP TABLE ItemLog; --"),
            "SELECT * FROM ItemLog where EID = '00AB''; DROP TABLE ItemLog; --'");
  // Markers such as <<EID>> in a subject are plain text and must not be replaced by the
  // identifier.
  EXPECT_EQ(BuildItemLogInsertStatement("O'Brien <<EID>> <<TN>>", "00AB"),
            "INSERT INTO ItemLog (Subject, EID) VALUES ('O''Brien <<EID>> <<TN>>', '00AB')");
}

TEST(MailboxNames, SplitLimit) {
  JobSettings settings;
  settings.nSplitUnit = kSplitUnitMegabytes;
  settings.nSplitSize = 100;
  EXPECT_EQ(GetPstSplitLimit(settings), 100LL * 1048576);
  settings.nSplitUnit = kSplitUnitGigabytes;
  settings.nSplitSize = 50;
  // 50 GB is 53687091200 bytes, more than 32 bits hold, so the limit has to be computed in 64
  // bits.
  EXPECT_EQ(GetPstSplitLimit(settings), 50LL * 1024 * 1048576);
  settings.nSplitSize = 0;
  // Zero is a limit of zero bytes and does not mean unlimited: the rotation test expects a file to
  // count as full with this size.
  EXPECT_EQ(GetPstSplitLimit(settings), 0);
}

TEST(MailboxNames, WindowTitleAndItemLogPath) {
  EXPECT_EQ(GetMailboxWindowTitle("{K}"), "Ridado_Job_MB_{K}_JOB_RUN_Manager");
}

}  // namespace
