/*
 * Keeps at most one PST store open for the process, behind one lock, together with the text of the
 * last failure. Opening closes the current store, clears the scratch path and creates a new file
 * there.
 */
#include "outside/Kelbrin/Kelbrin.h"

#include <memory>
#include <mutex>

#include "outside/ScratchFile/ScratchFile.h"
#include "platform/outlook/pst/messaging/PstStore.h"

namespace {

// Never destroyed: a session still open at exit is left to the PST engine's crash-safe state
// rather than closed after the engine's own statics are gone.
struct LibraryState {
  std::mutex lock;
  std::unique_ptr<pst::PstStore> store;
  std::string error;
};
LibraryState& State() {
  static LibraryState* state = new LibraryState;
  return *state;
}
std::mutex& g_lock = State().lock;
std::unique_ptr<pst::PstStore>& g_store = State().store;
std::string& g_error = State().error;

// The caller must hold g_lock, which is not recursive. The store is let go even when Close fails;
// only the text remains.
void CloseLocked() {
  if (!g_store) return;
  std::string error;
  if (!g_store->Close(error)) g_error = error;
  g_store.reset();
}

}  // namespace

uint8_t OpenPSTSession(const std::string* path) {
  std::lock_guard<std::mutex> guard(g_lock);
  // Closing comes first so that the old session no longer holds the file when the same path is
  // cleared.
  CloseLocked();
  if (path == nullptr || path->empty()) {
    g_error = "No scratch PST file was named.";
    return 0;
  }
  std::string error;
  if (!outside::ClearScratchFile(*path, error)) {
    g_error = error;
    return 0;
  }
  g_store = pst::PstStore::Create(*path, "Personal Folders", error);
  if (!g_store) {
    g_error = "The scratch PST file cannot be made: " + error;
    return 0;
  }
  // Success also wipes a failure text left by closing the previous session.
  g_error.clear();
  return 1;
}

void GetError(std::string* text) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (text != nullptr && !g_error.empty()) *text = g_error;
}

void ClosePSTSession() {
  std::lock_guard<std::mutex> guard(g_lock);
  CloseLocked();
}
