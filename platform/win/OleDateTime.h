#pragma once
// OLE automation dates and spans, under the framework's class names because the suite's code uses them.
//
// A date is a double: days since 30 December 1899 00:00, the fraction being the time of day, in local
// time (the value itself carries no time zone). Before that day the number is negative and follows the
// OLE rule: the integer part is the day and the absolute value of the fraction is the time of day, so
// -1.25 is 29 December 1899 06:00. Every conversion to fields rounds to the nearest second.
#include <ctime>
#include <string>

class COleDateTimeSpan;

class COleDateTime {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

  // Getters return this when the date is not valid.
  static constexpr int kError = -1;

  COleDateTime() = default;
  COleDateTime(double dt);  // NOLINT: implicit as in the framework; out-of-range values are invalid
  // From calendar time, taken in local time.
  explicit COleDateTime(std::time_t t);
  COleDateTime(int year, int month, int day, int hour, int minute, int second);
  // A literal 0 would otherwise be ambiguous between a date number and a time_t.
  COleDateTime(int) = delete;

  COleDateTime& operator=(double dt);

  // The local time now, in whole seconds.
  static COleDateTime GetCurrentTime();

  // Each returns the new status (0 = valid). A field out of range gives status invalid and value 0.0.
  // Valid years are 100 to 9999.
  int SetDateTime(int year, int month, int day, int hour, int minute, int second);
  int SetDate(int year, int month, int day);
  // Keeps the time only: the date part becomes 30 December 1899.
  int SetTime(int hour, int minute, int second);

  void SetStatus(DateTimeStatus status) { m_status = status; }
  DateTimeStatus GetStatus() const { return m_status; }

  // The broken-down fields, rounded to the nearest second; kError when the date is not valid.
  int GetYear() const;
  int GetMonth() const;
  int GetDay() const;
  int GetHour() const;
  int GetMinute() const;
  int GetSecond() const;
  int GetDayOfWeek() const;  // 1 = Sunday .. 7 = Saturday
  int GetDayOfYear() const;  // 1 = 1 January

  // The date as calendar time, taking the fields as local time; false when it has no such time.
  bool GetAsTime(std::time_t& out) const;

  // strftime conversions in the C locale (English names, AM/PM) on the broken-down fields.
  // A null date gives the empty text; an invalid one, or a number out of range, "Invalid DateTime".
  std::string Format(const char* format) const;
  std::string Format(const std::string& format) const { return Format(format.c_str()); }

  // Comparisons follow time, also for negative numbers, where the raw doubles would not.
  bool operator==(const COleDateTime& other) const;
  bool operator!=(const COleDateTime& other) const { return !(*this == other); }
  bool operator<(const COleDateTime& other) const;
  bool operator>(const COleDateTime& other) const { return other < *this; }
  bool operator<=(const COleDateTime& other) const { return !(other < *this); }
  bool operator>=(const COleDateTime& other) const { return !(*this < other); }

  COleDateTime operator+(const COleDateTimeSpan& span) const;
  COleDateTime operator-(const COleDateTimeSpan& span) const;
  COleDateTime& operator+=(const COleDateTimeSpan& span);
  COleDateTime& operator-=(const COleDateTimeSpan& span);
  COleDateTimeSpan operator-(const COleDateTime& other) const;

  double m_dt = 0.0;
  DateTimeStatus m_status = valid;
};

class COleDateTimeSpan {
 public:
  enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeSpan() = default;
  COleDateTimeSpan(double days);  // NOLINT: implicit as in the framework
  COleDateTimeSpan(long days, int hours, int minutes, int seconds);
  COleDateTimeSpan(int) = delete;  // say 0.0 or (days, h, m, s)

  void SetDateTimeSpan(long days, int hours, int minutes, int seconds);
  void SetStatus(DateTimeSpanStatus status) { m_status = status; }
  DateTimeSpanStatus GetStatus() const { return m_status; }

  // Components of the span rounded to the nearest second; each carries the sign of the span.
  long GetDays() const;
  int GetHours() const;    // -23 .. 23
  int GetMinutes() const;  // -59 .. 59
  int GetSeconds() const;  // -59 .. 59
  // The whole span in whole units (rounded to the second, then cut toward zero).
  double GetTotalDays() const;
  double GetTotalHours() const;
  double GetTotalMinutes() const;
  double GetTotalSeconds() const;

  bool operator==(const COleDateTimeSpan& other) const;
  bool operator!=(const COleDateTimeSpan& other) const { return !(*this == other); }
  bool operator<(const COleDateTimeSpan& other) const { return m_span < other.m_span; }
  bool operator>(const COleDateTimeSpan& other) const { return m_span > other.m_span; }
  bool operator<=(const COleDateTimeSpan& other) const { return m_span <= other.m_span; }
  bool operator>=(const COleDateTimeSpan& other) const { return m_span >= other.m_span; }

  COleDateTimeSpan operator+(const COleDateTimeSpan& other) const;
  COleDateTimeSpan operator-(const COleDateTimeSpan& other) const;
  COleDateTimeSpan operator-() const;

  double m_span = 0.0;
  DateTimeSpanStatus m_status = valid;

 private:
  long long RoundedSeconds() const;
};

namespace win {
// Days from 1 January 1970 of a date of the proleptic Gregorian calendar (any year).
long long DaysFromCivil(long long year, unsigned month, unsigned day);
// The days of a month (1 to 12) of a year of that calendar.
int DaysInMonth(int year, int month);
}  // namespace win
