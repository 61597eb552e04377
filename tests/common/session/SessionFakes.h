#pragma once
// Stand-ins of the session component for the runner's own logic: a session whose version text the
// test sets (and whose creations it counts), and a folders collection whose table answers every
// query with the rows the test chooses while it records the query texts.
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/ProgIds.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/outlook/rdo/Recordset.h"

namespace session_fakes {

struct SessionScript {
  int created = 0;
  std::string version = "11.0.0";
  bool failVersion = false;
  // The PST opens: the format of each, whether the open fails, and the log-offs.
  std::vector<int32_t> openFormats;
  std::string failOpen;  // the failure's description; empty: the open works
  int logoffs = 0;
};

class FakeSession : public com::DispatchObject<FakeSession> {
 public:
  static constexpr std::string_view kTypeName = "FakeSession";
  static inline SessionScript* script = nullptr;
  static std::span<const com::Member<FakeSession>> Members() {
    using M = com::Member<FakeSession>;
    static const M table[] = {
        {rdo::Session::VersionText, DISPATCH_PROPERTYGET, "Version", 0, 0,
         [](FakeSession&, const com::Args&, com::Variant& result) {
           if (script->failVersion) com::ThrowDispatchException(E_FAIL, "no version");
           result = script->version;
         }},
        {rdo::Session::OpenPSTFile, DISPATCH_METHOD, "LogonPstStore", 5, 5,
         [](FakeSession&, const com::Args& args, com::Variant&) {
           script->openFormats.push_back(args.Int(1));
           if (!script->failOpen.empty()) com::ThrowDispatchException(E_FAIL, script->failOpen);
         }},
        {rdo::Session::Logoff, DISPATCH_METHOD, "Logoff", 0, 0,
         [](FakeSession&, const com::Args&, com::Variant&) { ++script->logoffs; }},
    };
    return table;
  }
};

// Registers the fake session for the life of the object.
class FakeSessionScope {
 public:
  explicit FakeSessionScope(SessionScript& s) {
    FakeSession::script = &s;
    com::RegisterProgId(rdo::kSessionProgId, [&s] {
      ++s.created;
      return com::Ref<com::Dispatch>(com::MakeObject<FakeSession>());
    });
  }
  ~FakeSessionScope() {
    com::UnregisterProgId(rdo::kSessionProgId);
    FakeSession::script = nullptr;
  }
};

struct TableScript {
  std::vector<std::string> queries;
  // The rows a query gets: each row one field, "DAV:id".
  std::function<std::vector<com::Variant>(const std::string& sql)> rows = [](const std::string&) {
    return std::vector<com::Variant>{};
  };
};

class FakeTable : public com::DispatchObject<FakeTable> {
 public:
  static constexpr std::string_view kTypeName = "FakeTable";
  explicit FakeTable(TableScript& s) : script_(s) {}
  static std::span<const com::Member<FakeTable>> Members() {
    using M = com::Member<FakeTable>;
    static const M table[] = {
        {rdo::Table::RunSQL, DISPATCH_METHOD, "ExecSQL", 1, 1,
         [](FakeTable& self, const com::Args& args, com::Variant& result) {
           const std::string sql = args.Text(0);
           self.script_.queries.push_back(sql);
           std::vector<ado::Recordset::Row> rows;
           for (const com::Variant& id : self.script_.rows(sql)) rows.push_back({id});
           result = com::MakeObject<ado::Recordset>(std::vector<std::string>{"DAV:id"}, std::move(rows));
         }},
    };
    return table;
  }

 private:
  TableScript& script_;
};

class FakeFolders : public com::DispatchObject<FakeFolders> {
 public:
  static constexpr std::string_view kTypeName = "FakeFolders";
  explicit FakeFolders(TableScript& s) : script_(s) {}
  static std::span<const com::Member<FakeFolders>> Members() {
    using M = com::Member<FakeFolders>;
    static const M table[] = {
        {rdo::Folders::Table, DISPATCH_PROPERTYGET, "MAPITable", 0, 0,
         [](FakeFolders& self, const com::Args&, com::Variant& result) {
           result = com::MakeObject<FakeTable>(self.script_);
         }},
    };
    return table;
  }

 private:
  TableScript& script_;
};

}  // namespace session_fakes
