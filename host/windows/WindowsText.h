#pragma once

// UTF-8 (the host's strings) to and from the UTF-16 the wide Windows calls take.

#include <windows.h>

#include <string>

namespace kivhost {

// Throws a user error naming `what` when the text is not valid UTF-8.
std::wstring widen(const std::string& utf8, const std::string& what);
std::string narrow(const std::wstring& wide);
// The system's text for an error code, as one line.
std::string systemMessage(DWORD code);

}  // namespace kivhost
