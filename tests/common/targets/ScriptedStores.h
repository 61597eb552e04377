#pragma once
// Scripted stores and folder trees on top of ScriptedObjects.h: a store answers its name, kind,
// top and root folder; a folder its name and its sub-folder collection, which counts, walks, gives
// a folder by position and adds folders (unless told to fail). Every object writes its calls to the
// shared log under the name given ("store Archive", "folder Inbox", "folders of Inbox"), so tests
// read the order of the calls and what was made.
#include <memory>
#include <string>
#include <vector>

#include "tests/common/targets/ScriptedObjects.h"

namespace scripted {

struct FolderNode;
using FolderPtr = std::shared_ptr<FolderNode>;

struct FolderNode {
  std::string name;
  std::vector<FolderPtr> children;
  std::string addFailure;     // adding a sub-folder fails with this description
  std::string addedClass;     // the container class this folder was added with
  std::string nameFailure;    // reading the name fails with this description
};

inline FolderPtr Tree(std::string name, std::vector<FolderPtr> children = {}) {
  auto node = std::make_shared<FolderNode>();
  node->name = std::move(name);
  node->children = std::move(children);
  return node;
}

inline com::Ref<Object> MakeFolders(const FolderPtr& parent, std::vector<std::string>& log);

inline com::Ref<Object> MakeFolder(const FolderPtr& node, std::vector<std::string>& log) {
  com::Ref<Object> folder = Make("folder " + node->name, log);
  folder->On(0, DISPATCH_PROPERTYGET, [node](std::span<const com::Variant>, com::Variant& result) {
    if (!node->nameFailure.empty()) com::ThrowDispatchException(E_FAIL, node->nameFailure);
    result = node->name;
  });
  folder->On(6, DISPATCH_METHOD, Returns(com::Variant()));
  folder->On(18, DISPATCH_PROPERTYGET,
             [node, &log](std::span<const com::Variant>, com::Variant& result) { result = MakeFolders(node, log); });
  folder->On(17, DISPATCH_PROPERTYGET, ReturnsObject([node, &log] { return Make("items of " + node->name, log); }));
  return folder;
}

// No table (get 13 fails as on a store without table queries): lookups walk the collection.
inline com::Ref<Object> MakeFolders(const FolderPtr& parent, std::vector<std::string>& log) {
  com::Ref<Object> folders = Make("folders of " + parent->name, log);
  auto cursor = std::make_shared<std::size_t>(0);
  folders->On(1, DISPATCH_PROPERTYGET, [parent](std::span<const com::Variant>, com::Variant& result) {
    result = static_cast<int32_t>(parent->children.size());
  });
  folders->On(9, DISPATCH_METHOD, [parent, &log](std::span<const com::Variant> args, com::Variant& result) {
    const int32_t position = args[0].ToInt();
    if (position < 1 || static_cast<std::size_t>(position) > parent->children.size()) {
      com::ThrowDispatchException(E_FAIL, "no folder at that position");
    }
    result = MakeFolder(parent->children[static_cast<std::size_t>(position - 1)], log);
  });
  auto next = [parent, cursor, &log](com::Variant& result) {
    if (*cursor >= parent->children.size()) {
      result = static_cast<com::Dispatch*>(nullptr);
      return;
    }
    result = MakeFolder(parent->children[(*cursor)++], log);
  };
  folders->On(5, DISPATCH_METHOD, [cursor, next](std::span<const com::Variant>, com::Variant& result) {
    *cursor = 0;
    next(result);
  });
  folders->On(7, DISPATCH_METHOD, [next](std::span<const com::Variant>, com::Variant& result) { next(result); });
  folders->On(4, DISPATCH_METHOD, [parent, &log](std::span<const com::Variant> args, com::Variant& result) {
    if (!parent->addFailure.empty()) com::ThrowDispatchException(E_FAIL, parent->addFailure);
    FolderPtr made = Tree(args[0].ToText());
    made->addedClass = args.size() > 1 ? args[1].ToText() : std::string();
    parent->children.push_back(made);
    result = MakeFolder(made, log);
  });
  return folders;
}

struct StoreNode {
  std::string name;
  int32_t kind = 3;
  FolderPtr top;   // none: get 104 gives none
  FolderPtr root;  // none: get 103 gives none
  std::string server;  // get 0x6005000F
  std::string objectName;  // the name in the log; empty: "store <name>"
};

inline com::Ref<Object> MakeStore(const StoreNode& node, std::vector<std::string>& log) {
  com::Ref<Object> store = Make(node.objectName.empty() ? "store " + node.name : node.objectName, log);
  store->On(10, DISPATCH_PROPERTYGET, Returns(node.name));
  store->On(101, DISPATCH_PROPERTYGET, Returns(node.kind));
  auto folder = [&log](FolderPtr tree) -> Answer {
    return [tree, &log](std::span<const com::Variant>, com::Variant& result) {
      if (tree) result = MakeFolder(tree, log);
      else result = static_cast<com::Dispatch*>(nullptr);
    };
  };
  store->On(104, DISPATCH_PROPERTYGET, folder(node.top));
  store->On(103, DISPATCH_PROPERTYGET, folder(node.root));
  store->On(0x6005000F, DISPATCH_PROPERTYGET, Returns(node.server));
  return store;
}

// The entries of the log that an object wrote, in order.
inline std::vector<std::string> CallsOf(const std::vector<std::string>& log, const std::string& object) {
  std::vector<std::string> calls;
  for (const std::string& entry : log) {
    if (entry.rfind(object + ".", 0) == 0 || entry == object + " released") calls.push_back(entry);
  }
  return calls;
}

}  // namespace scripted
