// The login dialog's decisions, without widgets: what the dialog starts
// with, which entry it refuses, what it remembers, and what closing it
// without OK answers.
//
// Pure functions but SaveCredentials, which writes the settings store. UI
// thread by use.
#pragma once

#include <QString>

class CRegistry;
class CStringScrambler;
struct CUserProfile;

inline constexpr int kLoginTextLimit = 64;

struct LoginStart {
    bool showRememberBox = false;
    bool ticked = false;
    QString userId;
    QString pin;
};
// Remembered credentials count only under the remember mode (MD 4957); the
// box shows only then, and only when the skin asks for it.
LoginStart LoginStartFor(const CUserProfile& profile, bool skinShowsRememberBox);

enum class LoginRefusal { None, EmptyUserId, EmptyPin };
// Only emptiness is refused; blanks count as text.
LoginRefusal ValidateCredentials(const QString& userId, const QString& pin);

// Under the remember mode with an open key: UID := Scramble(user ":" PIN)
// and ChkBox 1 when ticked, else UID "" and ChkBox 0. Otherwise nothing.
void SaveCredentials(CRegistry* key, CUserProfile& profile, bool ticked,
                     const CStringScrambler& scrambler);

// Closing without OK: 0 when the dial pad opened the dialog, else quit.
int CancelResult(int cancelKeepsRunning);
