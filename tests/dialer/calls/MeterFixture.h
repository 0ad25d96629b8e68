// A call meter over a fake window and clock, a profile and a call record,
// with its per-user files in a temporary data folder.
#pragma once

#include "dialer/calls/CallMeter.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"
#include "tests/common/TempFolder.h"
#include "tests/dialer/main/FakeDialer.h"

#include <gtest/gtest.h>

namespace dialertest {

// Gives a test a call meter whose surroundings it controls: it changes members, drives the timer
// with Ticks and reads the texts back with Label. The meter holds pointers to the record and
// profile, so the values set in the constructor's body still reach it. The three callbacks read
// their members anew at each call.
class MeterFixture : public ::testing::Test {
  protected:
    MeterFixture() {
        profile.userId = QStringLiteral("alice");
        profile.billingMode = 2;
        profile.callLogDurationFormat = 2;
        record.Renew(QStringLiteral("5551234"), 1, fake.now);
    }

    QString DataFolder() const { return QString::fromStdString(home.File("data")); }
    QString Label(const char* name) const {
        auto it = fake.labels.find(QString::fromLatin1(name));
        // Tells a label that was never set from one set to an empty text.
        return it == fake.labels.end() ? QStringLiteral("<unset>") : it->second;
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            meter.OnCallTimerTick();
    }

    hbtest::TempFolder home;
    FakeDialer fake;
    CUserProfile profile;
    CallRecord record;
    CStringScrambler scrambler{std::string(kDefaultScramblerKey)};
    std::time_t connectTime = fake.now;
    QStringList redial;
    QString replyUser = QStringLiteral("alice-reply");
    // Must stay the last member: it takes the others' addresses, and DataFolder() needs home to be
    // built already.
    CCallMeter meter{CallMeterParts{&record, &profile, &fake, &fake, &scrambler, DataFolder(),
                                    [this] { return connectTime; }, [this] { return redial; },
                                    [this] { return replyUser; }}};
};

} // namespace dialertest
