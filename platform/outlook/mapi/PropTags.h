/*
 * Expands one X-macro list into constexpr tag constants here, and into the lookup table behind
 * PropTagName elsewhere. Each entry is a full 32-bit tag whose low half fixes the type:
 * PidTagSubject is id 0x0037 with type 0x001F (PT_UNICODE), so a PropertyMap entry under it must
 * hold a Unicode value. The plain constants after the list are not tags but values kept under
 * PT_LONG tags, which is why they are int32_t, the form PropValue::Get<int32_t>() reads.
 * PropTagName leads back from a number to text for dumps and errors.
 */
#pragma once
// Property tags (MS-OXPROPS) that stores, item files and the live mailbox read and write, with
// their canonical names for dumps and error texts, and the values of the properties that name
// kinds (object types, recipient types, attachment methods, message flags).
#include <cstdint>
#include <string>

#include "platform/outlook/mapi/PropValue.h"

namespace mapi {

// X(name, tag): one list gives both the constants and the name table, so they cannot drift apart.
#define MAPI_PROP_TAGS(X)                                 \
  X(PidTagNameidBucketCount, 0x00010003)                  \
  X(PidTagNameidStreamGuid, 0x00020102)                   \
  X(PidTagNameidStreamEntry, 0x00030102)                  \
  X(PidTagNameidStreamString, 0x00040102)                 \
  X(PidTagImportance, 0x00170003)                         \
  X(PidTagMessageClass, 0x001A001F)                       \
  X(PidTagSensitivity, 0x00360003)                        \
  X(PidTagSubject, 0x0037001F)                            \
  X(PidTagClientSubmitTime, 0x00390040)                   \
  X(PidTagSentRepresentingSearchKey, 0x003B0102)          \
  X(PidTagReceivedByEntryId, 0x003F0102)                  \
  X(PidTagReceivedByName, 0x0040001F)                     \
  X(PidTagSentRepresentingEntryId, 0x00410102)            \
  X(PidTagSentRepresentingName, 0x0042001F)               \
  X(PidTagReceivedRepresentingName, 0x0044001F)           \
  X(PidTagMessageToMe, 0x0057000B)                        \
  X(PidTagMessageCcMe, 0x0058000B)                        \
  X(PidTagSentRepresentingAddressType, 0x0064001F)        \
  X(PidTagSentRepresentingEmailAddress, 0x0065001F)       \
  X(PidTagConversationTopic, 0x0070001F)                  \
  X(PidTagConversationIndex, 0x00710102)                  \
  X(PidTagReceivedByAddressType, 0x0075001F)              \
  X(PidTagReceivedByEmailAddress, 0x0076001F)             \
  X(PidTagTransportMessageHeaders, 0x007D001F)            \
  X(PidTagRecipientType, 0x0C150003)                      \
  X(PidTagSenderEntryId, 0x0C190102)                      \
  X(PidTagSenderName, 0x0C1A001F)                         \
  X(PidTagSenderSearchKey, 0x0C1D0102)                    \
  X(PidTagSenderAddressType, 0x0C1E001F)                  \
  X(PidTagSenderEmailAddress, 0x0C1F001F)                 \
  X(PidTagDeleteAfterSubmit, 0x0E01000B)                  \
  X(PidTagDisplayBcc, 0x0E02001F)                         \
  X(PidTagDisplayCc, 0x0E03001F)                          \
  X(PidTagDisplayTo, 0x0E04001F)                          \
  X(PidTagMessageDeliveryTime, 0x0E060040)                \
  X(PidTagMessageFlags, 0x0E070003)                       \
  X(PidTagMessageSize, 0x0E080003)                        \
  X(PidTagMessageSizeExtended, 0x0E080014)                \
  X(PidTagParentEntryId, 0x0E090102)                      \
  X(PidTagResponsibility, 0x0E0F000B)                     \
  X(PidTagMessageStatus, 0x0E170003)                      \
  X(PidTagNormalizedSubject, 0x0E1D001F)                  \
  X(PidTagRtfInSync, 0x0E1F000B)                          \
  X(PidTagAttachSize, 0x0E200003)                         \
  X(PidTagAttachNumber, 0x0E210003)                       \
  X(PidTagToDoItemFlags, 0x0E2B0003)                      \
  X(PidTagReplChangenum, 0x0E330014)                      \
  X(PidTagReplVersionHistory, 0x0E340102)                 \
  X(PidTagReplFlags, 0x0E380003)                          \
  X(PidTagReplCopiedfromVersionhistory, 0x0E3C0102)       \
  X(PidTagReplCopiedfromItemid, 0x0E3D0102)               \
  X(PidTagItemTemporaryFlags, 0x10970003)                 \
  X(PidTagAccess, 0x0FF40003)                             \
  X(PidTagRowType, 0x0FF50003)                            \
  X(PidTagInstanceKey, 0x0FF60102)                        \
  X(PidTagAccessLevel, 0x0FF70003)                        \
  X(PidTagMappingSignature, 0x0FF80102)                   \
  X(PidTagRecordKey, 0x0FF90102)                          \
  X(PidTagStoreRecordKey, 0x0FFA0102)                     \
  X(PidTagStoreEntryId, 0x0FFB0102)                       \
  X(PidTagObjectType, 0x0FFE0003)                         \
  X(PidTagEntryId, 0x0FFF0102)                            \
  X(PidTagBody, 0x1000001F)                               \
  X(PidTagRtfSyncBodyCrc, 0x10060003)                     \
  X(PidTagRtfSyncBodyCount, 0x10070003)                   \
  X(PidTagRtfSyncBodyTag, 0x1008001F)                     \
  X(PidTagRtfCompressed, 0x10090102)                      \
  X(PidTagRtfSyncPrefixCount, 0x10100003)                 \
  X(PidTagRtfSyncTrailingCount, 0x10110003)               \
  X(PidTagHtml, 0x10130102)                               \
  X(PidTagBodyContentId, 0x1015001F)                      \
  X(PidTagNativeBody, 0x10160003)                         \
  X(PidTagInternetMessageId, 0x1035001F)                  \
  X(PidTagInReplyToId, 0x1042001F)                        \
  X(PidTagIconIndex, 0x10800003)                          \
  X(PidTagLastVerbExecuted, 0x10810003)                   \
  X(PidTagFlagStatus, 0x10900003)                         \
  X(PidTagFollowupIcon, 0x10950003)                       \
  X(PidTagBlockStatus, 0x10960003)                        \
  X(PidTagRowid, 0x30000003)                              \
  X(PidTagDisplayName, 0x3001001F)                        \
  X(PidTagAddressType, 0x3002001F)                        \
  X(PidTagEmailAddress, 0x3003001F)                       \
  X(PidTagComment, 0x3004001F)                            \
  X(PidTagDepth, 0x30050003)                              \
  X(PidTagCreationTime, 0x30070040)                       \
  X(PidTagLastModificationTime, 0x30080040)               \
  X(PidTagSearchKey, 0x300B0102)                          \
  X(PidTagTargetEntryId, 0x30100102)                      \
  X(PidTagConversationId, 0x30130102)                     \
  X(PidTagConversationIndexTracking, 0x3016000B)          \
  X(PidTagArchiveTag, 0x30180102)                         \
  X(PidTagPolicyTag, 0x30190102)                          \
  X(PidTagRetentionPeriod, 0x301A0003)                    \
  X(PidTagRetentionDate, 0x301C0040)                      \
  X(PidTagRetentionFlags, 0x301D0003)                     \
  X(PidTagArchivePeriod, 0x301E0003)                      \
  X(PidTagArchiveDate, 0x301F0040)                        \
  X(PidTagStoreSupportMask, 0x340D0003)                   \
  X(PidTagStoreState, 0x340E0003)                         \
  X(PidTagIpmSubtreeSearchKey, 0x34100102)                \
  X(PidTagIpmOutboxSearchKey, 0x34110102)                 \
  X(PidTagIpmWastebasketSearchKey, 0x34120102)            \
  X(PidTagIpmSentMailSearchKey, 0x34130102)               \
  X(PidTagMdbProvider, 0x34140102)                        \
  X(PidTagReceiveFolderSettings, 0x34150102)              \
  X(PidTagLocalCommitTimeMax, 0x670A0040)                 \
  X(PidTagDeletedCountTotal, 0x670B0003)                  \
  X(PidTagValidFolderMask, 0x35DF0003)                    \
  X(PidTagIpmSubtreeEntryId, 0x35E00102)                  \
  X(PidTagIpmOutboxEntryId, 0x35E20102)                   \
  X(PidTagIpmWastebasketEntryId, 0x35E30102)              \
  X(PidTagIpmSentMailEntryId, 0x35E40102)                 \
  X(PidTagViewsEntryId, 0x35E50102)                       \
  X(PidTagCommonViewsEntryId, 0x35E60102)                 \
  X(PidTagFinderEntryId, 0x35E70102)                      \
  X(PidTagContainerFlags, 0x36000003)                     \
  X(PidTagFolderType, 0x36010003)                         \
  X(PidTagContentCount, 0x36020003)                       \
  X(PidTagContentUnreadCount, 0x36030003)                 \
  X(PidTagSelectable, 0x3609000B)                         \
  X(PidTagSubfolders, 0x360A000B)                         \
  X(PidTagStatus, 0x360B0003)                             \
  X(PidTagContainerClass, 0x3613001F)                     \
  X(PidTagAssociatedContentCount, 0x36170003)             \
  X(PidTagAdditionalRenEntryIds, 0x36D81102)              \
  X(PidTagExtendedFolderFlags, 0x36DA0102)                \
  X(PidTagFolderFlags, 0x66A80003)                        \
  X(PidTagAttachDataBinary, 0x37010102)                   \
  X(PidTagAttachDataObject, 0x3701000D)                   \
  X(PidTagAttachEncoding, 0x37020102)                     \
  X(PidTagAttachExtension, 0x3703001F)                    \
  X(PidTagAttachFilename, 0x3704001F)                     \
  X(PidTagAttachMethod, 0x37050003)                       \
  X(PidTagAttachLongFilename, 0x3707001F)                 \
  X(PidTagAttachPathname, 0x3708001F)                     \
  X(PidTagAttachRendering, 0x37090102)                    \
  X(PidTagAttachTag, 0x370A0102)                          \
  X(PidTagRenderingPosition, 0x370B0003)                  \
  X(PidTagAttachTransportName, 0x370C001F)                \
  X(PidTagAttachLongPathname, 0x370D001F)                 \
  X(PidTagAttachMimeTag, 0x370E001F)                      \
  X(PidTagAttachAdditionalInformation, 0x370F0102)        \
  X(PidTagAttachContentId, 0x3712001F)                    \
  X(PidTagAttachContentLocation, 0x3713001F)              \
  X(PidTagAttachFlags, 0x37140003)                        \
  X(PidTagAttachmentLinkId, 0x7FFA0003)                   \
  X(PidTagExceptionStartTime, 0x7FFB0040)                 \
  X(PidTagExceptionEndTime, 0x7FFC0040)                   \
  X(PidTagAttachmentFlags, 0x7FFD0003)                    \
  X(PidTagAttachmentHidden, 0x7FFE000B)                   \
  X(PidTagAttachmentContactPhoto, 0x7FFF000B)             \
  X(PidTagDisplayType, 0x39000003)                        \
  X(PidTagSmtpAddress, 0x39FE001F)                        \
  X(PidTagTransmittableDisplayName, 0x3A20001F)           \
  X(PidTagSendRichInfo, 0x3A40000B)                       \
  X(PidTagSendInternetEncoding, 0x3A710003)               \
  X(PidTagRecipientTrackStatus, 0x5FFF0003)               \
  X(PidTagRecipientFlags, 0x5FFD0003)                     \
  X(PidTagRecipientEntryId, 0x5FF70102)                   \
  X(PidTagRecipientDisplayName, 0x5FF6001F)               \
  X(PidTagRecipientOrder, 0x5FDF0003)                     \
  X(PidTagRecipientProposed, 0x5FE1000B)                  \
  X(PidTagRecipientTrackStatusTime, 0x5FFB0040)           \
  X(PidTagInternetCodepage, 0x3FDE0003)                   \
  X(PidTagMessageLocaleId, 0x3FF10003)                    \
  X(PidTagCreatorName, 0x3FF8001F)                        \
  X(PidTagCreatorEntryId, 0x3FF90102)                     \
  X(PidTagLastModifierName, 0x3FFA001F)                   \
  X(PidTagLastModifierEntryId, 0x3FFB0102)                \
  X(PidTagMessageCodepage, 0x3FFD0003)                    \
  X(PidTagSenderFlags, 0x40190003)                        \
  X(PidTagSentRepresentingFlags, 0x401A0003)              \
  X(PidTagSenderSmtpAddress, 0x5D01001F)                  \
  X(PidTagSentRepresentingSmtpAddress, 0x5D02001F)        \
  X(PidTagSecureSubmitFlags, 0x65C60003)                  \
  X(PidTagPstPassword, 0x67FF0003)                        \
  X(PidTagPstHiddenCount, 0x66350003)                     \
  X(PidTagPstHiddenUnread, 0x66360003)                    \
  X(PidTagPstIpmSubTreeDescendant, 0x6705000B)            \
  X(PidTagLtpParentNid, 0x67F10003)                       \
  X(PidTagLtpRowId, 0x67F20003)                           \
  X(PidTagLtpRowVer, 0x67F30003)                          \
  X(PidTagHasAttachments, 0x0E1B000B)                     \
  X(PidTagReadReceiptRequested, 0x0029000B)               \
  X(PidTagOriginatorDeliveryReportRequested, 0x0023000B)  \
  X(PidTagPriority, 0x00260003)                           \
  X(PidTagReplyRequested, 0x0C17000B)                     \
  X(PidTagSubjectPrefix, 0x003D001F)                      \
  X(PidTagStartDate, 0x00600040)                          \
  X(PidTagEndDate, 0x00610040)                            \
  X(PidTagOwnerAppointmentId, 0x00620003)                 \
  X(PidTagResponseRequested, 0x0063000B)                  \
  X(PidTagDisplayNamePrefix, 0x3A45001F)                  \
  X(PidTag7BitDisplayName, 0x39FF001F)

// The semicolon belongs to this macro because the list puts nothing between its entries:
// X(PidTagSubject, 0x0037001F) becomes "constexpr PropTag PidTagSubject = 0x0037001F;". A name
// listed twice therefore fails to compile as a redefinition, but one tag under two names compiles,
// and PropTagName then reports the name listed first. In the list, each line but the last must end
// in a backslash, and a // comment there would swallow the entries after it, since lines are
// joined before comments are removed.
#define MAPI_DECLARE_TAG(name, tag) constexpr PropTag name = tag;
// The whole tag is the key, not the id alone. Id 0x0E08 is listed as PidTagMessageSize
// (0x0E080003, PT_LONG) and as PidTagMessageSizeExtended (0x0E080014, PT_I8), and id 0x3701 has a
// binary and an object form. These are separate PropertyMap keys, so looking up one does not find
// the other. Texts are listed as PT_UNICODE only: a subject held as PT_STRING8 has the tag
// 0x0037001E, which equals no constant here and prints as hexadecimal. The listed ids stay below
// 0x8000, where named properties begin.
MAPI_PROP_TAGS(MAPI_DECLARE_TAG)
#undef MAPI_DECLARE_TAG

// The canonical name of a tag ("PidTagSubject"), else its hexadecimal text.
std::string PropTagName(PropTag tag);

// MAPI object types (PidTagObjectType).
constexpr int32_t MAPI_STORE = 1;
// Object types are a plain numbering, not bits, so they must be compared for equality: testing 3
// with a mask of 1 would also seem to match a store. The gaps at 2 and 4 are the address book and
// address book container types of MAPI.
constexpr int32_t MAPI_FOLDER = 3;
// An embedded message is a message object too, so this value does not tell a top-level item from
// one held in an attachment; the attachment around it has type 7 and says so through its
// attachment method.
constexpr int32_t MAPI_MESSAGE = 5;
// The type of a single addressee. MAPI gives distribution lists the separate value 8, so a test
// for 6 alone passes over them.
constexpr int32_t MAPI_MAILUSER = 6;
// The type of the attachment object itself, whatever it carries; how the content is held is told
// by PidTagAttachMethod.
constexpr int32_t MAPI_ATTACH = 7;

// Recipient types (PidTagRecipientType).
constexpr int32_t MAPI_ORIG = 0;
// These are numbers, not a mask: MAPI_BCC (3) has the bits of MAPI_TO (1) and MAPI_CC (2), so
// "type & MAPI_TO" would also accept a Bcc recipient. MAPI can add flags in the high bits, such as
// 0x10000000 on a resent message; 0x10000001 is still a To recipient but does not equal this
// constant.
constexpr int32_t MAPI_TO = 1;
// On a meeting item Outlook uses this value for optional attendees, and MAPI_TO for required ones.
constexpr int32_t MAPI_CC = 2;
// On a meeting item Outlook uses this value for resources such as rooms. On ordinary mail these
// recipients must stay hidden from the others, so code that lists recipients has to tell 3 from 1
// and 2.
constexpr int32_t MAPI_BCC = 3;

// Attachment methods (PidTagAttachMethod).
constexpr int32_t ATTACH_NO_ATTACHMENT = 0;
// The content is the attachment's own bytes, held under PidTagAttachDataBinary (0x37010102).
// Methods 2 to 4 of MAPI refer to a file by path instead and have no constant here, so a value
// outside the three listed ones can occur in real data and needs a branch of its own.
constexpr int32_t ATTACH_BY_VALUE = 1;
// The content is a whole message, held as an object under PidTagAttachDataObject (0x3701000D).
// That tag shares its id with the binary form and differs only in type, so the method has to be
// known before the right one of the two tags is looked up. MAPI's next value, 6, marks OLE
// objects, which also use the object form.
constexpr int32_t ATTACH_EMBEDDED_MSG = 5;

// PidTagMessageFlags bits (MS-OXCMSG 2.2.1.6).
constexpr int32_t MSGFLAG_READ = 0x0001;
// Set while the message has not been changed since it was first saved or delivered. This and the
// other flags are single bits that combine by OR and are tested by AND: 0x0011 is a read message
// with attachments, and comparing it for equality with MSGFLAG_READ would fail.
constexpr int32_t MSGFLAG_UNMODIFIED = 0x0002;
// Marks a message handed over for sending. It is a different state from MSGFLAG_UNSENT, which
// tells of composing, so neither bit can stand in for the other.
constexpr int32_t MSGFLAG_SUBMIT = 0x0004;
// Marks a message still being composed; Outlook opens such an item as an editable draft. A draft
// that is also read has 0x0008 | 0x0001 = 0x0009. An item written without this bit opens as one
// already sent or received.
constexpr int32_t MSGFLAG_UNSENT = 0x0008;
// Repeats in one bit what the attachment table says, so that a list can show it without opening
// the message. Code that adds the first attachment or removes the last has to keep the two in
// agreement.
constexpr int32_t MSGFLAG_HASATTACH = 0x0010;
// Tells that the receiving user is also the sender.
constexpr int32_t MSGFLAG_FROMME = 0x0020;
// Marks a folder associated item: one kept in the folder's separate hidden table for settings,
// views and the like, and not shown among its ordinary messages. Counts and listings of normal
// mail have to leave such items out.
constexpr int32_t MSGFLAG_ASSOCIATED = 0x0040;

}  // namespace mapi
