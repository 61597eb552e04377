#pragma once
// The status texts of a restore run's grid rows: written by the workers, read by the status pages
// when the run ends; and what the end texts of every run kind say of a run that ended early.
inline constexpr char kStatusRowCompleted[] = "Completed";
inline constexpr char kStatusRowSkipped[] = "Process Skipped";
inline constexpr char kStatusRowRunning[] = "Running";
inline constexpr char kStatusRowCreating[] = "Destination folder being created";
// The end text of a run that a failure no item could get past ended early (a full disk), before
// the failure's words: "Process stopped: There is not enough space on the disk: ...".
inline constexpr char kStatusEndEnded[] = "Process stopped: ";
