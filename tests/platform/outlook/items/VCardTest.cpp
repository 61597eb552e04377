// Contacts saved as vCard and read back by two independent readers: libical's versit parser and
// the Python vobject module (skipped when it is not installed).
#include <gtest/gtest.h>
#include <libical/vcc.h>
#include <libical/vobject.h>
#include <unistd.h>

#include <map>

#include "platform/outlook/items/ItemFiles.h"
#include "tests/platform/outlook/items/ItemsTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mapi;
using namespace items_test;

// Builds one contact, saves it as vCard text in memory and checks that two parsers get its values
// back. Contact fills plain properties, named properties and a photo attachment, and Saved turns
// the item into text. The libical test parses that text into a multimap and searches it for parts
// of values; the Python test goes through a temporary file and compares printed NAME=value lines.
// Both rely on the literals set here, so a changed value must be changed in their expectations
// too.
mapi::ItemMessage Contact() {
  mapi::ItemMessage item;
  PropertyMap& p = item.data.props;
  p[PidTagMessageClass] = PropValue::Unicode("IPM.Contact");
  p[PidTagDisplayName] = PropValue::Unicode("Dr. Zoë Müller-Łukasiewicz");
  p[MakeTag(0x3A06, PT_UNICODE)] = PropValue::Unicode("Zoë");
  p[MakeTag(0x3A11, PT_UNICODE)] = PropValue::Unicode("Müller-Łukasiewicz");
  p[MakeTag(0x3A45, PT_UNICODE)] = PropValue::Unicode("Dr.");
  // Comma and semicolon are separators in vCard values, so this name comes back whole only if the
  // writer escapes them; the Python test checks that it does.
  p[MakeTag(0x3A16, PT_UNICODE)] = PropValue::Unicode("Beispiel, GmbH; Köln");
  p[MakeTag(0x3A18, PT_UNICODE)] = PropValue::Unicode("Einkauf");
  p[MakeTag(0x3A17, PT_UNICODE)] = PropValue::Unicode("Leiterin");
  p[MakeTag(0x3A08, PT_UNICODE)] = PropValue::Unicode("+49 221 12345");
  p[MakeTag(0x3A1C, PT_UNICODE)] = PropValue::Unicode("+49 170 9876543");
  p[MakeTag(0x3A5D, PT_UNICODE)] = PropValue::Unicode("Ringstraße 1");
  p[MakeTag(0x3A59, PT_UNICODE)] = PropValue::Unicode("Bonn");
  p[MakeTag(0x3A5B, PT_UNICODE)] = PropValue::Unicode("53111");
  p[MakeTag(0x3A42, PT_SYSTIME)] = PropValue::SysTime(FileTime(329875200));  // 1980-06-15
  p[MakeTag(0x3A51, PT_UNICODE)] = PropValue::Unicode("https://example.org/zoe");
  p[PidTagBody] = PropValue::Unicode("Trifft man am besten\r\nvormittags.");
  SetNamed(item, kAddress, 0x8083, PropValue::Unicode("zoe@example.org"));
  SetNamed(item, kAddress, 0x8082, PropValue::Unicode("SMTP"));
  // This address has type EX and must not reach the card, while the one set under 0x80A3 has no
  // type at all and is still expected as an EMAIL.
  SetNamed(item, kAddress, 0x8093, PropValue::Unicode("/o=Org/ou=Admin/cn=Recipients/cn=zoe"));
  SetNamed(item, kAddress, 0x8092, PropValue::Unicode("EX"));
  SetNamed(item, kAddress, 0x80A3, PropValue::Unicode("z.mueller@example.net"));
  SetNamed(item, kAddress, 0x8045, PropValue::Unicode("Domplatz 5"));
  SetNamed(item, kAddress, 0x8046, PropValue::Unicode("Köln"));
  SetNamed(item, kAddress, 0x8049, PropValue::Unicode("Deutschland"));
  SetKeywords(item, {"Kunde", "VIP"});
  // Seven bytes leave one over after two groups of three: FF D8 FF gives "/9j/", E0 01 02 gives
  // "4AEC" and 03 gives "Aw==", the text expected in PHOTO.
  AttachmentData photo = MakeFileAttachment("ContactPicture.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3}, "image/jpeg");
  photo.props[PidTagAttachmentContactPhoto] = PropValue::Boolean(true);
  item.data.attachments.push_back(photo);
  return item;
}

std::string Saved(const mapi::ItemMessage& item) {
  std::string bytes, error;
  EXPECT_TRUE(items::SaveItemBytes(item, items::kFormatVCard, bytes, error)) << error;
  return bytes;
}

// Every property libical's parser read, as "NAME" -> values; compound values joined with ";".
std::multimap<std::string, std::string> ReadWithLibical(const std::string& text) {
  std::multimap<std::string, std::string> out;
  // A null card means the text could not be parsed; the empty map returned for it makes the
  // caller's ASSERT_FALSE fail and print the text.
  VObject* card = Parse_MIME(text.c_str(), static_cast<unsigned long>(text.size()));
  if (!card) return out;
  auto valueOf = [](VObject* o) -> std::string {
    if (vObjectValueType(o) != VCVT_USTRINGZ) return {};
    // fakeCString allocates a narrow copy of the wide string, so it has to be released with
    // deleteStr once the std::string holds the text.
    char* s = fakeCString(vObjectUStringZValue(o));
    std::string v = s ? s : "";
    deleteStr(s);
    return v;
  };
  VObjectIterator i;
  initPropIterator(&i, card);
  while (moreIteration(&i)) {
    VObject* prop = nextVObject(&i);
    std::string value = valueOf(prop);
    VObjectIterator j;
    initPropIterator(&j, prop);
    while (moreIteration(&j)) {
      VObject* sub = nextVObject(&j);
      // Parts of a compound value, and parameters, hang below the property as children. Each text
      // child is appended in brackets: a value v with a child X holding w becomes "v[X=w]".
      if (vObjectValueType(sub) == VCVT_USTRINGZ) value += std::string("[") + vObjectName(sub) + "=" + valueOf(sub) + "]";
    }
    out.emplace(vObjectName(prop), value);
  }
  // Frees the whole tree, which is possible only here, after names and values have been copied
  // into the map.
  cleanVObject(card);
  return out;
}

// A name can occur several times, as EMAIL, TEL and ADR do, so every entry under it is tried.
// Matching a part is enough because the values carry the bracketed children.
bool Has(const std::multimap<std::string, std::string>& props, const std::string& name, const std::string& part) {
  auto [from, to] = props.equal_range(name);
  for (auto it = from; it != to; ++it) {
    if (it->second.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(VCard, LibicalReadsTheContactBack) {
  const std::string text = Saved(Contact());
  ASSERT_EQ(text.rfind("BEGIN:VCARD\r\nVERSION:4.0\r\n", 0), 0u) << text;
  // Measures each line without its CRLF, in bytes rather than characters, as vCard folding counts
  // them. "BEGIN:VCARD" runs from 0 to 11, and the next line then starts at 13.
  for (std::size_t at = 0, next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2) {
    EXPECT_LE(next - at, 75u) << "a line longer than 75 octets";
  }
  const auto props = ReadWithLibical(text);
  ASSERT_FALSE(props.empty()) << text;
  const struct {
    const char* name;
    const char* part;
  } expected[] = {
      {"FN", "Dr. Zoë Müller-Łukasiewicz"},
      {"N", "Müller-Łukasiewicz"},
      {"ORG", "Beispiel"},
      {"TITLE", "Leiterin"},
      {"EMAIL", "zoe@example.org"},
      {"EMAIL", "z.mueller@example.net"},
      {"TEL", "+49 221 12345"},
      {"TEL", "+49 170 9876543"},
      {"ADR", "Domplatz 5"},
      {"ADR", "Ringstraße 1"},
      {"BDAY", "19800615"},
      {"URL", "https://example.org/zoe"},
      {"NOTE", "vormittags."},
      {"CATEGORIES", "Kunde"},
      {"PHOTO", "data:image/jpeg;base64,/9j/4AECAw=="},
  };
  for (const auto& e : expected) EXPECT_TRUE(Has(props, e.name, e.part)) << e.name << " " << e.part << "\n" << text;
  // An Exchange address is of no use to a vCard reader.
  EXPECT_EQ(text.find("/o=Org"), std::string::npos);
}

TEST(VCard, PythonVobjectReadsTheContactBack) {
  const char* python = testing_support::ToolPath("python3");
  std::string output;
  // The import is a probe: Python may be present without the module. It runs only if python3 was
  // found, and its failure skips the test.
  if (!testing_support::HaveTool("python3") || RunTool({python, "-c", "import vobject"}, output) != 0) {
    GTEST_SKIP() << "python3-vobject is not installed";
  }
  testing_support::TempDir dir;
  testing_support::WriteFileText(dir / "c.vcf", Saved(Contact()));
  // Prints one line per property, with the fields of N and ADR and the items of lists joined by
  // "|". Empty fields keep their place, so a missing region or postal code shows as adjacent bars.
  const char* script =
      "import sys, vobject\n"
      "card = vobject.readOne(open(sys.argv[1], encoding='utf-8').read())\n"
      "for child in card.getChildren():\n"
      "    v = child.value\n"
      "    if child.name == 'N': v = '|'.join([v.family, v.given, v.additional, v.prefix, v.suffix])\n"
      "    elif child.name == 'ADR': v = '|'.join([v.box, v.extended, v.street, v.city, v.region, v.code, v.country])\n"
      "    elif isinstance(v, list): v = '|'.join(v)\n"
      "    print(child.name + '=' + str(v))\n";
  ASSERT_EQ(RunTool({python, "-c", script, dir / "c.vcf"}, output, false), 0) << output;
  // The closing line feed pins the end of the value, so extra text after a phone number would not
  // match. NOTE spans two printed lines because its escaped line break has become a real one.
  for (const char* line : {"FN=Dr. Zoë Müller-Łukasiewicz\n", "N=Müller-Łukasiewicz|Zoë||Dr.|\n",
                           "ORG=Beispiel, GmbH; Köln|Einkauf\n", "EMAIL=zoe@example.org\n",
                           "EMAIL=z.mueller@example.net\n", "TEL=+49 221 12345\n",
                           "ADR=||Domplatz 5|Köln|||Deutschland\n", "ADR=||Ringstraße 1|Bonn||53111|\n",
                           "BDAY=19800615\n", "NOTE=Trifft man am besten\nvormittags.\n", "CATEGORIES=Kunde|VIP\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  }
}

}  // namespace
