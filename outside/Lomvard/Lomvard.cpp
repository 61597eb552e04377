#include "outside/Lomvard/Lomvard.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <vector>

#include "common/paths/PathFunctions.h"
#include "outside/Lomvard/WebArchive.h"
#include "outside/ScratchFile/ScratchFile.h"
#include "platform/com/Exceptions.h"
#include "platform/outlook/items/ItemFiles.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Files.h"

namespace {

constexpr char kPstName[] = "Lomvard.Pst";

// The library's state lives as long as the process and is never destroyed: the items it lent out
// may be held past the end of static lifetimes, and a session that was not closed is left to the
// PST engine's crash-safe state rather than torn down after the engine's own statics.
struct LibraryState {
  std::mutex lock;
  std::string error;
  COleDispatchDriver session;
  COleDispatchDriver folder;      // where new mail items go: the top of the PST's personal folders
  std::vector<LPDISPATCH> items;  // the items made, each with the library's reference
};
LibraryState& State() {
  static LibraryState* state = new LibraryState;
  return *state;
}
std::string& g_error = State().error;
COleDispatchDriver& g_session = State().session;
COleDispatchDriver& g_folder = State().folder;
std::vector<LPDISPATCH>& g_items = State().items;
std::mutex& g_lock = State().lock;

// Runs a late-bound step; a failure becomes the library's error text.
template <typename Step>
bool Guarded(const std::string& what, Step step) {
  try {
    step();
    return true;
  } catch (COleDispatchException* e) {
    g_error = what + ": " + e->GetErrorMessage();
    e->Delete();
  } catch (COleException* e) {
    g_error = what + ": " + e->GetErrorMessage();
    e->Delete();
  } catch (const std::exception& e) {
    g_error = what + ": " + e.what();
  }
  return false;
}

// A file of the library's own in the private temporary folder, removed when the object ends.
class TempFile {
 public:
  explicit TempFile(const char* extension) {
    std::string guid = CreateGUIDText();
    std::string name;
    for (char c : guid)
      if (c != '{' && c != '}') name.push_back(c);
    path_ = GetTempFolderPath() + "/Lomvard-" + name + extension;
  }
  ~TempFile() { win::DeleteFile(path_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool OpenSessionLocked() {
  if (g_folder.m_lpDispatch != nullptr) return true;
  const std::string path = GetTempFolderPath() + "/" + kPstName;
  std::string error;
  if (!outside::ClearScratchFile(path, error)) {
    g_error = error;
    return false;
  }
  rdo::RegisterOutlookObjects();
  COleException created;
  if (!g_session.CreateDispatch(rdo::kSessionProgId, &created)) {
    g_error = "The mail session cannot be made: " + created.GetErrorMessage();
    return false;
  }
  return Guarded("The library's PST cannot be opened", [&] {
    LPDISPATCH store = nullptr;
    g_session.InvokeHelper(rdo::Session::OpenPSTFile, DISPATCH_METHOD, VT_DISPATCH, &store,
                           {path, int32_t{rdo::kPstUnicode}, "Lomvard", "", int32_t{0}});
    COleDispatchDriver storeDriver(store);
    LPDISPATCH top = nullptr;
    storeDriver.GetProperty(rdo::Store::TopFolder, VT_DISPATCH, &top);
    g_folder.AttachDispatch(top);
  });
}

void CloseSessionLocked() {
  for (LPDISPATCH item : g_items) item->Release();
  g_items.clear();
  try {
    g_folder.ReleaseDispatch();
    if (g_session.m_lpDispatch != nullptr) {
      g_session.InvokeHelper(rdo::Session::Logoff, DISPATCH_METHOD, VT_EMPTY, nullptr);
      g_session.ReleaseDispatch();
    }
  } catch (COleDispatchException* e) {
    e->Delete();
  } catch (COleException* e) {
    e->Delete();
  }
}

std::string MessageClassOf(const ST_ITEM_INFORMATION& bag) {
  const std::string cls = mapi::GetText(bag.item.data.props, mapi::TagId(mapi::PidTagMessageClass));
  return cls.empty() ? std::string("IPM.Note") : cls;
}

}  // namespace

uint8_t CreateMailInPST(COleDispatchDriver* mail, ST_ITEM_INFORMATION* itemBag, int32_t /*flag*/) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (mail == nullptr || itemBag == nullptr) {
    g_error = "No mail holder or item was given.";
    return 0;
  }
  if (!OpenSessionLocked()) return 0;
  // The bag goes in as an item file of every property, recipient and attachment, as an item
  // imported from a file does.
  TempFile file(".fts");
  std::string error;
  if (!items::SaveItem(itemBag->item, items::kFormatFullTransfer, file.path(), error)) {
    g_error = "The item cannot be prepared: " + error;
    return 0;
  }
  LPDISPATCH made = nullptr;
  const bool ok = Guarded("The mail item cannot be made", [&] {
    LPDISPATCH items = nullptr;
    g_folder.GetProperty(rdo::Folder::Items, VT_DISPATCH, &items);
    COleDispatchDriver itemsDriver(items);
    LPDISPATCH item = nullptr;
    itemsDriver.InvokeHelper(rdo::Items::Add, DISPATCH_METHOD, VT_DISPATCH, &item, {MessageClassOf(*itemBag)});
    COleDispatchDriver itemDriver(item);
    itemDriver.InvokeHelper(rdo::Item::ImportFile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                            {file.path(), int32_t{rdo::kFormatFts}});
    itemDriver.InvokeHelper(rdo::Item::Save, DISPATCH_METHOD, VT_EMPTY, nullptr);
    made = itemDriver.DetachDispatch();
  });
  if (!ok) return 0;
  g_items.push_back(made);
  mail->AttachDispatch(made, false);
  g_error.clear();
  return 1;
}

void GetPSTError(std::string* text) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (text != nullptr && !g_error.empty()) *text = g_error;
}

uint8_t SaveRDOMailInMHTFormate(COleDispatchDriver* mail, const std::string* path) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (mail == nullptr || path == nullptr || path->empty()) {
    g_error = "No mail item or file was given.";
    return 0;
  }
  TempFile page(".html");
  std::string subject;
  if (!Guarded("The mail item cannot be read", [&] {
        mail->InvokeHelper(rdo::Item::SaveToFile, DISPATCH_METHOD, VT_EMPTY, nullptr,
                           {page.path(), int32_t{rdo::kFormatMhtml}});
        mail->GetProperty(rdo::Item::Subject, VT_BSTR, &subject);
      })) {
    return 0;
  }
  std::ifstream in(page.path(), std::ios::binary);
  std::ostringstream html;
  html << in.rdbuf();
  std::string error;
  if (!in || !win::WriteFileAtomically(*path, lomvard::MakeWebArchive(html.str(), subject), 0600, error)) {
    g_error = error.empty() ? "The item's web page cannot be read." : error;
    return 0;
  }
  return 1;
}

void ClosePSTSession() {
  std::lock_guard<std::mutex> guard(g_lock);
  CloseSessionLocked();
}
