// The upload package round trip: data files made of the input are zipped as
// the analysis upload zips them, the archive is read back with libzip and
// wrapped in the multipart form, and the form is taken apart again. Every
// file must come back byte for byte, in number order, ten at most.
#include "cloud/multipart_form.h"
#include "cloud/upload_package.h"
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <map>
#include <memory>
#include <zip.h>

namespace {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string ReadEntry(zip_t* archive, const std::string& name) {
    zip_stat_t st;
    FUZZ_CHECK(zip_stat(archive, name.c_str(), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE));
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen(archive, name.c_str(), 0));
    FUZZ_CHECK(file != nullptr);
    std::string bytes(st.size, '\0');
    FUZZ_CHECK(zip_fread(file.get(), bytes.data(), st.size) == static_cast<zip_int64_t>(st.size));
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 200000) return 0;
    // The first byte: how many files; the rest cut into that many pieces,
    // each numbered by its first byte (and its place, so numbers differ).
    const size_t count = 1 + data[0] % 12;
    const size_t rest = size - 1;
    TempDir folder;
    FUZZ_CHECK(!folder.Path().empty());
    std::map<int, std::string> files; // by number
    for (size_t i = 0; i < count; ++i) {
        const size_t from = 1 + rest * i / count, to = 1 + rest * (i + 1) / count;
        const std::string content(reinterpret_cast<const char*>(data + from), to - from);
        const int number =
            (content.empty() ? 0 : static_cast<uint8_t>(content[0])) * 16 + static_cast<int>(i);
        files[number] = content;
        Touch(folder / ("dev/" + std::to_string(number) + ".dat"), content);
    }

    const korvi::UploadPackage package = korvi::BuildUploadZip(10, folder.Path() + "/");
    FUZZ_CHECK(package.folderName == "dev");
    std::vector<std::string> expected;
    for (const auto& [number, content] : files)
        if (expected.size() < 10) expected.push_back(std::to_string(number) + ".dat");
    FUZZ_CHECK(package.fileNames == expected);

    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(package.archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    FUZZ_CHECK(archive != nullptr);
    FUZZ_CHECK(zip_get_num_entries(archive.get(), 0) == static_cast<zip_int64_t>(expected.size()));
    for (const std::string& name : expected)
        FUZZ_CHECK(ReadEntry(archive.get(), name) == files[std::atoi(name.c_str())]);

    // The form: one part holding the archive, then the closing delimiter.
    const std::string zipped = ReadFile(package.archivePath);
    korvi::MultipartForm form;
    form.AddFile(L"upload.zip", zipped.data(), zipped.size());
    form.Finish();
    const std::string& body = form.Data();
    const std::string closing = "\r\n--Dx0Yoki1wYL--\r\n";
    const size_t start = body.find("\r\n\r\n");
    FUZZ_CHECK(body.rfind("--Dx0Yoki1wYL\r\n", 0) == 0 && start != std::string::npos);
    FUZZ_CHECK(body.size() >= start + 4 + closing.size());
    FUZZ_CHECK(body.compare(body.size() - closing.size(), closing.size(), closing) == 0);
    FUZZ_CHECK(body.substr(start + 4, body.size() - closing.size() - start - 4) == zipped);
    FUZZ_CHECK(form.Size() == body.size());
    return 0;
}
