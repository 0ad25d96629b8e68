// A sound system for tests: devices as given, format answers and open
// results as set, every call written to a log, completions held until the
// test delivers them (as the UI thread would take them, later).
#pragma once

#include "dialer/sound/AudioBackend.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dialertest {

// Stands in for the sound system: opening a stream writes a log line and returns either the result
// set by the test or a Stream. A finished or reset stream does not call back at once but queues
// its completion, and Deliver runs the queue when the test decides. This lets a test close a
// stream between its end and its completion. The backend must outlive its streams, since they
// write to its log even while being destroyed.
class FakeAudioBackend final : public IAudioBackend {
  public:
    struct Stream final : IAudioStream {
        Stream(FakeAudioBackend& b, std::string name, std::function<void()> done)
            : backend(b), name(std::move(name)), done(std::move(done)),
              alive(std::make_shared<char>()) {}
        ~Stream() override { backend.log.push_back("close " + name); }
        // Keeps a view and not a copy, so the caller's memory must stay in place while the test
        // reads or fills it. The view is kept even when the set result is a failure.
        int PrepareBuffer(std::span<std::uint8_t> b) override {
            buffer = b;
            return backend.prepareResult;
        }
        int AddBuffer() override { return backend.addResult; }
        int Start() override { return backend.startResult; }
        // Logged each time, but a stream that has already completed does not queue a second
        // completion.
        void Reset() override {
            backend.log.push_back("reset " + name);
            Complete();
        }
        std::size_t BytesDone() const override { return bytesDone; }
        // The sound ended (or was reset): its completion is queued once.
        void Complete() {
            if (completed || !done)
                return;
            completed = true;
            // The queued call holds a weak token and its own copy of the callback. Once the stream
            // is destroyed the token has expired, so the late completion does nothing and touches
            // no freed object.
            std::weak_ptr<char> token = alive;
            auto f = done;
            backend.pending.push_back([token, f] {
                if (token.lock())
                    f();
            });
        }
        FakeAudioBackend& backend;
        std::string name;
        std::function<void()> done;
        std::shared_ptr<char> alive;
        std::span<std::uint8_t> buffer;
        std::size_t bytesDone = 0;
        bool completed = false;
    };

    std::vector<platform::AudioDeviceInfo> Devices() override {
        ++listings;
        return devices;
    }
    void RefreshDevices() override { ++refreshes; }
    // The return value says whether the query itself worked, while supported carries the answer
    // and stays untouched on failure.
    bool QueryOutputFormat(int device, const PcmFormat& f, bool& supported) override {
        if (!outputQueryWorks)
            return false;
        supported = outputSupports(device, f);
        return true;
    }
    // Shares its switch with QueryInputCaps, so a test cannot have an input that exists but
    // refuses the query.
    bool HasInput(int) override { return inputQueryWorks; }
    bool QueryInputCaps(int, std::uint32_t& caps) override {
        if (!inputQueryWorks)
            return false;
        caps = inputCaps;
        return true;
    }
    int OpenOutput(int device, const PcmFormat& f, std::span<const std::uint8_t> samples, bool loop,
                   std::function<void()> done, std::unique_ptr<IAudioStream>& stream) override {
        // Device 0 with 320 bytes at 8000 Hz, mono, 16 bits gives "out0 8000/1/16 320", and a
        // looped sound gives "out0 loop 8000/1/16 320". Tests may compare these texts exactly, so
        // keep the spacing.
        const std::string name = "out" + std::to_string(device) + (loop ? " loop " : " ") +
                                 std::to_string(f.rate) + "/" + std::to_string(f.channels) + "/" +
                                 std::to_string(f.bits) + " " + std::to_string(samples.size());
        // Logged before the result is checked, so a failed open shows as an "open" line with no
        // matching "close".
        log.push_back("open " + name);
        if (outputResult != kAudioOk)
            return outputResult;
        auto s = std::make_unique<Stream>(*this, name, std::move(done));
        // The caller owns the stream; this plain pointer is for the test and is valid only until
        // the caller lets the stream go.
        lastOutput = s.get();
        stream = std::move(s);
        return kAudioOk;
    }
    int OpenInput(int device, const PcmFormat& f, std::function<void()> full,
                  std::unique_ptr<IAudioStream>& stream) override {
        const std::string name = "in" + std::to_string(device) + " " + std::to_string(f.rate) +
                                 "/" + std::to_string(f.channels) + "/" + std::to_string(f.bits);
        log.push_back("open " + name);
        // Asked separately for each format, so a test can refuse some formats and accept others.
        const int result = inputResult(f);
        if (result != kAudioOk)
            return result;
        auto s = std::make_unique<Stream>(*this, name, std::move(full));
        lastInput = s.get();
        stream = std::move(s);
        return kAudioOk;
    }

    // Runs the completions queued so far, in order.
    void Deliver() {
        while (!pending.empty()) {
            // Taken off the queue before it runs, because the callback may queue more. The loop
            // goes on until the queue is empty, so those run in the same call.
            auto f = std::move(pending.front());
            pending.pop_front();
            f();
        }
    }

    std::vector<platform::AudioDeviceInfo> devices{{"dev", 2, 2, 44100}};
    int listings = 0;  // Devices calls
    int refreshes = 0; // RefreshDevices calls
    bool outputQueryWorks = true;
    // Accepts each format unless a test replaces it. The device index is passed as well, so the
    // answer can differ between devices.
    std::function<bool(int, const PcmFormat&)> outputSupports = [](int, const PcmFormat&) {
        return true;
    };
    bool inputQueryWorks = true;
    std::uint32_t inputCaps = 0;
    std::function<int(const PcmFormat&)> inputResult = [](const PcmFormat&) { return kAudioOk; };
    int outputResult = kAudioOk;
    // Shared by all streams of this backend and read at the time of the call, so a change also
    // affects streams already open.
    int prepareResult = kAudioOk, addResult = kAudioOk, startResult = kAudioOk;
    std::vector<std::string> log;
    std::deque<std::function<void()>> pending;
    Stream* lastOutput = nullptr;
    Stream* lastInput = nullptr;
};

} // namespace dialertest
