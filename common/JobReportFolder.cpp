#include "common/JobReportFolder.h"

#include "common/paths/PathFunctions.h"

std::string GetJobReportFolder(const std::string& name) {
  return CreateFolderChain(CreateFolderChain(GetExeFolderPath(), "MMReports"), name);
}
