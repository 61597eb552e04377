// A contact as a vCard 4.0 (RFC 6350), written by hand: libical reads vCards but does not write
// them. What is mapped are the contact properties (MS-OXOCNTC) a user would miss: names, company,
// e-mail addresses, telephone numbers, postal addresses, birthday and anniversary, web pages,
// instant messaging, notes, categories and the contact's photo.
#include <ctime>

#include "platform/outlook/items/ContentLines.h"
#include "platform/outlook/items/ItemFormats.h"
#include "platform/outlook/mime/MimeInternal.h"
#include "platform/win/Codec.h"
#include "platform/win/Text.h"

namespace items::detail {
namespace {

using mapi::PropertyMap;

// A date that a store keeps as midnight local time in UTC (birthdays, anniversaries).
std::string DateOnly(uint64_t fileTime) {
  // The result is eight digits: 1980, 5 and 7 give "19800507". When NearestDate finds no date the
  // text is empty, and CardWriter::Line then leaves the property out.
  int year = 0, month = 0, day = 0;
  if (!NearestDate(fileTime, year, month, day)) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", year, month, day);
  return text;
}

// Collects one card in out_, each section appending its finished lines. It keeps references to the
// item and its properties, so the item must outlive the writer.
class CardWriter {
 public:
  explicit CardWriter(const ItemMessage& item) : item_(item), p_(item.data.props) {}

  // The assignment to out_ starts the card afresh; the order of the calls is the order of the
  // properties in the card.
  std::string Write() {
    out_ = "BEGIN:VCARD\r\nVERSION:4.0\r\n";
    Names();
    Organization();
    Emails();
    Phones();
    Addresses();
    Dates();
    Web();
    Notes();
    Photo();
    if (auto modified = Time(p_, mapi::PidTagLastModificationTime)) Line("REV", "", UtcStamp(*modified));
    out_ += "END:VCARD\r\n";
    return out_;
  }

 private:
  // Named properties have ids that differ from item to item, so the value is looked up by its lid
  // within the address property set instead of by a fixed tag.
  std::string Named(uint32_t lid) const { return TextOf(FindNamed(item_, p_, kPsetidAddress, lid)); }

  // The value must arrive already escaped, and params with its own leading ";". An empty value
  // writes nothing, so callers can pass on what they found without testing it.
  void Line(const std::string& name, const std::string& params, const std::string& value) {
    if (value.empty()) return;
    out_ += FoldLine(name + params + ":" + value);
  }
  // For a value that is one plain text. A value built of several parts goes to Line with each part
  // escaped, because escaping the whole would also change the separators.
  void TextLine(const std::string& name, const std::string& params, const std::string& text) {
    if (!text.empty()) Line(name, params, EscapeText(text));
  }

  void Names() {
    const std::string surname = Text(p_, tag::Surname), given = Text(p_, tag::GivenName),
                      middle = Text(p_, tag::MiddleName), prefix = Text(p_, mapi::PidTagDisplayNamePrefix),
                      suffix = Text(p_, tag::Generation);
    // FN is the one property a vCard must have (RFC 6350 6.2.1).
    std::string fn = Text(p_, mapi::PidTagDisplayName);
    // The fallbacks are the file-under name, the joined name parts, the subject and the first
    // e-mail address; the first that is not empty wins.
    if (fn.empty()) fn = Named(lid::FileUnder);
    if (fn.empty()) {
      for (const std::string* part : {&prefix, &given, &middle, &surname, &suffix}) {
        if (part->empty()) continue;
        if (!fn.empty()) fn += ' ';
        fn += *part;
      }
    }
    if (fn.empty()) fn = mapi::SubjectText(Text(p_, mapi::PidTagSubject));
    if (fn.empty()) fn = Named(lid::Email1EmailAddress);
    // This bypasses Line, which would drop an empty value: FN has to be there even when every
    // fallback is empty.
    out_ += FoldLine("FN:" + EscapeText(fn));
    if (!(surname + given + middle + prefix + suffix).empty()) {
      // Once one part is known all five places are written, since a reader tells them apart by
      // position: "Lee" and "Ann" alone give "N:Lee;Ann;;;".
      out_ += FoldLine("N:" + EscapeText(surname) + ";" + EscapeText(given) + ";" + EscapeText(middle) + ";" +
                       EscapeText(prefix) + ";" + EscapeText(suffix));
    }
    TextLine("NICKNAME", "", Text(p_, tag::Nickname));
  }

  void Organization() {
    const std::string company = Text(p_, tag::CompanyName), department = Text(p_, tag::DepartmentName);
    if (!company.empty() || !department.empty()) {
      // The department is the second component, so a contact with only department "Sales" gets
      // "ORG:;Sales"; the empty first place keeps it from being read as the company.
      Line("ORG", "", EscapeText(company) + (department.empty() ? "" : ";" + EscapeText(department)));
    }
    TextLine("TITLE", "", Text(p_, tag::Title));
  }

  void Emails() {
    const struct {
      uint32_t address, type;
    } emails[] = {{lid::Email1EmailAddress, lid::Email1AddressType},
                  {lid::Email2EmailAddress, lid::Email2AddressType},
                  {lid::Email3EmailAddress, lid::Email3AddressType}};
    // In the order of the contact's addresses, the first being the main one. No PREF parameter:
    // the versit readers still in use refuse a parameter value that is a number.
    for (const auto& e : emails) {
      const std::string address = Named(e.address);
      // A missing type does not rule an address out. One of another type is dropped only if it has
      // no "@".
      const std::string type = Named(e.type);
      // An Exchange address (a distinguished name) is no address a vCard reader can use.
      if (address.empty() || (!type.empty() && !mime::detail::EqualsAsciiNoCase(type, "SMTP") &&
                              address.find('@') == std::string::npos)) {
        continue;
      }
      TextLine("EMAIL", "", address);
    }
  }

  void Phones() {
    const struct {
      mapi::PropTag tag;
      const char* params;
    } phones[] = {
        {tag::PrimaryTelephone, ";TYPE=voice"},
        {tag::BusinessTelephone, ";TYPE=work,voice"},
        {tag::Business2Telephone, ";TYPE=work,voice"},
        {tag::HomeTelephone, ";TYPE=home,voice"},
        {tag::Home2Telephone, ";TYPE=home,voice"},
        {tag::MobileTelephone, ";TYPE=cell"},
        {tag::BusinessFax, ";TYPE=work,fax"},
        {tag::HomeFax, ";TYPE=home,fax"},
        {tag::PagerTelephone, ";TYPE=pager"},
        {tag::CarTelephone, ";TYPE=voice"},
        {tag::AssistantTelephone, ";TYPE=voice"},
        {tag::OtherTelephone, ";TYPE=voice"},
    };
    for (const auto& phone : phones) TextLine("TEL", phone.params, Text(p_, phone.tag));
  }

  void Address(const char* params, const std::string& box, const std::string& street, const std::string& city,
               const std::string& state, const std::string& code, const std::string& country) {
    // One known part is enough to write the whole address, with the others left empty in their
    // places: city "Oslo" alone gives the value ";;;Oslo;;;".
    if ((box + street + city + state + code + country).empty()) return;
    // post office box; extended address; street; locality; region; postal code; country (RFC 6350 6.3.1)
    Line("ADR", params,
         EscapeText(box) + ";;" + EscapeText(street) + ";" + EscapeText(city) + ";" + EscapeText(state) + ";" +
             EscapeText(code) + ";" + EscapeText(country));
  }

  void Addresses() {
    Address(";TYPE=work", Named(lid::WorkAddressPostOfficeBox), Named(lid::WorkAddressStreet),
            Named(lid::WorkAddressCity), Named(lid::WorkAddressState), Named(lid::WorkAddressPostalCode),
            Named(lid::WorkAddressCountry));
    Address(";TYPE=home", Text(p_, tag::HomeAddressPostOfficeBox), Text(p_, tag::HomeAddressStreet),
            Text(p_, tag::HomeAddressCity), Text(p_, tag::HomeAddressState), Text(p_, tag::HomeAddressPostalCode),
            Text(p_, tag::HomeAddressCountry));
    Address("", Text(p_, tag::OtherAddressPostOfficeBox), Text(p_, tag::OtherAddressStreet),
            Text(p_, tag::OtherAddressCity), Text(p_, tag::OtherAddressState), Text(p_, tag::OtherAddressPostalCode),
            Text(p_, tag::OtherAddressCountry));
  }

  void Dates() {
    if (auto birthday = Time(p_, tag::Birthday)) Line("BDAY", "", DateOnly(*birthday));
    if (auto anniversary = Time(p_, tag::WeddingAnniversary)) Line("ANNIVERSARY", "", DateOnly(*anniversary));
  }

  void Web() {
    TextLine("URL", ";TYPE=work", Text(p_, tag::BusinessHomePage));
    TextLine("URL", ";TYPE=home", Text(p_, tag::PersonalHomePage));
    const std::string page = Named(lid::ContactHtml);
    // ContactHtml may repeat one of the two pages above, and is then not written twice.
    if (page != Text(p_, tag::BusinessHomePage) && page != Text(p_, tag::PersonalHomePage)) TextLine("URL", "", page);
    // IMPP takes a URI (RFC 6350 6.4.3); an address without a scheme gets the generic "im:" one.
    if (std::string im = Named(lid::InstantMessagingAddress); !im.empty()) {
      // "ann" becomes "im:ann", while "sip:ann" keeps its scheme.
      TextLine("IMPP", "", im.find(':') == std::string::npos ? "im:" + im : im);
    }
  }

  void Notes() {
    TextLine("NOTE", "", TextBody(item_.data));
    std::string categories;
    for (const std::string& keyword : TextsOf(FindNamed(item_, p_, kPsPublicStrings, "Keywords"))) {
      if (keyword.empty()) continue;
      if (!categories.empty()) categories += ',';
      // Each keyword is escaped by itself so that a comma inside it stays distinct from the commas
      // between keywords; the joined list must then go through Line, not TextLine.
      categories += EscapeText(keyword);
    }
    Line("CATEGORIES", "", categories);
  }

  void Photo() {
    for (const mapi::AttachmentData& a : item_.data.attachments) {
      auto photo = BoolOf(mapi::FindProp(a.props, mapi::PidTagAttachmentContactPhoto));
      // The first attachment that is flagged as contact photo and holds bytes ends the loop, so a
      // card has at most one PHOTO.
      if (!photo || !*photo || a.data.empty()) continue;
      std::string mediaType = win::AsciiLower(Text(a.props, mapi::PidTagAttachMimeTag));
      // The type goes into the data URI unescaped, so a ";" or a space must not get through:
      // "image/png; name=x" falls back to "image/jpeg", while "Image/PNG" passes as "image/png".
      if (mediaType.rfind("image/", 0) != 0 ||
          mediaType.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789+-./") != std::string::npos) {
        mediaType = "image/jpeg";  // what contact photos are stored as
      }
      // This uses Line, because the ";" and "," of the data URI are part of its syntax and must
      // stay unescaped.
      Line("PHOTO", "", "data:" + mediaType + ";base64," + win::Base64Encode(a.data));
      return;
    }
  }

  const ItemMessage& item_;
  const PropertyMap& p_;
  std::string out_;
};

}  // namespace

// Refuses an item whose class is not a contact's; out is then left as it was and error names the
// class. On success error is not touched.
bool WriteVCard(const ItemMessage& item, std::string& out, std::string& error) {
  const std::string messageClass = Text(item.data.props, mapi::PidTagMessageClass);
  if (!IsContactClass(messageClass)) {
    error = "a vCard holds a contact; this item is " + (messageClass.empty() ? std::string("of no class") : messageClass);
    return false;
  }
  out = CardWriter(item).Write();
  return true;
}

}  // namespace items::detail
