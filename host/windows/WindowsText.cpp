/*
 * Converts between UTF-8 and UTF-16 with Win32 calls: a first call sizes the output and a second
 * fills it. A helper also turns a Windows error code into a one-line system message.
 */
#include "WindowsText.h"

#include "host/HostError.h"

namespace kivhost {

std::wstring widen(const std::string& utf8, const std::string& what) {
  // Returns early because the conversion calls fail on zero-length input, which widen would report
  // as invalid UTF-8.
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), nullptr, 0);
  // MB_ERR_INVALID_CHARS makes the sizing call fail on bad bytes, so the filling call needs no
  // flag.
  if (length <= 0) throw userError(what + " " + utf8 + " is not valid UTF-8");
  std::wstring wide(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), length);
  return wide;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(size_t(length > 0 ? length : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::string systemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  // The system allocates the text buffer, which LocalFree releases. A code with no system text
  // becomes "Windows error N".
  std::string message = size && text ? std::string(text, size) : "Windows error " + std::to_string(code);
  LocalFree(text);
  // System messages end with a line break, for example "Access is denied.\r\n" becomes "Access is
  // denied.".
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();  // one line
  return message;
}

}  // namespace kivhost
