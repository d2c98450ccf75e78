#include "tools/cloudsim/content.h"

#include "tools/common/ring_data_file.h"
#include "tools/common/rom_image.h"
#include "tools/common/zip_builder.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace cloudsim {

namespace {

const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
    0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

} // namespace

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::string> Unzip(const std::string& bytes, const std::string& keepIn,
                               const std::string& logPath, const std::string& device) {
    std::vector<std::string> names;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        zip_error_fini(&error);
        return names;
    }
    std::ofstream log;
    if (!logPath.empty()) log.open(logPath, std::ios::app);
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (!name) continue;
        names.push_back(name);
        if ((keepIn.empty() && logPath.empty()) || std::string(name).find('/') != std::string::npos)
            continue;
        zip_stat_t st;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file && zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st) == 0) {
            std::string content(st.size, '\0');
            zip_fread(file, content.data(), st.size);
            if (!keepIn.empty()) std::ofstream(keepIn + "/" + name, std::ios::binary) << content;
            if (log.is_open())
                log << device << " " << name << " " << content.size() << " "
                    << ringsim::Digest(content) << std::endl;
        }
        if (file) zip_fclose(file);
    }
    zip_close(archive);
    zip_error_fini(&error);
    return names;
}

std::string RomPackage(int version, const std::string& kind) {
    if (kind == "not-zip") return "korvi firmware " + std::to_string(version) + ": no archive\n";
    const auto word = static_cast<uint16_t>(version << 1 | 1);
    const std::string v = std::to_string(version);
    const std::string bin = "korvi_" + v + ".bin";
    auto image = ringsim::BuildNoisyRomImage(word, 4096);
    if (kind == "climb") return ringsim::BuildZip({{"../" + bin, image}});
    if (kind == "absolute") return ringsim::BuildZip({{"/tmp/" + bin, image}});
    if (kind == "symlink") return ringsim::BuildZip({{bin, image, true}});
    // 65535 words: the most a header can declare and a ring takes.
    if (kind == "largest")
        return ringsim::BuildZip({{bin, ringsim::BuildNoisyRomImage(word, 65535)}});
    if (kind == "oversized") {
        // One byte more than the ring's whole program memory.
        auto bytes = ringsim::BuildNoisyRomImage(word, 65535);
        bytes.resize(262145, 0x5A);
        return ringsim::BuildZip({{bin, bytes}});
    }
    if (kind == "small") return ringsim::BuildZip({{bin, ringsim::BuildRomImage(word, 4096)}});
    if (kind == "text-and-BIN") {
        const std::string text = "korvi firmware " + v + "\n";
        return ringsim::BuildZip({{"readme.txt", std::vector<uint8_t>(text.begin(), text.end())},
                                  {"KORVI_" + v + ".BIN", image}});
    }
    return ringsim::BuildZip({{bin, image}});
}

std::string HeadImage() {
    return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

bool Zeros(size_t, size_t length, httplib::DataSink& sink) {
    static const std::vector<char> piece(65536, 0);
    return sink.write(piece.data(), std::min(piece.size(), length));
}

} // namespace cloudsim
