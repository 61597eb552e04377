// mimedump: what the MIME reader makes of each file named, printed in one canonical form (every
// property as its bytes, the report, the attachments and embedded messages in order), so that two
// builds of the reader can be compared over a corpus: run both over the same files and compare the
// outputs.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/outlook/mapi/ItemMessage.h"
#include "platform/outlook/mapi/ValueBytes.h"
#include "platform/outlook/mime/Mime.h"

namespace {
std::string Hex(const mapi::Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) { s += d[c >> 4]; s += d[c & 15]; }
  return s;
}
void DumpProps(const mapi::PropertyMap& props, const std::string& indent, std::string& out) {
  for (const auto& [tag, value] : props) {
    mapi::Bytes bytes;
    std::string error;
    char t[16];
    std::snprintf(t, sizeof t, "%08X", tag);
    // Times that are "now" differ run to run.
    if (tag == 0x00390040 || tag == 0x0E060040) { out += indent + t + "=<time>\n"; continue; }
    if (!mapi::ValueToBytes(value, 65001, bytes, error)) { out += indent + t + "=?" + error + "\n"; continue; }
    out += indent + t + "=" + Hex(bytes) + "\n";
  }
}
void DumpMessage(const mapi::MessageData& m, const std::string& indent, std::string& out) {
  DumpProps(m.props, indent, out);
  for (const auto& r : m.recipients) { out += indent + "recipient\n"; DumpProps(r, indent + "  ", out); }
  for (const auto& a : m.attachments) {
    out += indent + "attachment\n";
    DumpProps(a.props, indent + "  ", out);
    out += indent + "  data=" + Hex(mapi::Bytes(a.data.begin(), a.data.end())) + "\n";
    if (a.embedded) DumpMessage(*a.embedded, indent + "  ", out);
  }
}
}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string bytes = ss.str();
    mapi::ItemMessage message;
    mime::MimeReadReport report;
    std::string error;
    std::string out = std::string("== ") + argv[i] + "\n";
    const bool ok = mime::MimeToMessage(bytes, mime::MimeReadOptions{}, message, &report, error);
    out += ok ? "ok\n" : "refused: " + error + "\n";
    out += std::string("damaged=") + (report.damaged ? "1" : "0") + " raw=" + (report.rawKept ? "1" : "0") + "\n";
    for (const auto& p : report.problems) out += "problem: " + p + "\n";
    for (const auto& [id, name] : message.names) out += "name " + std::to_string(id) + " " + name.name + "\n";
    DumpMessage(message.data, "", out);
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
}
