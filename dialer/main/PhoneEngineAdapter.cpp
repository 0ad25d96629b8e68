/*
 * Moves the message target and the engine parts into the adapter's members.
 */
#include "dialer/main/PhoneEngineAdapter.h"

CPhoneEngineAdapter::CPhoneEngineAdapter(std::shared_ptr<platform::IMessageTarget> window,
                                         PhoneEngineParts parts)
    : window_(std::move(window)), engine_(std::move(parts)) {}
