// Finding messages by a property value.
#include "platform/outlook/pst/messaging/PstStore.h"

namespace pst {

bool PstStore::FindMessages(NID, PropTag, const PropValue&, std::vector<NID>& found, std::string& error) {
  found.clear();
  error = "searching is not available yet";
  return false;
}

}  // namespace pst
