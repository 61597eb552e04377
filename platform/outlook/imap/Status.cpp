/*
 * Turns a Status into the text callers see by picking one code for its kind of failure and putting
 * it before the status text; success gives an empty string.
 */
#include "platform/outlook/imap/Status.h"

namespace imap {

std::string ErrorText(const Status& status) {
  // Starting from the general code keeps the pointer valid for a value no case names.
  const char* code = kCallFailedCode;
  switch (status.failure) {
    case Failure::None:
      return {};
    case Failure::Network:
    case Failure::Throttled:  // still busy after our waits: as transient as a lost connection
      code = kNetworkErrorCode;
      break;
    case Failure::Auth:
      code = kLogonFailedCode;
      break;
    case Failure::NotFound:
      code = kNotFoundCode;
      break;
    case Failure::Denied:
      code = kNoAccessCode;
      break;
    case Failure::Cannot:
      code = kInvalidParameterCode;
      break;
    case Failure::Refused:
    case Failure::Config:
      code = kCallFailedCode;
      break;
  }
  return std::string(code) + ": " + status.text;
}

}  // namespace imap
