// Binding a function of a library opened with dlopen to a typed pointer.
#pragma once

#include <dlfcn.h>

namespace platform {

// False (and `slot` null) when the library lacks the symbol.
template <typename F> bool BindSymbol(void* library, const char* symbol, F& slot) {
    slot = reinterpret_cast<F>(dlsym(library, symbol));
    return slot != nullptr;
}

} // namespace platform
