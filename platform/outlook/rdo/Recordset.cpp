/*
 * Holds the rows of a finished query in memory and moves one cursor over them. Late-bound calls go
 * through the member table into the same methods that typed callers use. The methods that read or
 * move the cursor take the lock, then check that the set is open, then touch the rows. The cursor
 * runs from 0 to the number of rows, and that last value means past the end. Close drops the rows,
 * and those methods, a second Close included, raise from then on.
 */
#include "platform/outlook/rdo/Recordset.h"

#include "platform/com/Exceptions.h"
#include "platform/win/Text.h"

namespace ado {

namespace {
// The data-access layer's own codes for these two failures.
constexpr SCODE kNoCurrentRecord = com::Code(0x800A0BCD);
constexpr SCODE kObjectClosed = com::Code(0x800A0E78);
}  // namespace

std::span<const com::Member<Recordset>> Recordset::Members() {
  using M = com::Member<Recordset>;
  using com::Args;
  using com::Variant;
  static const M table[] = {
      {RecordsetDispids::RecordCount, DISPATCH_PROPERTYGET, "RecordCount", 0, 0,
       [](Recordset& self, const Args&, Variant& result) { result = self.RecordCount(); }},
      {RecordsetDispids::Eof, DISPATCH_PROPERTYGET, "EOF", 0, 0,
       [](Recordset& self, const Args&, Variant& result) { result = self.IsEOF(); }},
      {RecordsetDispids::Bof, DISPATCH_PROPERTYGET, "BOF", 0, 0,
       [](Recordset& self, const Args&, Variant& result) { result = self.IsBOF(); }},
      {RecordsetDispids::MoveFirst, DISPATCH_METHOD, "MoveFirst", 0, 0,
       [](Recordset& self, const Args&, Variant&) { self.MoveFirst(); }},
      {RecordsetDispids::MoveNext, DISPATCH_METHOD, "MoveNext", 0, 0,
       [](Recordset& self, const Args&, Variant&) { self.MoveNext(); }},
      {RecordsetDispids::FieldValue, DISPATCH_PROPERTYGET, "Fields", 1, 1,
       [](Recordset& self, const Args& args, Variant& result) { result = self.FieldValue(args[0]); }},
      {RecordsetDispids::FieldCount, DISPATCH_PROPERTYGET, "FieldCount", 0, 0,
       [](Recordset& self, const Args&, Variant& result) { result = self.FieldCount(); }},
      {RecordsetDispids::Close, DISPATCH_METHOD, "Close", 0, 0,
       [](Recordset& self, const Args&, Variant&) { self.Close(); }},
  };
  return table;
}

// Each row must hold a value for each column: FieldValue checks an index against columns_ and not
// against the row.
Recordset::Recordset(std::vector<std::string> columns, std::vector<Row> rows)
    : columns_(std::move(columns)), rows_(std::move(rows)) {}

// Callers hold lock_ already; std::mutex is not recursive, so locking again here would hang.
void Recordset::CheckOpen() const {
  if (closed_) com::ThrowDispatchException(kObjectClosed, "The recordset is closed");
}

int32_t Recordset::RecordCount() const {
  std::lock_guard guard(lock_);
  CheckOpen();
  return static_cast<int32_t>(rows_.size());
}

bool Recordset::IsEOF() const {
  std::lock_guard guard(lock_);
  CheckOpen();
  // With 3 rows this turns true at position 3; an empty set is at its end from the start, as 0 >=
  // 0.
  return current_ >= rows_.size();
}

bool Recordset::IsBOF() const {
  std::lock_guard guard(lock_);
  CheckOpen();
  // No method moves the cursor before the first row, so only an empty set can answer true.
  return rows_.empty();
}

void Recordset::MoveFirst() {
  std::lock_guard guard(lock_);
  CheckOpen();
  current_ = 0;
}

void Recordset::MoveNext() {
  std::lock_guard guard(lock_);
  CheckOpen();
  // Stepping off the last row is allowed: with 3 rows, 2 becomes 3, and only the next call raises.
  if (current_ >= rows_.size()) com::ThrowDispatchException(kNoCurrentRecord, "There is no current row to move on from");
  ++current_;
}

int32_t Recordset::FieldCount() const {
  std::lock_guard guard(lock_);
  CheckOpen();
  return static_cast<int32_t>(columns_.size());
}

com::Variant Recordset::FieldValue(const com::Variant& index) const {
  std::lock_guard guard(lock_);
  CheckOpen();
  // The column count stands for "not found"; both branches below leave it in place when nothing
  // matches.
  std::size_t column = columns_.size();
  if (index.vt() == VT_BSTR) {
    const std::string name = index.ToText();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (win::EqualsNoCase(columns_[i], name)) {
        column = i;
        break;
      }
    }
  } else {
    const int64_t position = index.ToInt64();
    if (position >= 0 && static_cast<uint64_t>(position) < columns_.size()) column = static_cast<std::size_t>(position);
  }
  // The field is checked before the row, so a wrong field past the end reports the bad index.
  if (column >= columns_.size()) com::ThrowDispatchException(DISP_E_BADINDEX, "The recordset has no such field");
  if (current_ >= rows_.size()) com::ThrowDispatchException(kNoCurrentRecord, "There is no current row");
  return rows_[current_][column];
}

void Recordset::Close() {
  std::lock_guard guard(lock_);
  CheckOpen();
  closed_ = true;
  // columns_ stays, because Columns() reads it without the lock and without the open check.
  rows_.clear();
}

// A null object gives none as well, since dynamic_cast passes null through.
com::Ref<Recordset> QueryRecordset(com::Dispatch* object) {
  return com::Ref<Recordset>(dynamic_cast<Recordset*>(object));
}

}  // namespace ado
