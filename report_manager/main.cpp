// Corvane: the report manager of one job run, started as "<run folder or temp>,<job id>,<TRUE|FALSE>".
#include "report_manager/ReportManagerApp.h"

int main(int argc, char** argv) { return RunReportManager(BuildReportManagerCommandLine(argc, argv)); }
