#pragma once

// Encodes one picture into an output file's temporary file, every byte checked: a write that
// fails or comes up short, a flush or close that fails, a sync that fails. A full disk or the
// file-size limit is reported, never taken for success.

#include "host/FrameSink.h"
#include "host/OutputFile.h"
#include "host/Pixels.h"

#include <cstdint>

namespace kivhost {

// PNG or JPEG by `format` (un-premultiplying for PNG in place). Throws a user error naming the
// target and the cause ("no space left on device").
void writeImage(const OutputFile& file, OutputFormat format, Rgba8Image& premultipliedPixels, uint32_t width,
                uint32_t height);

}  // namespace kivhost
