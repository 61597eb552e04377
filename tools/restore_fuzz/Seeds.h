#pragma once
// The seed backups of the restore fuzz, written by our engine through the Outlook objects as the
// runner's copies are: mail of every kind of the corpus generator (plain, HTML, inline pictures,
// attachments, forwarded messages, invitations, contacts, non-ASCII names, broken MIME) imported
// into folders of several levels and classes, a folder of many items with a big attachment beside
// it, and a copy whose folder tree loops.
#include <string>
#include <vector>

namespace restore_fuzz {

// Writes the seeds into `folder` (which exists) and names them in `seeds`. False with a text when
// one cannot be made.
bool WriteSeeds(const std::string& folder, std::vector<std::string>& seeds, std::string& error);

}  // namespace restore_fuzz
