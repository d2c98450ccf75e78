// One multipart/form-data body with the boundary "Dx0Yoki1wYL": the form the
// analysis upload posts its archive in.
#pragma once

#include <cstddef>
#include <string>

namespace korvi {

class MultipartForm {
public:
    // Appends one file part under the field name "filedata".
    void AddFile(const std::wstring& fileName, const void* data, size_t length);
    // Appends the closing delimiter.
    void Finish();
    size_t Size() const { return data_.size(); }
    const std::string& Data() const { return data_; }

private:
    std::string data_;
};

// The extra request header of the POST.
inline constexpr const wchar_t* kUploadHeader =
    L"Content-Type: multipart/form-data; boundary=Dx0Yoki1wYL\r\n";

} // namespace korvi
