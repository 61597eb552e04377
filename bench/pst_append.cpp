// pst_append: what one more message costs in a big store. It fills one folder of a new store with
// N synthetic messages (or reuses the store from an earlier run), then measures, on the big store
// and on an empty one: opening it for writing, adding messages one by one (each add is committed
// and durable when it returns), the flush that writes the folder's contents table, the close; and
// a lookup by message id in the big folder (the first builds the index, the next use it).
//
//   pst_append --out FILE [--messages N] [--adds K] [--seed S] [--table-commits on|off]
//
// The fill runs with the store's table commits (the contents table rewritten every 2 s or 500
// adds, or more as the folder grows) unless they are turned off, which shows what they cost.
//
// FILE is kept, so that a second run measures the opening of a big valid file without the fill.
// An existing FILE may also be one pst_write made: the adds go to its "Inbox" if it has one, else
// to the folder below the top that holds the most messages.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchMessages.h"
#include "platform/outlook/pst/messaging/Messaging.h"
#include "platform/outlook/pst/ndb/NdbFile.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Ms(Clock::duration d) { return 1000.0 * Seconds(d); }

bool ParseU64(const char* text, uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || end == text || *end) return false;
  out = v;
  return true;
}

int Usage() {
  std::fprintf(stderr, "usage: pst_append --out FILE [--messages N] [--adds K] [--seed S] [--table-commits on|off]\n");
  return 2;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

double FileMb(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1024.0 * 1024.0) : 0.0;
}

// What adding K messages to a store's folder cost.
struct AddRun {
  double openMs = 0;
  std::vector<double> addMs;  // each add, in order
  double flushMs = 0;
  double closeMs = 0;
  uint64_t bytesPerAdd = 0;  // what the adds' commits wrote, on average
};

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

double CpuSeconds() {
  rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

bool AddMessages(pst::PstStore& store, pst::NID folder, uint64_t adds, uint64_t seed, uint64_t firstIndex,
                 AddRun& run, std::string& error) {
  bench::Generator gen(seed);
  uint64_t bytes = 0;
  for (uint64_t i = 0; i < adds; ++i) {
    bench::Built built = bench::MakeMessage(gen, firstIndex + i);
    pst::NID nid = 0;
    const auto start = Clock::now();
    if (!store.AddMessage(folder, built.message, nid, error)) return false;
    run.addMs.push_back(Ms(Clock::now() - start));
    bytes += store.Ndb().LastCommitStats().bytesWritten;
  }
  run.bytesPerAdd = adds ? bytes / adds : 0;
  auto start = Clock::now();
  if (!store.Flush(error)) return false;
  run.flushMs = Ms(Clock::now() - start);
  start = Clock::now();
  if (!store.Close(error)) return false;
  run.closeMs = Ms(Clock::now() - start);
  return true;
}

void Print(const char* name, const AddRun& run) {
  std::printf("%-22s open %8.1f ms | add: first %7.2f ms, median %6.2f ms, mean %6.2f ms, p95 %6.2f ms, "
              "max %7.2f ms, %6llu bytes/commit | flush %8.1f ms | close %8.1f ms\n",
              name, run.openMs, run.addMs.empty() ? 0.0 : run.addMs.front(), Percentile(run.addMs, 0.5),
              Mean(run.addMs), Percentile(run.addMs, 0.95),
              run.addMs.empty() ? 0.0 : *std::max_element(run.addMs.begin(), run.addMs.end()),
              static_cast<unsigned long long>(run.bytesPerAdd), run.flushMs, run.closeMs);
}

// The folder the adds go to: "Inbox" (what this program fills), else the folder below the top
// with the most messages (pst_write fills "Folder 1" to "Folder K"). False with the reason.
bool PickFolder(pst::PstStore& store, pst::FolderInfo& picked, std::string& error) {
  std::vector<pst::FolderInfo> folders;
  if (!store.ListSubfolders(store.IpmSubtree(), folders, error)) {
    error = "cannot list the folders below the top: " + error;
    return false;
  }
  const pst::FolderInfo* best = nullptr;
  for (const pst::FolderInfo& folder : folders) {
    if (folder.searchFolder) continue;
    if (folder.displayName == "Inbox") {
      best = &folder;
      break;
    }
    if (!best || folder.contentCount > best->contentCount) best = &folder;
  }
  if (!best || best->contentCount == 0) {
    error = "no folder below the top holds messages (folders there: " + std::to_string(folders.size()) +
            "); give a file that pst_append or pst_write filled, or a new name";
    return false;
  }
  picked = *best;
  return true;
}

// The internet message id of the message in the middle of the folder, read from the store (so
// that it is found whichever program wrote the messages).
bool MiddleMessageId(pst::PstStore& store, const pst::FolderInfo& folder, std::string& messageId,
                     std::string& error) {
  std::vector<pst::TableRow> rows;
  if (!store.ReadFolderValues(folder.nid, {mapi::PidTagInternetMessageId}, rows, error)) return false;
  if (rows.empty()) {
    error = "folder \"" + folder.displayName + "\" lists no messages";
    return false;
  }
  messageId = mapi::GetText(rows[rows.size() / 2].values, mapi::TagId(mapi::PidTagInternetMessageId));
  if (messageId.empty()) {
    error = "the message in the middle of folder \"" + folder.displayName + "\" has no message id";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t messages = 100000, adds = 200, seed = 20240501;
  bool tableCommits = true;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (arg == "--messages") {
      if (!ParseU64(value, messages) || messages == 0) return Usage();
    } else if (arg == "--adds") {
      if (!ParseU64(value, adds) || adds == 0) return Usage();
    } else if (arg == "--seed") {
      if (!ParseU64(value, seed)) return Usage();
    } else if (arg == "--out") {
      out = value;
    } else if (arg == "--table-commits") {
      if (std::string(value) != "on" && std::string(value) != "off") return Usage();
      tableCommits = std::string(value) == "on";
    } else {
      return Usage();
    }
  }
  if (out.empty()) return Usage();
  std::string error;

  // The big store: one folder of N messages.
  if (!Exists(out)) {
    const auto start = Clock::now();
    auto store = pst::PstStore::Create(out, "Benchmark", error);
    pst::NID inbox = 0;
    if (!store || !store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", inbox, error)) {
      std::fprintf(stderr, "pst_append: create %s: %s\n", out.c_str(), error.c_str());
      return 1;
    }
    if (!tableCommits) store->SetTableCommitPolicy({std::chrono::milliseconds(0), 0});
    uint64_t rewrites = 0;
    bench::Generator gen(seed);
    for (uint64_t i = 0; i < messages; ++i) {
      bench::Built built = bench::MakeMessage(gen, i);
      pst::NID nid = 0;
      if (!store->AddMessage(inbox, built.message, nid, error)) {
        std::fprintf(stderr, "pst_append: message %llu: %s\n", static_cast<unsigned long long>(i), error.c_str());
        return 1;
      }
      if ((i + 1) % 20000 == 0) {
        std::fprintf(stderr, "  %llu messages, %.1f s\n", static_cast<unsigned long long>(i + 1),
                     Seconds(Clock::now() - start));
      }
    }
    rewrites = store->TableCommits();
    if (!store->Close(error)) {
      std::fprintf(stderr, "pst_append: close: %s\n", error.c_str());
      return 1;
    }
    std::printf("filled %s: %llu messages in one folder, %.0f MB, %.1f s (%.1f s CPU), table commits %s: %llu\n",
                out.c_str(), static_cast<unsigned long long>(messages), FileMb(out), Seconds(Clock::now() - start),
                CpuSeconds(), tableCommits ? "on" : "off", static_cast<unsigned long long>(rewrites));
  } else {
    std::printf("reusing %s (%.0f MB)\n", out.c_str(), FileMb(out));
  }

  // Opening the big store: read-only, then for writing.
  auto start = Clock::now();
  auto store = pst::PstStore::Open(out, false, error);
  if (!store) {
    std::fprintf(stderr, "pst_append: open %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  const double readOnlyOpenMs = Ms(Clock::now() - start);
  pst::FolderInfo info;
  std::string messageId;
  if (!PickFolder(*store, info, error) || !MiddleMessageId(*store, info, messageId, error)) {
    std::fprintf(stderr, "pst_append: %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  const pst::NID inbox = info.nid;
  store.reset();

  AddRun big;
  start = Clock::now();
  store = pst::PstStore::Open(out, true, error);
  if (!store) {
    std::fprintf(stderr, "pst_append: open %s for writing: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  big.openMs = Ms(Clock::now() - start);
  // A lookup by the message id of a message in the middle of the folder.
  std::vector<pst::NID> found;
  start = Clock::now();
  if (!store->FindMessages(inbox, mapi::PidTagInternetMessageId, mapi::PropValue::Unicode(messageId), found, error)) {
    std::fprintf(stderr, "pst_append: lookup: %s\n", error.c_str());
    return 1;
  }
  const double firstLookupMs = Ms(Clock::now() - start);
  start = Clock::now();
  std::size_t foundAgain = 0;
  for (int i = 0; i < 1000; ++i) {
    std::vector<pst::NID> again;
    if (store->FindMessages(inbox, mapi::PidTagInternetMessageId, mapi::PropValue::Unicode(messageId), again, error)) {
      foundAgain += again.size();
    }
  }
  const double nextLookupMs = Ms(Clock::now() - start) / 1000.0;
  // The added messages are numbered on from those in the folder, so their ids are new.
  const uint64_t firstAdded = std::max<uint64_t>(messages, static_cast<uint64_t>(info.contentCount));
  if (!AddMessages(*store, inbox, adds, seed + 1, firstAdded, big, error)) {
    std::fprintf(stderr, "pst_append: adding to %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  store.reset();

  // The same adds into an empty store.
  const std::string emptyPath = out + ".empty";
  ::unlink(emptyPath.c_str());
  AddRun empty;
  start = Clock::now();
  store = pst::PstStore::Create(emptyPath, "Empty", error);
  pst::NID emptyInbox = 0;
  if (!store || !store->CreateFolder(store->IpmSubtree(), "Inbox", "IPF.Note", emptyInbox, error)) {
    std::fprintf(stderr, "pst_append: create %s: %s\n", emptyPath.c_str(), error.c_str());
    return 1;
  }
  empty.openMs = Ms(Clock::now() - start);
  if (!AddMessages(*store, emptyInbox, adds, seed + 1, firstAdded, empty, error)) {
    std::fprintf(stderr, "pst_append: adding to %s: %s\n", emptyPath.c_str(), error.c_str());
    return 1;
  }
  store.reset();
  ::unlink(emptyPath.c_str());

  std::printf("big store:  %d messages in folder \"%s\", %.0f MB; read-only open %.1f ms\n", info.contentCount,
              info.displayName.c_str(),
              FileMb(out), readOnlyOpenMs);
  std::printf("lookup by message id in the big folder: first %.1f ms (builds the index), then %.4f ms (%s)\n",
              firstLookupMs, nextLookupMs, found.size() == 1 && foundAgain == 1000 ? "found" : "NOT FOUND");
  std::printf("%llu adds, one by one, each committed:\n", static_cast<unsigned long long>(adds));
  Print("into the big folder", big);
  Print("into an empty store", empty);  // its "open" is the creation of the store and folder
  const double ratio = Percentile(empty.addMs, 0.5) > 0 ? Percentile(big.addMs, 0.5) / Percentile(empty.addMs, 0.5) : 0;
  std::printf("median add, big / empty: %.2f\n", ratio);
  return 0;
}
