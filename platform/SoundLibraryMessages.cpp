#include "platform/SoundLibraryMessages.h"

#include "platform/DynamicSymbol.h"

#include <initializer_list>

namespace platform {
namespace {

// The handler types of the libraries' headers, which are not needed
// otherwise.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error,
                                  const char* format, ...);
using JackMessageFunction = void (*)(const char* message);

void IgnoreAlsa(const char*, int, const char*, int, const char*, ...) {}
void IgnoreJack(const char*) {}

// The handle of a library only when it is loaded already; closed after use
// (the library stays as loaded as it was).
class LoadedLibrary {
  public:
    explicit LoadedLibrary(const char* name) : handle_(dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {}
    ~LoadedLibrary() {
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    void* Handle() const { return handle_; }

  private:
    void* handle_;
};

} // namespace

void SilenceSoundLibraryMessages() {
    const LoadedLibrary alsa("libasound.so.2");
    int (*setAlsaHandler)(AlsaErrorHandler) = nullptr;
    if (alsa.Handle() && BindSymbol(alsa.Handle(), "snd_lib_error_set_handler", setAlsaHandler))
        setAlsaHandler(IgnoreAlsa);
    const LoadedLibrary jack("libjack.so.0");
    void (*setJackFunction)(JackMessageFunction) = nullptr;
    for (const char* setter : {"jack_set_error_function", "jack_set_info_function"}) {
        if (jack.Handle() && BindSymbol(jack.Handle(), setter, setJackFunction))
            setJackFunction(IgnoreJack);
    }
}

} // namespace platform
