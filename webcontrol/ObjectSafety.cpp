/*
 * Answers a host's safety questions through two callbacks that are asked again on each call, so
 * the answer follows the page the object is on at that moment.
 */
#include "webcontrol/ObjectSafety.h"

using namespace platform;

namespace {
constexpr std::uint32_t kBothOptions =
    INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
}

CObjectSafety::CObjectSafety(std::function<bool(const Guid&)> hasInterface,
                             std::function<bool()> pageAllowed)
    : hasInterface_(std::move(hasInterface)), pageAllowed_(std::move(pageAllowed)) {}

HRESULT CObjectSafety::Get(const Guid& iid, std::uint32_t* supported,
                           std::uint32_t* enabled) const {
    if (supported == nullptr || enabled == nullptr) {
        return E_POINTER;
    }
    *supported = 0;
    *enabled = 0;
    if (!hasInterface_(iid)) {
        return E_NOINTERFACE;
    }
    if (pageAllowed_()) {
        *supported = kBothOptions;
        *enabled = options_;
    }
    return S_OK;
}

HRESULT CObjectSafety::Set(const Guid& iid, std::uint32_t mask, std::uint32_t enabled) {
    if (!hasInterface_(iid)) {
        return E_NOINTERFACE;
    }
    if ((mask & ~kBothOptions) != 0 || !pageAllowed_()) {
        return E_FAIL;
    }
    // Only the bits named in mask change; the others keep their value. With options_ 1, mask 2 and
    // enabled 2 the result is 1 | 2 = 3.
    options_ = (options_ & ~mask) | (enabled & mask);
    return S_OK;
}
