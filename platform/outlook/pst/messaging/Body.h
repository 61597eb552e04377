#pragma once
// A message's bodies: text (PidTagBody), HTML (PidTagHtml, bytes in PidTagInternetCodepage) and
// RTF (PidTagRtfCompressed, compressed RTF; PidTagRtfInSync true when its text and PidTagBody
// agree). The RTF itself is plain RTF or RTF that wraps an HTML or text body (\fromhtml1,
// \fromtext); the codec and the unwrapping are in platform/outlook/rtf.
//
// When a message is stored with RTF (PrepareBodiesForStore, for whoever hands messages to the
// store): only when the RTF is rich text of its own (written in Outlook, kept so by a mailbox or a
// MSG file), which carries formatting nothing else has. RTF that wraps an HTML or text body is
// stored as that HTML or text: Outlook makes such RTF from the HTML or text itself whenever it
// wants one, readers without RTF see the body, and a stored copy could only fall out of step. A
// message whose only body is rich text also gets PidTagBody, the RTF's text, so that readers
// without RTF and searches see what it says.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/outlook/pst/ltp/PropValue.h"

namespace pst {

// PidTagNativeBody: the form the body was written in.
enum class NativeBody : int32_t { kUndefined = 0, kText = 1, kRtf = 2, kHtml = 3, kClearSigned = 4 };

// Stores `rtf` as the message's RTF body: compressed into PidTagRtfCompressed, PidTagRtfInSync
// true, PidTagNativeBody after what it holds (HTML or text it wraps, else RTF). A message without
// PidTagBody gets the RTF's text there, so that the two are in step as PidTagRtfInSync says.
// False for RTF the codec does not take (larger than rtf::kMaxRtfSize).
bool SetRtfBody(PropertyMap& props, std::string_view rtf, std::string& error);

// The message's RTF, decompressed. True with `found` false when it has none; false when the
// stored RTF is damaged.
bool GetRtfBody(const PropertyMap& props, std::string& rtf, bool& found, std::string& error);

struct BestBody {
  enum class Kind { kNone, kText, kHtml };
  Kind kind = Kind::kNone;
  std::string content;  // UTF-8
  bool fromRtf = false;  // unwrapped or rendered from PidTagRtfCompressed
};

// The body to show or convert, as HTML or text: PidTagHtml (in UTF-8, from its code page), else
// PidTagBody, else the HTML or text the RTF wraps, else the RTF's text. A message written as text
// (PidTagNativeBody 1) gives its text before any HTML; one written as RTF whose text is not in
// step (PidTagRtfInSync false) gives what its RTF holds before PidTagBody. Damaged RTF counts as
// no RTF.
BestBody GetBestBody(const PropertyMap& props);

// Applies the rule above to a message about to be stored: RTF that wraps HTML or text becomes
// PidTagHtml (UTF-8) or PidTagBody where the message lacks them and is dropped (with
// PidTagRtfInSync and the RTF sync properties); a message whose only body is rich text gets its
// text as PidTagBody. The body GetBestBody gives stays the same. Damaged RTF is left as it came.
void PrepareBodiesForStore(PropertyMap& props);

}  // namespace pst
