/*
 * Writes PST files from fixed plans by generating messages, importing each through an .eml file
 * into a folder of a new store, and saving it. WriteSeeds calls WriteSeed for each plan, which
 * makes folders on demand with MakeFolder, then damages a copy of the first seed so that its tree
 * loops. Object and Call wrap the late-bound calls and keep the text of a failure in `error`. The
 * first message that fails ends its seed, and with it the whole set.
 */
#include "tools/restore_fuzz/Seeds.h"

#include <filesystem>
#include <fstream>
#include <map>

#include "common/session/CallAndCatch.h"
#include "common/session/ComErrorText.h"
#include "platform/outlook/rdo/Rdo.h"
#include "tools/corpus/Corpus.h"
#include "tools/restore_fuzz/PstDamage.h"

namespace restore_fuzz {

namespace {

using corpus::Kind;

// `count` is the number of messages and may exceed the number of kinds: Calendar asks for 2
// messages of a single kind.
struct SeedFolder {
  std::string path;  // levels joined by "/"
  std::string containerClass;
  int count;
  std::vector<Kind> kinds;
};

// `name` is the file name of the seed inside the output folder.
struct Seed {
  std::string name;
  std::vector<SeedFolder> folders;
};

// The mailbox must stay first, since WriteSeeds makes the looped copy from the first seed, and
// "Inbox/Projects" must keep its sub-folder "Old", without which the loop cannot be made.
std::vector<Seed> SeedPlans() {
  return {
      {"Mailbox.pst",
       {{"Inbox", "IPF.Note", 10,
         {Kind::Plain, Kind::Html, Kind::Alternative, Kind::InlineImage, Kind::Attachments, Kind::Embedded,
          Kind::International, Kind::Malformed, Kind::Malformed, Kind::Attachments}},
        {"Inbox/Projects", "IPF.Note", 3, {Kind::Alternative, Kind::Attachments, Kind::Embedded}},
        {"Inbox/Projects/Old", "IPF.Note", 2, {Kind::Plain, Kind::International}},
        {"Calendar", "IPF.Appointment", 2, {Kind::Invitation}},
        {"Contacts", "IPF.Contact", 2, {Kind::Contact}},
        {"Archive/2019/Q1", "IPF.Note", 2, {Kind::Html, Kind::Malformed}}}},
      {"Many.pst",
       {{"Inbox", "IPF.Note", 60, {Kind::Plain, Kind::Alternative, Kind::Html}},
        {"Big", "IPF.Note", 1, {Kind::BigAttachment}}}},
  };
}

// A late-bound call's object result; an empty driver when the call failed.
COleDispatchDriver Object(COleDispatchDriver& on, DISPID dispid, uint16_t kind, std::initializer_list<com::Variant> args,
                          std::string& error) {
  COleDispatchDriver result;
  CallForObject(on, dispid, kind, result, args).KeepText(&error);
  return result;
}

// For methods whose result is not needed. True when the call raised no error.
bool Call(COleDispatchDriver& on, DISPID dispid, std::initializer_list<com::Variant> args, std::string& error) {
  const CallOutcome outcome = CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_METHOD, VT_EMPTY, nullptr, args); });
  outcome.KeepText(&error);
  return outcome.ok();
}

// The folder of `path` below `top`, made level by level where missing.
COleDispatchDriver MakeFolder(COleDispatchDriver& top, const std::string& path, const std::string& containerClass,
                              std::string& error) {
  // "Archive/2019/Q1" takes three passes: each looks up one name and goes on below it. An empty
  // path returns `top` itself, and a level that can be neither found nor made ends the loop with
  // an empty driver.
  COleDispatchDriver folder = top;
  std::string rest = path;
  while (!rest.empty() && folder.m_lpDispatch != nullptr) {
    const std::size_t slash = rest.find('/');
    const std::string name = rest.substr(0, slash);
    rest = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    COleDispatchDriver folders = Object(folder, rdo::Folder::Folders, DISPATCH_PROPERTYGET, {}, error);
    // Not finding the folder is normal here, so the text of that failure goes into a string of its
    // own and not into `error`.
    std::string missing;
    COleDispatchDriver next = Object(folders, rdo::Folders::Item, DISPATCH_METHOD, {com::Variant(name)}, missing);
    if (next.m_lpDispatch == nullptr) {
      // Only the last level gets the class asked for. Levels made on the way, such as "Archive"
      // and "2019", become mail folders.
      next = Object(folders, rdo::Folders::Add, DISPATCH_METHOD,
                    {com::Variant(name), com::Variant(rest.empty() ? containerClass : std::string("IPF.Note"))}, error);
    }
    folder = next;
  }
  return folder;
}

bool WriteSeed(const Seed& seed, const std::string& path, const std::string& scratch, std::string& error) {
  COleDispatchDriver session;
  if (!CreateDispatchWithText(session, rdo::kSessionProgId, error)) return false;
  COleDispatchDriver store =
      Object(session, rdo::Session::OpenPSTFile, DISPATCH_METHOD,
             {com::Variant(path), com::Variant(rdo::kPstUnicode), com::Variant(std::string("Fuzz")),
              com::Variant(std::string()), com::Variant(int32_t{0})},
             error);
  COleDispatchDriver top = Object(store, rdo::Store::TopFolder, DISPATCH_PROPERTYGET, {}, error);
  if (top.m_lpDispatch == nullptr) return false;

  corpus::Recipe recipe;
  recipe.name = "restore fuzz";
  recipe.users = {"anna@qv.test"};
  // 300 KB, or 307200 bytes.
  recipe.bigAttachmentBytes = 300 * 1024;
  for (const SeedFolder& folder : seed.folders) recipe.folders.push_back({"anna@qv.test", folder.path, folder.count, folder.kinds});
  bool ok = true;
  corpus::ForEachMessage(recipe, 20240611, [&](const corpus::FolderRecipe& recipeFolder, int index, const corpus::Message& message) {
    // The generator goes on calling after a failure. Returning here keeps the text of the first
    // one.
    if (!ok) return;
    // The recipe carries no container class, so it is found again by the folder's path.
    std::string containerClass = "IPF.Note";
    for (const SeedFolder& folder : seed.folders)
      if (folder.path == recipeFolder.name) containerClass = folder.containerClass;
    // The first message of a folder creates it, and later ones find it.
    COleDispatchDriver folder = MakeFolder(top, recipeFolder.name, containerClass, error);
    COleDispatchDriver items = Object(folder, rdo::Folder::Items, DISPATCH_PROPERTYGET, {}, error);
    // Only contacts start with a class of their own. Items for the calendar start as mail, like
    // the rest.
    const std::string messageClass = containerClass == "IPF.Contact" ? "IPM.Contact" : "IPM.Note";
    COleDispatchDriver item = Object(items, rdo::Items::Add, DISPATCH_METHOD, {com::Variant(messageClass)}, error);
    const std::string eml = scratch + "/" + std::to_string(index) + ".eml";
    // The temporary stream is closed at the end of this statement, so the whole message is on disk
    // before ImportFile reads it.
    std::ofstream(eml, std::ios::binary) << message.bytes;
    // The steps stop at the first that fails, so an item whose import failed is not saved.
    ok = item.m_lpDispatch != nullptr &&
         Call(item, rdo::Item::ImportFile, {com::Variant(eml), com::Variant(rdo::kFormatEml)}, error) &&
         Call(item, rdo::Item::Save, {}, error);
    std::filesystem::remove(eml);
    // The text then names the folder and the message, as in "Inbox 3: ...".
    if (!ok) error = recipeFolder.name + " " + std::to_string(index) + ": " + error;
  });
  // The session is logged off after a failed message too, and an error from the logoff does not
  // change the result.
  CallAndCatch([&] { session.InvokeHelper(rdo::Session::Logoff, DISPATCH_METHOD, VT_EMPTY, nullptr); });
  return ok;
}

}  // namespace

bool WriteSeeds(const std::string& folder, std::vector<std::string>& seeds, std::string& error) {
  const std::string scratch = folder + "/seed-scratch";
  std::filesystem::create_directories(scratch);
  for (const Seed& seed : SeedPlans()) {
    const std::string path = folder + "/" + seed.name;
    // A file left by an earlier run in the same folder is removed, so the seed does not build on
    // it.
    std::filesystem::remove(path);
    if (!WriteSeed(seed, path, scratch, error)) {
      error = seed.name + ": " + error;
      return false;
    }
    seeds.push_back(path);
  }
  // The mailbox again, its folder tree looping back to a parent.
  const std::string looped = folder + "/Looped.pst";
  std::filesystem::copy_file(seeds.front(), looped, std::filesystem::copy_options::overwrite_existing);
  // Projects now lists its parent Inbox below itself, so a reader goes from Inbox to Projects and
  // back to Inbox. Only the copy is changed; the first seed stays whole.
  if (!pst_damage::ListFolderAgain(looped, "Inbox/Projects", pst_damage::ListedAgain::kParent, error)) return false;
  seeds.push_back(looped);
  std::filesystem::remove_all(scratch);
  return true;
}

}  // namespace restore_fuzz
