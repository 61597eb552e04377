#pragma once
// The writing session the fault-injection tests fail step by step: on a copy of a small store (a
// folder with three messages, closed cleanly), a message is added (with an attachment, so that it
// has sub-nodes), a folder is created and the store is closed: three commits, each with its header
// write, and the syncs of the close. The file is opened through a FaultyFileIo that follows a plan.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "MessagingTestUtil.h"
#include "tests/platform/outlook/pst/support/FaultyFileIo.h"

namespace msg_test {

inline const std::set<std::string>& OldSubjects() {
  static const std::set<std::string> subjects = {"Alt 1", "Alt 2", "Alt 3"};
  return subjects;
}
inline constexpr const char* kFaultStoreName = "Fehler";
inline constexpr const char* kFaultFolder = "Eingang";
inline constexpr const char* kNewSubject = "Neu";
inline constexpr const char* kNewFolder = "Neuer Ordner";

enum FaultStep { kAddStep = 0, kCreateFolderStep, kCloseStep, kFaultSteps };
inline const char* FaultStepName(int step) {
  static const char* const names[] = {"add a message", "create a folder", "close"};
  return step >= 0 && step < kFaultSteps ? names[step] : "none";
}

// The store every case starts from.
inline void MakeFaultBase(const std::string& path, FileFormat format = FileFormat::kUnicode) {
  std::string error;
  auto store = PstStore::Create(path, kFaultStoreName, error, format);
  ASSERT_TRUE(store) << error;
  NID folder = 0;
  ASSERT_TRUE(store->CreateFolder(store->IpmSubtree(), kFaultFolder, "IPF.Note", folder, error)) << error;
  for (const std::string& subject : OldSubjects()) {
    NID nid = 0;
    ASSERT_TRUE(store->AddMessage(folder, UnicodeMessage(subject, "Text von " + subject), nid, error)) << error;
  }
  ASSERT_TRUE(store->Close(error)) << error;
}

struct FaultOutcome {
  int failedStep = -1;     // the first step whose call failed; -1: none
  std::string error;       // its text
  win::Status failure;     // the store's ChangeFailure() after it
  bool laterAlike = true;  // every later step failed too, with the same kind of failure
  // The plan's counters when each step began, and at the end.
  uint64_t writesAt[kFaultSteps + 1] = {};
  uint64_t syncsAt[kFaultSteps + 1] = {};

  bool Returned(int step) const { return failedStep < 0 || step < failedStep; }
};

// The store at `path` open for writing through a file that follows `plan`, and its folder (null,
// with a test failure, when either cannot be had).
inline std::unique_ptr<PstStore> OpenFaultStore(const std::string& path, const std::shared_ptr<pst_test::FaultPlan>& plan,
                                                NID& folder) {
  OpenOptions options;
  options.writable = true;
  options.openFile = pst_test::FaultyOpener(plan);
  OpenError why = OpenError::kNone;
  std::string error;
  auto store = PstStore::Open(path, options, why, error);
  if (!store) {
    ADD_FAILURE() << "open: " << error;
    return nullptr;
  }
  folder = 0;
  if (!store->FindSubfolder(store->IpmSubtree(), kFaultFolder, folder, error) || folder == 0) {
    ADD_FAILURE() << "no folder " << kFaultFolder << ": " << error;
    return nullptr;
  }
  return store;
}

inline FaultOutcome RunFaultSession(const std::string& path, const std::shared_ptr<pst_test::FaultPlan>& plan) {
  FaultOutcome out;
  NID folder = 0;
  auto store = OpenFaultStore(path, plan, folder);
  if (!store) return out;
  for (int step = 0; step < kFaultSteps; ++step) {
    out.writesAt[step] = plan->writes;
    out.syncsAt[step] = plan->syncs;
    std::string stepError;
    bool ok = false;
    if (step == kAddStep) {
      MessageData m = UnicodeMessage(kNewSubject, "Text");
      m.attachments.push_back(MakeFileAttachment("neu.bin", PatternBytes(3000, 9)));
      NID nid = 0;
      ok = store->AddMessage(folder, m, nid, stepError);
    } else if (step == kCreateFolderStep) {
      NID created = 0;
      ok = store->CreateFolder(store->IpmSubtree(), kNewFolder, "IPF.Note", created, stepError);
    } else {
      ok = store->Close(stepError);
    }
    if (ok) {
      if (out.failedStep >= 0) out.laterAlike = false;
    } else if (out.failedStep < 0) {
      out.failedStep = step;
      out.error = stepError;
      out.failure = store->ChangeFailure();
    } else if (store->ChangeFailure().failure != out.failure.failure) {
      out.laterAlike = false;
    }
  }
  out.writesAt[kFaultSteps] = plan->writes;
  out.syncsAt[kFaultSteps] = plan->syncs;
  return out;
}

// The messages of the folder and whether the new folder is there, as the engine reads the file
// (read-only: what a file not closed cleanly holds is read as it is, nothing is written).
struct FaultFileContent {
  std::set<std::string> subjects;
  bool newFolder = false;
};

inline FaultFileContent ReadFaultFile(const std::string& path) {
  FaultFileContent content;
  std::string error;
  auto store = PstStore::Open(path, false, error);
  if (!store) {
    ADD_FAILURE() << "reopen: " << error;
    return content;
  }
  NID folder = 0;
  EXPECT_TRUE(store->FindSubfolder(store->IpmSubtree(), kFaultFolder, folder, error)) << error;
  std::vector<TableRow> rows;
  EXPECT_TRUE(store->ListContents(folder, rows, error)) << error;
  for (const auto& row : rows) content.subjects.insert(GetText(row.values, TagId(PidTagSubject)));
  NID created = 0;
  EXPECT_TRUE(store->FindSubfolder(store->IpmSubtree(), kNewFolder, created, error)) << error;
  content.newFolder = created != 0;
  return content;
}

// What the file must hold after a session: every step that returned, nothing of the one that failed.
inline std::set<std::string> ExpectedSubjects(const FaultOutcome& out) {
  std::set<std::string> subjects = OldSubjects();
  if (out.Returned(kAddStep)) subjects.insert(kNewSubject);
  return subjects;
}

}  // namespace msg_test
