#include "common/session/ComErrorText.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/com/Dispatch.h"
#include "platform/com/DispatchDriver.h"
#include "platform/win/Text.h"

namespace {

// An OLE exception with a message of the test's choosing, as the system could give one.
class TextOleException : public COleException {
 public:
  explicit TextOleException(std::string text) : text_(std::move(text)) {}
  std::string GetErrorMessage() const override { return text_; }
  using COleException::GetErrorMessage;

 private:
  std::string text_;
};

class Plain : public com::DispatchObject<Plain> {
 public:
  static constexpr std::string_view kTypeName = "Plain";
  static std::span<const com::Member<Plain>> Members() { return {}; }
};

const std::string kFixedLines =
    ".\n\r\n\rSeems like Outlook is not installed in your system before installing Ridado Software."
    "\n\rPlease install any version of Outlook 32 or 64 bit."
    "\n\r\n\rIn case if outlook is installed after Ridado Software installation, please reinstall Ridado Software."
    "\n\rIn case if you still face any problem, please contact support@ridado.example.";

TEST(ComErrorText, CreationFailureTextIsExact) {
  struct {
    const char* message;
    const char* kept;
  } const cases[] = {
      {"Class not registered.\r\n", "Class not registered"},
      {"Invalid class string\r\n", "Invalid class string"},
      {"Line one\r\nline two...\r\n", "Line oneline two"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TextOleException e(c.message);
    EXPECT_EQ(GetRDOCreateErrorText(&e), c.kept + kFixedLines);
  }

  // As the callers meet it: the session component is not registered.
  COleDispatchDriver session;
  COleException error;
  ASSERT_FALSE(session.CreateDispatch("Redemption.RDOSession", &error));
  EXPECT_EQ(GetRDOCreateErrorText(&error), "Invalid class string" + kFixedLines);
  std::string otherAddress = "Invalid class string" + kFixedLines;
  otherAddress.replace(otherAddress.rfind("support@ridado.example."), std::string::npos, "help@example.org.");
  EXPECT_EQ(GetRDOCreateErrorText(&error, "help@example.org"), otherAddress);
}

TEST(ComErrorText, ExceptionTextsAreCutTo499Units) {
  EXPECT_EQ(GetOleErrorText(nullptr), "");
  EXPECT_EQ(GetDispatchErrorText(nullptr), "");

  // 498 one-unit characters then a character of two UTF-16 units: it would end at unit 500, so it goes.
  const std::string longText = std::string(498, 'x') + "\xF0\x9F\x98\x80" + "tail";
  auto* dispatch = com::MakeThrownDispatchException(E_FAIL, longText);
  EXPECT_EQ(GetDispatchErrorText(dispatch), std::string(498, 'x'));  // deleted inside: the leak check sees it

  const std::string units499 = std::string(499, 'y');
  auto* ole = new TextOleException(units499 + "z");
  ole->m_bAutoDelete = true;
  EXPECT_EQ(GetOleErrorText(ole), units499);

  // An exception living in the caller's frame is read, never freed.
  COleException onStack(E_ACCESSDENIED);
  EXPECT_EQ(GetOleErrorText(&onStack), "Access is denied.\r\n");
  EXPECT_EQ(win::Utf16Length(GetOleErrorText(&onStack)), 19u);
}

TEST(ComErrorText, ReleaseDispatchSafe) {
  COleDispatchDriver empty;
  ReleaseDispatchSafe(empty);
  EXPECT_EQ(empty.m_lpDispatch, nullptr);

  // Two holders of one reference: the second release fails inside and is dropped.
  LPDISPATCH p = com::MakeObject<Plain>().Detach();
  const uint64_t serial = p->GetSerial();
  COleDispatchDriver owner(p);
  COleDispatchDriver stale(p);
  ReleaseDispatchSafe(owner);
  EXPECT_EQ(owner.m_lpDispatch, nullptr);
  EXPECT_EQ(com::LiveSerial(p), 0u) << "the owner's release freed the object";
  EXPECT_NE(serial, 0u);
  ReleaseDispatchSafe(stale);
  EXPECT_EQ(stale.m_lpDispatch, nullptr);

  // Without auto-release the object is not released, but the holder is emptied.
  com::Ref<Plain> kept = com::MakeObject<Plain>();
  COleDispatchDriver borrowed;
  borrowed.AttachDispatch(kept.get(), false);
  ReleaseDispatchSafe(borrowed);
  EXPECT_EQ(borrowed.m_lpDispatch, nullptr);
  EXPECT_NE(com::LiveSerial(kept.get()), 0u);
}

}  // namespace
