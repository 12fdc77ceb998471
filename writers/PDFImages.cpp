// Overlay images of the PDF writer: JPEG files embedded as they are and
// drawn under the text of chosen pages, stretched over the whole page.

#include "platform/WholeFile.h"
#include "writers/Deflate.h"
#include "writers/PDFWriter.h"
#include "writers/PdfDocument.h"
#include "writers/WriterFiles.h"

int TPDFWriter::SetUpImages() {
  int result = 0;
  graphicOne_ = graphicTwo_ = firstImage_ = lastImage_ = -1;
  // Reads and checks one image; a missing file, or one that is not a JPEG
  // that can be embedded as it is, is reported (the first failure counts)
  // and left out of the file.
  auto add = [&](const std::string& path, int n) -> int {
    if (path.empty()) return -1;
    TImage image;
    image.Path = path;
    if (!ReadJpegFile(path, image.Bytes, image.Info)) {
      if (result == 0) result = 40 + n;
      return -1;
    }
    images_.push_back(std::move(image));
    return static_cast<int>(images_.size()) - 1;
  };
  if (OverlayOption >= 1 && OverlayOption <= 4) graphicOne_ = add(ImagePath1, 1);
  if (OverlayOption == 2 || OverlayOption == 3) graphicTwo_ = add(ImagePath2, 2);
  if (OverlayOption == 5 && !ImagePath1.empty()) {
    for (int page = 1; page <= PageCount; ++page) pageImages_[page] = add(ReplacePageNumber(ImagePath1, page), page);
  }
  if (FirstImageMode == 2 || FirstImageMode == 3) firstImage_ = add(FirstPageImage, 3);
  if (LastImageMode == 2 || LastImageMode == 3) lastImage_ = add(LastPageImage, 4);
  return result;
}

void TPDFWriter::WriteImages() {
  std::string& out = doc_->Text(TPdfDocument::Images);
  for (TImage& image : images_) {
    TStreamData data;
    PackStream(image.Bytes, image.Object, data);
    const char* space = image.Info.Colour == TJpegColour::Gray  ? "/DeviceGray "
                        : image.Info.Colour == TJpegColour::RGB ? "/DeviceRGB "
                                                                : "/DeviceCMYK ";
    doc_->BeginObject(TPdfDocument::Images, image.Object);
    out += "<<  /Type /XObject /Subtype /Image /Width " + std::to_string(image.Info.Width) + " /Height " +
           std::to_string(image.Info.Height) + " /Length " + Ref(image.LengthObject) + " \r";
    out += std::string("/BitsPerComponent 8 /ColorSpace ") + space + "/Interpolate true ";
    if (image.Info.InvertedCMYK) out += "/Decode [1 0 1 0 1 0 1 0] ";
    out += data.Compressed ? " /Filter [  /FlateDecode /DCTDecode ] " : " /Filter [  /DCTDecode ] ";
    out += ">> \rstream\r\n";
    out.append(data.Bytes);
    out += "\rendstream\rendobj\r";
    doc_->BeginObject(TPdfDocument::Images, image.LengthObject);
    out += std::to_string(data.Bytes.size()) + "\rendobj\r";
    std::string().swap(image.Bytes);  // written: the bytes are no longer needed
  }
}

int TPDFWriter::ImageForPage(int k, bool firstWritten, bool lastPage) const {
  if (k == 1) return OverlayOption == 5 ? pageImages_[1 < pageImages_.size() ? 1 : 0] : graphicOne_;
  if (firstWritten) return FirstImageMode == 3 ? firstImage_ : -1;
  if (lastPage && LastImageMode == 3) return lastImage_;
  if (lastPage && LastImageMode == 1) return -1;
  switch (OverlayOption) {
    case 1:
      return graphicOne_;
    case 2:
      return graphicTwo_;
    case 3:
      return k % 2 == 1 ? graphicOne_ : graphicTwo_;
    case 5:
      return k >= 1 && k <= PageCount ? pageImages_[k] : -1;
    default:
      return -1;
  }
}

std::string TPDFWriter::OverlayText(int imageIndex) const {
  if (imageIndex < 0) return {};
  return "q " + std::to_string(geometry_.Width) + " 0 0 " + std::to_string(geometry_.Height) + " 0 0 cm/I" +
         std::to_string(images_[imageIndex].Object) + " Do \rQ \r";
}
