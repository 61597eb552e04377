/*
 * Builds the folder levels of a save below the target folder and writes items and attachments into
 * them. MakeNamedLevel makes one level and gives an empty text instead of a path that is not a
 * real folder directly below its parent, so callers can stay at a folder they already have. A file
 * save first reserves a unique name, then checks that it lies in the folder asked for, lets the
 * object write to it, and deletes it when the call fails. Reasons travel in SaveFailure, whose
 * diskFull flag the run uses to end all writing.
 */
#include "restore_console/export/disk/DiskSaveNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/paths/PathFunctions.h"
#include "common/session/CallAndCatch.h"
#include "common/session/RDOFolderHelper.h"
#include "platform/com/DispatchDriver.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "platform/win/Status.h"
#include "platform/win/Text.h"
#include "restore_console/store/BackupStoreSession.h"

namespace disk_save {
namespace {

// A folder of our own making, not a link that stands in a level's place.
bool IsRealFolder(const std::string& path) {
  // lstat does not follow a link, so a symbolic link to a folder is refused here where stat would
  // accept it.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares text only, so `folder` must come without a slash at its end. For "/out", the path
// "/out/a" passes, while "/out/", "/outer/a" and "/out/a/b" do not.
bool LiesDirectlyBelow(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/' && path.find('/', folder.size() + 1) == std::string::npos;
}

// A save that failed leaves the reserved name empty: it must not look like a written file.
void DropReservation(const std::string& path) {
  if (!path.empty()) ::unlink(path.c_str());
}

void Tell(SaveFailure* failure, std::string text, bool diskFull = false) {
  // The failure object is optional for callers, and this is the one place that tests for it.
  if (failure == nullptr) return;
  failure->text = std::move(text);
  failure->diskFull = diskFull;
}

// Why no name could be taken in the folder, in the system's words.
void TellNotTaken(SaveFailure* failure, const std::string& folder, int code) {
  // A full disk is told apart from other errors because only it sets the diskFull flag.
  // ENAMETOOLONG may come from the system or from TakenInFolder, which uses it for a path that was
  // cut.
  if (win::IsDiskFullErrno(code)) {
    Tell(failure, win::DiskFullText(code, win::TrimRightChars(folder, "/")), true);
  } else if (code == ENAMETOOLONG) {
    Tell(failure, "The path of a file in \"" + folder + "\" would pass " + std::to_string(kMaxOutputPathLength) +
                      " characters");
  } else {
    Tell(failure, "Cannot create a file in \"" + folder + "\": " + win::ErrnoText(code));
  }
}

// The name taken must lie in the folder asked for: a folder path past the 240-character cap would
// be cut to another folder beside it, and nothing is written there.
bool TakenInFolder(std::string& path, const std::string& folder, int code, SaveFailure* failure) {
  if (path.empty()) {
    TellNotTaken(failure, folder, code);
    return false;
  }
  if (LiesDirectlyBelow(path, win::TrimRightChars(folder, "/"))) return true;
  // The file already exists at the wrong place, so it is deleted while its path is still known;
  // clearing the path first would leave it behind.
  DropReservation(path);
  path.clear();
  TellNotTaken(failure, folder, ENAMETOOLONG);
  return false;
}

// The objects' words for a save that failed: a full disk's as the system says it.
void TellSaveFailed(SaveFailure* failure, const CallOutcome& outcome) {
  if (IsNotEnoughDiskCode(outcome.code)) {
    Tell(failure, DiskFullReason(outcome.text), true);
  } else {
    // An object can fail without giving words; the general sentence keeps the reason from being
    // empty, since an empty one would not reach the status row.
    Tell(failure, outcome.text.empty() ? std::string("The file could not be written") : outcome.text);
  }
}

}  // namespace

std::string SourceFileLevelName(const std::string& sourceText) {
  const std::size_t slash = sourceText.rfind('/');
  if (slash == std::string::npos) return std::string();
  std::string level = sourceText.substr(slash + 1);
  for (char& c : level)
    if (c == '.') c = '-';
  return level;
}

std::string MakeTargetRoot(const std::string& targetFolderPath, std::string* error) {
  if (error) error->clear();
  // A target of "/" trims to an empty text, skips the test below and goes on to CreateFolderPath.
  const std::string root = win::TrimRightChars(targetFolderPath, "/");
  // The folder the user chose stands as it is; only a missing one is made, level by level.
  if (!root.empty() && win::IsExistingDirectory(root)) return root;
  std::string notMade;
  const std::string made = CreateFolderPath(targetFolderPath, &notMade);
  // Success is judged by what stands on the disk, not by the text that came back.
  if (win::IsExistingDirectory(made)) return made;
  if (error) *error = notMade.empty() ? "The folder \"" + targetFolderPath + "\" could not be made." : notMade;
  return std::string();
}

std::string MakeNamedLevel(const std::string& folder, const std::string& name) {
  const std::string parent = win::TrimRightChars(folder, "/");
  // With "/" as the folder nothing is left after trimming, so no level is made directly below the
  // file system's root.
  if (parent.empty()) return std::string();
  // A name made only of characters a name cannot hold still gets its level.
  const std::string cleaned = StripInvalidNameChars(name);
  const std::string levelName = cleaned.empty() ? std::string("Unknown") : cleaned;
  // A level whose files would have no room for their names under the cap is not made.
  if (win::Utf16Length(BuildOutputSubFolderPath(parent, levelName)) > kMaxOutputPathLength - kRoomForFileNames) {
    return std::string();
  }
  const std::string level = win::TrimRightChars(CreateOutputSubFolder(parent, levelName), "/");
  // Tested after the creation, on the path really used: it must be one step below the parent and a
  // folder, not a link.
  if (!LiesDirectlyBelow(level, parent) || !IsRealFolder(level)) return std::string();
  return level;
}

std::string MakeSourceFileTarget(const std::string& targetFolderPath, const std::string& sourceText) {
  const std::string root = MakeTargetRoot(targetFolderPath);
  if (root.empty()) return targetFolderPath;
  const std::string level = SourceFileLevelName(sourceText);
  if (level.empty()) return root;
  const std::string made = MakeNamedLevel(root, level);
  // Without a level of its own the file's items go into the root beside those of other sources;
  // the unique names keep them from colliding.
  return made.empty() ? root : made;
}

std::string MakeFolderPathTarget(const std::string& base, const std::string& folderPath, std::string& shown) {
  shown.clear();
  std::string current = win::TrimRightChars(base, "/");
  std::size_t start = 0;
  const std::string separator = kStoreFolderSeparator;
  bool any = false;
  // For the last name `end` is the length of the text, so `start` moves past it and the loop ends.
  // An empty path enters once, finds no name and gives an empty result.
  while (start <= folderPath.size()) {
    std::size_t end = folderPath.find(separator, start);
    if (end == std::string::npos) end = folderPath.size();
    const std::string name = folderPath.substr(start, end - start);
    start = end + separator.size();
    // Separators at either end or two in a row give empty names, which make no level.
    if (name.empty()) continue;
    current = MakeNamedLevel(current, name);
    // One level that cannot be made gives up the whole path, so the caller never gets half of it;
    // levels already made stay on the disk.
    if (current.empty()) return std::string();
    any = true;
  }
  if (!any) return std::string();
  // The extra 1 skips the slash: base "/out/" trims to 4 characters, and "/out/Backup/Inbox" from
  // position 5 on is "Backup/Inbox".
  shown = current.substr(win::TrimRightChars(base, "/").size() + 1);
  return current;
}

std::string ShownSourceFolder(const std::string& folderPath) {
  return win::ReplaceAll(folderPath, kStoreFolderSeparator, "\\");
}

std::string DateLevelName(const ST_RDO_ITEM_INFORMATION& header, const std::string& format) {
  std::string text;
  COleDateTime date;
  double raw = 0;
  // The call without a format serves as the test for a date; only an item that has one goes on to
  // be formatted.
  if (GetItemDateText(header, text, date, raw, std::string()).empty()) return std::string();
  return GetItemDateText(header, text, date, raw, format);
}

std::string SubjectLevelName(const std::string& subject) {
  const std::string name = StripInvalidNameChars(subject);
  return name.empty() ? std::string("Unknown") : name;
}

bool SaveItemFileInFolder(COleDispatchDriver& item, const std::string& folder, const std::string& subject,
                          const std::string& extension, int32_t formatCode, std::string& path, SaveFailure* failure) {
  std::string name = subject, ext = extension;
  int code = 0;
  path = ReserveUniqueItemFile(folder, name, ext, &code);
  if (!TakenInFolder(path, folder, code, failure)) return false;
  // The name is already reserved at this point, so leaving without a save has to give it back.
  if (item.m_lpDispatch == nullptr) {
    DropReservation(path);
    Tell(failure, "The item could not be read");
    return false;
  }
  const CallOutcome saved = CallAndCatch([&] {
    item.InvokeHelper(rdo::Item::SaveToFile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                      {com::Variant(path), com::Variant(formatCode)});
  });
  // After a failed save `path` still names the file just deleted, so callers must go by the return
  // value.
  if (!saved) {
    DropReservation(path);
    TellSaveFailed(failure, saved);
  }
  return saved.ok();
}

int32_t GetItemAttachments(COleDispatchDriver& item, COleDispatchDriver& attachments) {
  int32_t count = 0;
  if (CallForObject(item, rdo::Item::Attachments, DISPATCH_PROPERTYGET, attachments) &&
      attachments.m_lpDispatch != nullptr) {
    int32_t value = 0;
    // The count is taken over only from a call that succeeded, so a failed read gives 0.
    if (CallAndCatch([&] { attachments.InvokeHelper(rdo::Attachments::Count, DISPATCH_PROPERTYGET, VT_I4, &value); }))
      count = value;
  }
  return count;
}

bool SaveAttachmentInFolder(COleDispatchDriver& attachment, const std::string& folder, std::string& path,
                            SaveFailure* failure) {
  std::string ext;
  return SaveAttachmentAsInFolder(attachment, folder, CRDOFolderHelper::MakeAttachmentFileName(attachment, ext), path,
                                  failure);
}

bool SaveAttachmentAsInFolder(COleDispatchDriver& attachment, const std::string& folder, std::string name,
                              std::string& path, SaveFailure* failure) {
  int code = 0;
  // From here on the steps are those of an item save: reserve, check the folder, save, and delete
  // the reserved file on failure.
  path = ReserveUniqueAttachmentPath(folder, name, &code);
  if (!TakenInFolder(path, folder, code, failure)) return false;
  const CallOutcome saved = CallAndCatch([&] {
    attachment.InvokeHelper(rdo::Attachment::SaveToFile, DISPATCH_METHOD, VT_EMPTY, nullptr, {com::Variant(path)});
  });
  if (!saved) {
    DropReservation(path);
    TellSaveFailed(failure, saved);
  }
  return saved.ok();
}

}  // namespace disk_save
