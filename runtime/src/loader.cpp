#include "loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "classes.h"
#include "entrypoints.h"
#include "hostclasses.h"
#include "pictures.h"
#include "qt/quicktime.h"

namespace qzruntime {

namespace {

// The layer's own answer to Gestalt('qtim').
constexpr int32_t kLayerQuickTimeVersion = 0x07700000;

bool CopyFile(const char *from, int to) {
    int source = open(from, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return false;
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t got = read(source, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        for (ssize_t done = 0; done < got;) {
            ssize_t put = write(to, buffer + done, size_t(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                ok = false;
                break;
            }
            done += put;
        }
        if (!ok)
            break;
    }
    close(source);
    return ok;
}

// dlopen keeps one copy of a library per path, so each host loads its own copy of the file: the
// class descriptions are plug-in statics into which the host writes its data offsets.
void *OpenPrivateCopy(const char *path, std::string &error) {
    const char *folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/qzhost-plugin-XXXXXX.so";
    int file = mkstemps(name.data(), 3);
    if (file < 0) {
        error = "cannot make a temporary copy of the plug-in: " + std::string(std::strerror(errno));
        return nullptr;
    }
    bool copied = CopyFile(path, file);
    close(file);
    void *handle = nullptr;
    if (!copied)
        error = std::string("cannot read the plug-in ") + path;
    else if (!(handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))) {
        const char *reason = dlerror();
        error = std::string("cannot load the plug-in ") + path + ": " + (reason ? reason : "unknown error");
    }
    unlink(name.c_str());
    return handle;
}

// Until the plug-in has registered, every way out (a message or an exception) ends the host and
// then closes the plug-in's copy: the host's teardown may still run the plug-in's destructors.
class Loading {
public:
    Loading() : host_(new qzh_host) {}
    ~Loading() {
        FreeHost(host_);
        if (plugin_)
            dlclose(plugin_);
    }
    Loading(const Loading &) = delete;
    Loading &operator=(const Loading &) = delete;

    qzh_host *host() const { return host_; }
    void setPlugin(void *plugin) { plugin_ = plugin; }
    // The host and the plug-in stay.
    qzh_host *release() {
        plugin_ = nullptr;
        return std::exchange(host_, nullptr);
    }

private:
    qzh_host *host_;
    void *plugin_ = nullptr;
};

}  // namespace

qzh_host *LoadHost(const qzh_options &options, std::string &error) {
    Loading loading;
    qzh_host *host = loading.host();
    host->hasVersion = options.has_version != 0;
    host->version = options.version;
    for (int32_t i = 0; options.withheld && i < options.withheld_count; ++i)
        if (options.withheld[i])
            host->withheld.insert(options.withheld[i]);
    if (options.fail_instance_class) {
        host->failInstanceClass = options.fail_instance_class;
        host->failEveryInstance = host->failInstanceClass == "*";
    }
    bool versionResolvable = host->hasVersion && !host->withheld.count("HOSKGetQZVersion");
    host->oldMethodTables = !versionResolvable || host->version < 5.9;
    RegisterHostClasses(host);

    QTLayerSetGestaltFails(options.gestalt_fails != 0);
    QTLayerSetVersion(options.quicktime_version ? options.quicktime_version : kLayerQuickTimeVersion);

    if (!options.plugin_path)
        return loading.release();
    void *plugin = OpenPrivateCopy(options.plugin_path, error);
    if (!plugin)
        return nullptr;
    loading.setPlugin(plugin);
    auto main = reinterpret_cast<HOSKPluginMainProc>(dlsym(plugin, "HOSKPluginMain"));
    if (!main) {
        error = std::string("the plug-in ") + options.plugin_path + " has no HOSKPluginMain";
        return nullptr;
    }
    try {
        CurrentHost current(host);
        main(ResolveEntryPoint);
    } catch (...) {
        error = std::string("the plug-in ") + options.plugin_path + " failed while registering";
        return nullptr;
    }
    return loading.release();
}

void FreeHost(qzh_host *host) {
    if (!host)
        return;
    {
        CurrentHost current(host);
        DestroyRemainingObjects(host);
        DisposeAdoptedWorlds(host);
    }
    // The plug-in's copy stays mapped: the shared QuickTime layer may still hold addresses of its
    // code or data (procedures, tables) after this host has gone.
    delete host;
}

}  // namespace qzruntime
