#pragma once
// A web page as a web archive (MHT): a MIME message whose root is multipart/related around the
// page as its text/html part (UTF-8, quoted-printable), with CRLF line ends.
#include <string>

namespace lomvard {

std::string MakeWebArchive(const std::string& html, const std::string& subject);

}  // namespace lomvard
