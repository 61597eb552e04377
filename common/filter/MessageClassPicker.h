#pragma once
// The message class picker of both consoles without a display: the built-in classes, the
// administrators' own classes kept in "<program folder>/Setting/MessageClass.dat" (one file for
// both consoles), the caller's classes checked, and OK's answer (the checked classes joined by
// ";") and save of the own classes.
//
// The file is one line, the own classes joined by ";" with no line end. It is written as UTF-8
// without a signature, so a file of ASCII names is byte for byte what the one-byte form was; a
// file of the one-byte form with other characters (not valid UTF-8) is read as Windows-1252.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The refusal of a class that is listed: the backup console's text, and the restore console's.
inline constexpr char kMessageClassExistsText[] = "Message class already exists.";
inline constexpr char kRestoreMessageClassExistsText[] = "Message class already exist.";
// The dialog ids of the picker in the two consoles.
inline constexpr int kBackupMessageClassDialogId = 273;
inline constexpr int kRestoreMessageClassDialogId = 215;
inline constexpr char kSelectMessageClassText[] = "Please select at least one message class.";

inline constexpr int kClassKindBuiltIn = 10;
inline constexpr int kClassKindOwn = 11;

// The built-in classes, in their order.
inline constexpr const char* kBuiltInMessageClasses[] = {
    "IPM.Activity", "IPM.Appointment", "IPM.Contact", "IPM.DistList", "IPM.Note",      "IPM.Task",
    "IPM.Journal",  "IPM.StickyNote",  "IPM.Post",    "IPM.Document", "IPM.OLE.Class",
};

struct MessageClassRow {
  std::string name;
  int kind = kClassKindOwn;
  bool checked = false;
};

// "<program folder>/Setting/MessageClass.dat"; the folder is made when missing.
std::string GetMessageClassFilePath();
// The file holds one line of names; a larger one is no file of ours.
inline constexpr std::size_t kMaxMessageClassFileBytes = 1u << 20;
// The file's first line in UTF-8 (a signature dropped, the one-byte form converted); false when
// the file cannot be read. It is read as every settings file is (a regular file of at most
// kMaxMessageClassFileBytes, never waited for); `problem` (when given) says why a file that is
// there was not read.
bool ReadMessageClassLine(const std::string& path, std::string& line, std::string* problem = nullptr);
// The whole file: `text` as UTF-8, no signature, no line end.
bool WriteMessageClassFile(const std::string& path, const std::string& text, std::string& error);

class CMessageClassPickerLogic {
 public:
  // How the picker tells the user something: an OK box of its window.
  using Tell = std::function<void(const std::string& text)>;

  explicit CMessageClassPickerLogic(std::string classExistsText = kMessageClassExistsText)
      : m_strClassExistsText(std::move(classExistsText)) {}

  // In: the caller's classes joined by ";". Out, after OK: the checked ones.
  std::string m_strSelectedClasses;

  // The built-in rows, the file's own classes, then the caller's classes checked.
  void Init();
  const std::vector<MessageClassRow>& Rows() const { return m_rows; }
  // Why Init could not read the file of own classes that is there ("" when it read it or there was none).
  const std::string& FileProblem() const { return m_strFileProblem; }
  void SetChecked(std::size_t row, bool checked);
  // The class box: leading blanks go at once; "Add" is enabled exactly when text is left.
  static std::string CleanClassText(const std::string& text) {
    return text.substr(std::min(text.size(), text.find_first_not_of(" \t")));
  }
  // Adds an own class, checked; false when it is listed (the message was shown) or empty.
  bool AddClass(const std::string& text, const Tell& tell);
  // Own rows only: "Remove" is enabled for them.
  bool CanRemove(int row) const;
  void RemoveClass(int row);
  // OK: false keeps the dialog open. A file that cannot be written is not saved; OK still ends.
  bool Ok(const Tell& tell);

  bool IsClassListed(const std::string& name) const;

 private:
  void AddClassRow(const std::string& name, int kind, bool checked);
  void CheckClassRow(const std::string& name);

  std::string m_strClassExistsText;
  std::vector<MessageClassRow> m_rows;
  std::string m_strFileProblem;
};
