// Loading plover-libzip.so: beside the running program (the build, where every program lies in
// one folder), then in lib/plover beside the bin folder it was installed in, then in the build's
// bin from a folder beside it (the fuzz targets').
#include <dlfcn.h>
#include <sys/stat.h>

#include "libzip_calls.h"
#include "platform/process.h"

namespace extractor {
namespace {

constexpr const char* kModuleFolders[] = {"", "/../lib/plover", "/../bin"};

struct Loaded {
    const LibzipCalls* calls = nullptr;
    std::string failure;
};

Loaded Load() {
    Loaded loaded;
    const std::string own = platform::OwnFolder();
    std::string path;
    for (const char* folder : kModuleFolders) {
        const std::string candidate = own + folder + "/" + kLibzipModuleName;
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            path = candidate;
            break;
        }
    }
    if (path.empty()) {
        loaded.failure = std::string(kLibzipModuleName) + " is missing";
        return loaded;
    }
    // Never closed: libzip's handles and the table live as long as the process.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        loaded.failure = why != nullptr ? why : path + " cannot be loaded";
        return loaded;
    }
    const auto entry = reinterpret_cast<LibzipEntry>(dlsym(module, kLibzipEntryName));
    loaded.calls = entry != nullptr ? entry(kLibzipCallsVersion) : nullptr;
    if (loaded.calls == nullptr) loaded.failure = path + " is of another version";
    return loaded;
}

}  // namespace

const LibzipCalls* Libzip(std::string& failure) {
    static const Loaded loaded = Load();
    if (loaded.calls == nullptr) failure = loaded.failure;
    return loaded.calls;
}

}  // namespace extractor
