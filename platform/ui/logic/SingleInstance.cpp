/*
 * Creates a named mutex and refuses when it already existed; errorText is set only when creation
 * itself failed.
 */
#include "platform/ui/logic/SingleInstance.h"

namespace ui {

bool SingleInstanceGuard::Acquire(const std::string& mutexName, std::string& errorText) {
  errorText.clear();
  another_ = false;
  if (!mutex_.Create(mutexName, false)) {
    errorText = mutex_.ErrorText();
    return false;
  }
  another_ = mutex_.AlreadyExisted();
  return !another_;
}

}  // namespace ui
