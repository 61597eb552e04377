// pst_read: opens a PST read-only, walks every folder, lists each contents table and reads every
// message fully (properties, recipients, attachments), reporting the read rate.
//
//   pst_read FILE
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/outlook/pst/messaging/Messaging.h"

namespace {

using Clock = std::chrono::steady_clock;

// The bytes of the values read, so that the work cannot be optimised away and MB/s has a base.
uint64_t SizeOf(const mapi::PropertyMap& props) {
  uint64_t total = 0;
  for (const auto& [tag, value] : props) {
    if (auto* s = value.Get<std::string>()) total += s->size();
    else if (auto* b = value.Get<mapi::Bytes>()) total += b->size();
    else total += 8;
  }
  return total;
}

uint64_t SizeOf(const mapi::MessageData& message) {
  uint64_t total = SizeOf(message.props);
  for (const auto& r : message.recipients) total += SizeOf(r);
  for (const auto& a : message.attachments) {
    total += SizeOf(a.props) + a.data.size();
    if (a.embedded) total += SizeOf(*a.embedded);
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pst_read FILE\n");
    return 2;
  }
  std::string error;
  auto start = Clock::now();
  auto store = pst::PstStore::Open(argv[1], false, error);
  if (!store) {
    std::fprintf(stderr, "pst_read: open %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // The root folder itself may hold messages too, so it is read along with everything below it.
  std::vector<pst::NID> folders{store->RootFolder()};
  if (!store->WalkFolders(
          store->RootFolder(),
          [&](const pst::FolderInfo& info, int) {
            folders.push_back(info.nid);
            return true;
          },
          error)) {
    std::fprintf(stderr, "pst_read: walking folders: %s\n", error.c_str());
    return 1;
  }

  uint64_t messages = 0, bytes = 0, rows = 0, recipients = 0, attachments = 0;
  std::vector<pst::TableRow> contents;
  for (pst::NID folder : folders) {
    pst::FolderInfo info;
    if (!store->GetFolder(folder, info, error)) {
      std::fprintf(stderr, "pst_read: folder 0x%x: %s\n", folder, error.c_str());
      return 1;
    }
    if (info.searchFolder) continue;  // its rows point at messages of other folders
    if (!store->ListContents(folder, contents, error)) {
      std::fprintf(stderr, "pst_read: contents of 0x%x: %s\n", folder, error.c_str());
      return 1;
    }
    rows += contents.size();
    for (const auto& row : contents) {
      bytes += SizeOf(row.values);
      mapi::MessageData message;
      if (!store->ReadMessage(row.rowId, message, error)) {
        std::fprintf(stderr, "pst_read: message 0x%x: %s\n", row.rowId, error.c_str());
        return 1;
      }
      bytes += SizeOf(message);
      recipients += message.recipients.size();
      attachments += message.attachments.size();
      ++messages;
    }
  }
  auto end = Clock::now();
  double seconds = std::chrono::duration<double>(end - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  double mb = static_cast<double>(bytes) / (1024.0 * 1024.0);

  std::printf("folders:      %zu\n", folders.size());
  std::printf("recipients:   %llu, attachments: %llu\n", static_cast<unsigned long long>(recipients),
              static_cast<unsigned long long>(attachments));
  std::printf("values read:  %.1f MB\n", mb);
  std::printf("time:         %.2f s\n", seconds);
  std::printf("messages/s:   %.0f\n", seconds > 0 ? static_cast<double>(messages) / seconds : 0.0);
  std::printf("MB/s:         %.1f\n", seconds > 0 ? mb / seconds : 0.0);
  std::printf("peak memory:  %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::printf("messages: %llu\n", static_cast<unsigned long long>(messages));
  return rows == messages ? 0 : 1;
}
