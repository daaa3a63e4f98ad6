#pragma once

// The JSON side of the design reader (see Reader.h), in one pass over the
// text that keeps no more of it than a block. The part and Vccint may stand
// after "brams": rows read before they are known wait in a temporary file.
// A sink that takes the array in chunks (JsonElements.h) gets its elements
// so, their rows parsed where it likes; the reader's own parser reads the
// rest.

#include <string>
#include <string_view>

#include "DesignInput.h"
#include "tessarel/design/Reader.h"

namespace TessarelDesign {

ReadResult readJsonDesignText(std::string_view text, DesignSink& sink);
// `first` has been read from `input` already; the rest is read from it (when
// given). A failed read shows in input->error().
ReadResult readJsonDesignStream(std::string_view first, DesignInput* input, DesignSink& sink,
                                const ReadProgress& progress);

}  // namespace TessarelDesign
