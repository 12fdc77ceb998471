#pragma once

// The header facts of a JPEG image that a document needs to embed it as it
// is: size, components and colour space. Read through libjpeg; a file that
// is not a JPEG (or is damaged) is reported, never ends the process.

#include <string>
#include <string_view>

enum class TJpegColour { Gray, RGB, CMYK };

struct TJpegInfo {
  int Width = 0;
  int Height = 0;
  int Components = 0;
  TJpegColour Colour = TJpegColour::RGB;
  // Adobe applications store CMYK inverted (an Adobe marker is present);
  // a reader must then invert the samples.
  bool InvertedCMYK = false;
};

// Reads the header of JPEG bytes. false when they are not a JPEG that can be
// embedded as it is: unreadable header, no size, a precision other than 8
// bits, or a component count other than 1, 3 or 4.
bool ReadJpegInfo(std::string_view bytes, TJpegInfo& info);

// Reads a JPEG file whole and checks it as ReadJpegInfo does: the one test
// of a picture file that a document embeds as a JPEG. false when the file
// cannot be read or is not such a JPEG.
bool ReadJpegFile(const std::string& path, std::string& bytes, TJpegInfo& info);
