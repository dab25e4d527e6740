// Helpers of the movie, track and user data tests: the real host with the real plug-in, driven by
// class and member names as a host program drives it, plus movie files made by ffmpeg at test time.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "host_values.h"
#include "qt/movies.h"
#include "qzhost/qzhost.h"
#include "scratch.h"

namespace movie_test {

using host_values::Bool;
using host_values::Dbl;
using host_values::Int;
using host_values::Nil;
using host_values::Ref;
using host_values::Str;

using host_values::Value;

struct HostSettings {
    int32_t quicktimeVersion = 0;  // 0: the layer's own
    const char *failInstanceClass = nullptr;
    std::vector<const char *> withheld{};  // entry points the resolver does not know
};

class PluginHost {
public:
    explicit PluginHost(HostSettings settings = {}) {
        qzh_options options;
        qzh_options_init(&options);
        options.plugin_path = QZQT_PLUGIN_PATH;
        options.quicktime_version = settings.quicktimeVersion;
        options.fail_instance_class = settings.failInstanceClass;
        options.withheld = settings.withheld.data();
        options.withheld_count = int32_t(settings.withheld.size());
        char error[512] = "";
        host_ = qzh_host_new(&options, error, sizeof error);
        EXPECT_NE(host_, nullptr) << error;
    }
    ~PluginHost() { qzh_host_free(host_); }
    PluginHost(const PluginHost &) = delete;
    PluginHost &operator=(const PluginHost &) = delete;

    qzh_host *get() const { return host_; }

    Value Call(const Ref &self, const char *method, std::vector<qzh_value> args = {}) {
        Value result;
        result.status = qzh_call(host_, self.get(), method, args.data(), int32_t(args.size()), &result.value);
        EXPECT_EQ(result.status, QZH_OK) << method << ": " << qzh_error(host_);
        return result;
    }
    // A call with ByRef arguments: they come back in `args`.
    Value CallByRef(const Ref &self, const char *method, std::vector<qzh_value> &args) {
        Value result;
        result.status = qzh_call(host_, self.get(), method, args.data(), int32_t(args.size()), &result.value);
        EXPECT_EQ(result.status, QZH_OK) << method << ": " << qzh_error(host_);
        return result;
    }
    Value Get(const Ref &self, const char *property) {
        Value result;
        result.status = qzh_get(host_, self.get(), property, &result.value);
        EXPECT_EQ(result.status, QZH_OK) << property << ": " << qzh_error(host_);
        return result;
    }
    void Set(const Ref &self, const char *property, qzh_value value) {
        EXPECT_EQ(qzh_set(host_, self.get(), property, &value), QZH_OK) << property << ": " << qzh_error(host_);
    }

    Ref FolderItem(const std::string &path) {
        Value result;
        qzh_value args[] = {Str(path)};
        result.status = qzh_new(host_, "FolderItem", args, 1, &result.value);
        EXPECT_EQ(result.status, QZH_OK) << qzh_error(host_);
        return result.object();
    }
    Ref CreateMovie(const std::string &path) { return Call(FolderItem(path), "CreateMovie").object(); }
    Ref OpenEditableMovie(const std::string &path) { return Call(FolderItem(path), "OpenEditableMovie").object(); }

    int32_t Integer(const Ref &self, const char *property) { return Get(self, property).integer(); }
    double Number(const Ref &self, const char *property) { return Get(self, property).number(); }
    bool Boolean(const Ref &self, const char *property) { return Get(self, property).boolean(); }
    std::string Text(const Ref &self, const char *property) { return Get(self, property).text(); }

private:
    qzh_host *host_ = nullptr;
};

// The object as an argument of the object kind, a null one included (host_values::Obj makes that nil).
inline qzh_value Obj(const Ref &object) {
    qzh_value value{};
    value.kind = QZH_OBJECT;
    value.object = object.get();
    return value;
}

using qztest::ScratchPath;

using test_commands::Run;

using qztest::ReadBytes;

inline void WriteBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A fresh copy of a file under a new name, so that a test may change it.
inline std::string CopyOf(const std::string &source, const std::string &name) {
    const std::string path = ScratchPath(name);
    WriteBytes(path, ReadBytes(source));
    return path;
}

// A movie made by ffmpeg from its arguments (inputs, codecs, options; the output is added), once
// per test program and set of arguments: tests that give one name different recipes get files of
// their own. Empty when ffmpeg fails.
inline std::string FfmpegMovie(const std::string &name, const std::string &arguments) {
    static std::map<std::pair<std::string, std::string>, std::string> made;
    const auto key = std::make_pair(name, arguments);
    auto found = made.find(key);
    if (found != made.end())
        return found->second;
    const std::string path = ScratchPath(name + "-" + std::to_string(made.size()) + ".mov");
    const bool ok = Run("ffmpeg -nostdin -v error -y " + arguments + " -f mov '" + path + "' 2>&1");
    return made[key] = ok ? path : std::string();
}

// ffprobe's flat output of the streams and the format, as key -> value without quotes.
inline std::map<std::string, std::string> Probe(const std::string &path, const std::string &options = "") {
    std::map<std::string, std::string> fields;
    std::string text;
    if (!Run("ffprobe -v error " + options + " -show_streams -show_format -of flat '" + path + "'", &text))
        return fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string value = line.substr(equals + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        fields[line.substr(0, equals)] = value;
    }
    return fields;
}

inline std::string StreamField(const std::map<std::string, std::string> &fields, int stream, const std::string &name) {
    auto found = fields.find("streams.stream." + std::to_string(stream) + "." + name);
    return found == fields.end() ? std::string() : found->second;
}

// Top-level atoms of a file image: type and the offset of its header.
inline std::vector<std::pair<std::string, size_t>> TopLevelAtoms(const std::string &bytes) {
    std::vector<std::pair<std::string, size_t>> atoms;
    size_t at = 0;
    while (at + 8 <= bytes.size()) {
        auto byte = [&](size_t i) { return uint64_t(uint8_t(bytes[at + i])); };
        uint64_t size = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        if (size == 1 && at + 16 <= bytes.size()) {
            size = 0;
            for (size_t i = 8; i < 16; ++i)
                size = size << 8 | byte(i);
        } else if (size == 0) {
            size = bytes.size() - at;
        }
        atoms.emplace_back(bytes.substr(at + 4, 4), at);
        if (size < 8)
            break;
        at += size;
    }
    return atoms;
}

inline bool HasTopLevelAtom(const std::string &path, const std::string &type) {
    for (const auto &atom : TopLevelAtoms(ReadBytes(path)))
        if (atom.first == type)
            return true;
    return false;
}

inline int OpenFileCount() {
    int count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The movie's QuickTime reference, for reaching the layer directly where a test must change the
// movie behind the object's back, as a player showing the same movie would.
inline Movie QuickTimeMovieOf(PluginHost &host, const Ref &movie) {
    return reinterpret_cast<Movie>(static_cast<uintptr_t>(static_cast<uint32_t>(host.Integer(movie, "Handle"))));
}

}  // namespace movie_test

namespace movie_test {

// Fixtures, made by ffmpeg once per test program.

// 3 s at 10 frames a second, 64x48: a red second, a green second, then a blue one. `codec` holds
// ffmpeg's video codec options.
inline std::string ColorMovie(const std::string &name, const std::string &codec) {
    return FfmpegMovie(name,
                       "-f lavfi -i color=c=red:s=64x48:r=10:d=1 -f lavfi -i color=c=lime:s=64x48:r=10:d=1 "
                       "-f lavfi -i color=c=blue:s=64x48:r=10:d=1 -filter_complex '[0][1][2]concat=n=3:v=1:a=0' "
                       "-c:v " +
                           codec);
}

// 2 s: a 10 fps video track with a key frame every 5 frames, a 5 fps video track that starts
// 1 s in (an empty edit first), and AAC sound (an edit list past its priming); titled.
inline std::string MixedMovie() {
    return FfmpegMovie("mixed",
                       "-f lavfi -i testsrc=s=64x48:r=10:d=2 -itsoffset 1 -f lavfi -i testsrc=s=32x24:r=5:d=1 "
                       "-f lavfi -i sine=f=440:d=2 -map 0 -map 1 -map 2 -fps_mode passthrough -c:v mpeg4 -g 5 "
                       "-c:a aac -metadata title='Qz Title'");
}

}  // namespace movie_test
