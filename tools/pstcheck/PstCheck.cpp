/*
 * Runs the node database, LTP and messaging checks in turn and folds their counts into one
 * CheckResult. CheckNdb fills the NdbModel that the two later stages take as input, so the order
 * is fixed. A broken invariant arrives as a CheckFailure exception, which skips the remaining
 * stages and supplies the verdict and message. ExitCode then maps the verdict to the program's
 * status.
 */
#include "tools/pstcheck/PstCheck.h"

#include "tools/pstcheck/LtpCheck.h"
#include "tools/pstcheck/MessagingCheck.h"
#include "tools/pstcheck/NdbCheck.h"

namespace pstcheck {

namespace {

std::string SummaryText(const CheckSummary& s) {
  return std::to_string(s.fileSize) + " bytes, " + std::to_string(s.nodes) + " nodes, " +
         std::to_string(s.subnodes) + " sub-nodes, " + std::to_string(s.blocks) + " blocks, " +
         std::to_string(s.pages) + " B-tree pages, " + std::to_string(s.heaps) + " heaps (" +
         std::to_string(s.propertyContexts) + " property contexts, " +
         std::to_string(s.tables) + " tables), " + std::to_string(s.folders) + " folders, " +
         std::to_string(s.messages) + " messages, " + std::to_string(s.attachments) +
         " attachments, " + std::to_string(s.freeBytes) + " bytes free";
}

}  // namespace

CheckResult CheckPstFile(const std::string& path) {
  CheckResult result;
  // The sink writes into result, which lives outside the try block, so warnings and counts
  // gathered before a failure are still returned.
  WarningSink sink(result.warnings);
  try {
    FileReader reader;
    std::string error;
    if (!reader.Open(path, error)) FailUnreadable(error);
    NdbModel model;
    CheckNdb(reader, model);
    CheckSummary& s = result.summary;
    s.fileSize = model.fileSize;
    s.nodes = model.nodes.size();
    s.subnodes = model.subnodes;
    s.blocks = model.blocks.size();
    s.pages = model.pages.size();
    s.freeBytes = model.freeBytes;

    std::unique_ptr<pst::NdbFile> file = pst::NdbFile::Open(path, false, error);
    if (!file) Fail("the node database cannot be opened for reading: " + error);
    LtpStats ltp;
    CheckLtp(*file, model, ltp);
    s.heaps = ltp.heaps;
    s.propertyContexts = ltp.propertyContexts;
    s.tables = ltp.tables;
    MessagingStats messaging;
    CheckMessaging(*file, model, messaging);
    // Search folders are added to the folders and associated messages to the messages, so the
    // totals cover both kinds.
    s.folders = messaging.folders + messaging.searchFolders;
    s.messages = messaging.messages + messaging.associatedMessages;
    s.attachments = messaging.attachments;
    // Tested last on purpose: a failure in any stage has already thrown past this point, so this
    // verdict implies that the other checks passed.
    if (!model.mapsValid) {
      result.verdict = Verdict::kMapsInvalid;
      result.message =
          "allocation maps not valid (the file was not closed cleanly); everything else is sound";
      if (model.bytesBeyondEnd > 0) {
        result.message += "; " + std::to_string(model.bytesBeyondEnd) +
                          " bytes beyond the end the header records (a growth it had not recorded yet)";
      }
      if (messaging.unlistedMessages > 0) {
        const uint64_t n = messaging.unlistedMessages;
        result.message += "; " + std::to_string(n) +
                          (n == 1 ? " message is not in its folder's contents table yet"
                                  : " messages are not in their folders' contents tables yet");
      }
      return result;
    }
    result.verdict = Verdict::kValid;
    result.message = SummaryText(s);
  } catch (const CheckFailure& failure) {
    // Summary fields of stages that were not reached keep their zeros.
    result.verdict = failure.verdict;
    result.message = failure.message;
  } catch (const std::bad_alloc&) {
    result.verdict = Verdict::kInvalid;
    result.message = "out of memory while checking";
  }
  return result;
}

int ExitCode(Verdict verdict) {
  switch (verdict) {
    case Verdict::kValid:
      return 0;
    case Verdict::kInvalid:
      return 1;
    case Verdict::kUnreadable:
      return 2;
    case Verdict::kMapsInvalid:
      return 3;
  }
  // Reached only for a value outside the enumerators, which then counts as invalid.
  return 1;
}

}  // namespace pstcheck
