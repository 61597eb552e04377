// store_list: lists one folder of a backup PST through the restore console's backup store session,
// as the item list does (records sent one at a time to a window), and reports when the first
// 1,000 records and the last one arrived, and the peak memory.
//
//   store_list FILE FOLDER        (e.g. a file of pst_write --messages 100000 --folders 5, "Folder 1")
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"
#include "platform/win/messaging/MessageLoop.h"
#include "restore_console/store/BackupStoreSession.h"

namespace {

using Clock = std::chrono::steady_clock;

class ListWindow : public win::CMessageWindow {
 public:
  win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
    if (message == WM_EXPORT_ITEM && wParam == kExportItemRecord) {
      const auto* record = reinterpret_cast<const ST_RDO_ITEM_INFORMATION*>(lParam);
      bytes += record->strSubject.size() + record->strEntryId.size();
      if (++records == 1000) firstThousand = Clock::now();
    }
    return 0;
  }
  std::size_t records = 0;
  std::size_t bytes = 0;
  Clock::time_point firstThousand;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: store_list FILE FOLDER\n");
    return 2;
  }
  // The session's temporary profile goes to a private configuration folder, never the user's.
  const std::string config = win::CreatePrivateTempFolder("store_list");
  if (config.empty()) return 1;
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  rdo::RegisterOutlookObjects();

  int result = 0;
  {
    ListWindow window;
    window.Create();
    CBackupStoreSession session;
    session.SetStoreSessionWindows(window.m_hWnd, window.m_hWnd);
    std::string error;
    const auto start = Clock::now();
    if (!session.AddBackupStore(argv[1], error) || !session.OpenBackupStore(error, 0, argv[1])) {
      std::fprintf(stderr, "store_list: open %s: %s\n", argv[1], error.c_str());
      result = 1;
    } else if (!session.ListStoreFolderItems(argv[2], kStoreFolderSeparator, error)) {
      std::fprintf(stderr, "store_list: list %s: %s\n", argv[2], error.c_str());
      result = 1;
    } else {
      const auto end = Clock::now();
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      std::printf("records:            %zu\n", window.records);
      if (window.records >= 1000) std::printf("first 1,000:        %.3f s\n", Seconds(window.firstThousand - start));
      std::printf("all:                %.3f s\n", Seconds(end - start));
      std::printf("peak memory:        %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    window.DestroyWindow();
  }
  // The private folder holds the profile file the session left; nothing of it is needed after.
  std::error_code ignored;
  std::filesystem::remove_all(config, ignored);
  return result;
}
