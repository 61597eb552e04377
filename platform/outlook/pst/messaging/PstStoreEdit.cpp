// Changing folders and messages of an open store.
#include "platform/outlook/pst/messaging/PstStore.h"

namespace pst {

namespace {
bool NotYet(std::string& error) {
  error = "this change is not available yet";
  return false;
}
}  // namespace

bool PstStore::RenameFolder(NID, const std::string&, std::string& error) { return NotYet(error); }
bool PstStore::SetFolderProperties(NID, const PropertyMap&, const std::vector<PropTag>&, std::string& error) {
  return NotYet(error);
}
bool PstStore::MoveFolder(NID, NID, std::string& error) { return NotYet(error); }
bool PstStore::DeleteFolder(NID, std::string& error) { return NotYet(error); }
bool PstStore::FolderOfMessage(NID, NID&, std::string& error) { return NotYet(error); }
bool PstStore::UpdateMessage(NID, const MessageData&, std::string& error) { return NotYet(error); }
bool PstStore::MoveMessage(NID, NID, std::string& error) { return NotYet(error); }
bool PstStore::CopyMessage(NID, NID, NID&, std::string& error) { return NotYet(error); }
bool PstStore::DeleteMessage(NID, std::string& error) { return NotYet(error); }

}  // namespace pst
