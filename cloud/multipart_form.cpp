/*
 * Builds an upload body in one growing string: AddFile for each file, then Finish once. The
 * boundary written here must equal the one in kUploadHeader.
 */
#include "cloud/multipart_form.h"

#include "platform/unicode.h"

namespace korvi {

void MultipartForm::AddFile(const std::wstring& fileName, const void* data, size_t length) {
    if (fileName.empty()) return;
    data_ += "--Dx0Yoki1wYL\r\n";
    data_ += "Content-Disposition: form-data; name=\"filedata\"; filename=\"" +
             WideToUtf8(fileName) + "\"\r\n";
    data_ += "Content-Type: application/stream\r\n\r\n";
    // Null or empty data still leaves a complete part with an empty body.
    if (data && length > 0) data_.append(static_cast<const char*>(data), length);
    data_ += "\r\n";
}

void MultipartForm::Finish() {
    data_ += "--Dx0Yoki1wYL--\r\n";
}

} // namespace korvi
