/*
 * Writes sound files through libsndfile, makes a temporary folder that lasts as long as its
 * object, and reads files and folders back for checks. The byte reader goes through the text
 * reader, which opens in binary mode so that nothing is translated. The free functions keep no
 * state between calls.
 */
#include "support/audio_files.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace audio_files {

bool write(const std::string &path, const std::vector<float> &samples, int32_t rate,
           int32_t channels, int format)
{
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format ? format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const sf_count_t n = (sf_count_t)samples.size();
    // Counts single samples, not frames: 100 stereo frames are 200.
    const bool ok = sf_write_float(file, samples.data(), n) == n;
    // Closing comes first in the expression, so it happens even after a short write.
    return sf_close(file) == 0 && ok;
}

TempDir::TempDir()
{
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/melodrix-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkdtemp fills in the X's in place, hence the writable, terminated copy. On failure path
    // stays empty and the destructor removes nothing.
    if (mkdtemp(buffer.data())) path = buffer.data();
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const std::string &path)
{
    const std::string text = read_text(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

bool exists(const std::string &path) { return std::filesystem::exists(path); }

std::vector<std::string> list(const std::string &folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace audio_files
