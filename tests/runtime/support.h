// Shared helpers of the host tests: a host with the test plug-in, value builders, calls that
// return their result.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "host_values.h"
#include "qzhost/qzhost.h"
#include "scratch.h"

namespace testing_support {

using host_values::Bool;
using host_values::Dbl;
using host_values::Int;
using host_values::Nil;
using host_values::Obj;
using host_values::Str;

// An owned result value.
using Result = host_values::Value;

struct Options {
    qzh_options options{};
    std::vector<const char *> withheld;
    explicit Options(const char *plugin = TEST_PLUGIN_PATH) {
        qzh_options_init(&options);
        options.plugin_path = plugin;
    }
    const qzh_options *get() {
        options.withheld = withheld.data();
        options.withheld_count = static_cast<int32_t>(withheld.size());
        return &options;
    }
};

using qztest::TempFolder;

// Runs ffmpeg quietly with the arguments; false when it fails or is not installed.
inline bool RunFfmpeg(const std::string &arguments) {
    const std::string program = FFMPEG_PROGRAM;
    if (program.empty() || program.find("NOTFOUND") != std::string::npos)
        return false;
    return std::system((program + " -loglevel error -y " + arguments).c_str()) == 0;
}

class Host {
public:
    explicit Host(Options options = Options()) {
        char error[512] = "";
        host_ = qzh_host_new(options.get(), error, sizeof error);
        EXPECT_NE(host_, nullptr) << error;
    }
    ~Host() { qzh_host_free(host_); }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    qzh_host *get() const { return host_; }

    // A new object; the test releases it.
    qzh_object *New(const char *cls, std::vector<qzh_value> args = {}) {
        Result result;
        result.status = qzh_new(host_, cls, args.data(), int32_t(args.size()), &result.value);
        EXPECT_EQ(result.status, QZH_OK) << cls << ": " << qzh_error(host_);
        return result.take();
    }
    int Call(qzh_object *self, const char *method, std::vector<qzh_value> args, Result &result) {
        result.status = qzh_call(host_, self, method, args.data(), int32_t(args.size()), &result.value);
        return result.status;
    }
    int Get(qzh_object *self, const char *property, Result &result) {
        result.status = qzh_get(host_, self, property, &result.value);
        return result.status;
    }
    int Set(qzh_object *self, const char *property, qzh_value value) { return qzh_set(host_, self, property, &value); }
    // The log of constructors and destructors the test plug-in keeps, cleared by reading it.
    std::string TakeLog() {
        Result result;
        EXPECT_EQ(Call(nullptr, "TakeLog", {}, result), QZH_OK) << qzh_error(host_);
        return result.text();
    }

private:
    qzh_host *host_ = nullptr;
};

}  // namespace testing_support
