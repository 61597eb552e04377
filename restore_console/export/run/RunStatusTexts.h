#pragma once
// The status texts of a restore run's grid rows: written by the workers, read by the status pages
// when the run ends.
inline constexpr char kStatusRowCompleted[] = "Completed";
inline constexpr char kStatusRowSkipped[] = "Process Skipped";
inline constexpr char kStatusRowRunning[] = "Running";
inline constexpr char kStatusRowCreating[] = "Destination folder being created";
