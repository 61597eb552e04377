#include "platform/outlook/imap/Connection.h"

#include <libetpan/libetpan.h>
#include <libetpan/acl.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <mutex>
#include <sstream>

#include "platform/outlook/imap/ModifiedUtf7.h"
#include "platform/win/Codec.h"

namespace imap {
namespace {

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Overwrites a string that held a secret before its memory is given back.
void Wipe(std::string& s) {
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}

template <typename T, typename F>
void ForEach(clist* list, F f) {
  if (!list) return;
  for (clistiter* it = clist_begin(list); it; it = clist_next(it)) f(static_cast<T*>(clist_content(it)));
}

// FILETIME of an IMAP date-time (its zone applied).
uint64_t FileTimeOf(const mailimap_date_time* dt) {
  if (!dt) return 0;
  std::tm tm{};
  tm.tm_year = dt->dt_year - 1900;
  tm.tm_mon = dt->dt_month - 1;
  tm.tm_mday = dt->dt_day;
  tm.tm_hour = dt->dt_hour;
  tm.tm_min = dt->dt_min;
  tm.tm_sec = dt->dt_sec;
  int64_t unix = int64_t(timegm(&tm));
  int zone = dt->dt_zone;  // e.g. -0130 as -130
  int sign = zone < 0 ? -1 : 1;
  zone = std::abs(zone);
  unix -= int64_t(sign) * ((zone / 100) * 3600 + (zone % 100) * 60);
  if (unix < -11644473600LL) return 0;
  return uint64_t(unix + 11644473600LL) * 10000000ULL;
}

std::string FlagText(const mailimap_flag* flag) {
  switch (flag->fl_type) {
    case MAILIMAP_FLAG_ANSWERED: return "\\Answered";
    case MAILIMAP_FLAG_FLAGGED: return "\\Flagged";
    case MAILIMAP_FLAG_DELETED: return "\\Deleted";
    case MAILIMAP_FLAG_SEEN: return "\\Seen";
    case MAILIMAP_FLAG_DRAFT: return "\\Draft";
    case MAILIMAP_FLAG_KEYWORD: return flag->fl_data.fl_keyword ? flag->fl_data.fl_keyword : "";
    case MAILIMAP_FLAG_EXTENSION:
      return flag->fl_data.fl_extension ? std::string("\\") + flag->fl_data.fl_extension : "";
  }
  return {};
}

// One FETCH response: its summary and (when fetched) its content.
void ReadMessageAttributes(mailimap_msg_att* att, Fetched& out, bool& hasBody) {
  ForEach<mailimap_msg_att_item>(att->att_list, [&](mailimap_msg_att_item* item) {
    if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC) {
      if (!item->att_data.att_dyn) return;
      ForEach<mailimap_flag_fetch>(item->att_data.att_dyn->att_list, [&](mailimap_flag_fetch* f) {
        if (f->fl_type == MAILIMAP_FLAG_FETCH_OTHER && f->fl_flag) {
          std::string text = FlagText(f->fl_flag);
          if (!text.empty()) out.summary.flags.push_back(text);
        }
      });
      return;
    }
    const mailimap_msg_att_static* st = item->att_data.att_static;
    if (!st) return;
    switch (st->att_type) {
      case MAILIMAP_MSG_ATT_UID:
        out.summary.uid = st->att_data.att_uid;
        break;
      case MAILIMAP_MSG_ATT_RFC822_SIZE:
        out.summary.size = st->att_data.att_rfc822_size;
        break;
      case MAILIMAP_MSG_ATT_INTERNALDATE:
        out.summary.internalDate = FileTimeOf(st->att_data.att_internal_date);
        break;
      case MAILIMAP_MSG_ATT_BODY_SECTION:
        if (mailimap_msg_att_body_section* section = st->att_data.att_body_section; section && section->sec_body_part) {
          // Taken over as it is: libetpan frees the rest of the answer without it, and the buffer is
          // given back the way libetpan gives back its strings.
          out.bytes = RawBytes(section->sec_body_part, section->sec_length, [](char* p) { mmap_string_unref(p); });
          section->sec_body_part = nullptr;
        }
        hasBody = true;
        break;
      default:
        break;
    }
  });
}

// The delay a throttling answer asks for: "… 30 seconds", "retry after 30", "… Unavailable. 15".
int RetryDelay(const std::string& text) {
  std::string lower = Lower(text);
  int fallback = -1;
  for (size_t i = 0; i < lower.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(lower[i])) || (i > 0 && std::isdigit(static_cast<unsigned char>(lower[i - 1]))))
      continue;
    size_t end = i;
    while (end < lower.size() && std::isdigit(static_cast<unsigned char>(lower[end]))) ++end;
    if (end - i > 6) continue;
    int value = std::stoi(lower.substr(i, end - i));
    size_t after = end;
    while (after < lower.size() && lower[after] == ' ') ++after;
    if (lower.compare(after, 1, "s") == 0) return value;  // "30s", "30 sec", "30 seconds"
    if (lower.compare(after, 6, "minute") == 0) return value * 60;
    std::string before = lower.substr(0, i);
    while (!before.empty() && before.back() == ' ') before.pop_back();
    for (const char* word : {"after", "in", "wait", "delay", "retry"}) {
      size_t n = std::strlen(word);
      if (before.size() >= n && before.compare(before.size() - n, n, word) == 0) fallback = value;
    }
    if (fallback < 0 && end == lower.size()) fallback = value;  // a number that ends the text
  }
  return fallback;
}

// The set of UIDs, runs of consecutive ones as intervals.
mailimap_set* UidSet(const std::vector<uint32_t>& uids) {
  std::vector<uint32_t> sorted = uids;
  std::sort(sorted.begin(), sorted.end());
  mailimap_set* set = mailimap_set_new_empty();
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] <= sorted[j] + 1) ++j;
    if (j == i) mailimap_set_add_single(set, sorted[i]);
    else mailimap_set_add_interval(set, sorted[i], sorted[j]);
    i = j + 1;
  }
  return set;
}

void AddParameters(const mailimap_body_fld_param* list, std::vector<std::pair<std::string, std::string>>& out) {
  if (!list) return;
  ForEach<mailimap_single_body_fld_param>(list->pa_list, [&](mailimap_single_body_fld_param* p) {
    if (p->pa_name) out.emplace_back(Lower(p->pa_name), p->pa_value ? p->pa_value : "");
  });
}

void AddDisposition(const mailimap_body_fld_dsp* disposition, mime::PartOutline& part) {
  if (!disposition) return;
  part.disposition = Lower(disposition->dsp_type ? disposition->dsp_type : "");
  AddParameters(disposition->dsp_attributes, part.dispositionParameters);
}

void AddFields(const mailimap_body_fields* fields, mime::PartOutline& part) {
  if (!fields) return;
  AddParameters(fields->bd_parameter, part.parameters);
  if (fields->bd_id) part.contentId = fields->bd_id;
  if (const mailimap_body_fld_enc* encoding = fields->bd_encoding) {
    switch (encoding->enc_type) {
      case MAILIMAP_BODY_FLD_ENC_8BIT: part.encoding = "8bit"; break;
      case MAILIMAP_BODY_FLD_ENC_BINARY: part.encoding = "binary"; break;
      case MAILIMAP_BODY_FLD_ENC_BASE64: part.encoding = "base64"; break;
      case MAILIMAP_BODY_FLD_ENC_QUOTED_PRINTABLE: part.encoding = "quoted-printable"; break;
      case MAILIMAP_BODY_FLD_ENC_OTHER: part.encoding = Lower(encoding->enc_value ? encoding->enc_value : ""); break;
      default: break;
    }
  }
}

// A BODYSTRUCTURE as the outline the MIME rules read; `section` is the part's IMAP section.
void OutlineOf(const mailimap_body* body, const std::string& section, mime::PartOutline& part, int depth) {
  part = mime::PartOutline();
  part.section = section;
  if (!body || depth > 64) return;
  if (body->bd_type == MAILIMAP_BODY_MPART) {
    const mailimap_body_type_mpart* multi = body->bd_data.bd_body_mpart;
    part.type = "multipart";
    part.subtype = multi && multi->bd_media_subtype ? Lower(multi->bd_media_subtype) : "mixed";
    if (!multi) return;
    if (multi->bd_ext_mpart) {
      AddParameters(multi->bd_ext_mpart->bd_parameter, part.parameters);
      AddDisposition(multi->bd_ext_mpart->bd_disposition, part);
    }
    int index = 0;
    ForEach<mailimap_body>(multi->bd_list, [&](mailimap_body* child) {
      ++index;
      part.parts.emplace_back();
      OutlineOf(child, (section.empty() ? "" : section + ".") + std::to_string(index), part.parts.back(), depth + 1);
    });
    return;
  }
  const mailimap_body_type_1part* one = body->bd_data.bd_body_1part;
  if (!one) return;
  switch (one->bd_type) {
    case MAILIMAP_BODY_TYPE_1PART_TEXT:
      part.type = "text";
      part.subtype = one->bd_data.bd_type_text && one->bd_data.bd_type_text->bd_media_text
                         ? Lower(one->bd_data.bd_type_text->bd_media_text) : "plain";
      if (one->bd_data.bd_type_text) AddFields(one->bd_data.bd_type_text->bd_fields, part);
      break;
    case MAILIMAP_BODY_TYPE_1PART_MSG:
      part.type = "message";
      part.subtype = "rfc822";
      part.embeddedMessage = true;
      if (one->bd_data.bd_type_msg) AddFields(one->bd_data.bd_type_msg->bd_fields, part);
      break;
    default: {
      const mailimap_body_type_basic* basic = one->bd_data.bd_type_basic;
      const mailimap_media_basic* media = basic ? basic->bd_media_basic : nullptr;
      static const char* const kTypes[] = {"application", "audio", "image", "message", "video"};
      part.type = "application";
      if (media && media->med_type >= 0 && media->med_type < 5) part.type = kTypes[media->med_type];
      if (media && media->med_type == MAILIMAP_MEDIA_BASIC_OTHER && media->med_basic_type)
        part.type = Lower(media->med_basic_type);
      part.subtype = media && media->med_subtype ? Lower(media->med_subtype) : "octet-stream";
      part.embeddedMessage = part.type == "message" && (part.subtype == "rfc822" || part.subtype == "global");
      if (basic) AddFields(basic->bd_fields, part);
      break;
    }
  }
  if (one->bd_ext_1part) AddDisposition(one->bd_ext_1part->bd_disposition, part);
}

// libetpan starts its TLS library lazily; it is never used for our streams, but its global set-up
// is done once here so that threads do not race over it.
void InitLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mailstream_ssl_init_not_required(); });
}

}  // namespace

Status ClassifyRefusal(const std::string& code, const std::string& text, const std::string& command) {
  std::string c = Upper(code), lower = Lower(text);
  if (c == "LIMIT" || c == "UNAVAILABLE" || lower.find("throttl") != std::string::npos) {
    Status s = Status::Fail(Failure::Throttled, "the server is busy and refused " + command + " (" + text + ")");
    s.retryAfterSeconds = RetryDelay(text);
    return s;
  }
  if (c == "NOPERM" || c == "AUTHORIZATIONFAILED") {
    return Status::Fail(Failure::Denied, "the server refused " + command + " (" + text + ")");
  }
  if (c == "CANNOT" || c == "CLIENTBUG") {
    return Status::Fail(Failure::Cannot, "the server refused " + command + " (" + text + ")");
  }
  if (c == "NONEXISTENT" || c == "TRYCREATE" || lower.find("doesn't exist") != std::string::npos ||
      lower.find("does not exist") != std::string::npos || lower.find("no such") != std::string::npos) {
    return Status::Fail(Failure::NotFound, command + ": " + text);
  }
  return Status::Fail(Failure::Refused, "the server refused " + command + " (" + text + ")");
}

Status RefusalOfInbox(Status status, const std::string& folder) {
  // Every mailbox has an INBOX: a server that says it has none hides it from this logon, as a
  // server does with a mailbox the logon has no rights to.
  if (status.failure == Failure::NotFound && Upper(folder) == "INBOX") status.failure = Failure::Denied;
  return status;
}

Connection::~Connection() {
  if (session_) mailimap_free(session_);
}

void Connection::Abort() {
  if (transport_) transport_->Abort();
}

bool Connection::HasCapability(const char* name) const {
  std::string wanted = Upper(name);
  return std::find(capabilities_.begin(), capabilities_.end(), wanted) != capabilities_.end();
}

Status Connection::Result(int rc, const std::string& command) {
  if (rc == MAILIMAP_NO_ERROR || rc == MAILIMAP_NO_ERROR_AUTHENTICATED || rc == MAILIMAP_NO_ERROR_NON_AUTHENTICATED)
    return Status::Ok();
  if (!transport_->failure().ok()) {
    broken_ = true;
    return Status::Fail(Failure::Network, command + ": " + transport_->failure().text);
  }
  switch (rc) {
    case MAILIMAP_ERROR_STREAM:
      broken_ = true;
      return Status::Fail(Failure::Network, command + ": the connection to " + host_ + " was lost");
    case MAILIMAP_ERROR_PARSE:
    case MAILIMAP_ERROR_PROTOCOL:
    case MAILIMAP_ERROR_FATAL:
    case MAILIMAP_ERROR_BAD_STATE:
    case MAILIMAP_ERROR_MEMORY:
    case MAILIMAP_ERROR_CONNECTION_REFUSED:
      broken_ = true;
      return Status::Fail(Failure::Network, command + ": the answer of " + host_ + " could not be read");
    case MAILIMAP_ERROR_DONT_ACCEPT_CONNECTION: {
      broken_ = true;
      std::string text = session_ && session_->imap_response ? session_->imap_response : "";
      std::string code = session_ && session_->imap_response_info && session_->imap_response_info->rsp_atom
                             ? session_->imap_response_info->rsp_atom
                             : "";
      Status s = ClassifyRefusal(code, text, command);
      if (s.failure != Failure::Throttled) s = Status::Fail(Failure::Network, host_ + " turned the connection away (" + text + ")");
      return s;
    }
    default:
      break;
  }
  std::string code, text;
  if (session_) {
    if (session_->imap_response) text = session_->imap_response;
    if (session_->imap_response_info) {
      if (session_->imap_response_info->rsp_atom) code = session_->imap_response_info->rsp_atom;
      if (session_->imap_response_info->rsp_trycreate) code = "TRYCREATE";
    }
  }
  return ClassifyRefusal(code, text, command);
}

std::unique_ptr<Connection> Connection::Open(const TransportOptions& options, Security security,
                                             const Credentials& credentials, Status& status) {
  InitLibrary();
  std::unique_ptr<Connection> c(new Connection());
  c->host_ = options.host;
  TransportOptions transport = options;
  transport.implicitTls = security == Security::ImplicitTls;
  c->transport_ = Transport::Connect(transport, status);
  if (!c->transport_) return nullptr;
  c->session_ = mailimap_new(0, nullptr);
  mailstream* stream = c->transport_->NewStream();
  if (!c->session_ || !stream) {
    status = Status::Fail(Failure::Network, "out of memory");
    return nullptr;
  }
  // Until the logon is done every wait lasts the connect time-out: a server that took the
  // connection and says nothing is as unreachable as one that never took it, and is told so.
  bool preauth = false;
  c->transport_->Awaiting("greeting");
  status = c->Greeting(stream, preauth);
  if (!status.ok()) return nullptr;
  c->transport_->Awaiting("answer to the logon");
  if (!(status = c->Capability()).ok()) return nullptr;
  if (!(status = c->Secure(security)).ok()) return nullptr;
  if (!preauth && !(status = c->Authenticate(credentials)).ok()) return nullptr;
  if (!(status = c->Capability()).ok()) return nullptr;
  c->transport_->Opened();
  return c;
}

// The greeting is read here rather than by mailimap_connect, which leaks its parse of a greeting
// that turns the connection away ("* BYE"): a server under load does that to every new connection.
Status Connection::Greeting(mailstream* stream, bool& preauth) {
  session_->imap_stream = stream;
  MMAPString* buffer = mmap_string_new("");
  std::string line;
  bool read = buffer && mailstream_read_line_remove_eol(stream, buffer);
  if (read) line.assign(buffer->str, buffer->len);
  if (buffer) mmap_string_free(buffer);
  if (!read) {
    broken_ = true;
    return Status::Fail(Failure::Network, transport_->failure().ok() ? "the connection to " + host_ + " was lost before its greeting"
                                                                     : transport_->failure().text);
  }
  std::string upper = Upper(line.substr(0, 10));
  if (upper.rfind("* OK", 0) == 0 || upper.rfind("* PREAUTH", 0) == 0) {
    preauth = upper.rfind("* PREAUTH", 0) == 0;
    session_->imap_state = preauth ? MAILIMAP_STATE_AUTHENTICATED : MAILIMAP_STATE_NON_AUTHENTICATED;
    // What mailimap_connect would set up for the commands that follow.
    if (!session_->imap_connection_info) session_->imap_connection_info = mailimap_connection_info_new();
    if (!session_->imap_connection_info) return Status::Fail(Failure::Network, "out of memory");
    return Status::Ok();
  }
  broken_ = true;
  if (upper.rfind("* BYE", 0) == 0) {
    std::string text = line.size() > 6 ? line.substr(6) : "", code;
    if (!text.empty() && text[0] == '[') {
      size_t close = text.find(']');
      code = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      code = code.substr(0, code.find(' '));
    }
    Status s = ClassifyRefusal(code, text, "the connection");
    if (s.failure != Failure::Throttled) s = Status::Fail(Failure::Network, host_ + " turned the connection away (" + text + ")");
    return s;
  }
  return Status::Fail(Failure::Network, host_ + " does not greet as an IMAP server");
}

Status Connection::Capability() {
  mailimap_capability_data* data = nullptr;
  Status s = Result(mailimap_capability(session_, &data), "CAPABILITY");
  if (!s.ok()) return s;
  capabilities_.clear();
  ForEach<struct mailimap_capability>(data ? data->cap_list : nullptr, [&](struct mailimap_capability* cap) {
    if (cap->cap_type == MAILIMAP_CAPABILITY_AUTH_TYPE && cap->cap_data.cap_auth_type)
      capabilities_.push_back("AUTH=" + Upper(cap->cap_data.cap_auth_type));
    else if (cap->cap_type == MAILIMAP_CAPABILITY_NAME && cap->cap_data.cap_name)
      capabilities_.push_back(Upper(cap->cap_data.cap_name));
  });
  if (data) mailimap_capability_data_free(data);
  return Status::Ok();
}

Status Connection::Secure(Security security) {
  switch (security) {
    case Security::ImplicitTls:
      return Status::Ok();
    case Security::None:
      if (!transport_->peerIsLoopback()) {
        return Status::Fail(Failure::Config, "no TLS to " + host_ +
                                                 ": a connection without TLS is only made to a server on this machine");
      }
      return Status::Ok();
    case Security::StartTls:
      break;
  }
  if (!HasCapability("STARTTLS")) {
    return Status::Fail(Failure::Config, host_ + " does not offer STARTTLS; the logon would go unprotected");
  }
  Status s = Result(mailimap_starttls(session_), "STARTTLS");
  if (!s.ok()) return s;
  // Bytes that came after the server's OK but before TLS would be read as protected: refuse them.
  if (session_->imap_stream->read_buffer_len != 0) {
    broken_ = true;
    return Status::Fail(Failure::Network, host_ + " sent data before the TLS handshake");
  }
  s = transport_->StartTls();
  if (!s.ok()) {
    broken_ = true;
    return s;
  }
  return Capability();
}

Status Connection::Authenticate(const Credentials& cr) {
  auto hasBreak = [](const std::string& s) { return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos; };
  if (hasBreak(cr.user) || hasBreak(cr.secret) || hasBreak(cr.mailbox)) {
    return Status::Fail(Failure::Config, "the user name, mailbox or password holds a line break or NUL character");
  }
  std::string who = cr.user + (cr.mailbox.empty() || cr.mailbox == cr.user ? "" : " for " + cr.mailbox);
  Status s;
  switch (cr.mechanism) {
    case AuthMechanism::Login: {
      if (!cr.mailbox.empty() && Lower(cr.mailbox) != Lower(cr.user)) {
        return Status::Fail(Failure::Config, "LOGIN opens only the user's own mailbox; use SASL PLAIN for " + cr.mailbox);
      }
      if (HasCapability("LOGINDISABLED")) return Status::Fail(Failure::Config, host_ + " does not allow LOGIN here");
      s = Result(mailimap_login(session_, cr.user.c_str(), cr.secret.c_str()), "LOGIN");
      break;
    }
    case AuthMechanism::Plain: {
      std::string initial = (Lower(cr.mailbox) == Lower(cr.user) ? std::string() : cr.mailbox) + '\0' + cr.user + '\0' + cr.secret;
      s = Sasl("PLAIN", initial);
      Wipe(initial);
      break;
    }
    case AuthMechanism::XOAuth2: {
      std::string initial = "user=" + (cr.mailbox.empty() ? cr.user : cr.mailbox) + "\x01" + "auth=Bearer " + cr.secret +
                            "\x01\x01";
      s = Sasl("XOAUTH2", initial);
      Wipe(initial);
      break;
    }
  }
  const bool otherMailbox = !cr.mailbox.empty() && Lower(cr.mailbox) != Lower(cr.user);
  if (s.failure == Failure::Denied && otherMailbox) {
    // The credentials were good; the mailbox is not this user's to open (no full access to it, or
    // no such mailbox).
    return Status::Fail(Failure::Denied, "the server does not let " + cr.user + " open the mailbox " + cr.mailbox + ": " +
                                             s.text);
  }
  if (s.failure == Failure::Refused || s.failure == Failure::Cannot || s.failure == Failure::NotFound ||
      s.failure == Failure::Denied) {
    return Status::Fail(Failure::Auth, "the logon of " + who + " was refused: " + s.text);
  }
  return s;
}

Status Connection::Sasl(const std::string& mechanism, const std::string& initialResponse) {
  mailstream* stream = session_->imap_stream;
  const std::string tag = "qvauth" + std::to_string(++session_->imap_tag);
  bool inlineResponse = HasCapability("SASL-IR");
  std::string encoded = initialResponse.empty() ? "=" : win::Base64Encode(initialResponse);
  std::string line = tag + " AUTHENTICATE " + mechanism + (inlineResponse ? " " + encoded : "") + "\r\n";
  auto send = [&](const std::string& bytes) {
    return mailstream_write(stream, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && mailstream_flush(stream) == 0;
  };
  bool sent = send(line);
  Wipe(line);
  bool responded = inlineResponse;
  int continuations = 0;
  Status result = Status::Fail(Failure::Network, "AUTHENTICATE: the connection to " + host_ + " was lost");
  MMAPString* buffer = mmap_string_new("");
  while (sent && buffer) {
    if (!mailstream_read_line_remove_eol(stream, buffer)) break;
    std::string answer(buffer->str, buffer->len);
    if (answer.rfind("+", 0) == 0) {
      // The server wants the response, or (after it) tells why it refuses: an empty line ends that.
      if (++continuations > 3) break;
      std::string reply = responded ? "\r\n" : encoded + "\r\n";
      responded = true;
      sent = send(reply);
      Wipe(reply);
      continue;
    }
    if (answer.rfind("* ", 0) == 0) continue;
    if (answer.rfind(tag + " ", 0) != 0) {
      result = Status::Fail(Failure::Network, "AUTHENTICATE: the answer of " + host_ + " could not be read");
      break;
    }
    std::string rest = answer.substr(tag.size() + 1);
    std::string verdict = Upper(rest.substr(0, rest.find(' ')));
    std::string text = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
    std::string code;
    if (!text.empty() && text[0] == '[') {
      size_t close = text.find(']');
      code = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      code = code.substr(0, code.find(' '));
    }
    if (verdict == "OK") {
      session_->imap_state = MAILIMAP_STATE_AUTHENTICATED;
      result = Status::Ok();
    } else {
      result = ClassifyRefusal(code, text, "AUTHENTICATE " + mechanism);
    }
    break;
  }
  if (buffer) mmap_string_free(buffer);
  Wipe(encoded);
  if (result.failure == Failure::Network) {
    broken_ = true;
    if (!transport_->failure().ok()) result.text = "AUTHENTICATE: " + transport_->failure().text;
  }
  return result;
}

Status Connection::Noop() { return Result(mailimap_noop(session_), "NOOP"); }

Status Connection::GetNamespaces(Namespaces& namespaces) {
  namespaces = {};
  if (!HasCapability("NAMESPACE")) return Status::Ok();
  mailimap_namespace_data* data = nullptr;
  Status s = Result(mailimap_namespace(session_, &data), "NAMESPACE");
  if (!s.ok()) return s;
  auto take = [](mailimap_namespace_item* item, std::vector<Namespaces::Entry>& out) {
    if (!item) return;
    ForEach<mailimap_namespace_info>(item->ns_data_list, [&](mailimap_namespace_info* info) {
      Namespaces::Entry e;
      DecodeMailboxName(info->ns_prefix ? info->ns_prefix : "", e.prefix);
      e.delimiter = info->ns_delimiter ? info->ns_delimiter : '/';
      out.push_back(e);
    });
  };
  if (data) {
    take(data->ns_personal, namespaces.personal);
    take(data->ns_other, namespaces.otherUsers);
    take(data->ns_shared, namespaces.shared);
    mailimap_namespace_data_free(data);
  }
  return Status::Ok();
}

Status Connection::List(const std::string& reference, const std::string& pattern, std::vector<ListEntry>& entries) {
  entries.clear();
  clist* result = nullptr;
  Status s = Result(mailimap_list(session_, EncodeMailboxName(reference).c_str(), EncodeMailboxName(pattern).c_str(), &result),
                    "LIST");
  if (!s.ok()) return s;
  ForEach<mailimap_mailbox_list>(result, [&](mailimap_mailbox_list* mb) {
    ListEntry e;
    DecodeMailboxName(mb->mb_name ? mb->mb_name : "", e.name);
    e.delimiter = mb->mb_delimiter;
    if (mb->mb_flag) {
      if (mb->mb_flag->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG) {
        switch (mb->mb_flag->mbf_sflag) {
          case MAILIMAP_MBX_LIST_SFLAG_NOSELECT: e.attributes.push_back("Noselect"); break;
          case MAILIMAP_MBX_LIST_SFLAG_MARKED: e.attributes.push_back("Marked"); break;
          case MAILIMAP_MBX_LIST_SFLAG_UNMARKED: e.attributes.push_back("Unmarked"); break;
          default: break;
        }
      }
      ForEach<mailimap_mbx_list_oflag>(mb->mb_flag->mbf_oflags, [&](mailimap_mbx_list_oflag* o) {
        if (o->of_type == MAILIMAP_MBX_LIST_OFLAG_NOINFERIORS) {
          e.attributes.push_back("Noinferiors");
        } else if (o->of_flag_ext) {
          std::string a = o->of_flag_ext;
          if (!a.empty() && a[0] == '\\') a.erase(0, 1);
          e.attributes.push_back(a);
        }
      });
    }
    entries.push_back(std::move(e));
  });
  if (result) mailimap_list_result_free(result);
  return Status::Ok();
}

Status Connection::GetStatus(const std::string& folder, FolderCounts& counts) {
  counts = {};
  mailimap_status_att_list* atts = mailimap_status_att_list_new_empty();
  for (int att : {MAILIMAP_STATUS_ATT_MESSAGES, MAILIMAP_STATUS_ATT_UNSEEN, MAILIMAP_STATUS_ATT_UIDVALIDITY,
                  MAILIMAP_STATUS_ATT_UIDNEXT})
    mailimap_status_att_list_add(atts, att);
  mailimap_mailbox_data_status* data = nullptr;
  Status s = RefusalOfInbox(
      Result(mailimap_status(session_, EncodeMailboxName(folder).c_str(), atts, &data), "STATUS " + folder), folder);
  mailimap_status_att_list_free(atts);
  if (!s.ok()) return s;
  ForEach<mailimap_status_info>(data ? data->st_info_list : nullptr, [&](mailimap_status_info* info) {
    switch (info->st_att) {
      case MAILIMAP_STATUS_ATT_MESSAGES: counts.messages = info->st_value; break;
      case MAILIMAP_STATUS_ATT_UNSEEN: counts.unseen = info->st_value; break;
      case MAILIMAP_STATUS_ATT_UIDVALIDITY: counts.uidValidity = info->st_value; break;
      case MAILIMAP_STATUS_ATT_UIDNEXT: counts.uidNext = info->st_value; break;
      default: break;
    }
  });
  if (data) mailimap_mailbox_data_status_free(data);
  return Status::Ok();
}

Status Connection::Examine(const std::string& folder, bool fresh, uint32_t& uidValidity, uint32_t& exists) {
  if (fresh || selected_ != folder || selectedValidity_ == 0) {
    selected_.clear();
    Status s = RefusalOfInbox(Result(mailimap_examine(session_, EncodeMailboxName(folder).c_str()), "EXAMINE " + folder), folder);
    if (!s.ok()) return s;
    selected_ = folder;
    selectedValidity_ = session_->imap_selection_info ? session_->imap_selection_info->sel_uidvalidity : 0;
  }
  uidValidity = selectedValidity_;
  exists = session_->imap_selection_info ? session_->imap_selection_info->sel_exists : 0;
  return Status::Ok();
}

Status Connection::ListItems(std::vector<ItemSummary>& items, uint32_t run) {
  items.clear();
  if (session_->imap_selection_info && session_->imap_selection_info->sel_exists == 0) return Status::Ok();
  // In runs of sequence numbers: libetpan builds a whole answer before it returns (some 800 bytes
  // an item, given back at once), so one FETCH of a folder of 30,000 items raised the runner's
  // memory for the rest of its run by more than the items themselves take. A server sends no
  // EXPUNGE while it answers a FETCH, nor while no command runs, so the numbers hold still from
  // one run to the next; should one be reported anyway, or a run fail, the folder is listed again
  // by UID in one command.
  const uint32_t exists = session_->imap_selection_info ? session_->imap_selection_info->sel_exists : 0;
  run = std::max<uint32_t>(run, 1);
  bool whole = exists <= run;
  for (uint64_t first = 1; !whole && first <= exists; first += run) {
    const bool last = exists - first < run;
    Status s = FetchSummaries(false, uint32_t(first), last ? 0 : uint32_t(first + run - 1), items);
    if (!s.ok() && broken_) return s;
    const bool expunged = session_->imap_response_info && session_->imap_response_info->rsp_expunged &&
                          !clist_isempty(session_->imap_response_info->rsp_expunged);
    if (!s.ok() || expunged) whole = true;
  }
  if (whole) {
    items.clear();
    Status s = FetchSummaries(true, 1, 0, items);
    if (!s.ok()) return s;
  }
  std::sort(items.begin(), items.end(), [](const ItemSummary& a, const ItemSummary& b) { return a.uid < b.uid; });
  items.erase(std::unique(items.begin(), items.end(), [](const ItemSummary& a, const ItemSummary& b) { return a.uid == b.uid; }),
              items.end());
  return Status::Ok();
}

Status Connection::FetchSummaries(bool byUid, uint32_t first, uint32_t last, std::vector<ItemSummary>& items) {
  mailimap_set* set = mailimap_set_new_interval(first, last);
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  // UIDs and sizes only: flags and dates come with each item when it is fetched, and a server that
  // keeps no internal dates in its index (Dovecot on Maildir) reads every message file's time to
  // list them, which took three quarters of a folder's listing.
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
  clist* result = nullptr;
  Status s = byUid ? Result(mailimap_uid_fetch(session_, set, type, &result), "UID FETCH")
                   : Result(mailimap_fetch(session_, set, type, &result), "FETCH");
  mailimap_fetch_type_free(type);
  mailimap_set_free(set);
  if (!s.ok()) return s;
  ForEach<mailimap_msg_att>(result, [&](mailimap_msg_att* att) {
    Fetched f;
    bool body = false;
    ReadMessageAttributes(att, f, body);
    if (f.summary.uid) items.push_back(std::move(f.summary));
  });
  if (result) mailimap_fetch_list_free(result);
  return Status::Ok();
}

Status Connection::Fetch(const std::vector<uint32_t>& uids, const std::function<void(Fetched&&)>& each) {
  if (uids.empty()) return Status::Ok();
  mailimap_set* set = UidSet(uids);
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_internaldate());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_body_peek_section(mailimap_section_new(nullptr)));
  // Each message is handed on as its answer has been read, while the server goes on sending the
  // next ones: what the caller does with it meets the answer's rest waiting in the socket.
  struct Handler {
    const std::function<void(Fetched&&)>& each;
    std::exception_ptr failed;
  } handler{each, nullptr};
  mailimap_set_msg_att_handler(
      session_,
      [](mailimap_msg_att* att, void* context) {
        auto& h = *static_cast<Handler*>(context);
        if (h.failed) return;
        Fetched f;
        bool body = false;
        ReadMessageAttributes(att, f, body);
        // Unsolicited FETCH responses (flag changes by others) carry no content: not ours.
        if (!f.summary.uid || !body) return;
        try {
          h.each(std::move(f));
        } catch (...) {  // not through libetpan's C frames: thrown again once the command is over
          h.failed = std::current_exception();
        }
      },
      &handler);
  // libetpan hands messages to the handler only while a progress function is set.
  mailimap_set_progress_callback(session_, nullptr, [](size_t, size_t, void*) {}, nullptr);
  clist* result = nullptr;
  Status s = Result(mailimap_uid_fetch(session_, set, type, &result), "UID FETCH");
  mailimap_set_progress_callback(session_, nullptr, nullptr, nullptr);
  mailimap_set_msg_att_handler(session_, nullptr, nullptr);
  mailimap_fetch_type_free(type);
  mailimap_set_free(set);
  // Every message went to the handler as it came; the answer's list holds what is left of them.
  // (libetpan sets the list only when the command succeeded.)
  if (s.ok() && result) mailimap_fetch_list_free(result);
  if (handler.failed) std::rethrow_exception(handler.failed);
  return s;
}

Status Connection::FetchHeaders(const std::vector<uint32_t>& uids, const std::vector<std::string>& fields,
                                std::vector<HeaderFetched>& rows) {
  rows.clear();
  if (uids.empty()) return Status::Ok();
  clist* names = clist_new();
  for (const std::string& field : fields) clist_append(names, strdup(field.c_str()));
  mailimap_set* set = UidSet(uids);
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_internaldate());
  mailimap_fetch_type_new_fetch_att_list_add(
      type, mailimap_fetch_att_new_body_peek_section(mailimap_section_new_header_fields(mailimap_header_list_new(names))));
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_bodystructure());
  clist* result = nullptr;
  Status s = Result(mailimap_uid_fetch(session_, set, type, &result), "UID FETCH");
  mailimap_fetch_type_free(type);
  mailimap_set_free(set);
  if (!s.ok()) return s;
  ForEach<mailimap_msg_att>(result, [&](mailimap_msg_att* att) {
    Fetched f;
    bool body = false;
    ReadMessageAttributes(att, f, body);
    if (!f.summary.uid || !body) return;  // an unsolicited FETCH (flags changed by others)
    HeaderFetched row;
    row.summary = std::move(f.summary);
    row.headers = f.bytes.str();
    ForEach<mailimap_msg_att_item>(att->att_list, [&](mailimap_msg_att_item* item) {
      if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || !item->att_data.att_static) return;
      if (item->att_data.att_static->att_type != MAILIMAP_MSG_ATT_BODYSTRUCTURE) return;
      if (!item->att_data.att_static->att_data.att_bodystructure) return;
      // The top-level body of a single-part message is its section 1, as is the first part of a multipart.
      const mailimap_body* top = item->att_data.att_static->att_data.att_bodystructure;
      OutlineOf(top, top->bd_type == MAILIMAP_BODY_MPART ? "" : "1", row.structure, 0);
      row.hasStructure = true;
    });
    rows.push_back(std::move(row));
  });
  if (result) mailimap_fetch_list_free(result);
  return Status::Ok();
}

Status Connection::FetchSection(uint32_t uid, const std::string& section, std::string& content) {
  content.clear();
  std::vector<uint32_t> path;
  for (size_t start = 0; start <= section.size();) {
    size_t end = section.find('.', start);
    if (end == std::string::npos) end = section.size();
    const std::string number = section.substr(start, end - start);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos) {
      return Status::Fail(Failure::Config, "\"" + section + "\" is not a part of a message");
    }
    path.push_back(uint32_t(std::stoul(number)));
    start = end + 1;
  }
  clist* numbers = clist_new();
  for (uint32_t n : path) {
    auto* value = static_cast<uint32_t*>(malloc(sizeof(uint32_t)));
    *value = n;
    clist_append(numbers, value);
  }
  mailimap_set* set = mailimap_set_new_single(uid);
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
  mailimap_fetch_type_new_fetch_att_list_add(
      type, mailimap_fetch_att_new_body_peek_section(mailimap_section_new_part(mailimap_section_part_new(numbers))));
  clist* result = nullptr;
  Status s = Result(mailimap_uid_fetch(session_, set, type, &result), "UID FETCH");
  mailimap_fetch_type_free(type);
  mailimap_set_free(set);
  if (!s.ok()) return s;
  ForEach<mailimap_msg_att>(result, [&](mailimap_msg_att* att) {
    Fetched f;
    bool body = false;
    ReadMessageAttributes(att, f, body);
    if (f.summary.uid == uid && body) content = f.bytes.str();
  });
  if (result) mailimap_fetch_list_free(result);
  return Status::Ok();
}

Status Connection::Append(const std::string& folder, const std::string& bytes, const AppendOptions& options,
                          uint32_t& uidValidity, uint32_t& uid) {
  uidValidity = uid = 0;
  mailimap_flag_list* flags = mailimap_flag_list_new_empty();
  if (options.read) mailimap_flag_list_add(flags, mailimap_flag_new_seen());
  if (options.flagged) mailimap_flag_list_add(flags, mailimap_flag_new_flagged());
  if (options.answered) mailimap_flag_list_add(flags, mailimap_flag_new_answered());
  if (options.draft) mailimap_flag_list_add(flags, mailimap_flag_new_draft());
  mailimap_date_time* date = nullptr;
  if (options.internalDate >= 11644473600ULL * 10000000ULL) {
    time_t unix = time_t(options.internalDate / 10000000ULL - 11644473600ULL);
    std::tm tm{};
    gmtime_r(&unix, &tm);
    date = mailimap_date_time_new(tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, 0);
  }
  std::string wire = EncodeMailboxName(folder);
  int rc;
  if (HasCapability("UIDPLUS")) {
    rc = mailimap_uidplus_append(session_, wire.c_str(), flags, date, bytes.data(), bytes.size(), &uidValidity, &uid);
  } else {
    rc = mailimap_append(session_, wire.c_str(), flags, date, bytes.data(), bytes.size());
  }
  mailimap_flag_list_free(flags);
  if (date) mailimap_date_time_free(date);
  return RefusalOfInbox(Result(rc, "APPEND to " + folder), folder);
}

Status Connection::SearchHeader(const std::string& folder, const std::string& field, const std::string& value,
                                uint32_t& uidValidity, std::vector<uint32_t>& uids) {
  uids.clear();
  uint32_t exists = 0;
  Status s = Examine(folder, true, uidValidity, exists);
  if (!s.ok() || exists == 0) return s;
  mailimap_search_key* key = mailimap_search_key_new_header(strdup(field.c_str()), strdup(value.c_str()));
  clist* result = nullptr;
  s = Result(mailimap_uid_search(session_, "UTF-8", key, &result), "UID SEARCH HEADER " + field);
  mailimap_search_key_free(key);
  if (!s.ok()) return s;
  if (result) {
    for (clistiter* it = clist_begin(result); it; it = clist_next(it)) {
      if (const auto* uid = static_cast<const uint32_t*>(clist_content(it))) uids.push_back(*uid);
    }
    mailimap_search_result_free(result);
  }
  return Status::Ok();
}

namespace {

// The flag list and date of an APPEND as the command line carries them.
std::string AppendAttributes(const AppendOptions& options) {
  std::string flags;
  const auto add = [&](bool on, const char* flag) {
    if (!on) return;
    if (!flags.empty()) flags += ' ';
    flags += flag;
  };
  add(options.read, "\\Seen");
  add(options.flagged, "\\Flagged");
  add(options.answered, "\\Answered");
  add(options.draft, "\\Draft");
  std::string text = "(" + flags + ")";
  if (options.internalDate >= 11644473600ULL * 10000000ULL) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const time_t unix = time_t(options.internalDate / 10000000ULL - 11644473600ULL);
    std::tm tm{};
    gmtime_r(&unix, &tm);
    char date[40];
    std::snprintf(date, sizeof date, " \"%02d-%s-%04d %02d:%02d:%02d +0000\"", tm.tm_mday, months[tm.tm_mon],
                  tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    text += date;
  }
  return text;
}

// The UIDs of a UID set ("5:7,9"), in order.
bool ExpandUidSet(const std::string& set, std::vector<uint32_t>& uids) {
  uids.clear();
  std::size_t at = 0;
  while (at < set.size()) {
    const std::size_t end = std::min(set.find(',', at), set.size());
    const std::string part = set.substr(at, end - at);
    const std::size_t colon = part.find(':');
    char* stop = nullptr;
    const unsigned long first = std::strtoul(part.c_str(), &stop, 10);
    unsigned long last = first;
    if (colon != std::string::npos) last = std::strtoul(part.c_str() + colon + 1, &stop, 10);
    if (first == 0 || last == 0 || last < first || last - first > 100000) return false;
    for (unsigned long uid = first; uid <= last; ++uid) uids.push_back(uint32_t(uid));
    at = end + 1;
  }
  return true;
}

}  // namespace

Status Connection::AppendMany(const std::string& folder, const std::vector<AppendPiece>& pieces, uint32_t& uidValidity,
                              std::vector<uint32_t>& uids) {
  uids.clear();
  uidValidity = 0;
  if (pieces.size() == 1 || !HasCapability("MULTIAPPEND")) {
    for (const AppendPiece& piece : pieces) {
      uint32_t uid = 0;
      Status s = Append(folder, *piece.bytes, piece.options, uidValidity, uid);
      if (!s.ok()) return s;
      uids.push_back(uid);
    }
    return Status::Ok();
  }
  // One APPEND with every message (RFC 3502), written on the stream ourselves: libetpan has no
  // MULTIAPPEND. Literals go without waiting for the server where it offers LITERAL+.
  mailstream* stream = session_->imap_stream;
  const bool literalPlus = HasCapability("LITERAL+");
  const std::string tag = "qvappend" + std::to_string(++session_->imap_tag);
  std::string wire = EncodeMailboxName(folder), quoted;
  for (char c : wire) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  const std::string command = "APPEND " + folder;
  const auto fail = [&](const std::string& what) {
    broken_ = true;
    if (!transport_->failure().ok()) return Status::Fail(Failure::Network, command + ": " + transport_->failure().text);
    return Status::Fail(Failure::Network, command + ": " + what);
  };
  const auto send = [&](const std::string& bytes) {
    return mailstream_write(stream, bytes.data(), bytes.size()) == ssize_t(bytes.size());
  };
  MMAPString* buffer = mmap_string_new("");
  if (!buffer) return Status::Fail(Failure::Refused, command + ": out of memory");
  std::string answer;
  const auto readLine = [&]() {
    if (!mailstream_read_line_remove_eol(stream, buffer)) return false;
    answer.assign(buffer->str, buffer->len);
    return true;
  };
  std::string line = tag + " APPEND \"" + quoted + "\"";
  Status result = Status::Ok();
  for (std::size_t i = 0; i < pieces.size() && result.ok(); ++i) {
    line += " " + AppendAttributes(pieces[i].options) + " {" + std::to_string(pieces[i].bytes->size()) +
            (literalPlus ? "+" : "") + "}\r\n";
    if (!send(line)) {
      result = fail("the connection was lost");
      break;
    }
    line.clear();
    if (!literalPlus) {
      if (mailstream_flush(stream) != 0) {
        result = fail("the connection was lost");
        break;
      }
      // The server's go-ahead for the literal, or its refusal of the whole command.
      for (;;) {
        if (!readLine()) {
          result = fail("the connection was lost");
          break;
        }
        if (answer.rfind("+", 0) == 0) break;
        if (answer.rfind("* ", 0) == 0) continue;
        if (answer.rfind(tag + " ", 0) == 0) {
          result = ClassifyRefusal("", answer.substr(tag.size() + 1), command);
          if (result.ok()) result = Status::Fail(Failure::Refused, command + ": " + answer.substr(tag.size() + 1));
        } else {
          result = fail("the answer could not be read");
        }
        break;
      }
      if (!result.ok()) break;
    }
    if (!send(*pieces[i].bytes)) result = fail("the connection was lost");
  }
  if (result.ok() && (!send("\r\n") || mailstream_flush(stream) != 0)) result = fail("the connection was lost");
  while (result.ok()) {
    if (!readLine()) {
      result = fail("the connection was lost");
      break;
    }
    if (answer.rfind("* ", 0) == 0) continue;
    if (answer.rfind("+", 0) == 0) continue;  // a go-ahead we did not wait for
    if (answer.rfind(tag + " ", 0) != 0) {
      result = fail("the answer could not be read");
      break;
    }
    const std::string rest = answer.substr(tag.size() + 1);
    const std::string verdict = Upper(rest.substr(0, rest.find(' ')));
    const std::string text = rest.find(' ') == std::string::npos ? "" : rest.substr(rest.find(' ') + 1);
    if (verdict != "OK") {
      std::string code;
      if (!text.empty() && text[0] == '[') code = text.substr(1, text.find_first_of(" ]") - 1);
      result = ClassifyRefusal(code, text, command);
      if (result.ok()) result = Status::Fail(Failure::Refused, command + ": " + text);
      break;
    }
    // OK [APPENDUID <validity> <uid set>]
    const std::size_t at = Upper(text).find("[APPENDUID ");
    if (at != std::string::npos) {
      std::istringstream fields(text.substr(at + 11, text.find(']', at) - at - 11));
      std::string set;
      unsigned long validity = 0;
      fields >> validity >> set;
      uidValidity = uint32_t(validity);
      if (!ExpandUidSet(set, uids) || uids.size() != pieces.size()) uids.assign(pieces.size(), 0);
    } else {
      uids.assign(pieces.size(), 0);
    }
    break;
  }
  mmap_string_free(buffer);
  // The answers that told of the new messages were read here, not by libetpan: the next use of
  // the selected folder examines it afresh.
  selected_.clear();
  if (!result.ok()) uids.clear();  // one transaction: none of them was stored
  return RefusalOfInbox(result, folder);
}

Status Connection::MyRights(const std::string& folder, std::string& rights) {
  rights.clear();
  if (!HasCapability("ACL")) {
    uint32_t validity = 0, exists = 0;
    Status s = Examine(folder, true, validity, exists);
    if (s.ok()) rights = "lrswipkxtea";
    return s;
  }
  mailimap_acl_myrights_data* data = nullptr;
  Status s = RefusalOfInbox(
      Result(mailimap_acl_myrights(session_, EncodeMailboxName(folder).c_str(), &data), "MYRIGHTS " + folder), folder);
  if (data) {
    if (s.ok() && data->rights) rights = data->rights;
    mailimap_acl_myrights_data_free(data);
  }
  return s;
}

Status Connection::Create(const std::string& folder) {
  return Result(mailimap_create(session_, EncodeMailboxName(folder).c_str()), "CREATE " + folder);
}

}  // namespace imap
