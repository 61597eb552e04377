// The reader's rules (MimeRead.cpp) over a message's outline; see Outline.h.
#include "platform/outlook/mime/Outline.h"

#include "platform/outlook/mime/MimeInternal.h"

namespace mime {
namespace {

using namespace detail;

// As deep as the reader follows multiparts.
constexpr int kMaxPartDepth = 64;

// What the enclosing multipart makes of a part. Body lets a text or calendar leaf serve as the
// message body; the walk treats Attachment and Related alike.
enum class Role { Body, Attachment, Related };

const std::string* Find(const std::vector<std::pair<std::string, std::string>>& list, std::string_view name) {
  for (const auto& [key, value] : list) {
    if (key == name) return &value;
  }
  return nullptr;
}

// A file name as GMime finds one: the disposition's filename, else the type's name, in any of the
// RFC 2231 forms (a server may pass them on undecoded).
bool HasFileName(const PartOutline& part) {
  // With the base "filename" this tries filename, filename*, filename*0 and filename*0*. The first
  // segment of a split value is enough, since the name's presence counts and not its text; a blank
  // value does not end the search.
  auto named = [](const std::vector<std::pair<std::string, std::string>>& list, const std::string& base) {
    for (const char* suffix : {"", "*", "*0", "*0*"}) {
      const std::string* value = Find(list, base + suffix);
      if (value && !Trim(*value).empty()) return true;
    }
    return false;
  };
  return named(part.dispositionParameters, "filename") || named(part.parameters, "name");
}

bool IsMultipart(const PartOutline& part) { return part.type == "multipart"; }
bool IsLeaf(const PartOutline& part) { return !IsMultipart(part) && !part.embeddedMessage; }
bool IsAttachmentDisposition(const PartOutline& part) { return part.disposition == "attachment"; }

bool IsBodyText(const PartOutline& part) {
  return IsLeaf(part) && !IsAttachmentDisposition(part) && !HasFileName(part) && part.type == "text" &&
         (part.subtype == "plain" || part.subtype == "html");
}
bool IsCalendar(const PartOutline& part) { return IsLeaf(part) && part.type == "text" && part.subtype == "calendar"; }
// Unlike a body text, a calendar with a file name can still be the body; an attachment disposition
// alone rules it out.
bool IsBodyCalendar(const PartOutline& part) { return IsCalendar(part) && !IsAttachmentDisposition(part); }
bool CanBeBody(const PartOutline& part) { return IsMultipart(part) || IsBodyText(part) || IsBodyCalendar(part); }

// One walk over one outline. Walk judges a part by the role its parent gave it, WalkMultipart
// deals out the roles and calls Walk for the children, and both add to the shared facts.
// hasAttachments turns from false to true and not back.
class Walker {
 public:
  OutlineFacts facts;

  void Walk(const PartOutline& part, int depth, Role role) {
    if (depth > kMaxPartDepth) return;
    if (IsMultipart(part)) {
      WalkMultipart(part, depth, role);
      return;
    }
    if (part.embeddedMessage) {
      facts.hasAttachments = true;
      return;
    }
    if (part.type == "application" && (part.subtype == "pkcs7-mime" || part.subtype == "x-pkcs7-mime")) {
      facts.hasAttachments = true;  // the raw bytes are kept as an attachment
    }
    // Leaves hasAttachments as it was: a plain message with one text part ends here and reports no
    // attachments.
    if (role == Role::Body && IsBodyText(part)) return;
    if (role == Role::Body && IsBodyCalendar(part)) {
      TakeCalendar(part);
      return;
    }
    facts.hasAttachments = true;
  }

 private:
  // The calendar is kept as an attachment, and the first one that names a meeting gives the class.
  void TakeCalendar(const PartOutline& part) {
    facts.hasAttachments = true;
    // Once the class is settled, a further calendar counts as an attachment and nothing more.
    if (classDone_) return;
    const std::string* method = part.Parameter("method");
    const std::string methodText = method ? *method : std::string();
    if (!MethodParameterDecides(methodText)) {
      // The search ends here too: messageClass keeps its default, and the caller has to read this
      // part's content. A method that decides but names no meeting leaves the search open for the
      // next calendar.
      facts.calendar = &part;
      classDone_ = true;
      return;
    }
    const std::string meeting = MeetingClassOf(methodText, {});
    if (!meeting.empty()) {
      facts.messageClass = meeting;
      classDone_ = true;
    }
  }

  void WalkMultipart(const PartOutline& part, int depth, Role role) {
    if (part.parts.empty()) return;  // what the reader salvages from it is not known here
    // Comes after the check for an empty multipart, so a signed multipart without parts adds
    // nothing.
    if (part.subtype == "signed" || part.subtype == "encrypted") facts.hasAttachments = true;
    // Below a multipart that is not the body, even a plain text leaf becomes an attachment.
    if (role != Role::Body) {
      for (const PartOutline& child : part.parts) Walk(child, depth + 1, Role::Attachment);
      return;
    }
    if (part.subtype == "alternative") {
      for (const PartOutline& child : part.parts) {
        if (IsMultipart(child) || IsBodyText(child)) {
          Walk(child, depth + 1, Role::Body);
        } else if (IsCalendar(child)) {
          // Goes straight to TakeCalendar, so among alternatives a calendar may give the class
          // even with an attachment disposition.
          TakeCalendar(child);
        } else {
          Walk(child, depth + 1, Role::Attachment);
        }
      }
      return;
    }
    if (part.subtype == "related") {
      // The first part is the root unless `start` matches a Content-ID. With parts <a> and <b> and
      // start <b>, root becomes 1; both sides keep their angle brackets, and a start that matches
      // nothing leaves 0.
      std::size_t root = 0;
      std::string start = Trim(part.Parameter("start") ? *part.Parameter("start") : std::string());
      for (std::size_t i = 0; !start.empty() && i < part.parts.size(); ++i) {
        if (Trim(part.parts[i].contentId) == start) root = i;
      }
      for (std::size_t i = 0; i < part.parts.size(); ++i) {
        Walk(part.parts[i], depth + 1, i == root ? Role::Body : Role::Related);
      }
      return;
    }
    // The first child that can be a body gets that role. For text/plain, image/png, text/html the
    // first is the body and the other two are attachments, the HTML included.
    bool bodyTaken = false;
    for (const PartOutline& child : part.parts) {
      const bool body = !bodyTaken && CanBeBody(child);
      bodyTaken = bodyTaken || body;
      Walk(child, depth + 1, body ? Role::Body : Role::Attachment);
    }
  }

  bool classDone_ = false;
};

}  // namespace

const std::string* PartOutline::Parameter(std::string_view name) const { return Find(parameters, name); }

OutlineFacts ReadOutline(const PartOutline& body) {
  Walker walker;
  walker.Walk(body, 0, Role::Body);
  return walker.facts;
}

std::string MeetingClassOfContent(const PartOutline& calendar, std::string_view encodedContent) {
  const std::string* method = calendar.Parameter("method");
  const std::string meeting =
      MeetingClassOf(method ? *method : std::string(), DecodeTransferEncoding(encodedContent, calendar.encoding));
  return meeting.empty() ? "IPM.Note" : meeting;
}

}  // namespace mime
