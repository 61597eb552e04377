#pragma once
// The rows a table query returns, in the shape of a data-access recordset: a record count, a
// current row that starts on the first row, MoveFirst / MoveNext, the end test, the fields of the
// current row by position (0-based; any integer value, the programs pass a 16-bit one) or by
// column name, and Close.
//
// Callers reach it as a typed interface: QueryRecordset asks a query's result for it, and a result
// that is no recordset gives none. The same members are also published by DISPID for late-bound
// callers. Failures (no current row, a field out of range, a closed recordset) raise dispatch
// exceptions. The rows are read when the query runs; later changes of the table do not show.
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Dispatch.h"

namespace ado {

struct RecordsetDispids {
  static constexpr DISPID RecordCount = 1;  // get -> VT_I4
  static constexpr DISPID Eof = 2;          // get -> VT_BOOL
  static constexpr DISPID Bof = 3;          // get -> VT_BOOL
  static constexpr DISPID MoveFirst = 4;    // method
  static constexpr DISPID MoveNext = 5;     // method
  static constexpr DISPID FieldValue = 6;   // get (index or name) -> value
  static constexpr DISPID FieldCount = 7;   // get -> VT_I4
  static constexpr DISPID Close = 8;        // method
};

class Recordset : public com::DispatchObject<Recordset> {
 public:
  static constexpr std::string_view kTypeName = "Recordset";
  static std::span<const com::Member<Recordset>> Members();

  using Row = std::vector<com::Variant>;
  Recordset(std::vector<std::string> columns, std::vector<Row> rows);

  int32_t RecordCount() const;
  bool IsEOF() const;
  bool IsBOF() const;
  void MoveFirst();
  void MoveNext();
  int32_t FieldCount() const;
  // The value of a column of the current row: an integer is a 0-based position, a text a column name.
  com::Variant FieldValue(const com::Variant& index) const;
  void Close();
  const std::vector<std::string>& Columns() const { return columns_; }

 protected:
  ~Recordset() override = default;

 private:
  void CheckOpen() const;

  mutable std::mutex lock_;
  std::vector<std::string> columns_;
  std::vector<Row> rows_;
  std::size_t current_ = 0;
  bool closed_ = false;
};

// The recordset interface of a query result, or none when the object is no recordset.
com::Ref<Recordset> QueryRecordset(com::Dispatch* object);

}  // namespace ado
