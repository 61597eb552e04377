#include "common/reports/ReportManagerMessage.h"

#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace {

constexpr std::size_t kTextUnits = 1024;

void PutBlock(std::string& payload, std::size_t offset, const std::string& text) {
  const std::u16string units = win::Utf8ToUtf16(win::Utf16Left(text, kTextUnits - 1));
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t unit = units[i] == 0 ? u' ' : units[i];
    win::Put16(reinterpret_cast<uint8_t*>(&payload[offset + 2 * i]), unit);
  }
}

std::string ReadTextBlock(const uint8_t* block) {
  std::u16string units;
  for (std::size_t i = 0; i < kTextUnits - 1; ++i) {
    const char16_t unit = static_cast<char16_t>(win::Get16(block + 2 * i));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return win::Utf16ToUtf8(units);
}

}  // namespace

std::string ReportManagerMessage::ToBytes() const {
  std::string payload(kRunMessageSize, '\0');
  PutBlock(payload, 0, jobId);
  PutBlock(payload, 2 * kTextUnits, text);
  PutBlock(payload, 4 * kTextUnits, runFolder);
  win::Put32(reinterpret_cast<uint8_t*>(payload.data()) + 6 * kTextUnits, static_cast<uint32_t>(value));
  return payload;
}

bool ReportManagerMessage::FromBytes(const void* data, std::size_t size, ReportManagerMessage& message) {
  if (data == nullptr || size != kRunMessageSize) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  message.jobId = ReadTextBlock(bytes);
  message.text = ReadTextBlock(bytes + 2 * kTextUnits);
  message.runFolder = ReadTextBlock(bytes + 4 * kTextUnits);
  message.value = static_cast<int32_t>(win::Get32(bytes + 6 * kTextUnits));
  return true;
}

std::string BuildReportManagerCommand(const std::string& jobId, const std::string& text, const std::string& runFolder,
                                      int32_t value) {
  return ReportManagerMessage{jobId, text, runFolder, value}.ToBytes();
}
