#pragma once
// Users of the private test mail server (./test.sh) that belong to one test alone: added to the
// server's user file with an empty mailbox, and, where a test needs it, the administrator's full
// access to them as the delegate-rights program grants it. Call from a test body (gtest asserts).
#include <string>
#include <vector>

namespace testing_support {

struct TestMailUser {
  std::string address, password;
};

// A new user "<prefix>-<pid>-<random>@qv.test" with a password of its own; waits until the server
// has read its user file again and the user can log on.
TestMailUser AddTestMailUser(const std::string& prefix);
// Folders made in the user's mailbox by its owner.
void MakeOwnFolders(const TestMailUser& user, const std::vector<std::string>& folders);
// The administrator's full access to every folder of the user's mailbox.
void GrantAdministratorFullAccess(const std::string& address);

}  // namespace testing_support
