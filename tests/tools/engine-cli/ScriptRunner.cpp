#include "ScriptRunner.h"

#include <chrono>
#include <cstdio>
#include <sstream>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Words(const std::string& command) {
    std::istringstream in(command);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

long Number(const std::vector<std::string>& words, std::size_t at, long fallback) {
    if (at >= words.size())
        return fallback;
    try {
        return std::stol(words[at]);
    } catch (...) {
        return fallback;
    }
}

void PrintDetail(const char* name, const std::optional<std::string>& value) {
    std::printf(" %s=%s", name, value ? value->c_str() : "(none)");
}

}  // namespace

bool ScriptRunner::Run(const std::string& command, bool& quit) {
    const auto words = Words(command);
    if (words.empty())
        return true;
    const std::string& verb = words[0];
    if (verb != "wait" && verb != "sleep")
        events_.Note("command " + command);
    const std::string arg = words.size() > 1 ? words[1] : "";
    if (verb == "register") {
        engine_.Register(arg);
    } else if (verb == "unregister") {
        engine_.UnregisterAll();
    } else if (verb == "call") {
        const int result = engine_.PlaceCall(arg, 0, static_cast<int>(Number(words, 2, 2)));
        if (result != 0) {
            std::fprintf(stderr, "engine-cli: PlaceCall refused (%d)\n", result);
            return false;
        }
    } else if (verb == "dtmf") {
        engine_.SendDtmf(arg);
    } else if (verb == "hangup") {
        engine_.HangUp();
    } else if (verb == "answer") {
        engine_.Answer();
    } else if (verb == "reject") {
        engine_.Reject();
    } else if (verb == "level") {
        engine_.SetLevel(static_cast<int>(Number(words, 1, 8)), static_cast<int>(Number(words, 2, 100)));
    } else if (verb == "wait") {
        const long code = Number(words, 2, -1);
        const long seconds = Number(words, 3, 10);
        if (!events_.WaitFor(arg, code, std::chrono::seconds(seconds))) {
            std::fprintf(stderr, "engine-cli: timed out waiting for %s code=%ld\n", arg.c_str(), code);
            return false;
        }
    } else if (verb == "sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(Number(words, 1, 0)));
    } else if (verb == "callerinfo") {
        const CallerInfo info = engine_.GetCallerInfo();
        std::printf("callerinfo");
        PrintDetail("number", info.callerNumber);
        PrintDetail("name", info.callerName);
        PrintDetail("callid", info.callId);
        PrintDetail("called", info.calledNumber);
        std::printf("\n");
    } else if (verb == "dialtext") {
        std::printf("dialtext=%s\n", engine_.GetDialRequestText().c_str());
    } else if (verb == "contenttext") {
        std::printf("contenttext=%s\n", engine_.GetContentDownloadText().c_str());
    } else if (verb == "destroyvoice") {
        engine_.DestroyVoice();
    } else if (verb == "recreatevoice") {
        std::printf("recreatevoice=%d\n", engine_.RecreateVoice(arg, static_cast<int>(Number(words, 2, 0))));
    } else if (verb == "quit") {
        quit = true;
    } else {
        std::fprintf(stderr, "engine-cli: unknown command '%s'\n", command.c_str());
        return false;
    }
    std::fflush(stdout);
    return true;
}
