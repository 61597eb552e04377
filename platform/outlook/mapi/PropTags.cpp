/*
 * Finds a tag's name by linear search through a compile-time table expanded from the tag list;
 * unlisted tags fall back to TagText.
 */
#include "platform/outlook/mapi/PropTags.h"

#include <array>
#include <utility>

namespace mapi {

namespace {

#define MAPI_NAME_ENTRY(name, tag) std::pair<PropTag, const char*>{tag, #name},
constexpr std::array kTagNames = {MAPI_PROP_TAGS(MAPI_NAME_ENTRY)};
#undef MAPI_NAME_ENTRY

}  // namespace

std::string PropTagName(PropTag tag) {
  for (const auto& [known, name] : kTagNames) {
    if (known == tag) return name;
  }
  return TagText(tag);
}

}  // namespace mapi
