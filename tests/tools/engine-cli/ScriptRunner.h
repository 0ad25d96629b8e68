// Runs engine-cli's script commands against the facade.
#pragma once

#include "EventPrinter.h"
#include "engine/PhoneEngine.h"

#include <string>

class ScriptRunner {
public:
    ScriptRunner(CPhoneEngine& engine, EventPrinter& events) : engine_(engine), events_(events) {}
    // False (with a message on stderr) when the command fails or is unknown;
    // `quit` is set by the quit command.
    bool Run(const std::string& command, bool& quit);

private:
    CPhoneEngine& engine_;
    EventPrinter& events_;
};
