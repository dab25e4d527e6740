// Running peers (ffmpeg, ffprobe, ImageMagick) from tests.
#pragma once

#include <cstdio>
#include <string>
#include <utility>

namespace test_commands {

// Runs a shell command; true when it exits with 0. Its standard output goes to `output` when given.
inline bool Run(const std::string &command, std::string *output = nullptr) {
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    std::string text;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, got);
    const int status = pclose(pipe);
    if (output)
        *output = std::move(text);
    return status == 0;
}

}  // namespace test_commands

namespace test_commands {

// The standard output of a shell command, whatever its exit status.
inline std::string Output(const std::string &command) {
    std::string output;
    Run(command, &output);
    return output;
}

// True when `tool` is on the PATH.
inline bool Have(const std::string &tool) { return Run("command -v " + tool + " >/dev/null 2>&1"); }

}  // namespace test_commands
