// Audio files and folders made by the tests themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace audio_files {

// Writes interleaved samples with libsndfile; format is an SF_FORMAT_ value
// (WAV 16-bit by default). Returns false when the file cannot be written.
bool write(const std::string &path, const std::vector<float> &samples, int32_t rate,
           int32_t channels = 1, int format = 0);

// A fresh empty folder under the system's temporary folder, removed with its
// contents when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::string read_text(const std::string &path);
std::vector<uint8_t> read_bytes(const std::string &path);
bool exists(const std::string &path);
// Names of the folder's entries, sorted.
std::vector<std::string> list(const std::string &folder);

} // namespace audio_files
