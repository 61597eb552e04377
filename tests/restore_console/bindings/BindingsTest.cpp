// The bindings of Kelbrin, Lomvard and Ganrow against stand-in libraries in a private program
// folder: a library that is absent (the load-error text and every "not loaded" default), one that
// lacks every export (the "export missing" defaults, error texts left alone) and one that has them
// (what each export receives, and the follow-up texts of a refusal).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/paths/PathFunctions.h"
#include "common/records/ItemInformation.h"
#include "restore_console/bindings/GanrowWrapper.h"
#include "restore_console/bindings/KelbrinWrapper.h"
#include "restore_console/bindings/LibraryBinding.h"
#include "restore_console/bindings/LomvardWrapper.h"
#include "tests/restore_console/bindings/StandIn.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// The leading space belongs to the suffix, so a system text ending in a line break is followed by
// a new line that starts with a space.
std::string Suffix(const std::string& dllName) {
  return " (Please verify \"" + dllName + "\" with program file or reinstall the software)";
}

class Bindings : public ::testing::Test {
 protected:
  // Puts a copy of `library` into the program folder under `fileName`.
  void Install(const char* library, const char* fileName) { fs::copy_file(library, folder_ / fileName); }
  // The state of the stand-in loaded from the program folder under `fileName`.
  StandInState& StandIn(const char* fileName) {
    // RTLD_NOLOAD yields a handle only if the library is already loaded, so a wrapper must have
    // loaded it first. The test then shares that wrapper's copy and its state instead of starting
    // a fresh one.
    void* handle = ::dlopen((folder_ / fileName).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) throw std::runtime_error(std::string(fileName) + " is not loaded");
    // Each successful dlopen adds a reference, so the handle is kept for TearDown. Until then the
    // library stays loaded, and references to its state outlive the wrapper.
    handles_.push_back(handle);
    return *reinterpret_cast<StandInControlFn>(::dlsym(handle, "StandInControl"))();
  }
  void TearDown() override {
    // One dlclose for each dlopen made by StandIn. This runs before the fixture's members, the
    // program folder among them, are destroyed.
    for (void* handle : handles_) ::dlclose(handle);
  }

  // The temporary folder the scratch PST goes into is made from this one.
  testing_support::FolderVariableScope temp_{"TMPDIR"};
  testing_support::ProgramFolderScope folder_;
  std::vector<void*> handles_;
};

TEST(LoadErrorText, WithoutASystemTextNamesTheFileThenTheFixedSuffix) {
  for (const char* name : {kKelbrinDllName, kLomvardDllName, kGanrowDllName}) {
    const std::string n = name;
    // With an empty system text the builder supplies its own sentence, and the name appears twice.
    EXPECT_EQ(restore_bindings::BuildLoadErrorText("", n),
              "Failed to load \"" + n + "\" because the specified file cannot be found. (Please verify \"" + n +
                  "\" with program file or reinstall the software)");
  }
  // A system text is kept exactly, line break included, and the name then comes only from the
  // suffix.
  EXPECT_EQ(restore_bindings::BuildLoadErrorText("Access is denied.\r\n", "Ganrow.dll"),
            "Access is denied.\r\n (Please verify \"Ganrow.dll\" with program file or reinstall the software)");
}

// Nothing is installed, so each constructor fails to load its library and keeps the text that
// later calls hand back.
TEST_F(Bindings, AbsentLibrariesGiveTheLoadErrorTextAndEveryDefault) {
  CKelbrinWrapper kelbrin;
  CLomvardWrapper lomvard;
  CGanrowWrapper ganrow;
  const std::pair<const std::string*, const char*> errors[] = {{&kelbrin.GetLoadError(), kKelbrinDllName},
                                                               {&lomvard.GetLoadError(), kLomvardDllName},
                                                               {&ganrow.GetLoadError(), kGanrowDllName}};
  for (const auto& [text, name] : errors) {
    SCOPED_TRACE(name);
    // The system's text for the failed load (it names the file), its line break, then the suffix.
    const std::string suffix = "\r\n" + Suffix(name);
    // Stops the test before the subtraction below could wrap round on a shorter text. Being
    // strictly longer also proves that something stands ahead of the suffix.
    ASSERT_GT(text->size(), suffix.size());
    EXPECT_EQ(text->substr(text->size() - suffix.size()), suffix);
    EXPECT_NE(text->find("No such file"), std::string::npos) << *text;
  }
  EXPECT_EQ(kelbrin.GetModule(), nullptr);

  // A non-empty start value shows that the failed call replaces the text; the same value is set
  // again before each of the later calls that report an error.
  std::string error = "before";
  EXPECT_FALSE(kelbrin.OpenPSTSession(error));
  EXPECT_EQ(error, kelbrin.GetLoadError());
  EXPECT_EQ(kelbrin.GetError(), kelbrin.GetLoadError());
  // Has no result to check: the call only has to return when there is no library behind it.
  kelbrin.ClosePSTSession();

  COleDispatchDriver mail;
  ST_ITEM_INFORMATION bag;
  error = "before";
  EXPECT_FALSE(lomvard.CreateMailInPST(mail, &bag, error, 0));
  EXPECT_EQ(error, lomvard.GetLoadError());
  EXPECT_EQ(lomvard.GetPSTError(), lomvard.GetLoadError());
  EXPECT_FALSE(lomvard.SaveRDOMailInMHTFormate(mail, folder_ / "x.mht"));
  EXPECT_EQ(mail.m_lpDispatch, nullptr);

  ExchangeList* servers = nullptr;
  error = "before";
  // For the ADSI calls 1 is the failure default, where the calls above return false. The list
  // pointer must stay null, because the caller would otherwise go on to read it.
  EXPECT_EQ(ganrow.ADSIGetExchangeName("qv.test", "admin", "secret", &servers, error), 1);
  EXPECT_EQ(error, ganrow.GetLoadError());
  EXPECT_EQ(servers, nullptr);
  ST_EXCHANGE server;
  error = "before";
  EXPECT_EQ(ganrow.ADSIFillExchangeMailboxsName(&server, error), 1);
  EXPECT_EQ(error, ganrow.GetLoadError());
  ganrow.ADSICloseConnection();
  // Releasing a list that was never filled must be harmless, so a caller can clean up without
  // checking.
  ganrow.ADSIReleasePointer(&servers);
  EXPECT_EQ(servers, nullptr);
}

TEST_F(Bindings, AFileThatIsNoLibraryGivesTheSystemsTextAndAReloadReplacesIt) {
  // The file exists but cannot be loaded, so the system gives a different reason from the one for
  // an absent file.
  testing_support::WriteFileText(folder_ / kKelbrinFileName, "not a library");
  CKelbrinWrapper kelbrin;
  const std::string first = kelbrin.GetLoadError();
  // rfind looks for the last suffix, which has to end the text exactly.
  EXPECT_EQ(first.rfind(Suffix(kKelbrinDllName)), first.size() - Suffix(kKelbrinDllName).size());
  EXPECT_EQ(first.find("No such file"), std::string::npos) << first;

  // OpenPSTSession tries the load once more: still failing, the new text replaces the old one whole.
  fs::remove(folder_ / kKelbrinFileName);
  std::string error;
  EXPECT_FALSE(kelbrin.OpenPSTSession(error));
  EXPECT_NE(kelbrin.GetLoadError(), first);
  EXPECT_EQ(error, kelbrin.GetLoadError());
  // find looks for the first suffix. Had the new text been added to the old one, the first suffix
  // would sit in the middle and this position would be too small.
  EXPECT_EQ(error.find(Suffix(kKelbrinDllName)), error.size() - Suffix(kKelbrinDllName).size()) << "not appended";

  // And once the library is there, the session opens on the scratch PST in the temporary folder.
  Install(QV_STAND_IN_LIBRARY, kKelbrinFileName);
  error.clear();
  EXPECT_FALSE(kelbrin.OpenPSTSession(error));  // the stand-in answers 0 by default
  // StandIn works only from here on, because the call just above is what loaded the library.
  StandIn(kKelbrinFileName).result = 1;
  EXPECT_TRUE(kelbrin.OpenPSTSession(error));
  // The refused call left its entries in the list too, so only the last entry is compared. After a
  // success nothing follows the open call, which makes it the last.
  EXPECT_EQ(StandIn(kKelbrinFileName).calls.back(), "OpenPSTSession " + GetTempFolderPath() + "/Pellorin.Pst");
}

TEST_F(Bindings, MissingExportsGiveTheirDefaultsAndLeaveErrorTextsAlone) {
  // One library without exports is copied under all three names, so every load succeeds and only
  // the lookup of functions fails.
  for (const char* file : {kKelbrinFileName, kLomvardFileName, kGanrowFileName}) Install(QV_EMPTY_LIBRARY, file);
  CKelbrinWrapper kelbrin;
  CLomvardWrapper lomvard;
  CGanrowWrapper ganrow;
  // A module that is present separates this case from the absent library; the checks below would
  // mean little if the load had failed.
  ASSERT_NE(kelbrin.GetModule(), nullptr);
  ASSERT_NE(lomvard.GetModule(), nullptr);
  ASSERT_NE(ganrow.GetModule(), nullptr);
  EXPECT_EQ(kelbrin.GetLoadError(), "");

  // Empty, as every caller passes it: the start-up caller then shows its own Outlook message.
  std::string error;
  EXPECT_FALSE(kelbrin.OpenPSTSession(error));
  EXPECT_EQ(error, "");
  // A second run with text already in place shows that the wrapper neither fills nor clears it.
  error = "kept";
  EXPECT_FALSE(kelbrin.OpenPSTSession(error));
  EXPECT_EQ(error, "kept");
  EXPECT_EQ(kelbrin.GetError(), "");
  kelbrin.ClosePSTSession();

  COleDispatchDriver mail;
  ST_ITEM_INFORMATION bag;
  EXPECT_FALSE(lomvard.CreateMailInPST(mail, &bag, error, 0));
  EXPECT_EQ(error, "kept");
  EXPECT_EQ(lomvard.GetPSTError(), "");
  EXPECT_FALSE(lomvard.SaveRDOMailInMHTFormate(mail, folder_ / "x.mht"));
  // The false result must also mean that nothing was written to the given path.
  EXPECT_FALSE(fs::exists(folder_ / "x.mht"));

  ExchangeList* servers = nullptr;
  EXPECT_EQ(ganrow.ADSIGetExchangeName("qv.test", "admin", "secret", &servers, error), 1);
  EXPECT_EQ(error, "kept");
  EXPECT_EQ(servers, nullptr);
  ST_EXCHANGE server;
  EXPECT_EQ(ganrow.ADSIFillExchangeMailboxsName(&server, error), 1);
  EXPECT_EQ(error, "kept");
  ganrow.ADSICloseConnection();
  ganrow.ADSIReleasePointer(&servers);
}

TEST_F(Bindings, KelbrinPassesTheScratchPathAndFollowsARefusalWithItsText) {
  Install(QV_STAND_IN_LIBRARY, kKelbrinFileName);
  {
    // The inner block ends the wrapper's life before the last check, so that what its destructor
    // calls can be seen.
    CKelbrinWrapper kelbrin;
    StandInState& state = StandIn(kKelbrinFileName);
    // The third case is a refusal without a text: the result is false and the error stays empty,
    // yet the library is still asked, so two calls are expected.
    struct Case {
      int32_t result;
      const char* libraryText;
      bool opened;
      const char* error;
    } cases[] = {
        {1, "", true, ""}, {0, "The scratch PST is locked.", false, "The scratch PST is locked."}, {0, "", false, ""}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.libraryText);
      state.result = c.result;
      state.errorText = c.libraryText;
      // Cleared for each case, so the first entry and the count belong to this call alone.
      state.calls.clear();
      std::string error;
      EXPECT_EQ(kelbrin.OpenPSTSession(error), c.opened);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(state.calls.front(), "OpenPSTSession " + GetTempFolderPath() + "/" + kScratchPstName);
      EXPECT_EQ(state.calls.size(), c.opened ? 1u : 2u) << "GetError follows a refusal only";
    }
    // Leaves the list empty, so the check after the block sees only what destruction adds.
    state.calls.clear();
  }
  // Destroyed: the session is closed; the library stays loaded.
  EXPECT_EQ(StandIn(kKelbrinFileName).calls, std::vector<std::string>{"ClosePSTSession"});
}

TEST_F(Bindings, LomvardPassesTheBagTheFlagAndThePathAndClosesWhenDestroyed) {
  Install(QV_STAND_IN_LIBRARY, kLomvardFileName);
  {
    CLomvardWrapper lomvard;
    StandInState& state = StandIn(kLomvardFileName);
    COleDispatchDriver mail;
    ST_ITEM_INFORMATION bag;
    std::string error;
    state.result = 1;
    EXPECT_TRUE(lomvard.CreateMailInPST(mail, &bag, error, 0));
    // Compares addresses: the library gets the caller's own bag, not a copy.
    EXPECT_EQ(state.lastItemBag, &bag);
    EXPECT_TRUE(lomvard.SaveRDOMailInMHTFormate(mail, "/some/where/{G}.mht"));
    state.result = 0;
    state.errorText = "The item has no class.";
    EXPECT_FALSE(lomvard.CreateMailInPST(mail, &bag, error, 0));
    EXPECT_EQ(error, "The item has no class.");
    EXPECT_EQ(lomvard.GetPSTError(), "The item has no class.");
    // The first success brings no error query. The refusal is followed by one GetPSTError from the
    // wrapper itself, and the second comes from the direct call just above.
    EXPECT_EQ(state.calls, (std::vector<std::string>{"CreateMailInPST 0", "SaveRDOMailInMHTFormate /some/where/{G}.mht",
                                                     "CreateMailInPST 0", "GetPSTError", "GetPSTError"}));
    state.calls.clear();
  }
  EXPECT_EQ(StandIn(kLomvardFileName).calls, std::vector<std::string>{"ClosePSTSession"});
}

TEST_F(Bindings, GanrowListsThroughTheLibraryAndItsDestructionCallsNothing) {
  Install(QV_STAND_IN_LIBRARY, kGanrowFileName);
  {
    CGanrowWrapper ganrow;
    StandInState& state = StandIn(kGanrowFileName);
    ExchangeList* servers = nullptr;
    std::string error;
    ASSERT_EQ(ganrow.ADSIGetExchangeName("qv.test", "admin", "secret", &servers, error), 0);
    ASSERT_NE(servers, nullptr);
    // The server objects belong to the list, so they are passed as plain pointers and used before
    // the list is released.
    for (auto& server : *servers) EXPECT_EQ(ganrow.ADSIFillExchangeMailboxsName(server.get(), error), 0);
    ganrow.ADSICloseConnection();
    ganrow.ADSIReleasePointer(&servers);
    // The release goes through the pointer's address and clears it, so the failing call below
    // starts from null.
    EXPECT_EQ(servers, nullptr);
    // A failing listing: the library's own text comes back through the error parameter.
    state.result = 5;
    state.errorText = "The domain cannot be reached.";
    // The library's code 5 comes back as it is, not turned into the default 1.
    EXPECT_EQ(ganrow.ADSIGetExchangeName("qv.test", "admin", "secret", &servers, error), 5);
    EXPECT_EQ(error, "The domain cannot be reached.");
    EXPECT_EQ(servers, nullptr);
    // The 6 closing each listing entry matches the length of "secret". No separate error query
    // follows the failing call, since its text arrives through that same call.
    EXPECT_EQ(state.calls,
              (std::vector<std::string>{"ADSIGetExchangeName qv.test admin 6", "ADSIFillExchangeMailboxsName First",
                                        "ADSICloseConnection", "ADSIReleasePointer list",
                                        "ADSIGetExchangeName qv.test admin 6"}));
    state.calls.clear();
  }
  // The other two wrappers record ClosePSTSession when destroyed; this one must leave the list
  // empty, so the connection is closed only when a caller asks for it.
  EXPECT_TRUE(StandIn(kGanrowFileName).calls.empty());
}

}  // namespace
