// A host with the plug-in built here, and a video track built through it, for the benchmarks that
// drive the plug-in through the host's C API; the values passed to its members are the tests'
// (host_values.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "host_values.h"
#include "qzhost/qzhost.h"

namespace bench {

// A host with the plug-in of this build loaded; null with `error` saying why.
inline qzh_host *NewHost(std::string &error) {
    qzh_options options;
    qzh_options_init(&options);
    options.plugin_path = QZQT_PLUGIN_PATH;
    char text[512] = "";
    qzh_host *host = qzh_host_new(&options, text, sizeof text);
    if (host == nullptr)
        error = text;
    return host;
}

// A new movie file with one video track of the codec type, taking the pictures (RGB rows of the
// track's size) in turn through AppendPicture as a host program does; the file is removed when it goes.
class AppendingTrack {
public:
    AppendingTrack(std::string path, const std::string &type, int width, int height,
                   const std::vector<std::vector<uint8_t>> &pictures)
        : path_(std::move(path)) {
        host_ = NewHost(error_);
        if (host_ == nullptr)
            return;
        for (const std::vector<uint8_t> &rgb : pictures)
            pictures_.push_back(qzh_picture_from_rgb(host_, width, height, rgb.data()));
        qzh_value folderArgs[] = {host_values::Str(path_)};
        qzh_value trackArgs[] = {host_values::Int(width), host_values::Int(height), host_values::Dbl(30.0)};
        const qzh_value typeValue = host_values::Str(type);
        if (qzh_new(host_, "FolderItem", folderArgs, 1, &folder_) != QZH_OK ||
            qzh_call(host_, folder_.object, "CreateMovie", nullptr, 0, &movie_) != QZH_OK || !movie_.object ||
            qzh_call(host_, movie_.object, "NewVideoTrack", trackArgs, 3, &track_) != QZH_OK || !track_.object ||
            qzh_set(host_, track_.object, "CompressionType", &typeValue) != QZH_OK)
            error_ = std::string("no video track: ") + qzh_error(host_);
    }
    ~AppendingTrack() {
        Finish();
        for (qzh_object *picture : pictures_)
            if (picture)
                qzh_release(picture);
        if (host_)
            qzh_host_free(host_);
        std::remove(path_.c_str());
    }
    AppendingTrack(const AppendingTrack &) = delete;
    AppendingTrack &operator=(const AppendingTrack &) = delete;

    // Empty while everything works; else what failed.
    const std::string &Error() const { return error_; }

    // Frame `index` of the pictures, taken round.
    bool Append(size_t index) {
        qzh_value args[] = {host_values::Obj(pictures_[index % pictures_.size()])};
        qzh_value result{};
        const bool appended = qzh_call(host_, track_.object, "AppendPicture", args, 1, &result) == QZH_OK;
        if (!appended)
            error_ = std::string("AppendPicture: ") + qzh_error(host_);
        qzh_value_clear(&result);
        return appended;
    }

    // Puts the frames into the track and closes the movie; the file's bytes.
    uint64_t Finish() {
        qzh_value_clear(&track_);  // the destructor puts the frames into the track
        qzh_value_clear(&movie_);
        qzh_value_clear(&folder_);
        std::error_code error;
        const auto bytes = std::filesystem::file_size(path_, error);
        return error ? 0 : uint64_t(bytes);
    }

private:
    std::string path_;
    std::string error_;
    qzh_host *host_ = nullptr;
    std::vector<qzh_object *> pictures_;
    qzh_value folder_{}, movie_{}, track_{};
};

}  // namespace bench
