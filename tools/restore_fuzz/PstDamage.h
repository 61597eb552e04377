#pragma once
// Damage that a reader of a backup may meet, made in a PST our engine wrote by changing nodes
// below the messaging layer. Every page and block keeps a valid checksum, so the damage reaches the
// readers above the node database: the tables, property contexts, folders and messages. The
// restore side's tests make their damaged backups with it, and the restore fuzz its mutants.
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "platform/outlook/pst/messaging/PstStore.h"

namespace pst_damage {

// The folder at `path` (levels joined by "/" below the top of the personal folders) and its parent.
bool FindFolder(pst::PstStore& store, const std::string& path, pst::NID& folder, pst::NID& parent, std::string& error);

// The folder listed again below a damaged one.
enum class ListedAgain { kParent, kTop, kRoot };
const char* Describe(ListedAgain again);

// Folder `path` keeps its sub-folders and lists `again` besides, so that the tree loops. The folder
// needs a sub-folder of its own: a reader descends only into folders that say they have some.
bool ListFolderAgain(const std::string& pstPath, const std::string& path, ListedAgain again, std::string& error);
// The hierarchy table of `folder` lists `listed` after its own sub-folders.
bool ListFolderUnder(const std::string& pstPath, pst::NID folder, pst::NID listed, std::string& error);

// The messages of folder `path` at these positions of its contents table (from 0) become garbage:
// the table still lists them, but they cannot be read.
bool DamageMessages(const std::string& pstPath, const std::string& path, const std::vector<std::size_t>& positions,
                    std::string& error);

// One damage of a kind drawn at random (bytes of a node's data changed, a block cut or doubled, a
// node gone or given another parent, two nodes swapped, a sub-node dropped, a folder listed below
// another). `what` says what was done; false when the file could not be changed at all.
bool DamageAtRandom(const std::string& pstPath, std::mt19937_64& random, std::string& what, std::string& error);

}  // namespace pst_damage
