/*
 * Holds the rules behind the login dialog, apart from its widgets. LoginStartFor reads the profile
 * when the dialog opens. On acceptance ValidateCredentials comes first, then SaveCredentials,
 * which writes the settings store and the profile's remember flag together.
 */
#include "dialer/login/LoginCredentials.h"

#include "dialer/ports/DialerSeams.h"
#include "shell/ProfileRegistry.h"
#include "shell/Registry.h"
#include "shell/StringScrambler.h"
#include "shell/UserProfile.h"

LoginStart LoginStartFor(const CUserProfile& profile, bool skinShowsRememberBox) {
    LoginStart start;
    if (profile.credentialsMode != kRememberCredentialsMode)
        return start;
    start.showRememberBox = skinShowsRememberBox;
    // A remembered login is filled in even when the skin shows no box.
    if (profile.rememberCredentials != 0) {
        start.ticked = true;
        start.userId = profile.userId;
        start.pin = profile.pin;
    }
    return start;
}

LoginRefusal ValidateCredentials(const QString& userId, const QString& pin) {
    if (userId.isEmpty())
        return LoginRefusal::EmptyUserId;
    if (pin.isEmpty())
        return LoginRefusal::EmptyPin;
    return LoginRefusal::None;
}

void SaveCredentials(CRegistry* key, CUserProfile& profile, bool ticked,
                     const CStringScrambler& scrambler) {
    if (profile.credentialsMode != kRememberCredentialsMode || !key || !key->IsOpen())
        return;
    if (ticked) {
        // The texts come from the profile, not from the dialog, so the caller must copy them there
        // first.
        key->SetString(ProfileValue::UID, scrambler.Scramble(profile.userId + u':' + profile.pin));
        profile.rememberCredentials = 1;
    } else {
        key->SetString(ProfileValue::UID, QString());
        profile.rememberCredentials = 0;
    }
    key->SetDword(ProfileValue::ChkBox, static_cast<std::uint32_t>(profile.rememberCredentials));
}

int CancelResult(int cancelKeepsRunning) {
    // Exactly 1 keeps the program running; any other value answers quit.
    return cancelKeepsRunning == 1 ? 0 : LOGIN_RESULT_QUIT;
}
