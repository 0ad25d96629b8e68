// The upgrade offer of a login reply: the hand-over file temp.txt for the
// upgrade program, the prompt, and on Yes the upgrade program started and
// the program closed (the login reply's handling posts the close).
//
// Hand-over contract: temp.txt (UTF-8 with its mark, four lines each ending
// CR CR LF: the offer's fields, then the labels AUTO_UPGRADE_TITEL_WINDOW,
// AUTO_UPGRADE_TEXT_WINDOW_MESS, AUTO_UPGRADE_CANCEL_BUTTON) lies in the
// skins folder of the per-user program folder. The upgrade program "AU"
// lies beside the dialer's executable; it is started only when it and its
// folder belong to the user or root and nobody else may write them, without
// a shell and without arguments, with the dialer's environment and current
// folder. The
// offer's fields come from the provider's reply: the upgrade program must
// verify whatever it downloads.
//
// UI thread only; the prompt runs a nested event loop.
#pragma once

#include "dialer/provisioning/LoginReply.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <string>

inline constexpr int UPGRADE_RESULT_CLOSED = 100;
inline constexpr int UPGRADE_RESULT_NO = 2;

// Line 1 of temp.txt and the addresses of the "What's new?" page.
struct HandOverLine {
    QString line;
    // Set when the offer names a page (the sixth field) with an http or
    // https address: the main window's address from now on. Any other
    // address counts as none (it still goes into the line).
    std::optional<QString> whatsNew;
    // The address the prompt shows a "What's new?" button for.
    QString promptAddress;
};
HandOverLine BuildHandOverLine(QStringView data);

// False when text holds a line break or another control character (C0,
// DEL, C1, or the Unicode line and paragraph separators): the upgrade
// program reads temp.txt line by line, so such a field would add lines.
bool IsHandOverText(QStringView text);

// Writes temp.txt; false, leaving any earlier file as it was, when one of
// the lines is not hand-over text, and false when it cannot be written.
bool WriteHandOverFile(const QString& path, const QString& line1, const QString& title,
                       const QString& message, const QString& cancel);

// The upgrade program beside the executable.
std::string UpgradeProgramPath();
// The program opened for starting (close-on-exec; the caller owns it), or
// -1 when it may not be started: it must be an executable regular file and
// its folder a folder, each owned by the user or root and writable by
// neither group nor others; a symbolic link is not followed.
int OpenUpgradeProgram(const std::string& path);
// Starts the opened file itself (not whatever the path names by then),
// without a shell, with `name` as its only argument (its name), and closes
// `fd`; false when it could not be started.
bool StartOpenedProgram(int fd, const std::string& name);
// Opens and starts it; false when it may not be started or could not be.
bool StartUpgradeProgram(const std::string& path);

class IUpgradeHost {
  public:
    virtual ~IUpgradeHost() = default;
    virtual QString GetLabel(const QString& key) const = 0;
    // Set while the prompt runs: an incoming call is then rejected at once.
    virtual void SetSettingsOpen(bool open) = 0;
    // The prompt: 1 Yes, 2 No, 100 closed from its frame.
    virtual int RunUpgradePrompt(bool allowNo, const QString& whatsNewAddress) = 0;
    virtual void SetWhatsNewAddress(const QString& address) = 0;
};

class CUpgradeOffer {
  public:
    CUpgradeOffer(IUpgradeHost& host, QString handOverPath, std::string programPath)
        : host_(host), handOverPath_(std::move(handOverPath)),
          programPath_(std::move(programPath)) {}

    // UPGRADE_CONTINUE (no offer, declined, or it could not be carried
    // out), UPGRADE_ACCEPTED (the upgrade program runs), UPGRADE_CLOSE_REQUIRED
    // or UPGRADE_RESULT_CLOSED (a required upgrade closed from the frame).
    int ReadUpgradeOffer(QStringView reply);
    int RunUpgrade(QStringView data, int type);

  private:
    IUpgradeHost& host_;
    QString handOverPath_;
    std::string programPath_;
};
