#include "platform/outlook/mapi/PropertyName.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using mapi::PropertyName;
using mapi::PS_PUBLIC_STRINGS;
using mapi::PSETID_Common;

TEST(PropertyName, SameWhenSetKindAndNameAgree) {
  // A name read from a file may leave the field of the other kind filled; it does not count.
  PropertyName numericWithText = PropertyName::Id(PSETID_Common, 0x8580);
  numericWithText.name = "left over";
  PropertyName stringWithNumber = PropertyName::String(PS_PUBLIC_STRINGS, "Keywords");
  stringWithNumber.lid = 7;
  EXPECT_EQ(numericWithText, PropertyName::Id(PSETID_Common, 0x8580));
  EXPECT_EQ(stringWithNumber, PropertyName::String(PS_PUBLIC_STRINGS, "Keywords"));

  const PropertyName distinct[] = {
      PropertyName::Id(PSETID_Common, 0x8580),
      PropertyName::Id(PSETID_Common, 0x8581),
      PropertyName::Id(PS_PUBLIC_STRINGS, 0x8580),
      PropertyName::String(PSETID_Common, "Keywords"),
      PropertyName::String(PSETID_Common, "keywords"),  // string names keep their case
      PropertyName::String(PSETID_Common, ""),
  };
  for (const auto& a : distinct) {
    for (const auto& b : distinct) EXPECT_EQ(a == b, &a == &b) << a.name << "/" << b.name << " " << a.lid;
  }
}

TEST(PropertyName, OrderAgreesWithEqualityAsMapKeys) {
  std::map<PropertyName, int> ids;
  ids[PropertyName::Id(PSETID_Common, 1)] = 1;
  ids[PropertyName::String(PSETID_Common, "a")] = 2;
  PropertyName again = PropertyName::Id(PSETID_Common, 1);
  again.name = "ignored";
  ids[again] = 3;  // the same name: replaces, does not add
  ids[PropertyName::Id(PS_PUBLIC_STRINGS, 1)] = 4;
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids.at(PropertyName::Id(PSETID_Common, 1)), 3);
}

}  // namespace
