#pragma once
// UTF-8, the text of the core, to and from UTF-16, the text of the Windows API.

#include <string>
#include <string_view>

namespace klx {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

} // namespace klx
