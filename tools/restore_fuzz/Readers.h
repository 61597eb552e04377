#pragma once
// Every reader of the restore side that runs without a display, driven over one backup PST as the
// console drives it: the store opened as the insert dialog opens it, its folders fetched by the
// folder dialog, each folder listed three ways (the item dialog's table, item by item, the search's
// key rows), the first items of each folder previewed, saved in every save type and their
// attachments saved, the whole file exported into a new PST and merged into another, and searched;
// on request also saved whole by the save items and save attachments runs.
//
// A crash, a sanitizer report or a run that never ends is the fuzz's to see; what the readers
// find wrong besides is told in `failures`: an export or merge target that pstcheck does not find
// valid, a run that does not end with its one completion.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace restore_fuzz {

struct ReaderTally {
  std::map<std::string, uint64_t> runs;  // reader → how many times it was driven
  std::vector<std::string> failures;
  std::vector<std::string> notes;        // what the runs showed (their rows and messages), for a look by hand
  uint64_t Total() const;
};

struct ReaderOptions {
  uint64_t variant = 0;    // picks among the merge's modes and filters and the save runs' types
  bool saveRuns = true;    // the save items and save attachments runs besides the saves of single items
};

// `work` is an empty folder for what the readers write.
void DriveReaders(const std::string& pst, const std::string& work, const ReaderOptions& options, ReaderTally& tally);

}  // namespace restore_fuzz
