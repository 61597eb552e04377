/*
 * Builds the message as a tree of reference-counted GMime objects and writes it out as one string.
 * Each parent takes a reference of its own when a child is handed to it, so the local reference is
 * dropped straight after, and releasing the message last frees the whole tree.
 */
#include "outside/Lomvard/WebArchive.h"

#include <gmime/gmime.h>

#include "platform/outlook/mime/MimeInternal.h"

namespace lomvard {

std::string MakeWebArchive(const std::string& html, const std::string& subject) {
  mime::detail::EnsureGMime();

  GMimeMessage* message = g_mime_message_new(TRUE);
  g_mime_message_set_subject(message, subject.c_str(), "utf-8");
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(message, now);
  g_date_time_unref(now);

  GMimeMultipart* related = g_mime_multipart_new_with_subtype("related");
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(related), "type", "text/html");
  // The page's bytes as they are: UTF-8, as its own charset declaration says.
  GMimePart* page = g_mime_part_new_with_type("text", "html");
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(page), "charset", "utf-8");
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(html.data(), html.size());
  // The default encoding marks the stream as not encoded yet; the quoted-printable set below is
  // applied when the message is written, where a "=" of the page becomes "=3D".
  GMimeDataWrapper* content = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(page, content);
  g_object_unref(content);
  g_object_unref(stream);
  g_mime_part_set_content_encoding(page, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  g_mime_multipart_add(related, GMIME_OBJECT(page));
  g_object_unref(page);
  g_mime_message_set_mime_part(message, GMIME_OBJECT(related));
  g_object_unref(related);

  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  char* text = g_mime_object_to_string(GMIME_OBJECT(message), options);
  // A null text gives an empty string.
  std::string bytes = text ? text : "";
  g_free(text);
  g_mime_format_options_free(options);
  g_object_unref(message);
  return bytes;
}

}  // namespace lomvard
