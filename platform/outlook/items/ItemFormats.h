#pragma once
// Pieces the item-file formats share: the property sets of named properties and lookups by name,
// the bodies of an item in the forms the formats want, and the writers of the formats that have no
// module of their own (RTF, the web page, vCard, vCalendar and iCalendar).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/outlook/mapi/ItemMessage.h"
#include "platform/outlook/mapi/PropTags.h"
#include "platform/win/HtmlText.h"

namespace items::detail {

using mapi::ItemMessage;

using Guid = std::array<uint8_t, 16>;  // GUID structure byte order

// Property sets (MS-OXPROPS 1.3.2).
inline constexpr Guid kPsetidAppointment = {0x02, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr Guid kPsetidTask = {0x03, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr Guid kPsetidAddress = {0x04, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr Guid kPsetidCommon = {0x08, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr Guid kPsPublicStrings = {0x29, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                          0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
inline constexpr Guid kPsetidMeeting = {0x90, 0xDA, 0xD8, 0x6E, 0x0B, 0x45, 0x1B, 0x10,
                                        0x98, 0xDA, 0x00, 0xAA, 0x00, 0x3F, 0x13, 0x05};

// Tags of contact properties (MS-OXOCNTC 2.2.1) the messaging layer's table does not name.
namespace tag {
constexpr mapi::PropTag GivenName = 0x3A06001F;
constexpr mapi::PropTag Surname = 0x3A11001F;
constexpr mapi::PropTag MiddleName = 0x3A44001F;
constexpr mapi::PropTag Generation = 0x3A05001F;
constexpr mapi::PropTag Nickname = 0x3A4F001F;
constexpr mapi::PropTag CompanyName = 0x3A16001F;
constexpr mapi::PropTag DepartmentName = 0x3A18001F;
constexpr mapi::PropTag Title = 0x3A17001F;
constexpr mapi::PropTag BusinessTelephone = 0x3A08001F;
constexpr mapi::PropTag Business2Telephone = 0x3A1B001F;
constexpr mapi::PropTag HomeTelephone = 0x3A09001F;
constexpr mapi::PropTag Home2Telephone = 0x3A2F001F;
constexpr mapi::PropTag MobileTelephone = 0x3A1C001F;
constexpr mapi::PropTag PrimaryTelephone = 0x3A1A001F;
constexpr mapi::PropTag CarTelephone = 0x3A1E001F;
constexpr mapi::PropTag OtherTelephone = 0x3A1F001F;
constexpr mapi::PropTag PagerTelephone = 0x3A21001F;
constexpr mapi::PropTag AssistantTelephone = 0x3A2E001F;
constexpr mapi::PropTag BusinessFax = 0x3A24001F;
constexpr mapi::PropTag HomeFax = 0x3A25001F;
constexpr mapi::PropTag HomeAddressCity = 0x3A59001F;
constexpr mapi::PropTag HomeAddressCountry = 0x3A5A001F;
constexpr mapi::PropTag HomeAddressPostalCode = 0x3A5B001F;
constexpr mapi::PropTag HomeAddressState = 0x3A5C001F;
constexpr mapi::PropTag HomeAddressStreet = 0x3A5D001F;
constexpr mapi::PropTag HomeAddressPostOfficeBox = 0x3A5E001F;
constexpr mapi::PropTag OtherAddressCity = 0x3A5F001F;
constexpr mapi::PropTag OtherAddressCountry = 0x3A60001F;
constexpr mapi::PropTag OtherAddressPostalCode = 0x3A61001F;
constexpr mapi::PropTag OtherAddressState = 0x3A62001F;
constexpr mapi::PropTag OtherAddressStreet = 0x3A63001F;
constexpr mapi::PropTag OtherAddressPostOfficeBox = 0x3A64001F;
constexpr mapi::PropTag Birthday = 0x3A420040;
constexpr mapi::PropTag WeddingAnniversary = 0x3A410040;
constexpr mapi::PropTag BusinessHomePage = 0x3A51001F;
constexpr mapi::PropTag PersonalHomePage = 0x3A50001F;
}  // namespace tag

// Long ids of named properties (MS-OXPROPS), by property set.
namespace lid {
// PSETID_Address (MS-OXOCNTC)
constexpr uint32_t FileUnder = 0x8005;
constexpr uint32_t WorkAddressStreet = 0x8045;
constexpr uint32_t WorkAddressCity = 0x8046;
constexpr uint32_t WorkAddressState = 0x8047;
constexpr uint32_t WorkAddressPostalCode = 0x8048;
constexpr uint32_t WorkAddressCountry = 0x8049;
constexpr uint32_t WorkAddressPostOfficeBox = 0x804A;
constexpr uint32_t InstantMessagingAddress = 0x8062;
constexpr uint32_t Email1DisplayName = 0x8080;
constexpr uint32_t Email1AddressType = 0x8082;
constexpr uint32_t Email1EmailAddress = 0x8083;
constexpr uint32_t Email2DisplayName = 0x8090;
constexpr uint32_t Email2AddressType = 0x8092;
constexpr uint32_t Email2EmailAddress = 0x8093;
constexpr uint32_t Email3DisplayName = 0x80A0;
constexpr uint32_t Email3AddressType = 0x80A2;
constexpr uint32_t Email3EmailAddress = 0x80A3;
constexpr uint32_t ContactHtml = 0x802B;  // PidLidHtml: the contact's web page
// PSETID_Appointment (MS-OXOCAL)
constexpr uint32_t AppointmentSequence = 0x8201;
constexpr uint32_t BusyStatus = 0x8205;
constexpr uint32_t Location = 0x8208;
constexpr uint32_t AppointmentStartWhole = 0x820D;
constexpr uint32_t AppointmentEndWhole = 0x820E;
constexpr uint32_t AppointmentSubType = 0x8215;  // all-day event
constexpr uint32_t AppointmentRecur = 0x8216;
constexpr uint32_t Recurring = 0x8223;
// PSETID_Task (MS-OXOTASK)
constexpr uint32_t TaskStatus = 0x8101;
constexpr uint32_t PercentComplete = 0x8102;
constexpr uint32_t TaskStartDate = 0x8104;
constexpr uint32_t TaskDueDate = 0x8105;
constexpr uint32_t TaskDateCompleted = 0x810F;
constexpr uint32_t TaskComplete = 0x811C;
// PSETID_Common (MS-OXCMSG)
constexpr uint32_t ReminderDelta = 0x8501;
constexpr uint32_t ReminderSet = 0x8503;
// PSETID_Meeting (MS-OXOCAL)
constexpr uint32_t GlobalObjectId = 0x0003;
}  // namespace lid

// The value of a named property of `props` (the item's names say which id it has), or null.
const mapi::PropValue* FindNamed(const ItemMessage& item, const mapi::PropertyMap& props, const Guid& set, uint32_t lid);
const mapi::PropValue* FindNamed(const ItemMessage& item, const mapi::PropertyMap& props, const Guid& set,
                                std::string_view name);

// Typed readers of values; nullopt / empty when absent or of another type.
std::string TextOf(const mapi::PropValue* value);
std::optional<uint64_t> TimeOf(const mapi::PropValue* value);
std::optional<int32_t> LongOf(const mapi::PropValue* value);
std::optional<bool> BoolOf(const mapi::PropValue* value);
std::optional<double> DoubleOf(const mapi::PropValue* value);
std::vector<std::string> TextsOf(const mapi::PropValue* value);  // multi-valued texts, or one text

std::string Text(const mapi::PropertyMap& props, mapi::PropTag tag);
std::optional<uint64_t> Time(const mapi::PropertyMap& props, mapi::PropTag tag);

// The bodies of a message. Each is empty when the message has none of that kind.
// HTML in UTF-8 (from PidTagHtml in its code page, else from the HTML an RTF body encapsulates),
// with its charset declaration made to say utf-8.
std::string HtmlBody(const mapi::MessageData& message);
// Plain text: PidTagBody, else the text an RTF body encapsulates or renders to.
std::string TextBody(const mapi::MessageData& message);
// The RTF body: PidTagRtfCompressed decompressed, else the HTML or text encapsulated in RTF.
// False with an error when the stored RTF is damaged.
bool RtfBody(const mapi::MessageData& message, std::string& rtf, std::string& error);

// UTC seconds since 1970 of a FILETIME, and back.
int64_t UnixFromFileTime(uint64_t fileTime);
uint64_t FileTimeFromUnix(int64_t seconds);
// "20240116T100000Z": the UTC date and time of a FILETIME.
std::string UtcStamp(uint64_t fileTime);
// The calendar day of a value a store keeps as midnight local time converted to UTC (all-day
// events, task dates, birthdays): the nearest midnight in UTC, which gives the right day for every
// zone from UTC-11 to UTC+11 (and UTC+-12 when the day starts a little after midnight). False for
// a time before 1601 or after 9999.
bool NearestDate(uint64_t fileTime, int& year, int& month, int& day);

// The sender as "Name <address>" (either part may be missing).
std::string SenderText(const mapi::MessageData& message);

// Characters that have a meaning in HTML (& < > " ') as entities.
using win::HtmlEscape;

// The formats without a module of their own. Each fills `out` with the whole file.
bool WriteHtmlPage(const ItemMessage& item, std::string& out, std::string& error);
// The same page as a web archive: the page and each picture it shows once, as parts of one
// multipart/related message.
bool WriteWebArchive(const ItemMessage& item, std::string& out, std::string& error);
bool WriteVCard(const ItemMessage& item, std::string& out, std::string& error);
bool WriteICalendar(const ItemMessage& item, std::string& out, std::string& error);
bool WriteVCalendar(const ItemMessage& item, std::string& out, std::string& error);

// Message classes.
bool IsContactClass(std::string_view messageClass);
bool IsCalendarClass(std::string_view messageClass);  // appointments and meeting messages
bool IsTaskClass(std::string_view messageClass);

}  // namespace items::detail
