// Entry names are 8-bit text of the Windows code page (Windows-1252).
#pragma once

#include <string>
#include <string_view>

namespace tv {

// Windows-1252 bytes to UTF-8. The five bytes that code page leaves
// undefined (81, 8D, 8F, 90, 9D hex) map to the C1 controls of the same
// value, so every byte stays distinct and nothing is lost.
std::string win1252ToUtf8(std::string_view bytes);

} // namespace tv
