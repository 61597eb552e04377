#pragma once
// What the stand-in outside library records and answers. The test opens the same file the binding
// loaded (the loader hands out the same library again) and reaches this through StandInControl.
#include <cstdint>
#include <string>
#include <vector>

struct ST_ITEM_INFORMATION;

struct StandInState {
  // The answer of every export with a result: the flag results take it as 1/0, the directory
  // exports as their status.
  int32_t result = 0;
  // What GetError / GetPSTError / the directory exports put into the caller's text (nothing when empty).
  std::string errorText;
  // One line per call: the export's name and what it received.
  std::vector<std::string> calls;
  const ST_ITEM_INFORMATION* lastItemBag = nullptr;
};

using StandInControlFn = StandInState* (*)();
