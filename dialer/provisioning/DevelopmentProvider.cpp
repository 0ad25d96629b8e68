/*
 * Keeps one process-wide optional provider in a function static; setting replaces it whole, and an
 * empty optional clears it.
 */
#include "dialer/provisioning/DevelopmentProvider.h"

namespace {

std::optional<DevelopmentProvider>& Provider() {
    static std::optional<DevelopmentProvider> provider;
    return provider;
}

} // namespace

void SetDevelopmentProvider(std::optional<DevelopmentProvider> provider) {
    Provider() = std::move(provider);
}

const std::optional<DevelopmentProvider>& CurrentDevelopmentProvider() {
    return Provider();
}
