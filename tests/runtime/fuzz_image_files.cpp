// Image files from outside: a damaged PNG, JPEG or BMP gives an error, never a crash, and what is
// accepted has the size it claims.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "imagefiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The decoder reads files: each input goes through one scratch file of this process.
    static const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                                    "/qzhost-fuzz-image-" + std::to_string(getpid());
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    if (size)
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    qzruntime::RGBImage image;
    std::string error;
    bool decoded = qzruntime::DecodeImageFile(path, image, error);
    std::remove(path.c_str());
    if (decoded ? image.pixels.size() != size_t(image.width) * size_t(image.height) * 3 : error.empty())
        std::abort();
    return 0;
}
