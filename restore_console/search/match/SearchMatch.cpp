/*
 * Judges one item against the search criteria, giving 1 or 0 from each test. Some functions work
 * on texts and dates already in hand; those that take a dispatch driver first read the opened item
 * through guarded calls, then pass what they read to the former. Subject, sender and recipient
 * texts go through MatchTextCriterion, which joins the list test with the include mode. Attachment
 * names and types use the list test directly and so know no exclude mode.
 */
#include "restore_console/search/match/SearchMatch.h"

#include <utility>

#include "common/filter/FilterSteps.h"
#include "common/session/CallAndCatch.h"
#include "common/session/RDOFolderHelper.h"
#include "platform/outlook/rdo/Rdo.h"
#include "platform/win/Text.h"

namespace {

// One read of the opened item; a failure leaves the value empty and is not reported: the item is
// then judged by what could be read.
std::string ReadText(COleDispatchDriver& on, DISPID dispid) {
  com::Variant value;
  if (!CallAndCatch([&] { on.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_VARIANT, &value, {}); })) return {};
  // A property can come back as something other than a string, a null variant for instance; that
  // reads as empty text, the same as a failed call.
  return value.vt() == VT_BSTR ? value.ToText() : std::string();
}

int32_t ReadCount(COleDispatchDriver& collection, DISPID dispid) {
  int32_t count = 0;
  // A failed read gives 0, so the callers' loops from 1 to count make no pass.
  if (!CallAndCatch([&] { collection.InvokeHelper(dispid, DISPATCH_PROPERTYGET, VT_I4, &count, {}); })) return 0;
  return count;
}

COleDispatchDriver ReadObject(COleDispatchDriver& on, DISPID dispid, std::initializer_list<com::Variant> args = {}) {
  COleDispatchDriver object;
  // The outcome of the call is not tested here; callers look at m_lpDispatch of the returned
  // driver before they use it.
  CallForObject(on, dispid, DISPATCH_PROPERTYGET, object, args);
  return object;
}

// "@" somewhere after the first character: the text is an address, not a name.
bool HoldsAddress(const std::string& text) { return text.find('@', 1) != std::string::npos; }

// The include mode acts on the outcome of the list test, one text at a time: a text that holds an
// entry gives 1, which exclude mode turns to 0. The bOn switch is not looked at, so callers test
// it first.
uint8_t MatchTextCriterion(const ST_SEARCH_TEXT_CRITERION& criterion, const std::string& text) {
  uint8_t matched = MatchListText(criterion.entries, text);
  ApplyIncludeMode(criterion.bInclude, matched);
  return matched;
}

}  // namespace

uint8_t MatchListText(const std::vector<std::string>& list, const std::string& text) {
  // This test must stay ahead of the next one: an empty text against an empty list is a match.
  if (list.empty()) return 1;
  if (text.empty()) return 0;
  const std::string folded = win::ToLower(win::Trim(text));
  for (const std::string& entry : list) {
    // The entry " Inv " becomes "inv" and is found inside "re: invoice 7". A text of blanks only
    // passes the empty test above but folds to nothing, so just a blank entry can match it.
    if (folded.find(win::ToLower(win::Trim(entry))) != std::string::npos) return 1;
  }
  return 0;
}

uint8_t MatchSearchMessageClass(const ST_SEARCH_CRITERIA& criteria, const std::string& messageClass) {
  return PassesMessageClassStep(criteria.bMessageClassOn != 0, criteria.messageClasses, criteria.bMessageClassInclude,
                                messageClass)
             ? 1
             : 0;
}

uint8_t MatchSearchDate(const ST_SEARCH_CRITERIA& criteria, const COleDateTime& itemDate) {
  if (criteria.bDateOn == 0 || criteria.nDateCondition == kSearchDateNone) return 1;
  COleDateTime day;
  // An item without a usable day leaves here with a match before the bounds are looked at, so even
  // an invalid bound does not reject it.
  if (!GetFilterDay(itemDate, day)) return 1;
  // The bounds are dates only; taking their days keeps every bound inclusive even if one carried
  // a time of day.
  COleDateTime first;
  if (!GetBoundDay(criteria.dtDateA, first)) return 0;
  switch (criteria.nDateCondition) {
    case kSearchDateEqual:
      return day == first ? 1 : 0;
    case kSearchDateOnOrAfter:
      return day >= first ? 1 : 0;
    case kSearchDateBetween: {
      COleDateTime last;
      if (!GetBoundDay(criteria.dtDateB, last)) return 0;
      // With 3 May and 5 May as bounds, an item of 5 May 18:00 counts as 5 May and matches. If the
      // first bound is the later one, no day fits.
      return first <= day && day <= last ? 1 : 0;
    }
    // On or before, and also whatever condition value has no case above.
    default:
      return day <= first ? 1 : 0;
  }
}

uint8_t MatchSearchItemProperty(const ST_SEARCH_CRITERIA* criteria, const std::string& messageClass,
                                const std::string& subject, const COleDateTime& itemDate) {
  if (criteria == nullptr) return 1;
  if (criteria->bMessageClassOn == 0 && criteria->subject.bOn == 0 && criteria->bDateOn == 0) return 1;
  if (MatchSearchMessageClass(*criteria, messageClass) == 0) return 0;
  if (criteria->subject.bOn == 1 && MatchTextCriterion(criteria->subject, subject) == 0) return 0;
  return MatchSearchDate(*criteria, itemDate);
}

uint8_t MatchSearchSender(const ST_SEARCH_CRITERIA& criteria, const SearchSenderTexts& texts) {
  if (criteria.sender.bOn == 0) return 1;
  // The order matters, as the first pass ends the loop. The plain address needs only some text,
  // while the SMTP and on-behalf addresses need their "@". Excluding "bob" with address "unit7"
  // and name "Bob" gives 1 at the address; the name is not tried.
  const std::pair<const std::string*, bool> tries[] = {
      {&texts.address, !texts.address.empty()},
      {&texts.smtpAddress, HoldsAddress(texts.smtpAddress)},
      {&texts.name, !texts.name.empty()},
      {&texts.onBehalfAddress, HoldsAddress(texts.onBehalfAddress)},
  };
  uint8_t result = 0;
  for (const auto& [text, qualifies] : tries) {
    if (!qualifies) continue;
    result = MatchTextCriterion(criteria.sender, *text);
    if (result == 1) return 1;
  }
  return result;
}

uint8_t MatchStoreItemSender(const ST_SEARCH_CRITERIA& criteria, COleDispatchDriver& item) {
  if (criteria.sender.bOn == 0) return 1;
  if (item.m_lpDispatch == nullptr) return 0;
  SearchSenderTexts texts;
  texts.name = ReadText(item, rdo::Item::SenderName);
  texts.onBehalfAddress = ReadText(item, rdo::Item::SentOnBehalfOfAddress);
  texts.address = ReadText(item, rdo::Item::SenderAddress);
  texts.smtpAddress = ReadText(item, rdo::Item::SenderSmtpAddress);
  // Has to be decided here: MatchSearchSender gives 0 when there is nothing to try, which would
  // drop an item whose sender could not be read.
  if (texts.name.empty() && texts.onBehalfAddress.empty() && texts.address.empty() && texts.smtpAddress.empty()) {
    return 1;
  }
  return MatchSearchSender(criteria, texts);
}

uint8_t MatchRecipientType(const ST_SEARCH_TEXT_CRITERION& criterion, const std::vector<std::string>& texts) {
  // An empty list passes before the include mode is applied, so exclude with no entries rejects
  // nothing.
  if (criterion.bOn == 0 || criterion.entries.empty()) return 1;
  // Holds in exclude mode too: a Cc criterion that is on and has entries fails an item without Cc
  // texts.
  if (texts.empty()) return 0;
  uint8_t result = 0;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    result = MatchTextCriterion(criterion, text);
    if (result == 1) return 1;
  }
  return result;
}

uint8_t MatchSearchRecipients(const ST_SEARCH_CRITERIA& criteria, const std::vector<std::string>& toTexts,
                              const std::vector<std::string>& ccTexts, const std::vector<std::string>& bccTexts) {
  if (criteria.to.bOn == 0 && criteria.cc.bOn == 0 && criteria.bcc.bOn == 0) return 1;
  if (toTexts.empty() && ccTexts.empty() && bccTexts.empty()) return 0;
  if (MatchRecipientType(criteria.to, toTexts) == 0) return 0;
  if (MatchRecipientType(criteria.cc, ccTexts) == 0) return 0;
  return MatchRecipientType(criteria.bcc, bccTexts);
}

uint8_t MatchStoreItemGeneral(const ST_SEARCH_CRITERIA& criteria, COleDispatchDriver& item) {
  if (item.m_lpDispatch == nullptr) return 0;
  std::vector<std::string> toTexts, ccTexts, bccTexts;
  COleDispatchDriver recipients = ReadObject(item, rdo::Item::Recipients);
  const int32_t count = recipients.m_lpDispatch ? ReadCount(recipients, rdo::Recipients::Count) : 0;
  // The collection counts from 1, so count itself is the last valid index.
  for (int32_t i = 1; i <= count; ++i) {
    COleDispatchDriver recipient = ReadObject(recipients, rdo::Recipients::Item, {com::Variant(i)});
    if (recipient.m_lpDispatch == nullptr) continue;
    const std::string name = ReadText(recipient, rdo::Recipient::Name);
    std::string address = ReadText(recipient, rdo::Recipient::SmtpAddress);
    if (address.empty()) address = ReadText(recipient, rdo::Recipient::Address);
    // The start value 0 files a recipient whose type was not delivered under To.
    int32_t type = 0;
    CallAndCatch([&] { recipient.InvokeHelper(rdo::Recipient::Type, DISPATCH_PROPERTYGET, VT_I4, &type, {}); });
    std::vector<std::string>& texts = type == 2 ? ccTexts : type == 3 ? bccTexts : toTexts;
    if (!name.empty()) texts.push_back(name);
    if (!address.empty()) texts.push_back(address);
  }
  // Tested before the call below, which would answer 0 for three empty lists as soon as one
  // criterion is on.
  if (toTexts.empty() && ccTexts.empty() && bccTexts.empty()) return 1;
  return MatchSearchRecipients(criteria, toTexts, ccTexts, bccTexts);
}

uint8_t MatchAttachmentNameType(const ST_SEARCH_CRITERIA& criteria, const std::string& name,
                                const std::string& extension) {
  const bool names = criteria.bAttachmentNamesOn != 0;
  const bool types = criteria.bAttachmentTypesOn != 0;
  if (names && !types) return !name.empty() ? MatchListText(criteria.attachmentNames, name) : 0;
  if (types && !names) return !extension.empty() ? MatchListText(criteria.attachmentTypes, extension) : 0;
  if (names && types) {
    // An empty name or extension fails even when its list is empty, although MatchListText alone
    // would let an empty list pass.
    if (name.empty() || extension.empty()) return 0;
    return MatchListText(criteria.attachmentNames, name) == 1 && MatchListText(criteria.attachmentTypes, extension) == 1
               ? 1
               : 0;
  }
  return 0;
}

uint8_t MatchStoreItemAttachments(const ST_SEARCH_CRITERIA& criteria, COleDispatchDriver& item) {
  if (criteria.nAttachmentMode != kSearchWithAttachments) return 1;
  if (item.m_lpDispatch == nullptr) return 0;
  COleDispatchDriver attachments = ReadObject(item, rdo::Item::Attachments);
  const int32_t count = attachments.m_lpDispatch ? ReadCount(attachments, rdo::Attachments::Count) : 0;
  for (int32_t i = 1; i <= count; ++i) {
    COleDispatchDriver attachment = ReadObject(attachments, rdo::Attachments::Item, {com::Variant(i)});
    if (attachment.m_lpDispatch == nullptr) continue;
    std::string extension;
    const std::string name = CRDOFolderHelper::MakeAttachmentFileName(attachment, extension);
    // Name and type must fit the same attachment. With name "report" and type "doc", an item
    // holding report.pdf and notes.doc gives 0, as each file meets just one of the two.
    if (MatchAttachmentNameType(criteria, name, extension) == 1) return 1;
  }
  return 0;
}
