/*
 * Checks whether bytes are a JPEG that can be embedded as it is by reading only its header, from
 * memory, through libjpeg. The error manager's exit handler longjmps back into ReadHeader, so a
 * damaged header gives false instead of ending the process. ReadJpegFile reads the whole file and
 * applies the same check, and both entry points reset info first.
 */
#include "writers/JpegInfo.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "platform/WholeFile.h"

namespace {

// libjpeg's default error handler ends the process; this one jumps back.
struct TJpegError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

void OnJpegError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TJpegError*>(cinfo->err);
  std::longjmp(err->Jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}  // warnings are not printed

// Everything that lives across setjmp is plain data set before it.
bool ReadHeader(const unsigned char* data, unsigned long size, TJpegInfo& info) {
  jpeg_decompress_struct cinfo;
  TJpegError err;
  cinfo.err = jpeg_std_error(&err.Manager);
  err.Manager.error_exit = OnJpegError;
  err.Manager.emit_message = OnJpegMessage;
  // A nonzero return means OnJpegError jumped back; the decompressor is destroyed there before
  // reporting failure.
  if (setjmp(err.Jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, size);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  info.Width = static_cast<int>(cinfo.image_width);
  info.Height = static_cast<int>(cinfo.image_height);
  info.Components = cinfo.num_components;
  // These facts are copied out before jpeg_destroy_decompress, because cinfo may not be read after
  // it.
  bool precision8 = cinfo.data_precision == 8;
  bool adobe = cinfo.saw_Adobe_marker;
  J_COLOR_SPACE space = cinfo.jpeg_color_space;
  jpeg_destroy_decompress(&cinfo);

  if (!precision8 || info.Width <= 0 || info.Height <= 0) return false;
  switch (info.Components) {
    case 1:
      info.Colour = TJpegColour::Gray;
      return true;
    case 3:
      info.Colour = TJpegColour::RGB;
      return true;
    case 4:
      info.Colour = TJpegColour::CMYK;
      // CMYK counts as inverted when an Adobe marker was seen or the colour space is YCCK.
      info.InvertedCMYK = adobe || space == JCS_YCCK;
      return true;
    default:
      return false;
  }
}

}  // namespace

bool ReadJpegInfo(std::string_view bytes, TJpegInfo& info) {
  info = TJpegInfo{};
  // Fewer than 4 bytes are rejected before libjpeg sees them.
  if (bytes.size() < 4) return false;
  return ReadHeader(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
                    info);
}


bool ReadJpegFile(const std::string& path, std::string& bytes, TJpegInfo& info) {
  info = TJpegInfo{};
  return ReadWholeFile(path, bytes) && ReadJpegInfo(bytes, info);
}
