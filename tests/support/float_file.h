// A temporary file of raw floats, removed when the object goes.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace float_file {

struct TempFile {
    std::string path;
    // `stem` starts the file's name under /tmp.
    explicit TempFile(const std::string &stem)
    {
        std::string name = "/tmp/" + stem + "XXXXXX";
        const int fd = mkstemp(&name[0]);
        if (fd >= 0) close(fd);
        path = name;
    }
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    void write(const float *data, size_t count) const
    {
        FILE *f = std::fopen(path.c_str(), "wb");
        if (count) std::fwrite(data, sizeof(float), count, f);
        std::fclose(f);
    }
};

} // namespace float_file
