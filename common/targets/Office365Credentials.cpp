/*
 * Plain text tests with no logon: any "@" in the name satisfies the second, so "a@" passes.
 */
#include "common/targets/Office365Credentials.h"

std::string CheckOffice365Credentials(const std::string& userName, const std::string& password) {
  if (userName.empty()) return kEnterOffice365User;
  if (userName.find('@') == std::string::npos) return kEnterOffice365UserLike;
  if (password.empty()) return kEnterOffice365Password;
  return std::string();
}
