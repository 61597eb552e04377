#include "common/schedule/ScheduleEditRequest.h"

#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace {

bool FieldHasEnd(const uint8_t* field) {
  for (std::size_t unit = 0; unit < ScheduleEditRequest::kTextUnits; ++unit) {
    if (field[2 * unit] == 0 && field[2 * unit + 1] == 0) return true;
  }
  return false;
}

}  // namespace

std::array<uint8_t, 4> MakeScheduleLookCommand(int32_t lookCommandId) {
  std::array<uint8_t, 4> bytes{};
  win::Put32(bytes.data(), static_cast<uint32_t>(lookCommandId));
  return bytes;
}

bool ReadScheduleLookCommand(const void* data, std::size_t size, int32_t& lookCommandId) {
  if (data == nullptr || size != 4) return false;
  lookCommandId = static_cast<int32_t>(win::Get32(static_cast<const uint8_t*>(data)));
  return true;
}

std::array<uint8_t, ScheduleEditRequest::kSize> ScheduleEditRequest::ToBytes() const {
  std::array<uint8_t, kSize> bytes{};
  win::Put32(bytes.data(), static_cast<uint32_t>(value));
  uint8_t* field = bytes.data() + 4;
  for (const std::string* text : {&applicationName, &newTitle, &ownerTitle, &schedulePath}) {
    win::PutUtf16Field(field, kTextUnits, *text);
    field += 2 * kTextUnits;
  }
  return bytes;
}

bool ScheduleEditRequest::FromBytes(const void* data, std::size_t size, ScheduleEditRequest& request) {
  if (data == nullptr || size != kSize) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // A field without its zero unit lies outside the layout: the sender is not the console.
  for (int i = 0; i < 4; ++i) {
    if (!FieldHasEnd(bytes + 4 + 2 * kTextUnits * i)) return false;
  }
  request.value = static_cast<int32_t>(win::Get32(bytes));
  const uint8_t* field = bytes + 4;
  for (std::string* text :
       {&request.applicationName, &request.newTitle, &request.ownerTitle, &request.schedulePath}) {
    *text = win::GetUtf16Field(field, kTextUnits);
    field += 2 * kTextUnits;
  }
  return true;
}
