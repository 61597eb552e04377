#pragma once
// Text put into HTML pages that the suite writes (item pages, console reports).
#include <string>
#include <string_view>

namespace win {

// Characters that have a meaning in HTML (& < > " ') as entities: text made safe to stand in a page.
std::string HtmlEscape(std::string_view text);

}  // namespace win
