// One store instance per file for all sessions of a process.
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/outlook/pst/messaging/PstStore.h"

namespace pst {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<PstStore>> stores;  // by canonical path
};

Registry& TheRegistry() {
  static Registry* registry = new Registry();  // outlives every store, even at exit
  return *registry;
}

// The file's canonical path, so that two spellings of one file share one instance; the path as
// given for a file that does not exist (the open then says so).
std::string CanonicalPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

std::shared_ptr<PstStore> PstStore::OpenShared(const std::string& path, const OpenOptions& options, OpenError& why,
                                               std::string& error) {
  Registry& registry = TheRegistry();
  const std::string key = CanonicalPath(path);
  std::lock_guard lock(registry.mutex);
  if (auto it = registry.stores.find(key); it != registry.stores.end()) {
    auto store = it->second.lock();
    bool open = false;
    if (store) {
      std::lock_guard storeLock(store->mutex_);
      open = !store->closed_ && store->ndb_;
    }
    // A store its holders closed already is opened anew.
    if (open) {
      if (!store->PasswordMatches(options.password)) {
        why = OpenError::kWrongPassword;
        error = "the password of " + path + " is not right";
        return nullptr;
      }
      if (options.writable && !store->Writable()) {
        why = OpenError::kLocked;
        error = path + " is open for reading only in this program";
        return nullptr;
      }
      why = OpenError::kNone;
      return store;
    }
    registry.stores.erase(it);
  }
  std::shared_ptr<PstStore> store = Open(path, options, why, error);
  if (store) registry.stores[key] = store;
  return store;
}

}  // namespace pst
