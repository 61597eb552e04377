// Appointments, meetings and tasks as iCalendar (RFC 5545, built with libical) and as vCalendar 1.0
// (written by hand: libical reads vCalendar 1.0 but does not write it).
//
// What is mapped are the properties (MS-OXOCAL, MS-OXOTASK) a user would miss: subject, notes,
// location, start and end (UTC; all-day events as dates), the recurrence pattern with its end and
// deleted occurrences, organizer and attendees with their roles and answers, reminder, privacy,
// importance, categories, free/busy and the meeting's identity and sequence; for tasks the start
// and due dates, status, percentage and completion. A meeting message that came from an Internet
// message keeps its calendar as a text/calendar attachment and no appointment properties: its
// iCalendar file is that attachment, and its vCalendar file takes the times, place and identity
// from it.
#include <libical/ical.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/outlook/items/ContentLines.h"
#include "platform/outlook/items/ItemFormats.h"
#include "platform/outlook/mime/MimeInternal.h"
#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace items::detail {
namespace {

using mapi::PropertyMap;

constexpr int32_t kRecipOrganizer = 0x0002;  // PidTagRecipientFlags (MS-OXOCAL 2.2.4.10.1)

// Answers in PidTagRecipientTrackStatus (MS-OXOCAL 2.2.4.10.2).
enum TrackStatus { kTrackNone = 0, kTrackOrganized = 1, kTrackTentative = 2, kTrackAccepted = 3, kTrackDeclined = 4 };

// An invitee who has an SMTP address; Gather drops recipients without one, because both output
// formats name a person by address. The name may be empty, and is then left out of the CN
// parameter.
struct Attendee {
  std::string name, address;
  // The recipient type decides how much the person is needed: To is required, Cc optional, and Bcc
  // stands for a resource such as a room.
  int32_t type = mapi::MAPI_TO;
  // Holds a TrackStatus value, but is read unchecked from the item, so code that switches on it
  // needs a default for other numbers.
  int32_t answer = kTrackNone;
};

// A pattern that passed the checks in ReadRecurrence, in a form both rule writers can use. At most
// one of count and until is set, and neither means a series without end. With setPos not zero,
// weekDays is not zero either.
struct Recurrence {
  // The order matters: RRule uses the numeric value as an index into its table of frequency names.
  enum class Freq { Daily, Weekly, Monthly, Yearly } freq = Freq::Daily;
  int interval = 1;
  uint32_t weekDays = 0;  // bit 0 Sunday .. bit 6 Saturday
  int monthDay = 0;       // 1..31, -1 = the last day
  int setPos = 0;         // 1..4, -1 = the last (with weekDays)
  int month = 0;          // for yearly patterns
  int count = 0;          // occurrences; 0 = no count
  std::optional<std::tm> until;  // the last day
  int firstDayOfWeek = 0;        // 0 Sunday
  std::vector<uint32_t> deletedDays;  // minutes since 1601 of the local midnight of each
};

// The neutral form between the item's properties and the two file formats. Gather fills it,
// TakeInvitation may complete it from an attached calendar, and the two Build functions only read
// it. An empty optional means that the item does not have the value, and the matching line is then
// left out or gets a default where it is written.
struct Facts {
  bool task = false;
  std::string messageClass, summary, description, location, uid;
  // File times: 100-nanosecond steps since 1601, in UTC. All-day and task dates are kept the same
  // way and become plain dates only when they are written.
  std::optional<uint64_t> start, end, due, completed, created, modified;
  bool allDay = false;
  // Used as an index into the five-entry status tables of both writers, which check the range 0 to
  // 4 first; 2 means completed.
  int32_t taskStatus = 0;
  // A fraction from 0 to 1, not a number out of 100; BuildICalendar scales it.
  std::optional<double> percent;
  // The defaults are the values of an ordinary item: not private, and normal importance (0 is low,
  // 2 is high).
  int32_t sensitivity = 0, importance = 1;
  std::vector<std::string> categories;
  std::optional<int32_t> reminderMinutes;
  std::string organizerName, organizerAddress;
  std::vector<Attendee> attendees;
  std::optional<int32_t> sequence;
  std::optional<int32_t> busyStatus;
  std::optional<Recurrence> recurrence;
};

// The 64-bit FNV-1a hash, with the start value left to the caller so that one text can give two
// different hashes. The product wraps modulo 2^64, which the algorithm relies on. The result goes
// into UIDs, so a change here would make calendar programs take an item exported again for a new
// one.
uint64_t Fnv1a(std::string_view bytes, uint64_t hash) {
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

// The meeting's UID from PidLidGlobalObjectId (MS-OXCICAL 2.1.3.1.1.20.26): the UID text a
// vCalendar-born meeting carries inside it, else the hexadecimal form of the whole identifier.
// Without one, a UID made from what identifies the item, so the same item always gets the same UID.
std::string UidOf(const ItemMessage& item, const Facts& facts) {
  if (const mapi::PropValue* value = FindNamed(item, item.data.props, kPsetidMeeting, lid::GlobalObjectId);
      value && value->type() == mapi::PT_BINARY) {
    const mapi::Bytes& id = *value->Get<mapi::Bytes>();
    // The marker contains zero bytes, so its length comes from sizeof less the closing zero: 8
    // letters and 4 bytes, 12 in all. Treated as a C string it would end after the \x01.
    static const char kMarker[] = "vCal-Uid\x01\x00\x00\x00";
    const std::string_view text(reinterpret_cast<const char*>(id.data()), id.size());
    const std::size_t marker = text.find(std::string_view(kMarker, sizeof kMarker - 1));
    if (marker != std::string_view::npos) {
      std::string_view uid = text.substr(marker + sizeof kMarker - 1);
      // The UID text ends at the first zero byte. If there is none, find gives npos and substr
      // keeps everything to the end of the identifier.
      uid = uid.substr(0, uid.find('\0'));
      // An empty or non-UTF-8 text cannot stand in a calendar file, so such an identifier falls
      // through to the hexadecimal form.
      if (!uid.empty() && mime::detail::IsValidUtf8(uid)) return std::string(uid);
    }
    if (!id.empty()) return win::ToHex(id, true);
  }
  // Only TakeInvitation sets this, so it counts for a meeting whose times came from an attached
  // invitation. The item's own identifier still goes first.
  if (!facts.uid.empty()) return facts.uid;
  // The line feeds keep neighbouring fields apart, so that a summary ending in digits does not run
  // into the start time. Missing times count as 0. Everything in the key comes from the item and
  // nothing from the clock, which is what makes the UID repeatable.
  std::string key = facts.summary + '\n' + std::to_string(facts.start.value_or(0)) + '\n' +
                    std::to_string(facts.end.value_or(0)) + '\n' + std::to_string(facts.created.value_or(0)) + '\n' +
                    Text(item.data.props, mapi::PidTagInternetMessageId);
  // Two hashes of 16 digits each and the closing zero need 33 bytes.
  char text[40];
  std::snprintf(text, sizeof text, "%016llx%016llx",
                static_cast<unsigned long long>(Fnv1a(key, 14695981039346656037ULL)),
                static_cast<unsigned long long>(Fnv1a(key, 0x9E3779B97F4A7C15ULL)));
  return std::string(text) + "@quorvast";
}

// The recurrence pattern at the start of PidLidAppointmentRecur (MS-OXOCAL 2.2.1.44.1). Only the
// patterns of the Gregorian calendar are read; anything else gives no recurrence.
std::optional<Recurrence> ReadRecurrence(const mapi::Bytes& blob) {
  // The offset of the next unread byte. The two readers below move it only after checking that the
  // bytes are there, so it never passes blob.size() and the subtraction blob.size() - at further
  // down cannot wrap.
  std::size_t at = 0;
  auto u16 = [&](uint16_t& v) {
    if (at + 2 > blob.size()) return false;
    v = win::Get16(blob.data() + at);
    at += 2;
    return true;
  };
  auto u32 = [&](uint32_t& v) {
    if (at + 4 > blob.size()) return false;
    v = win::Get32(blob.data() + at);
    at += 4;
    return true;
  };
  uint16_t readerVersion, writerVersion, frequency, patternType, calendarType;
  uint32_t firstDateTime, period, sliding, endType, occurrences, firstDow;
  if (!u16(readerVersion) || !u16(writerVersion) || !u16(frequency) || !u16(patternType) || !u16(calendarType) ||
      !u32(firstDateTime) || !u32(period) || !u32(sliding)) {
    return std::nullopt;
  }
  if (readerVersion != 0x3004 || calendarType > 1 || patternType > 4) return std::nullopt;
  Recurrence r;
  uint32_t days = 0, nth = 0, dayOfMonth = 0;
  // The fields that follow depend on the pattern type: 1 has a day mask, 2 and 4 a day of the
  // month, 3 a day mask and a position, and 0 nothing. Reading the wrong number of fields here
  // would shift everything after it.
  if (patternType == 1 && !u32(days)) return std::nullopt;
  if ((patternType == 2 || patternType == 4) && !u32(dayOfMonth)) return std::nullopt;
  if (patternType == 3 && (!u32(days) || !u32(nth))) return std::nullopt;
  if (!u32(endType) || !u32(occurrences) || !u32(firstDow)) return std::nullopt;
  uint32_t deleted = 0, modified = 0;
  // The count is checked against the bytes left before the loop, so a damaged blob cannot make the
  // list grow without bound: with 40 bytes left, at most 10 dates are accepted. It also means that
  // the reads inside the loop cannot fail.
  if (!u32(deleted) || deleted > (blob.size() - at) / 4) return std::nullopt;
  for (uint32_t i = 0; i < deleted; ++i) {
    uint32_t day = 0;
    u32(day);
    r.deletedDays.push_back(day);
  }
  if (!u32(modified) || modified > (blob.size() - at) / 4) return std::nullopt;
  // The dates of changed occurrences are not used, but must be stepped over to reach the start and
  // end dates. The check above keeps the offset inside the blob.
  at += static_cast<std::size_t>(modified) * 4;
  uint32_t startDate = 0, endDate = 0;
  if (!u32(startDate) || !u32(endDate)) return std::nullopt;

  r.weekDays = days & 0x7F;
  r.firstDayOfWeek = static_cast<int>(firstDow % 7);
  switch (frequency) {
    case 0x200A:  // daily: every n days (period in minutes), or every weekday
      // A daily pattern with a day mask is written as a weekly one on those days, since neither
      // output writes weekdays for a daily rule. Every weekday has the mask 0x3E and becomes
      // weekly on MO, TU, WE, TH and FR.
      if (patternType == 1) {
        r.freq = Recurrence::Freq::Weekly;
        r.interval = 1;
      } else {
        r.freq = Recurrence::Freq::Daily;
        // The period is in minutes here: 4320 / 1440 gives every 3 days. Less than a day gives 0,
        // which the check after the switch refuses.
        r.interval = static_cast<int>(period / 1440);
      }
      break;
    case 0x200B:
      r.freq = Recurrence::Freq::Weekly;
      r.interval = static_cast<int>(period);
      break;
    case 0x200C:
    case 0x200D:
      r.freq = frequency == 0x200C ? Recurrence::Freq::Monthly : Recurrence::Freq::Yearly;
      // Yearly patterns state their period in months too, so 24 becomes an interval of 2 years,
      // and anything under 12 becomes 0 and is refused below.
      r.interval = static_cast<int>(frequency == 0x200C ? period : period / 12);
      if (patternType == 2) r.monthDay = static_cast<int>(dayOfMonth);
      if (patternType == 4) r.monthDay = -1;
      // Positions 1 to 4 count from the start of the month, while 5 and above mean the last such
      // day, written as -1.
      if (patternType == 3) r.setPos = nth >= 5 ? -1 : static_cast<int>(nth);
      break;
    default:
      return std::nullopt;
  }
  // The writers trust what passes here. An interval of 0 would make no valid rule, a position
  // without weekdays would give an empty BYDAY, and a period too large for int turns negative and
  // is refused as well. Refusing costs only the recurrence; the item is still written as a single
  // event.
  if (r.interval <= 0 || r.interval > 999 || (patternType == 3 && (r.setPos == 0 || r.weekDays == 0)) ||
      (patternType == 1 && r.weekDays == 0) || (patternType == 2 && (r.monthDay < 1 || r.monthDay > 31))) {
    return std::nullopt;
  }
  // Dates in the pattern are minutes since 1601 of a local midnight.
  auto dateOf = [](uint32_t minutes) -> std::optional<std::tm> {
    // 11644473600 is the number of seconds from 1601 to 1970, so 194074560 minutes gives 0, which
    // is 1 January 1970. The value already is a local date, so it is split with gmtime_r;
    // localtime_r would apply a zone a second time and could move the day.
    const std::time_t t = static_cast<std::time_t>(static_cast<int64_t>(minutes) * 60 - 11644473600LL);
    std::tm tm{};
    if (!::gmtime_r(&t, &tm)) return std::nullopt;
    return tm;
  };
  // No month is among the fields read for a yearly pattern, so it is taken from the date on which
  // the series starts. tm_mon counts from 0.
  if (r.freq == Recurrence::Freq::Yearly) {
    auto first = dateOf(startDate);
    if (!first) return std::nullopt;
    r.month = first->tm_mon + 1;
  }
  // The end type decides whether the count or the end date holds. With any other type both stay
  // unset and the series has no end. The cap keeps the cast to int in range.
  if (endType == 0x2022) r.count = static_cast<int>(std::min<uint32_t>(occurrences, 999999));
  if (endType == 0x2021) r.until = dateOf(endDate);
  return r;
}

// Reads everything either format needs in one pass, so both files describe an item alike.
// Properties that are missing leave the defaults of Facts, and nothing here fails; whether the
// item is a calendar item at all is for CheckCalendarItem to say.
Facts Gather(const ItemMessage& item) {
  const PropertyMap& p = item.data.props;
  Facts f;
  f.messageClass = Text(p, mapi::PidTagMessageClass);
  f.task = IsTaskClass(f.messageClass);
  f.summary = mapi::SubjectText(Text(p, mapi::PidTagSubject));
  f.description = TextBody(item.data);
  f.created = Time(p, mapi::PidTagCreationTime);
  f.modified = Time(p, mapi::PidTagLastModificationTime);
  f.sensitivity = mapi::GetLong(p, mapi::PidTagSensitivity, 0);
  f.importance = mapi::GetLong(p, mapi::PidTagImportance, 1);
  f.categories = TextsOf(FindNamed(item, p, kPsPublicStrings, "Keywords"));
  // The minutes count only while the reminder is switched on, since an item can keep the number
  // after it was turned off. A reminder without minutes gets 15.
  if (BoolOf(FindNamed(item, p, kPsetidCommon, lid::ReminderSet)).value_or(false)) {
    f.reminderMinutes = LongOf(FindNamed(item, p, kPsetidCommon, lid::ReminderDelta)).value_or(15);
  }
  if (f.task) {
    f.start = TimeOf(FindNamed(item, p, kPsetidTask, lid::TaskStartDate));
    f.due = TimeOf(FindNamed(item, p, kPsetidTask, lid::TaskDueDate));
    f.completed = TimeOf(FindNamed(item, p, kPsetidTask, lid::TaskDateCompleted));
    f.taskStatus = LongOf(FindNamed(item, p, kPsetidTask, lid::TaskStatus)).value_or(0);
    f.percent = DoubleOf(FindNamed(item, p, kPsetidTask, lid::PercentComplete));
    // The completed flag outranks the status number, so a task marked as done is written as
    // completed whatever its status says.
    if (BoolOf(FindNamed(item, p, kPsetidTask, lid::TaskComplete)).value_or(false)) f.taskStatus = 2;
    // Tasks stop here: place, attendees, sequence and recurrence stay empty for them.
    return f;
  }
  f.location = TextOf(FindNamed(item, p, kPsetidAppointment, lid::Location));
  f.start = TimeOf(FindNamed(item, p, kPsetidAppointment, lid::AppointmentStartWhole));
  f.end = TimeOf(FindNamed(item, p, kPsetidAppointment, lid::AppointmentEndWhole));
  // The general start and end properties stand in, each on its own, for an appointment property
  // that is missing.
  if (!f.start) f.start = Time(p, mapi::PidTagStartDate);
  if (!f.end) f.end = Time(p, mapi::PidTagEndDate);
  f.allDay = BoolOf(FindNamed(item, p, kPsetidAppointment, lid::AppointmentSubType)).value_or(false);
  f.sequence = LongOf(FindNamed(item, p, kPsetidAppointment, lid::AppointmentSequence));
  f.busyStatus = LongOf(FindNamed(item, p, kPsetidAppointment, lid::BusyStatus));
  if (BoolOf(FindNamed(item, p, kPsetidAppointment, lid::Recurring)).value_or(false)) {
    if (const mapi::PropValue* blob = FindNamed(item, p, kPsetidAppointment, lid::AppointmentRecur);
        blob && blob->type() == mapi::PT_BINARY) {
      f.recurrence = ReadRecurrence(*blob->Get<mapi::Bytes>());
    }
  }
  f.organizerName = Text(p, mapi::PidTagSentRepresentingName);
  f.organizerAddress = mime::detail::SmtpAddressOf(p, mapi::PidTagSentRepresentingAddressType,
                                                  mapi::PidTagSentRepresentingEmailAddress,
                                                  mapi::PidTagSentRepresentingSmtpAddress);
  // Name and address are replaced together, so that the name of one person is never shown with the
  // address of another.
  if (f.organizerAddress.empty()) {
    f.organizerName = Text(p, mapi::PidTagSenderName);
    f.organizerAddress = mime::detail::SmtpAddressOf(p, mapi::PidTagSenderAddressType, mapi::PidTagSenderEmailAddress,
                                                    mapi::PidTagSenderSmtpAddress);
  }
  for (const PropertyMap& r : item.data.recipients) {
    // The organizer is written from the sender properties, and listing the same person here would
    // add a second entry as an attendee.
    if (mapi::GetLong(r, mapi::PidTagRecipientFlags) & kRecipOrganizer) continue;
    Attendee a;
    a.name = Text(r, mapi::PidTagDisplayName);
    a.address = mime::detail::SmtpAddressOf(r, mapi::PidTagAddressType, mapi::PidTagEmailAddress, mapi::PidTagSmtpAddress);
    a.type = mapi::GetLong(r, mapi::PidTagRecipientType, mapi::MAPI_TO);
    a.answer = mapi::GetLong(r, mapi::PidTagRecipientTrackStatus, kTrackNone);
    if (a.address.empty()) continue;
    f.attendees.push_back(std::move(a));
  }
  return f;
}

// A text/calendar attachment (a meeting message read from an Internet message).
const mapi::AttachmentData* CalendarAttachment(const mapi::MessageData& message) {
  // Returns the first attachment of that type that has content, or null. The pointer goes into the
  // message's own list, so it must not be used after the message is gone.
  for (const mapi::AttachmentData& a : message.attachments) {
    if (mime::detail::EqualsAsciiNoCase(Text(a.props, mapi::PidTagAttachMimeTag), "text/calendar") && !a.data.empty()) {
      return &a;
    }
  }
  return nullptr;
}

// Lets a unique_ptr own a libical tree. Freeing the root frees the components and properties added
// to it, so only the root may be held this way.
struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};

// A meeting message read from mail has no appointment properties; its invitation says when and
// where. What the properties lack is taken from the invitation's first event.
void TakeInvitation(Facts& f, const mapi::AttachmentData& calendar) {
  // The attachment's bytes have no closing zero, which the parser needs to find the end of its
  // text.
  const std::string text(calendar.data.begin(), calendar.data.end());
  std::unique_ptr<icalcomponent, ComponentFree> root(icalparser_parse_string(text.c_str()));
  if (!root) return;
  // The parser may return the event itself or a calendar around it. The event belongs to root in
  // both cases and is never freed by itself.
  icalcomponent* event = icalcomponent_isa(root.get()) == ICAL_VEVENT_COMPONENT
                             ? root.get()
                             : icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT);
  if (event == nullptr) return;
  const auto when = [](icaltimetype t) -> std::optional<uint64_t> {
    if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t)) return std::nullopt;
    // A time in a zone the calendar does not define is read as UTC.
    const icaltimezone* zone = t.zone != nullptr ? t.zone : icaltimezone_get_utc_timezone();
    return FileTimeFromUnix(static_cast<int64_t>(icaltime_as_timet_with_zone(t, zone)));
  };
  const icaltimetype start = icalcomponent_get_dtstart(event);
  f.start = when(start);
  // Without a start the other values are not taken either, so the facts are not left half from the
  // item and half from the invitation.
  if (!f.start) return;
  f.allDay = start.is_date != 0;
  if (!f.end) f.end = when(icalcomponent_get_dtend(event));
  // The item's own text goes first, and the invitation only fills what is empty. The value is
  // copied, because libical's string goes away with root at the end of the function.
  const auto take = [](std::string& into, const char* value) {
    if (into.empty() && value != nullptr) into = value;
  };
  take(f.summary, icalcomponent_get_summary(event));
  take(f.location, icalcomponent_get_location(event));
  take(f.description, icalcomponent_get_description(event));
  take(f.uid, icalcomponent_get_uid(event));
}

bool CheckCalendarItem(const ItemMessage& item, const Facts& facts, std::string& error) {
  if (!IsCalendarClass(facts.messageClass) && !facts.task) {
    error = "a calendar file holds an appointment, meeting or task; this item is " +
            (facts.messageClass.empty() ? std::string("of no class") : facts.messageClass);
    return false;
  }
  (void)item;
  return true;
}

// ---------------------------------------------------------------------------------------------
// iCalendar (RFC 5545) through libical

icaltimetype UtcTime(uint64_t fileTime) {
  return icaltime_from_timet_with_zone(static_cast<time_t>(UnixFromFileTime(fileTime)), 0,
                                       icaltimezone_get_utc_timezone());
}

// A date without a time, or nothing if the file time gives no date; the callers then leave the
// property out. Starting from the null date sets the mark that makes libical write VALUE=DATE
// instead of a date with a time.
std::optional<icaltimetype> DateValue(uint64_t fileTime) {
  int y, m, d;
  if (!NearestDate(fileTime, y, m, d)) return std::nullopt;
  icaltimetype t = icaltime_null_date();
  t.year = y;
  t.month = m;
  t.day = d;
  return t;
}

// The index is both the bit number in Recurrence::weekDays and the value of firstDayOfWeek.
const char* const kDayNames[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

std::string ByDay(uint32_t days) {
  std::string out;
  for (int i = 0; i < 7; ++i) {
    if (!(days & (1u << i))) continue;
    if (!out.empty()) out += ',';
    out += kDayNames[i];
  }
  return out;
}

// RFC 5545 3.3.10.
std::string RRule(const Recurrence& r, bool allDay) {
  static const char* const kFreq[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
  std::string rule = "FREQ=" + std::string(kFreq[static_cast<int>(r.freq)]);
  if (r.interval > 1) rule += ";INTERVAL=" + std::to_string(r.interval);
  if (r.count > 0) rule += ";COUNT=" + std::to_string(r.count);
  // The form follows the start: RFC 5545 wants a plain date here when DTSTART is a date, and a UTC
  // time when it is a time with a zone.
  if (r.until) {
    char text[64];
    // The end date is a whole day: the rule runs to its end.
    if (allDay) {
      std::snprintf(text, sizeof text, "%04d%02d%02d", r.until->tm_year + 1900, r.until->tm_mon + 1, r.until->tm_mday);
    } else {
      std::snprintf(text, sizeof text, "%04d%02d%02dT235959Z", r.until->tm_year + 1900, r.until->tm_mon + 1,
                    r.until->tm_mday);
    }
    rule += ";UNTIL=" + std::string(text);
  }
  if (r.freq == Recurrence::Freq::Yearly && r.month > 0) rule += ";BYMONTH=" + std::to_string(r.month);
  if (r.setPos != 0) {
    rule += ";BYDAY=" + ByDay(r.weekDays) + ";BYSETPOS=" + std::to_string(r.setPos);
  } else if (r.freq == Recurrence::Freq::Weekly && r.weekDays) {
    rule += ";BYDAY=" + ByDay(r.weekDays);
  }
  if (r.monthDay != 0) rule += ";BYMONTHDAY=" + std::to_string(r.monthDay);
  // The first day of the week changes the result once the interval is above 1, because it decides
  // which days belong to the same week.
  if (r.freq == Recurrence::Freq::Weekly) rule += ";WKST=" + std::string(kDayNames[r.firstDayOfWeek]);
  return rule;
}

// The organizer's own mark counts as accepted. No answer, and any number not known here, becomes
// NEEDS-ACTION.
icalparameter_partstat PartStat(int32_t answer) {
  switch (answer) {
    case kTrackTentative: return ICAL_PARTSTAT_TENTATIVE;
    case kTrackAccepted:
    case kTrackOrganized: return ICAL_PARTSTAT_ACCEPTED;
    case kTrackDeclined: return ICAL_PARTSTAT_DECLINED;
    default: return ICAL_PARTSTAT_NEEDSACTION;
  }
}

// Compares the start of the lower-cased class, so IPM.Schedule.Meeting.Resp.Pos and its sister
// classes all give REPLY. A plain appointment matches nothing and is published.
icalproperty_method MethodOf(const std::string& messageClass) {
  const std::string c = win::AsciiLower(messageClass);
  if (c.rfind("ipm.schedule.meeting.request", 0) == 0) return ICAL_METHOD_REQUEST;
  if (c.rfind("ipm.schedule.meeting.canceled", 0) == 0) return ICAL_METHOD_CANCEL;
  if (c.rfind("ipm.schedule.meeting.resp.", 0) == 0) return ICAL_METHOD_REPLY;
  return ICAL_METHOD_PUBLISH;
}

void AddCommon(icalcomponent* c, const Facts& f, const std::string& uid) {
  icalcomponent_add_property(c, icalproperty_new_uid(uid.c_str()));
  // RFC 5545 requires a DTSTAMP, so there must be a value: the last change, else the creation,
  // else the present time. Only in the last case do two exports of one item differ.
  const uint64_t stamp = f.modified.value_or(f.created.value_or(FileTimeFromUnix(std::time(nullptr))));
  icalcomponent_add_property(c, icalproperty_new_dtstamp(UtcTime(stamp)));
  if (f.created) icalcomponent_add_property(c, icalproperty_new_created(UtcTime(*f.created)));
  if (f.modified) icalcomponent_add_property(c, icalproperty_new_lastmodified(UtcTime(*f.modified)));
  if (!f.summary.empty()) icalcomponent_add_property(c, icalproperty_new_summary(f.summary.c_str()));
  if (!f.description.empty()) {
    // RFC 5545 texts end lines with CRLF inside the value too; one line end form is enough.
    icalcomponent_add_property(c, icalproperty_new_description(mime::detail::ToLf(f.description).c_str()));
  }
  if (f.sensitivity == 1 || f.sensitivity == 2) icalcomponent_add_property(c, icalproperty_new_class(ICAL_CLASS_PRIVATE));
  else if (f.sensitivity == 3) icalcomponent_add_property(c, icalproperty_new_class(ICAL_CLASS_CONFIDENTIAL));
  else icalcomponent_add_property(c, icalproperty_new_class(ICAL_CLASS_PUBLIC));
  // RFC 5545 3.8.1.9: 1 highest, 5 medium, 9 lowest.
  if (f.importance == 2) icalcomponent_add_property(c, icalproperty_new_priority(1));
  else if (f.importance == 0) icalcomponent_add_property(c, icalproperty_new_priority(9));
  else icalcomponent_add_property(c, icalproperty_new_priority(5));
  // Each category becomes a property of its own, so the names need not be joined with a separator
  // they might contain.
  for (const std::string& category : f.categories) {
    if (!category.empty()) icalcomponent_add_property(c, icalproperty_new_categories(category.c_str()));
  }
  if (f.reminderMinutes) {
    icalcomponent* alarm = icalcomponent_new(ICAL_VALARM_COMPONENT);
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    icaltriggertype trigger{};
    // A trigger holds either a moment or a duration, and the null time selects the duration. It is
    // negative because the alarm comes before the event: 15 minutes gives -900 seconds. A negative
    // reminder is taken as 0.
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_from_int(-60 * std::max<int32_t>(0, *f.reminderMinutes));
    icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
    icalcomponent_add_property(alarm, icalproperty_new_description("Reminder"));
    icalcomponent_add_component(c, alarm);
  }
}

bool BuildICalendar(const ItemMessage& item, const Facts& f, std::string& out, std::string& error) {
  std::unique_ptr<icalcomponent, ComponentFree> cal(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
  icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Quorvast//Item files//EN"));
  icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(cal.get(), icalproperty_new_method(f.task ? ICAL_METHOD_PUBLISH : MethodOf(f.messageClass)));
  const std::string uid = UidOf(item, f);
  icalcomponent* c = icalcomponent_new(f.task ? ICAL_VTODO_COMPONENT : ICAL_VEVENT_COMPONENT);
  // The component joins the calendar before it is filled, so cal owns it and everything added to
  // it, and one free at the end is enough on every way out.
  icalcomponent_add_component(cal.get(), c);
  AddCommon(c, f, uid);
  if (f.task) {
    if (f.start) {
      if (auto d = DateValue(*f.start)) icalcomponent_add_property(c, icalproperty_new_dtstart(*d));
    }
    if (f.due) {
      if (auto d = DateValue(*f.due)) icalcomponent_add_property(c, icalproperty_new_due(*d));
    }
    static const icalproperty_status kStatus[] = {ICAL_STATUS_NEEDSACTION, ICAL_STATUS_INPROCESS,
                                                  ICAL_STATUS_COMPLETED, ICAL_STATUS_NEEDSACTION,
                                                  ICAL_STATUS_CANCELLED};
    icalcomponent_add_property(
        c, icalproperty_new_status(f.taskStatus >= 0 && f.taskStatus <= 4 ? kStatus[f.taskStatus] : ICAL_STATUS_NEEDSACTION));
    if (f.percent) {
      // The added 0.5 rounds to the nearest whole number, since the cast cuts off: 0.337 gives
      // 34.2 and so 34. The clamp keeps a fraction outside 0 to 1 within the 0 to 100 that the
      // property allows.
      const int percent = static_cast<int>(std::clamp(*f.percent, 0.0, 1.0) * 100.0 + 0.5);
      icalcomponent_add_property(c, icalproperty_new_percentcomplete(percent));
    }
    if (f.completed && f.taskStatus == 2) icalcomponent_add_property(c, icalproperty_new_completed(UtcTime(*f.completed)));
  } else {
    if (f.allDay && f.start) {
      auto s = DateValue(*f.start);
      auto e = f.end ? DateValue(*f.end) : std::nullopt;
      if (s) icalcomponent_add_property(c, icalproperty_new_dtstart(*s));
      // The end date of an all-day event is the first day after it, so it must be later than the
      // start. An end on the same day is left out, and the event then lasts its one day.
      if (s && e && icaltime_compare_date_only(*e, *s) > 0) icalcomponent_add_property(c, icalproperty_new_dtend(*e));
    } else {
      if (f.start) icalcomponent_add_property(c, icalproperty_new_dtstart(UtcTime(*f.start)));
      if (f.end && (!f.start || *f.end >= *f.start)) icalcomponent_add_property(c, icalproperty_new_dtend(UtcTime(*f.end)));
    }
    if (!f.location.empty()) icalcomponent_add_property(c, icalproperty_new_location(f.location.c_str()));
    if (f.sequence) icalcomponent_add_property(c, icalproperty_new_sequence(*f.sequence));
    // Busy status 0 is "free" (MS-OXOCAL 2.2.1.2): the time is not blocked.
    icalcomponent_add_property(c, icalproperty_new_transp(f.busyStatus.value_or(2) == 0 ? ICAL_TRANSP_TRANSPARENT
                                                                                        : ICAL_TRANSP_OPAQUE));
    if (MethodOf(f.messageClass) == ICAL_METHOD_CANCEL) {
      icalcomponent_add_property(c, icalproperty_new_status(ICAL_STATUS_CANCELLED));
    }
    // The start is the first occurrence and the point the rule counts from, so without it there is
    // no rule to write.
    if (f.recurrence && f.start) {
      const std::string rule = RRule(*f.recurrence, f.allDay);
      icalrecurrencetype recur = icalrecurrencetype_from_string(rule.c_str());
      // libical reports a rule it cannot parse through the frequency, and such a rule is left out.
      if (recur.freq != ICAL_NO_RECURRENCE) icalcomponent_add_property(c, icalproperty_new_rrule(recur));
      // A deleted occurrence: its day, at the start's time of day.
      const int64_t startSeconds = UnixFromFileTime(*f.start);
      // The remainder of a negative number is negative in C++, so a start before 1970 needs the
      // second step: -3600 gives -3600, then 82800, which is 23:00.
      const int64_t timeOfDay = ((startSeconds % 86400) + 86400) % 86400;
      for (uint32_t day : f.recurrence->deletedDays) {
        // The same shift from 1601 to 1970 as in ReadRecurrence: 222475680 minutes gives
        // 1704067200, midnight of 1 January 2024. With a start at 14:30 the exception becomes
        // 20240101T143000Z.
        const int64_t midnight = static_cast<int64_t>(day) * 60 - 11644473600LL;
        const uint64_t when = FileTimeFromUnix(midnight + (f.allDay ? 43200 : timeOfDay));
        // An exception must have the same value type as DTSTART, a date or a time, and match an
        // occurrence exactly; otherwise calendar programs ignore it and the deleted occurrence
        // comes back.
        if (f.allDay) {
          if (auto d = DateValue(when)) icalcomponent_add_property(c, icalproperty_new_exdate(*d));
        } else {
          icalcomponent_add_property(c, icalproperty_new_exdate(UtcTime(when)));
        }
      }
    }
    if (!f.organizerAddress.empty()) {
      icalproperty* organizer = icalproperty_new_organizer(("mailto:" + f.organizerAddress).c_str());
      if (!f.organizerName.empty()) icalproperty_add_parameter(organizer, icalparameter_new_cn(f.organizerName.c_str()));
      icalcomponent_add_property(c, organizer);
    }
    for (const Attendee& a : f.attendees) {
      icalproperty* attendee = icalproperty_new_attendee(("mailto:" + a.address).c_str());
      if (!a.name.empty()) icalproperty_add_parameter(attendee, icalparameter_new_cn(a.name.c_str()));
      // A Bcc recipient of a meeting is a room or a piece of equipment, so it is marked as a
      // resource that takes no part.
      if (a.type == mapi::MAPI_BCC) {
        icalproperty_add_parameter(attendee, icalparameter_new_cutype(ICAL_CUTYPE_RESOURCE));
        icalproperty_add_parameter(attendee, icalparameter_new_role(ICAL_ROLE_NONPARTICIPANT));
      } else {
        icalproperty_add_parameter(attendee, icalparameter_new_role(a.type == mapi::MAPI_CC ? ICAL_ROLE_OPTPARTICIPANT
                                                                                           : ICAL_ROLE_REQPARTICIPANT));
      }
      icalproperty_add_parameter(attendee, icalparameter_new_partstat(PartStat(a.answer)));
      icalcomponent_add_property(c, attendee);
    }
  }
  // The _r form returns memory the caller owns, so the text is copied into out and then freed. The
  // form without it returns a buffer that libical reuses.
  char* text = icalcomponent_as_ical_string_r(cal.get());
  if (!text) {
    error = "the calendar could not be written: " + std::string(icalerror_strerror(icalerrno));
    return false;
  }
  out = text;
  free(text);
  return true;
}

// ---------------------------------------------------------------------------------------------
// vCalendar 1.0 (versit), by hand

// A value with its encoding: 7-bit text on one line as it is; anything else as UTF-8 in
// quoted-printable (vCalendar 1.0 2.1.3), with "=" soft line breaks after at most 75 characters.
std::string VcalValue(const std::string& name, const std::string& value) {
  bool plain = true;
  // Control characters include CR and LF, so a value of several lines is never plain. A "=" is
  // excluded although it is ASCII, and goes through the encoding as =3D.
  for (unsigned char c : value) {
    if (c >= 127 || c < 32 || c == '=') plain = false;
  }
  if (plain) return FoldLine(name + ":" + value);
  std::string line = name + ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
  std::string out;
  // Line ends become CRLF before the encoding, so each is written as =0D=0A whatever form the item
  // used.
  const std::string text = mime::detail::ToCrlf(value);
  // Works byte by byte, so a letter outside ASCII becomes several escapes: é gives =C3=A9. The
  // property name and its parameters count towards the line length; for SUMMARY they take 48 of
  // the 75 characters.
  for (unsigned char c : text) {
    std::string piece;
    if ((c >= 33 && c <= 126 && c != '=') || c == ' ') {
      piece = std::string(1, static_cast<char>(c));
    } else {
      piece = "=" + win::ToHex(std::span<const uint8_t>(&c, 1), true);
    }
    // The break comes before a whole piece, so an escape such as =C3 is never cut in two.
    if (line.size() + piece.size() > 75) {
      // A blank at the end of a line is lost in transport, and one at the start of the next
      // would read as a folded line: both are encoded.
      if (!line.empty() && line.back() == ' ') line.replace(line.size() - 1, 1, "=20");
      out += line + "=\r\n";
      line.clear();
      if (piece == " ") piece = "=20";
    }
    line += piece;
  }
  // The last line gets no "=" after it, so a blank at its end needs the same protection.
  if (!line.empty() && line.back() == ' ') line.replace(line.size() - 1, 1, "=20");
  return out + line + "\r\n";
}

std::string VcalTime(uint64_t fileTime) { return UtcStamp(fileTime); }

std::string VcalDate(uint64_t fileTime) {
  int y, m, d;
  if (!NearestDate(fileTime, y, m, d)) return {};
  char text[64];
  // vCalendar 1.0 has no date-only value: local midnight, without a zone.
  std::snprintf(text, sizeof text, "%04d%02d%02dT000000", y, m, d);
  return text;
}

// vCalendar 1.0 3.1.2 (the basic recurrence grammar).
std::string VcalRRule(const Recurrence& r) {
  static const char* const kDays[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  std::string rule;
  auto days = [&] {
    std::string out;
    for (int i = 0; i < 7; ++i) {
      if (r.weekDays & (1u << i)) out += std::string(" ") + kDays[i];
    }
    return out;
  };
  const std::string interval = std::to_string(r.interval);
  switch (r.freq) {
    case Recurrence::Freq::Daily: rule = "D" + interval; break;
    case Recurrence::Freq::Weekly: rule = "W" + interval + days(); break;
    case Recurrence::Freq::Monthly:
      if (r.setPos != 0) {
        rule = "MP" + interval + " " + (r.setPos < 0 ? std::string("1-") : std::to_string(r.setPos) + "+") + days();
      } else {
        rule = "MD" + interval + " " + (r.monthDay < 0 ? std::string("1-") : std::to_string(r.monthDay));
      }
      break;
    case Recurrence::Freq::Yearly:
      // By month; the day comes from the start.
      if (r.setPos != 0 || r.monthDay < 0) return {};
      rule = "YM" + std::to_string(r.interval) + " " + std::to_string(r.month);
      break;
  }
  if (r.until) {
    char text[64];
    std::snprintf(text, sizeof text, " %04d%02d%02dT235959Z", r.until->tm_year + 1900, r.until->tm_mon + 1,
                  r.until->tm_mday);
    rule += text;
  } else {
    // Without an end date the count closes the rule. A count of 0 gives "#0", which in vCalendar
    // 1.0 means for ever.
    rule += " #" + std::to_string(r.count);
  }
  return rule;
}

void BuildVCalendar(const ItemMessage& item, const Facts& f, std::string& out) {
  out = "BEGIN:VCALENDAR\r\nPRODID:-//Quorvast//Item files//EN\r\nVERSION:1.0\r\n";
  out += f.task ? "BEGIN:VTODO\r\n" : "BEGIN:VEVENT\r\n";
  out += VcalValue("UID", UidOf(item, f));
  if (!f.summary.empty()) out += VcalValue("SUMMARY", f.summary);
  if (!f.description.empty()) out += VcalValue("DESCRIPTION", f.description);
  out += f.sensitivity == 1 || f.sensitivity == 2 ? "CLASS:PRIVATE\r\n"
         : f.sensitivity == 3                     ? "CLASS:CONFIDENTIAL\r\n"
                                                  : "CLASS:PUBLIC\r\n";
  // vCalendar 1.0 3.6.12: 1 high, 2 normal, 3 low.
  out += f.importance == 2 ? "PRIORITY:1\r\n" : f.importance == 0 ? "PRIORITY:3\r\n" : "PRIORITY:2\r\n";
  if (!f.categories.empty()) {
    std::string categories;
    for (const std::string& category : f.categories) {
      if (category.empty()) continue;
      if (!categories.empty()) categories += ';';
      // A semicolon separates the categories, so one inside a name is escaped: "A;B" and "C" give
      // "A\;B;C".
      for (char c : category) {
        if (c == ';') categories += '\\';
        categories += c;
      }
    }
    if (!categories.empty()) out += VcalValue("CATEGORIES", categories);
  }
  if (f.created) out += "DCREATED:" + VcalTime(*f.created) + "\r\n";
  if (f.modified) out += "LAST-MODIFIED:" + VcalTime(*f.modified) + "\r\n";
  if (f.task) {
    if (f.start) out += "DTSTART:" + VcalDate(*f.start) + "\r\n";
    if (f.due) out += "DUE:" + VcalDate(*f.due) + "\r\n";
    // vCalendar 1.0 has fewer task states than the item, so all that are neither completed (2) nor
    // 4 fall back to NEEDS ACTION, as do numbers outside the table.
    static const char* const kStatus[] = {"NEEDS ACTION", "NEEDS ACTION", "COMPLETED", "NEEDS ACTION", "DECLINED"};
    out += "STATUS:" + std::string(f.taskStatus >= 0 && f.taskStatus <= 4 ? kStatus[f.taskStatus] : "NEEDS ACTION") + "\r\n";
    if (f.completed && f.taskStatus == 2) out += "COMPLETED:" + VcalTime(*f.completed) + "\r\n";
  } else {
    if (f.allDay && f.start) {
      out += "DTSTART:" + VcalDate(*f.start) + "\r\n";
      if (f.end) out += "DTEND:" + VcalDate(*f.end) + "\r\n";
    } else {
      if (f.start) out += "DTSTART:" + VcalTime(*f.start) + "\r\n";
      if (f.end) out += "DTEND:" + VcalTime(*f.end) + "\r\n";
    }
    if (!f.location.empty()) out += VcalValue("LOCATION", f.location);
    if (f.sequence) out += "SEQUENCE:" + std::to_string(*f.sequence) + "\r\n";
    // 0 blocks the time and 1 leaves it free. An item without a busy status counts as busy.
    out += "TRANSP:" + std::string(f.busyStatus.value_or(2) == 0 ? "1" : "0") + "\r\n";
    if (f.recurrence && f.start) {
      if (std::string rule = VcalRRule(*f.recurrence); !rule.empty()) out += "RRULE:" + rule + "\r\n";
    }
    if (!f.organizerAddress.empty()) out += "ATTENDEE;ROLE=ORGANIZER;STATUS=CONFIRMED:" + f.organizerAddress + "\r\n";
    for (const Attendee& a : f.attendees) {
      // No answer yet is the default STATUS ("NEEDS ACTION"), left out: readers stumble on the
      // blank in that value.
      const char* status = a.answer == kTrackAccepted    ? ";STATUS=ACCEPTED"
                           : a.answer == kTrackDeclined  ? ";STATUS=DECLINED"
                           : a.answer == kTrackTentative ? ";STATUS=TENTATIVE"
                                                         : "";
      // vCalendar 1.0 3.6.2: ROLE is ATTENDEE for every invitee; EXPECT says how much they are needed.
      const char* expect = a.type == mapi::MAPI_CC ? "REQUEST" : a.type == mapi::MAPI_BCC ? "FYI" : "REQUIRE";
      out += FoldLine(std::string("ATTENDEE;ROLE=ATTENDEE") + status + ";EXPECT=" + expect + ":" + a.address);
    }
  }
  if (f.reminderMinutes) {
    // The alarm is an absolute time in this format, so it needs a moment to count back from: the
    // due date of a task, the start of anything else. Without one no alarm is written.
    const std::optional<uint64_t> base = f.task ? f.due : f.start;
    if (base) {
      // A minute is 600,000,000 steps of 100 nanoseconds, so 15 minutes takes 9,000,000,000 from
      // the file time.
      const uint64_t when = *base - static_cast<uint64_t>(std::max<int32_t>(0, *f.reminderMinutes)) * 600000000ULL;
      out += "DALARM:" + VcalTime(when) + "\r\n";
      out += "AALARM:" + VcalTime(when) + "\r\n";
    }
  }
  out += f.task ? "END:VTODO\r\n" : "END:VEVENT\r\n";
  out += "END:VCALENDAR\r\n";
}

}  // namespace

bool WriteICalendar(const ItemMessage& item, std::string& out, std::string& error) {
  const Facts facts = Gather(item);
  if (!CheckCalendarItem(item, facts, error)) return false;
  // Only an appointment without a start gets here, which is how a meeting message from Internet
  // mail looks. Its attached calendar is copied byte for byte, so it keeps details that Facts has
  // no field for. If there is none, the event is built from what the properties hold.
  if (!facts.task && !facts.start) {
    if (const mapi::AttachmentData* calendar = CalendarAttachment(item.data)) {
      out.assign(calendar->data.begin(), calendar->data.end());
      return true;
    }
  }
  return BuildICalendar(item, facts, out, error);
}

bool WriteVCalendar(const ItemMessage& item, std::string& out, std::string& error) {
  Facts facts = Gather(item);
  if (!CheckCalendarItem(item, facts, error)) return false;
  // The attachment is iCalendar and cannot be copied into a vCalendar file, so its values are
  // taken into the facts instead. This must come before the build, which also reads the UID found
  // there.
  if (!facts.task && !facts.start) {
    if (const mapi::AttachmentData* calendar = CalendarAttachment(item.data)) TakeInvitation(facts, *calendar);
  }
  BuildVCalendar(item, facts, out);
  return true;
}

}  // namespace items::detail
