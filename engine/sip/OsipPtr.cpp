#include "engine/sip/OsipPtr.h"

#include <cstring>

bool OsipAssign(char*& field, std::string_view value) {
    auto* copy = static_cast<char*>(osip_malloc(value.size() + 1));
    if (!copy) {
        return false;
    }
    if (!value.empty()) {
        std::memcpy(copy, value.data(), value.size());
    }
    copy[value.size()] = '\0';
    osip_free(field);
    field = copy;
    return true;
}
