#pragma once
// Damaged backup PSTs for the restore side's tests (tools/restore_fuzz/PstDamage.h makes them; wrap
// the calls in ASSERT_NO_FATAL_FAILURE): a folder whose hierarchy lists a folder above it again,
// and messages that are listed but cannot be read.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "tools/restore_fuzz/PstDamage.h"

namespace damaged_backup {

using pst_damage::Describe;
using pst_damage::ListedAgain;

// Folder `path` (levels joined by "/" below the top; it needs a sub-folder) also lists `again`.
inline void ListFolderAgain(const std::string& pstPath, const std::string& path, ListedAgain again) {
  std::string error;
  ASSERT_TRUE(pst_damage::ListFolderAgain(pstPath, path, again, error)) << error;
}

// The messages of folder `path` at these contents-table positions (from 0) become unreadable.
inline void DamageMessages(const std::string& pstPath, const std::string& path, const std::vector<std::size_t>& positions) {
  std::string error;
  ASSERT_TRUE(pst_damage::DamageMessages(pstPath, path, positions, error)) << error;
}

}  // namespace damaged_backup
