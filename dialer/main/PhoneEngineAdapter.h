// The real engine facade behind IDialerEngine. Messages go to the window's
// message target, which stays valid (dropping posts) after the window goes.
// UI thread only.
#pragma once

#include "dialer/ports/DialerPorts.h"
#include "engine/PhoneEngine.h"

#include <memory>

// Puts the engine behind the interface the dialer logic uses, holding it by value so that both
// live and die together. Apart from Init, which adds the window's message target, the methods pass
// arguments and results through unchanged: nothing is checked, cached or locked here, so valid
// ranges, call order and failure results are the engine's to define.
class CPhoneEngineAdapter final : public IDialerEngine {
  public:
    CPhoneEngineAdapter(std::shared_ptr<platform::IMessageTarget> window, PhoneEngineParts parts);

    // The engine gets a bare pointer and no share in the target; window_ holds the share that
    // keeps it alive. Members are destroyed in reverse order of declaration, so swapping the two
    // fields would let the target go while the engine still holds its address.
    bool Init(int localSipPort) override { return engine_.Init(window_.get(), localSipPort); }
    int Start(const std::string& userId, const std::string& pin,
              const UserAgentSettings& settings) override {
        return engine_.Start(userId, pin, settings);
    }
    int PlaceCall(const std::string& number, int rtpPort, int codec) override {
        return engine_.PlaceCall(number, rtpPort, codec);
    }
    void SendDtmf(const std::string& key) override { engine_.SendDtmf(key); }
    void HangUp() override { engine_.HangUp(); }
    void Register(const std::string& accounts) override { engine_.Register(accounts); }
    void SetLevel(int kind, int level) override { engine_.SetLevel(kind, level); }
    void Answer() override { engine_.Answer(); }
    void Reject() override { engine_.Reject(); }
    void UnregisterAll() override { engine_.UnregisterAll(); }
    CallerInfo GetCallerInfo() override { return engine_.GetCallerInfo(); }
    void DestroyVoice() override { engine_.DestroyVoice(); }
    int RecreateVoice(const std::string& deviceName, int deviceIndex) override {
        return engine_.RecreateVoice(deviceName, deviceIndex);
    }
    std::string GetDialRequestText() override { return engine_.GetDialRequestText(); }
    std::string GetContentDownloadText() { return engine_.GetContentDownloadText(); }
    int LocalSipPort() const { return engine_.LocalSipPort(); }
    void SetCodecPreparation(bool allowed) { engine_.SetCodecPreparation(allowed); }

  private:
    std::shared_ptr<platform::IMessageTarget> window_; // declared first: outlives the engine
    CPhoneEngine engine_;
};
