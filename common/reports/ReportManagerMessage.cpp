#include "common/reports/ReportManagerMessage.h"

#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace {

constexpr std::size_t kTextUnits = 1024;

}  // namespace

std::string ReportManagerMessage::ToBytes() const {
  std::string payload(kRunMessageSize, '\0');
  auto* bytes = reinterpret_cast<uint8_t*>(payload.data());
  win::PutUtf16Field(bytes, kTextUnits, jobId);
  win::PutUtf16Field(bytes + 2 * kTextUnits, kTextUnits, text);
  win::PutUtf16Field(bytes + 4 * kTextUnits, kTextUnits, runFolder);
  win::Put32(bytes + 6 * kTextUnits, static_cast<uint32_t>(value));
  return payload;
}

bool ReportManagerMessage::FromBytes(const void* data, std::size_t size, ReportManagerMessage& message) {
  if (data == nullptr || size != kRunMessageSize) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  message.jobId = win::GetUtf16Field(bytes, kTextUnits - 1);
  message.text = win::GetUtf16Field(bytes + 2 * kTextUnits, kTextUnits - 1);
  message.runFolder = win::GetUtf16Field(bytes + 4 * kTextUnits, kTextUnits - 1);
  message.value = static_cast<int32_t>(win::Get32(bytes + 6 * kTextUnits));
  return true;
}
