// Appointments, meetings and tasks saved as iCalendar and vCalendar 1.0 and read back by libical
// (its iCalendar parser, and its vCalendar parser with the conversion to iCalendar): the values a
// user relies on come back.
#include <gtest/gtest.h>
#include <libical/ical.h>
// icalvcal.h declares its function without C linkage.
extern "C" {
#include <libical/icalvcal.h>
}
#include <libical/vcc.h>

#include <memory>

#include "platform/outlook/items/ItemFiles.h"
#include "tests/platform/outlook/items/ItemsTestSupport.h"

namespace {

using namespace mapi;
using namespace items_test;

struct ComponentFree {
  void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

constexpr int64_t kStart = 1705309200;  // Monday 2024-01-15 09:00 UTC
constexpr int64_t kEnd = 1705314600;    // 10:30

// Writes each value with the given number of bytes, lowest byte first: {0x3004, 2} gives 04 30.
// The values have 32 bits, so a size above 4 would shift too far.
Bytes Le(std::initializer_list<std::pair<uint32_t, int>> fields) {
  Bytes out;
  for (const auto& [value, size] : fields) {
    for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return out;
}

// Every Monday and Wednesday, ten times, the Wednesday 2024-01-17 deleted (MS-OXOCAL 2.2.1.44.1).
Bytes WeeklyPattern() {
  // 0x0A is the day mask, with Sunday as bit 0: 2 for Monday plus 8 for Wednesday. The two large
  // decimal numbers are minutes since 1601 at midnight: 222495840 is 2024-01-15, the first day,
  // and 222498720 is 2880 minutes or two days later, the deleted Wednesday. The number of deleted
  // dates stands before them and has to agree with the dates that follow.
  return Le({{0x3004, 2}, {0x3004, 2}, {0x200B, 2}, {1, 2}, {0, 2}, {0, 4}, {1, 4}, {0, 4}, {0x0A, 4},
             {0x2022, 4}, {10, 4}, {1, 4}, {1, 4}, {222498720, 4}, {0, 4}, {222495840, 4}, {0x5AE980DF, 4}});
}

// A line long enough to be folded, with blanks and non-ASCII letters where the folds fall.
constexpr const char* kLongLine = "\r\nÜbersicht der Ergebnisse aller Abteilungen und Standorte, weltweit und ohne Ausnahme.";

// The one meeting that both the iCalendar and the vCalendar test save, so a change to a value here
// has to be followed in the expectations of both.
mapi::ItemMessage Meeting() {
  mapi::ItemMessage item;
  PropertyMap& p = item.data.props;
  p[PidTagMessageClass] = PropValue::Unicode("IPM.Schedule.Meeting.Request");
  // Semicolon and comma are separators in calendar files and need escaping; the tests expect them
  // back unescaped.
  p[PidTagSubject] = PropValue::Unicode("Planung; Q1, Köln");
  p[PidTagBody] = PropValue::Unicode("Agenda:\r\n1. Zahlen\r\n2. Ausblick" + std::string(kLongLine));
  // Sensitivity 2 is expected back as CLASS:PRIVATE, and importance 2 on the next line as priority
  // 1, the highest in iCalendar, where lower numbers weigh more.
  p[PidTagSensitivity] = PropValue::Long(2);
  p[PidTagImportance] = PropValue::Long(2);
  p[PidTagSentRepresentingName] = PropValue::Unicode("Olga Organizer");
  p[PidTagSentRepresentingEmailAddress] = PropValue::Unicode("olga@example.org");
  p[PidTagSentRepresentingAddressType] = PropValue::Unicode("SMTP");
  SetNamed(item, kAppointment, 0x820D, PropValue::SysTime(FileTime(kStart)));
  SetNamed(item, kAppointment, 0x820E, PropValue::SysTime(FileTime(kEnd)));
  SetNamed(item, kAppointment, 0x8208, PropValue::Unicode("Raum 4 – Süd"));
  // Expected back as the SEQUENCE of the event.
  SetNamed(item, kAppointment, 0x8201, PropValue::Long(3));
  SetNamed(item, kAppointment, 0x8205, PropValue::Long(2));
  SetNamed(item, kAppointment, 0x8223, PropValue::Boolean(true));
  SetNamed(item, kAppointment, 0x8216, PropValue::Binary(WeeklyPattern()));
  SetNamed(item, kCommon, 0x8503, PropValue::Boolean(true));
  // Minutes before the start; the alarm test expects them as a negative duration.
  SetNamed(item, kCommon, 0x8501, PropValue::Long(15));
  // The identity bytes become the UID as upper-case hex digits, two for each byte: 04 00 00 00 82
  // 00 E0 AB gives 040000008200E0AB.
  SetNamed(item, kMeeting, 0x0003, PropValue::Binary(Bytes{0x04, 0x00, 0x00, 0x00, 0x82, 0x00, 0xE0, 0xAB}));
  SetKeywords(item, {"Projekt", "Q1"});
  PropertyMap to = MakeSmtpRecipient("Tom Required", "tom@example.org", MAPI_TO);
  // The response states come back as PARTSTAT: 3 as ACCEPTED and 2 as TENTATIVE. The room gets
  // none and is expected as NEEDS-ACTION.
  to[PidTagRecipientTrackStatus] = PropValue::Long(3);
  PropertyMap cc = MakeSmtpRecipient("Cleo Optional", "cleo@example.org", MAPI_CC);
  cc[PidTagRecipientTrackStatus] = PropValue::Long(2);
  PropertyMap room = MakeSmtpRecipient("Room 4", "room4@example.org", MAPI_BCC);
  PropertyMap organizer = MakeSmtpRecipient("Olga Organizer", "olga@example.org", MAPI_TO);
  // Marks the organizer's own row among the recipients. The iCalendar test expects no attendee for
  // it, while the vCalendar test counts it as one.
  organizer[PidTagRecipientFlags] = PropValue::Long(0x0003);
  item.data.recipients = {organizer, to, cc, room};
  return item;
}

std::string Saved(const mapi::ItemMessage& item, int code) {
  std::string bytes, error;
  EXPECT_TRUE(items::SaveItemBytes(item, code, bytes, error)) << error;
  return bytes;
}

// Gives the parameter as NAME=value, or an empty string if the property lacks it. Returning a
// std::string copies the text out of the buffer that libical lends.
std::string Param(icalproperty* p, icalparameter_kind kind) {
  icalparameter* param = icalproperty_get_first_parameter(p, kind);
  return param ? icalparameter_as_ical_string(param) : "";
}

// Makes one line for each attendee, in file order, from address, role, state and type. The blanks
// are added even for a missing parameter, so an attendee without CUTYPE ends in a blank, as the
// expected lists do. The walk keeps its place inside the component, so the loop must not start
// another property search on the same component.
std::vector<std::string> Attendees(icalcomponent* c) {
  std::vector<std::string> out;
  for (icalproperty* p = icalcomponent_get_first_property(c, ICAL_ATTENDEE_PROPERTY); p;
       p = icalcomponent_get_next_property(c, ICAL_ATTENDEE_PROPERTY)) {
    out.push_back(std::string(icalproperty_get_attendee(p)) + " " + Param(p, ICAL_ROLE_PARAMETER) + " " +
                  Param(p, ICAL_PARTSTAT_PARAMETER) + " " + Param(p, ICAL_CUTYPE_PARAMETER));
  }
  return out;
}

// A vCalendar 1.0 text as libical's vCalendar reader converts it; empty when it reads none.
Component ReadVCalendar(const std::string& text) {
  // The parsed tree is only a step on the way: the conversion builds a separate component from it,
  // then the tree is freed, and the caller owns the result alone.
  VObject* parsed = Parse_MIME(text.c_str(), static_cast<unsigned long>(text.size()));
  if (parsed == nullptr) return Component();
  Component cal(icalvcal_convert(parsed));
  cleanVObject(parsed);
  return cal;
}

// Takes the fields of the time as UTC, so the result does not depend on the zone of the machine.
// It is right only for times written in UTC; a local time with a zone would come out shifted.
time_t UtcOf(icaltimetype t) { return icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone()); }

TEST(ICalendar, AMeetingComesBackWithWhatAUserReliesOn) {
  const std::string text = Saved(Meeting(), items::kFormatICalendar);
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  Component cal(icalparser_parse_string(text.c_str()));
  ASSERT_TRUE(cal) << text;
  // The parser keeps lines it cannot read as error properties and still returns a component, so a
  // non-null result alone does not prove that the file is well formed.
  EXPECT_EQ(icalcomponent_count_errors(cal.get()), 0) << text;
  // The method follows from the message class: a meeting request gives REQUEST, while the plain
  // appointment further down gives PUBLISH.
  EXPECT_EQ(icalproperty_get_method(icalcomponent_get_first_property(cal.get(), ICAL_METHOD_PROPERTY)),
            ICAL_METHOD_REQUEST);
  icalcomponent* event = icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT);
  ASSERT_NE(event, nullptr) << text;
  EXPECT_STREQ(icalcomponent_get_summary(event), "Planung; Q1, Köln");
  // The CRLF pairs of the body come back as single line feeds, and the long line comes back whole.
  // A fold that swallowed a blank or left half a letter would break this equality.
  EXPECT_EQ(std::string(icalcomponent_get_description(event)),
            "Agenda:\n1. Zahlen\n2. Ausblick\nÜbersicht der Ergebnisse aller Abteilungen und Standorte, weltweit und ohne Ausnahme.");
  EXPECT_STREQ(icalcomponent_get_location(event), "Raum 4 – Süd");
  EXPECT_STREQ(icalcomponent_get_uid(event), "040000008200E0AB");
  EXPECT_EQ(UtcOf(icalcomponent_get_dtstart(event)), kStart);
  EXPECT_EQ(UtcOf(icalcomponent_get_dtend(event)), kEnd);
  EXPECT_EQ(icalproperty_get_class(icalcomponent_get_first_property(event, ICAL_CLASS_PROPERTY)), ICAL_CLASS_PRIVATE);
  EXPECT_EQ(icalproperty_get_priority(icalcomponent_get_first_property(event, ICAL_PRIORITY_PROPERTY)), 1);
  EXPECT_EQ(icalproperty_get_sequence(icalcomponent_get_first_property(event, ICAL_SEQUENCE_PROPERTY)), 3);
  // The two keywords, counted after parsing.
  EXPECT_EQ(icalcomponent_count_properties(event, ICAL_CATEGORIES_PROPERTY), 2);

  icalproperty* organizer = icalcomponent_get_first_property(event, ICAL_ORGANIZER_PROPERTY);
  ASSERT_NE(organizer, nullptr);
  EXPECT_STREQ(icalproperty_get_organizer(organizer), "mailto:olga@example.org");
  EXPECT_EQ(Param(organizer, ICAL_CN_PARAMETER), "CN=Olga Organizer");
  // The role follows the recipient type: To is required, Cc optional, and Bcc is the room, a
  // resource that does not take part.
  EXPECT_EQ(Attendees(event), (std::vector<std::string>{
                                  "mailto:tom@example.org ROLE=REQ-PARTICIPANT PARTSTAT=ACCEPTED ",
                                  "mailto:cleo@example.org ROLE=OPT-PARTICIPANT PARTSTAT=TENTATIVE ",
                                  "mailto:room4@example.org ROLE=NON-PARTICIPANT PARTSTAT=NEEDS-ACTION CUTYPE=RESOURCE"}));

  icalrecurrencetype rule = icalproperty_get_rrule(icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY));
  EXPECT_EQ(rule.freq, ICAL_WEEKLY_RECURRENCE);
  // The rule still counts ten, although one Wednesday is deleted: the exception removes a date
  // from the series and does not shorten the count.
  EXPECT_EQ(rule.count, 10);
  EXPECT_EQ(rule.by_day[0], ICAL_MONDAY_WEEKDAY);
  EXPECT_EQ(rule.by_day[1], ICAL_WEDNESDAY_WEEKDAY);
  icalproperty* exdate = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
  ASSERT_NE(exdate, nullptr);
  // The pattern stores the deleted day as midnight, but an EXDATE removes an occurrence only if it
  // equals its start. The writer therefore has to add the time of day: 172800 seconds after the
  // first start is Wednesday 09:00 UTC.
  EXPECT_EQ(UtcOf(icalproperty_get_exdate(exdate)), kStart + 2 * 86400);

  icalcomponent* alarm = icalcomponent_get_first_component(event, ICAL_VALARM_COMPONENT);
  ASSERT_NE(alarm, nullptr);
  const icaltriggertype trigger = icalproperty_get_trigger(icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY));
  // -900 seconds; the minus sign puts the alarm before the start.
  EXPECT_EQ(icaldurationtype_as_int(trigger.duration), -15 * 60);
}

TEST(VCalendar, AMeetingComesBackThroughLibicalsVcalReader) {
  const std::string text = Saved(Meeting(), items::kFormatVCalendar);
  EXPECT_NE(text.find("VERSION:1.0\r\n"), std::string::npos) << text;
  // The vCalendar 1.0 form of the same rule: weekly with interval 1, on Monday and Wednesday, ten
  // times. The raw text is checked because after the conversion only frequency and count are
  // compared.
  EXPECT_NE(text.find("RRULE:W1 MO WE #10\r\n"), std::string::npos) << text;
  const Component cal = ReadVCalendar(text);
  ASSERT_TRUE(cal) << text;
  icalcomponent* event = icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT);
  ASSERT_NE(event, nullptr) << icalcomponent_as_ical_string(cal.get());
  EXPECT_STREQ(icalcomponent_get_summary(event), "Planung; Q1, Köln");
  EXPECT_STREQ(icalcomponent_get_location(event), "Raum 4 – Süd");
  // Only pieces of the description are searched, so the test does not fix how line breaks come
  // back from this reader. The long line still has to be whole.
  const std::string description = icalcomponent_get_description(event);
  EXPECT_NE(description.find("2. Ausblick"), std::string::npos) << description;
  EXPECT_NE(description.find("Übersicht der Ergebnisse aller Abteilungen und Standorte, weltweit und ohne Ausnahme."),
            std::string::npos)
      << description;
  EXPECT_EQ(UtcOf(icalcomponent_get_dtstart(event)), kStart);
  EXPECT_EQ(UtcOf(icalcomponent_get_dtend(event)), kEnd);
  EXPECT_EQ(icalcomponent_count_properties(event, ICAL_ATTENDEE_PROPERTY), 3 + 1);  // the organizer is one too
  const icalrecurrencetype rule = icalproperty_get_rrule(icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY));
  EXPECT_EQ(rule.freq, ICAL_WEEKLY_RECURRENCE);
  EXPECT_EQ(rule.count, 10);
}

// An all-day event is kept as local midnights in UTC; the file gives the day itself.
TEST(ICalendar, AnAllDayEventIsADate) {
  mapi::ItemMessage item;
  item.data.props[PidTagMessageClass] = PropValue::Unicode("IPM.Appointment");
  item.data.props[PidTagSubject] = PropValue::Unicode("Feiertag");
  // In UTC this is 22:00 on 9 March, so simply taking the UTC date would give a day too early. The
  // test sets no zone on the item.
  SetNamed(item, kAppointment, 0x820D, PropValue::SysTime(FileTime(1710021600)));  // 2024-03-10 00:00 at UTC+2
  SetNamed(item, kAppointment, 0x820E, PropValue::SysTime(FileTime(1710194400)));  // 2024-03-12 00:00 at UTC+2
  // Makes the event an all-day one, which is why its start has to come back as a date without a
  // time.
  SetNamed(item, kAppointment, 0x8215, PropValue::Boolean(true));
  // With the value 0 the event is expected to be TRANSPARENT, so that it does not block the time
  // in a calendar.
  SetNamed(item, kAppointment, 0x8205, PropValue::Long(0));
  Component cal(icalparser_parse_string(Saved(item, items::kFormatICalendar).c_str()));
  ASSERT_TRUE(cal);
  EXPECT_EQ(icalproperty_get_method(icalcomponent_get_first_property(cal.get(), ICAL_METHOD_PROPERTY)),
            ICAL_METHOD_PUBLISH);
  icalcomponent* event = icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT);
  const icaltimetype start = icalcomponent_get_dtstart(event), end = icalcomponent_get_dtend(event);
  EXPECT_TRUE(start.is_date);
  EXPECT_EQ(std::string(icaltime_as_ical_string(start)), "20240310");
  // The end of a date event is exclusive: 20240312 means that the event covers 10 and 11 March,
  // two days or 172800 seconds.
  EXPECT_EQ(std::string(icaltime_as_ical_string(end)), "20240312");
  EXPECT_EQ(icalproperty_get_transp(icalcomponent_get_first_property(event, ICAL_TRANSP_PROPERTY)),
            ICAL_TRANSP_TRANSPARENT);
}

TEST(ICalendar, ATaskIsATodo) {
  mapi::ItemMessage item;
  item.data.props[PidTagMessageClass] = PropValue::Unicode("IPM.Task");
  item.data.props[PidTagSubject] = PropValue::Unicode("Bericht schreiben");
  // 05:00 UTC on the same day. With the all-day event above, the tests thus cover local midnights
  // on both sides of UTC midnight.
  SetNamed(item, kTask, 0x8104, PropValue::SysTime(FileTime(1705726800)));  // 2024-01-20 at UTC-5
  SetNamed(item, kTask, 0x8105, PropValue::SysTime(FileTime(1706763600)));  // 2024-02-01 at UTC-5
  // The status 2 is expected as COMPLETED, and the fraction 1.0 on the next line as 100 percent.
  SetNamed(item, kTask, 0x8101, PropValue::Long(2));
  SetNamed(item, kTask, 0x8102, PropValue::Double(1.0));
  SetNamed(item, kTask, 0x810F, PropValue::SysTime(FileTime(1706191200)));
  // The same task goes through both formats; the trace adds the format code to each failure
  // message, which would otherwise not tell which pass failed.
  for (int code : {items::kFormatICalendar, items::kFormatVCalendar}) {
    SCOPED_TRACE(code);
    const std::string text = Saved(item, code);
    Component cal;
    if (code == items::kFormatICalendar) {
      cal.reset(icalparser_parse_string(text.c_str()));
    } else {
      cal = ReadVCalendar(text);
    }
    ASSERT_TRUE(cal) << text;
    icalcomponent* todo = icalcomponent_get_first_component(cal.get(), ICAL_VTODO_COMPONENT);
    ASSERT_NE(todo, nullptr) << text;
    EXPECT_STREQ(icalcomponent_get_summary(todo), "Bericht schreiben");
    const icaltimetype due = icalproperty_get_due(icalcomponent_get_first_property(todo, ICAL_DUE_PROPERTY));
    // Joins the fields into one number, 2024 * 10000 + 2 * 100 + 1, so the day is compared whether
    // the due value is a plain date or carries a time.
    EXPECT_EQ(due.year * 10000 + due.month * 100 + due.day, 20240201) << text;
    EXPECT_EQ(icalcomponent_get_status(todo), ICAL_STATUS_COMPLETED) << text;
    // Percentage and start date are checked for iCalendar only.
    if (code == items::kFormatICalendar) {
      EXPECT_EQ(icalproperty_get_percentcomplete(icalcomponent_get_first_property(todo, ICAL_PERCENTCOMPLETE_PROPERTY)), 100);
      const icaltimetype start = icalcomponent_get_dtstart(todo);
      EXPECT_EQ(std::string(icaltime_as_ical_string(start)), "20240120");
    }
  }
}

// A meeting read from an Internet message keeps the invitation as a text/calendar attachment.
TEST(ICalendar, AnInvitationFromMailIsItsCalendarPart) {
  mapi::ItemMessage item;
  item.data.props[PidTagMessageClass] = PropValue::Unicode("IPM.Schedule.Meeting.Request");
  const std::string invitation = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nEND:VCALENDAR\r\n";
  item.data.attachments.push_back(MakeFileAttachment("invite.ics", Bytes(invitation.begin(), invitation.end()), "text/calendar"));
  // The attachment has to come out byte for byte. It holds no event at all, so a file built anew
  // from the item's properties would not match.
  EXPECT_EQ(Saved(item, items::kFormatICalendar), invitation);
}

// The vCalendar file of such a meeting takes its times, place and identity from the invitation,
// whether the invitation gives its times in UTC or in a zone.
TEST(VCalendar, AnInvitationFromMailGivesItsTimesPlaceAndIdentity) {
  // One way of writing the times in the invitation; the label only names the case in failure
  // messages.
  struct Case {
    const char* label;
    const char* times;
  };
  // Both cases mean the same instants: Berlin is one hour ahead of UTC in January, so 10:00 there
  // is 09:00 UTC. The invitation carries no zone definition, so the zone has to be found by its
  // name.
  const Case cases[] = {
      {"UTC", "DTSTART:20240115T090000Z\r\nDTEND:20240115T103000Z\r\n"},
      {"a zone", "DTSTART;TZID=Europe/Berlin:20240115T100000\r\nDTEND;TZID=Europe/Berlin:20240115T113000\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    mapi::ItemMessage item;
    // None of the appointment properties is set, so the expected times, place and UID can come
    // only from the attachment.
    item.data.props[PidTagMessageClass] = PropValue::Unicode("IPM.Schedule.Meeting.Request");
    item.data.props[PidTagSubject] = PropValue::Unicode("Planung");
    // The std::string around the first literal is needed, because + cannot join a literal with the
    // pointer c.times.
    const std::string invitation = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\n"
                                               "UID:planung-2024@example.org\r\nSUMMARY:Planung\r\n") +
                                   c.times + "LOCATION:Raum 4\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    item.data.attachments.push_back(
        MakeFileAttachment("invite.ics", Bytes(invitation.begin(), invitation.end()), "text/calendar"));
    const std::string text = Saved(item, items::kFormatVCalendar);
    // The raw text is checked first: whichever way the invitation wrote its times, the file has to
    // give them in UTC, which the comparisons through UtcOf below also rely on.
    EXPECT_NE(text.find("DTSTART:20240115T090000Z\r\n"), std::string::npos) << text;
    const Component cal = ReadVCalendar(text);
    ASSERT_TRUE(cal) << text;
    icalcomponent* event = icalcomponent_get_first_component(cal.get(), ICAL_VEVENT_COMPONENT);
    ASSERT_NE(event, nullptr) << text;
    EXPECT_EQ(UtcOf(icalcomponent_get_dtstart(event)), kStart);
    EXPECT_EQ(UtcOf(icalcomponent_get_dtend(event)), kEnd);
    EXPECT_STREQ(icalcomponent_get_location(event), "Raum 4");
    // This UID is taken over as text, unlike the hex digits made from the identity bytes in
    // Meeting.
    EXPECT_STREQ(icalcomponent_get_uid(event), "planung-2024@example.org");
  }
}

}  // namespace
