#pragma once

// Text for XML and HTML documents. Names in a design are arbitrary bytes:
// what is not valid UTF-8 becomes U+FFFD and the control characters that XML
// cannot hold are dropped, so that any name gives a well-formed document.

#include <string>
#include <string_view>

namespace TessarelImpl::report {

// `text` escaped for element content and attribute values (both quotes too).
void appendXmlText(std::string& out, std::string_view text);
std::string xmlText(std::string_view text);

}  // namespace TessarelImpl::report
