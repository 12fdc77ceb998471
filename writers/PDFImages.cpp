// Overlay images of the PDF writer: JPEG files embedded as they are and
// drawn under the text of chosen pages, stretched over the whole page.
// Graphic one and two and the first- and last-page images are written
// before the pages; a per-page graphic is written with the first page that
// shows it, so only the report's real pages are looked for.

#include "platform/WholeFile.h"
#include "writers/JpegInfo.h"
#include "writers/Deflate.h"
#include "writers/PDFWriter.h"
#include "writers/PdfDocument.h"
#include "writers/WriterFiles.h"

void TPDFWriter::SetUpImages() {
  if (OverlayOption >= 1 && OverlayOption <= 4) graphicOne_ = AddImage(ImagePath1, 1, imageResult_);
  if (OverlayOption == 2 || OverlayOption == 3) graphicTwo_ = AddImage(ImagePath2, 2, imageResult_);
  if (FirstImageMode == 2 || FirstImageMode == 3) firstImage_ = AddImage(FirstPageImage, 3, endImageResult_);
  if (LastImageMode == 2 || LastImageMode == 3) lastImage_ = AddImage(LastPageImage, 4, endImageResult_);
}

int TPDFWriter::AddImage(const std::string& path, int n, int& result) {
  // A missing file, or one that is not a JPEG that can be embedded as it
  // is, is reported (the first failure counts) and left out of the file.
  if (path.empty()) return 0;
  std::string bytes;
  TJpegInfo info;
  if (!ReadJpegFile(path, bytes, info)) {
    if (result == 0) result = 40 + n;
    return 0;
  }
  const int object = doc_->NewObject();
  const int lengthObject = doc_->NewObject();
  TStreamData data;
  PackStream(bytes, object, data);
  const char* space = info.Colour == TJpegColour::Gray  ? "/DeviceGray "
                      : info.Colour == TJpegColour::RGB ? "/DeviceRGB "
                                                        : "/DeviceCMYK ";
  std::string out = "<<  /Type /XObject /Subtype /Image /Width " + std::to_string(info.Width) + " /Height " +
                    std::to_string(info.Height) + " /Length " + Ref(lengthObject) + " \r";
  out += std::string("/BitsPerComponent 8 /ColorSpace ") + space + "/Interpolate true ";
  if (info.InvertedCMYK) out += "/Decode [1 0 1 0 1 0 1 0] ";
  out += data.Compressed ? " /Filter [  /FlateDecode /DCTDecode ] " : " /Filter [  /DCTDecode ] ";
  out += ">> \rstream\r\n";
  doc_->BeginObject(object);
  doc_->Append(out);
  doc_->Append(data.Bytes);
  doc_->Append("\rendstream\rendobj\r");
  doc_->BeginObject(lengthObject);
  doc_->Append(std::to_string(data.Bytes.size()) + "\rendobj\r");
  imageObjects_.push_back(object);
  return object;
}

int TPDFWriter::PageImage(int page) {
  if (OverlayOption != 5 || ImagePath1.empty() || page < 1 || page > PageCount) return 0;
  // A report page continued on further PDF pages shows its graphic on each.
  if (page != pageImagePage_) {
    pageImagePage_ = page;
    pageImageObject_ = AddImage(ReplacePageNumber(ImagePath1, page), page, pageImageResult_);
  }
  return pageImageObject_;
}

int TPDFWriter::OverlayForPage(int k, bool firstWritten, bool lastPage) {
  if (k == 1) return OverlayOption == 5 ? PageImage(1) : graphicOne_;
  if (firstWritten) return FirstImageMode == 3 ? firstImage_ : 0;
  if (lastPage && LastImageMode == 3) return lastImage_;
  if (lastPage && LastImageMode == 1) return 0;
  switch (OverlayOption) {
    case 1:
      return graphicOne_;
    case 2:
      return graphicTwo_;
    case 3:
      return k % 2 == 1 ? graphicOne_ : graphicTwo_;
    case 5:
      return PageImage(k);
    default:
      return 0;
  }
}

std::string TPDFWriter::OverlayText(int imageObject) const {
  if (imageObject == 0) return {};
  return "q " + std::to_string(geometry_.Width) + " 0 0 " + std::to_string(geometry_.Height) + " 0 0 cm/I" +
         std::to_string(imageObject) + " Do \rQ \r";
}
