#pragma once

// The JSON side of the design reader (see DesignReader.h). The design is read
// twice: once for its part and Vccint, which may stand after "brams", and
// once to hand its rows to the sink. Neither pass keeps the document.

#include <string>
#include <string_view>

#include "tessarel/design/Reader.h"

namespace TessarelDesign {

ReadResult readJsonDesignText(std::string_view text, DesignSink& sink);
ReadResult readJsonDesignFile(const std::string& path, DesignSink& sink);

}  // namespace TessarelDesign
