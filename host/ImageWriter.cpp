#include "host/ImageWriter.h"

#include "host/FileSystem.h"
#include "host/HostError.h"

#include <stb_image_write.h>

#include <cerrno>
#include <cstdio>

namespace kivhost {

namespace {

constexpr int kJpegQuality = 95;

// A file written through stdio that remembers its first failure: the encoder's callback cannot
// throw through C code, so the failure is collected and raised at close.
class CheckedStream {
 public:
  explicit CheckedStream(const OutputFile& file) : file_(file), stream_(openForWriting(file.path())) {
    if (!stream_) fail(errorText(errno));
  }
  ~CheckedStream() {
    if (stream_) std::fclose(stream_);
  }
  CheckedStream(const CheckedStream&) = delete;
  CheckedStream& operator=(const CheckedStream&) = delete;

  static void append(void* context, void* data, int size) {
    static_cast<CheckedStream*>(context)->write(data, size_t(size));
  }
  void write(const void* data, size_t size) {
    if (reason_.empty() && std::fwrite(data, 1, size, stream_) != size) fail(errorText(errno));
  }
  // Flushes, syncs and closes; throws a user error with the first failure on the way.
  void close() {
    if (stream_) {
      if (reason_.empty() && std::fflush(stream_) != 0) fail(errorText(errno));
      if (reason_.empty()) fail(syncToStorage(stream_));
      if (std::fclose(stream_) != 0) fail(errorText(errno));
      stream_ = nullptr;
    }
    if (!reason_.empty()) throw userError("cannot write " + file_.target() + ": " + reason_);
  }
  void fail(const std::string& reason) {
    if (reason_.empty()) reason_ = reason;
  }

 private:
  const OutputFile& file_;
  FILE* stream_;
  std::string reason_;
};

}  // namespace

void writeImage(const OutputFile& file, OutputFormat format, Rgba8Image& pixels, uint32_t width,
                uint32_t height) {
  CheckedStream stream(file);
  int encoded = 0;
  if (format == OutputFormat::Jpeg) {  // no alpha: the premultiplied picture is the one over black
    encoded = stbi_write_jpg_to_func(&CheckedStream::append, &stream, int(width), int(height), 4,
                                     pixels.data(), kJpegQuality);
  } else {
    unpremultiply(pixels);
    encoded = stbi_write_png_to_func(&CheckedStream::append, &stream, int(width), int(height), 4,
                                     pixels.data(), int(width) * 4);
  }
  if (!encoded) stream.fail("the encoder ran out of memory");
  stream.close();
}

}  // namespace kivhost
