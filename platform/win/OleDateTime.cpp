#include "platform/win/OleDateTime.h"

#include <locale.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace win {

long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace win

namespace {

constexpr long long kSecondsPerDay = 86400;
// Day numbers of 1 January 100 and of 1 January 10000, the ends of the range the framework converts.
constexpr long long kFirstDay = -657434;
constexpr long long kEndDay = 2958466;
// Day number of 1 January 1970 counted from 30 December 1899.
constexpr long long kUnixEpochDay = 25569;

void CivilFromDays(long long z, int& year, int& month, int& day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

using win::DaysFromCivil;
using win::DaysInMonth;

// The OLE number as a point on a straight time line: below zero the fraction counts forward from the
// day's start instead of backward, so that ordinary arithmetic and ordering work across 1899.
double LinearFromOle(double dt) {
  if (dt >= 0.0) return dt;
  const double day = std::ceil(dt);
  return day + (day - dt);
}

double OleFromLinear(double linear) {
  if (linear >= 0.0) return linear;
  const double day = std::floor(linear);
  return day + (day - linear);
}

bool InRange(double dt) {
  if (!std::isfinite(dt)) return false;
  const double linear = LinearFromOle(dt);
  // Seconds are rounded before the range is judged, so compare with half a second's margin.
  const double half = 0.5 / static_cast<double>(kSecondsPerDay);
  return linear >= static_cast<double>(kFirstDay) - half && linear < static_cast<double>(kEndDay) - half;
}

struct Fields {
  int year, month, day, hour, minute, second, dayOfWeek /* 0 = Sunday */, dayOfYear /* 1-based */;
};

// Splits an OLE number into fields, rounding to the nearest second so that a value a hair below a
// whole second shows that second, not the one before.
bool SplitDate(double dt, Fields& f) {
  if (!InRange(dt)) return false;
  const long long total = std::llround(LinearFromOle(dt) * static_cast<double>(kSecondsPerDay));
  long long days = total / kSecondsPerDay;
  long long secs = total % kSecondsPerDay;
  if (secs < 0) {
    secs += kSecondsPerDay;
    --days;
  }
  if (days < kFirstDay || days >= kEndDay) return false;
  CivilFromDays(days - kUnixEpochDay, f.year, f.month, f.day);
  f.hour = static_cast<int>(secs / 3600);
  f.minute = static_cast<int>(secs / 60 % 60);
  f.second = static_cast<int>(secs % 60);
  // Day 0 (30 December 1899) was a Saturday.
  f.dayOfWeek = static_cast<int>(((days + 6) % 7 + 7) % 7);
  f.dayOfYear = static_cast<int>(days - kUnixEpochDay - DaysFromCivil(f.year, 1, 1)) + 1;
  return true;
}

bool JoinDate(int year, int month, int day, int hour, int minute, int second, double& dt) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return false;
  }
  const long long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) + kUnixEpochDay;
  const double fraction = static_cast<double>(hour * 3600 + minute * 60 + second) / static_cast<double>(kSecondsPerDay);
  // Below zero the time of day is the absolute value of the fraction (-1.25 is day -1 at 06:00).
  dt = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

locale_t CLocale() {
  static const locale_t loc = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

COleDateTime::COleDateTime(double dt) { *this = dt; }

COleDateTime& COleDateTime::operator=(double dt) {
  m_dt = dt;
  m_status = InRange(dt) ? valid : invalid;
  return *this;
}

COleDateTime::COleDateTime(std::time_t t) {
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) {
    m_dt = 0.0;
    m_status = invalid;
    return;
  }
  SetDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
  SetDateTime(year, month, day, hour, minute, second);
}

COleDateTime COleDateTime::GetCurrentTime() { return COleDateTime(std::time(nullptr)); }

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
  double dt = 0.0;
  if (JoinDate(year, month, day, hour, minute, second, dt)) {
    m_dt = dt;
    m_status = valid;
  } else {
    m_dt = 0.0;
    m_status = invalid;
  }
  return m_status;
}

int COleDateTime::SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }

int COleDateTime::SetTime(int hour, int minute, int second) { return SetDateTime(1899, 12, 30, hour, minute, second); }

namespace {
bool ValidFields(const COleDateTime& d, Fields& f) {
  return d.GetStatus() == COleDateTime::valid && SplitDate(d.m_dt, f);
}
}  // namespace

int COleDateTime::GetYear() const {
  Fields f;
  return ValidFields(*this, f) ? f.year : kError;
}
int COleDateTime::GetMonth() const {
  Fields f;
  return ValidFields(*this, f) ? f.month : kError;
}
int COleDateTime::GetDay() const {
  Fields f;
  return ValidFields(*this, f) ? f.day : kError;
}
int COleDateTime::GetHour() const {
  Fields f;
  return ValidFields(*this, f) ? f.hour : kError;
}
int COleDateTime::GetMinute() const {
  Fields f;
  return ValidFields(*this, f) ? f.minute : kError;
}
int COleDateTime::GetSecond() const {
  Fields f;
  return ValidFields(*this, f) ? f.second : kError;
}
int COleDateTime::GetDayOfWeek() const {
  Fields f;
  return ValidFields(*this, f) ? f.dayOfWeek + 1 : kError;
}
int COleDateTime::GetDayOfYear() const {
  Fields f;
  return ValidFields(*this, f) ? f.dayOfYear : kError;
}

bool COleDateTime::GetAsTime(std::time_t& out) const {
  Fields f;
  if (!ValidFields(*this, f)) return false;
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_isdst = -1;  // let the zone rules decide summer time
  const std::time_t t = std::mktime(&tm);
  // mktime reports failure as -1, which is also one second before 1970; tell them apart by the fields.
  if (t == static_cast<std::time_t>(-1) && !(tm.tm_year == 69 && tm.tm_mon == 11 && tm.tm_mday == 31)) return false;
  out = t;
  return true;
}

std::string COleDateTime::Format(const char* format) const {
  if (m_status == null) return std::string();
  Fields f;
  if (!ValidFields(*this, f)) return "Invalid DateTime";
  if (format == nullptr || *format == '\0') return std::string();
  std::tm tm{};
  tm.tm_year = f.year - 1900;
  tm.tm_mon = f.month - 1;
  tm.tm_mday = f.day;
  tm.tm_hour = f.hour;
  tm.tm_min = f.minute;
  tm.tm_sec = f.second;
  tm.tm_wday = f.dayOfWeek;
  tm.tm_yday = f.dayOfYear - 1;
  tm.tm_isdst = -1;
  // strftime returns 0 both for an empty result and for a short buffer; a leading blank tells them apart.
  const std::string fmt = std::string(" ") + format;
  std::vector<char> buf(128 + fmt.size() * 4);
  for (int tries = 0; tries < 8; ++tries) {
    const std::size_t n = ::strftime_l(buf.data(), buf.size(), fmt.c_str(), &tm, CLocale());
    if (n > 0) return std::string(buf.data() + 1, n - 1);
    buf.resize(buf.size() * 4);
  }
  return std::string();
}

bool COleDateTime::operator==(const COleDateTime& other) const {
  if (m_status != other.m_status) return false;
  if (m_status == valid) return LinearFromOle(m_dt) == LinearFromOle(other.m_dt);
  // Null dates are all alike; invalid ones are equal to nothing, not even each other.
  return m_status == null;
}

bool COleDateTime::operator<(const COleDateTime& other) const {
  return LinearFromOle(m_dt) < LinearFromOle(other.m_dt);
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const {
  COleDateTime r;
  if (m_status == null || span.m_status == COleDateTimeSpan::null) {
    r.m_status = null;
    return r;
  }
  if (m_status == invalid || span.m_status == COleDateTimeSpan::invalid) {
    r.m_status = invalid;
    return r;
  }
  r = OleFromLinear(LinearFromOle(m_dt) + span.m_span);
  return r;
}

COleDateTime COleDateTime::operator-(const COleDateTimeSpan& span) const { return *this + (-span); }

COleDateTime& COleDateTime::operator+=(const COleDateTimeSpan& span) { return *this = *this + span; }

COleDateTime& COleDateTime::operator-=(const COleDateTimeSpan& span) { return *this = *this - span; }

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& other) const {
  COleDateTimeSpan r;
  if (m_status == null || other.m_status == null) {
    r.m_status = COleDateTimeSpan::null;
  } else if (m_status == invalid || other.m_status == invalid) {
    r.m_status = COleDateTimeSpan::invalid;
  } else {
    r.m_span = LinearFromOle(m_dt) - LinearFromOle(other.m_dt);
  }
  return r;
}

// ---------------------------------------------------------------------------------------------------

COleDateTimeSpan::COleDateTimeSpan(double days) : m_span(days), m_status(std::isfinite(days) ? valid : invalid) {}

COleDateTimeSpan::COleDateTimeSpan(long days, int hours, int minutes, int seconds) {
  SetDateTimeSpan(days, hours, minutes, seconds);
}

void COleDateTimeSpan::SetDateTimeSpan(long days, int hours, int minutes, int seconds) {
  // Fields may overflow their units (90 minutes is an hour and a half), as the framework allows.
  const double secs = static_cast<double>(hours) * 3600.0 + static_cast<double>(minutes) * 60.0 + seconds;
  m_span = static_cast<double>(days) + secs / static_cast<double>(kSecondsPerDay);
  m_status = valid;
}

long long COleDateTimeSpan::RoundedSeconds() const {
  return std::llround(m_span * static_cast<double>(kSecondsPerDay));
}

long COleDateTimeSpan::GetDays() const { return static_cast<long>(RoundedSeconds() / kSecondsPerDay); }
int COleDateTimeSpan::GetHours() const { return static_cast<int>(RoundedSeconds() / 3600 % 24); }
int COleDateTimeSpan::GetMinutes() const { return static_cast<int>(RoundedSeconds() / 60 % 60); }
int COleDateTimeSpan::GetSeconds() const { return static_cast<int>(RoundedSeconds() % 60); }
double COleDateTimeSpan::GetTotalDays() const { return static_cast<double>(RoundedSeconds() / kSecondsPerDay); }
double COleDateTimeSpan::GetTotalHours() const { return static_cast<double>(RoundedSeconds() / 3600); }
double COleDateTimeSpan::GetTotalMinutes() const { return static_cast<double>(RoundedSeconds() / 60); }
double COleDateTimeSpan::GetTotalSeconds() const { return static_cast<double>(RoundedSeconds()); }

bool COleDateTimeSpan::operator==(const COleDateTimeSpan& other) const {
  if (m_status != other.m_status) return false;
  if (m_status == valid) return m_span == other.m_span;
  return m_status == null;
}

COleDateTimeSpan COleDateTimeSpan::operator+(const COleDateTimeSpan& other) const {
  COleDateTimeSpan r;
  if (m_status == null || other.m_status == null) {
    r.m_status = null;
  } else if (m_status == invalid || other.m_status == invalid) {
    r.m_status = invalid;
  } else {
    r.m_span = m_span + other.m_span;
  }
  return r;
}

COleDateTimeSpan COleDateTimeSpan::operator-(const COleDateTimeSpan& other) const { return *this + (-other); }

COleDateTimeSpan COleDateTimeSpan::operator-() const {
  COleDateTimeSpan r = *this;
  r.m_span = -m_span;
  return r;
}
