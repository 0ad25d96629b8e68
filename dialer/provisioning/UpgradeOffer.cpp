#include "dialer/provisioning/UpgradeOffer.h"

#include "dialer/provisioning/ReplyTags.h"
#include "platform/ChildProcess.h"
#include "shell/AppFolders.h"
#include "shell/TextFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

HandOverLine BuildHandOverLine(QStringView data) {
    HandOverLine out;
    const QList<QStringView> fields = data.split(u';');
    const qsizetype last = fields.size() - 1;
    for (qsizetype i = 0; i < last; ++i) {
        // The fourth field stays out of the hand-over.
        if (i != 3)
            out.line += fields[i];
        out.line += u' ';
        if (i == 5)
            out.whatsNew = fields[i].toString();
    }
    out.line += fields[last];
    if (last == 5) {
        out.whatsNew = fields[last].toString();
        out.promptAddress = fields[last].toString();
    }
    return out;
}

bool WriteHandOverFile(const QString& path, const QString& line1, const QString& title,
                       const QString& message, const QString& cancel) {
    CTextFile file;
    // Text mode: each line ends CR CR LF, as the upgrade program reads it.
    if (!file.Open(path, "w"))
        return false;
    bool ok = true;
    for (const QString* line : {&line1, &title, &message, &cancel})
        ok = file.WriteLine(*line) && ok;
    file.Close();
    return ok;
}

std::string UpgradeProgramPath() {
    return ExecutableFolder() + "/AU";
}

bool IsUsableUpgradeProgram(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return false;
    return access(path.c_str(), X_OK) == 0;
}

bool StartUpgradeProgram(const std::string& path) {
    if (!IsUsableUpgradeProgram(path))
        return false;
    // No shell, no arguments; the program's environment and folder.
    return platform::SpawnProgram({path}) > 0;
}

int CUpgradeOffer::ReadUpgradeOffer(QStringView reply) {
    const QString typeText = TagValue(reply, u"UpgradeType");
    if (typeText.isEmpty() || typeText == u"0")
        return UPGRADE_CONTINUE;
    const int type = ReplyInt(typeText);
    const QString data = TagValue(reply, u"UpgradeData");
    if (data.isEmpty())
        return UPGRADE_CONTINUE;
    const int result = RunUpgrade(data, type);
    if (result == UPGRADE_RESULT_CLOSED) {
        if (type == 1)
            return UPGRADE_CONTINUE;
        if (type == 2)
            return UPGRADE_CLOSE_REQUIRED;
    }
    return result;
}

int CUpgradeOffer::RunUpgrade(QStringView data, int type) {
    const HandOverLine handOver = BuildHandOverLine(data);
    if (handOver.whatsNew)
        host_.SetWhatsNewAddress(*handOver.whatsNew);
    if (!WriteHandOverFile(handOverPath_, handOver.line,
                           host_.GetLabel(QStringLiteral("AUTO_UPGRADE_TITEL_WINDOW")),
                           host_.GetLabel(QStringLiteral("AUTO_UPGRADE_TEXT_WINDOW_MESS")),
                           host_.GetLabel(QStringLiteral("AUTO_UPGRADE_CANCEL_BUTTON")))) {
        // Without the hand-over the upgrade program has nothing to do: the
        // login goes on.
        std::fprintf(stderr, "upgrade offer skipped: the hand-over file cannot be written\n");
        return UPGRADE_CONTINUE;
    }
    host_.SetSettingsOpen(true);
    const int result = host_.RunUpgradePrompt(type == 1, handOver.promptAddress);
    host_.SetSettingsOpen(false);
    if (result != UPGRADE_ACCEPTED)
        return result;
    if (!StartUpgradeProgram(programPath_)) {
        std::fprintf(stderr, "the upgrade program cannot be started; the dialer goes on\n");
        return UPGRADE_CONTINUE;
    }
    return UPGRADE_ACCEPTED;
}
