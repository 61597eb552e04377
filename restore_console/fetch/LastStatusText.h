#pragma once
// The restore console's one status and error text: the folder fetch keeps a failure here when its
// opener asked for no message box, and the restore workers keep their last status text here. Any
// thread may set or read it.
#include <string>

std::string GetLastStatusText();
void SetLastStatusText(const std::string& text);
