/*
 * Carries an upgrade offer from the login reply to a running upgrade program. ReadUpgradeOffer
 * takes type and data out of the reply, and RunUpgrade writes the hand-over file, asks the user
 * and starts the program, in that order, so the file is complete before the program can read it. A
 * failure to write or to start lets the login go on. Starting works on an open descriptor from the
 * check to the exec, so the path is not looked up a second time.
 */
#include "dialer/provisioning/UpgradeOffer.h"

#include "dialer/provisioning/ReplyTags.h"
#include "platform/TrustedFile.h"
#include "shell/AppFolders.h"
#include "shell/TextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

extern char** environ;

HandOverLine BuildHandOverLine(QStringView data) {
    HandOverLine out;
    const QList<QStringView> fields = data.split(u';');
    const qsizetype last = fields.size() - 1;
    for (qsizetype i = 0; i < last; ++i) {
        // The fourth field stays out of the hand-over.
        if (i != 3)
            out.line += fields[i];
        out.line += u' ';
        // A sixth field with more fields after it sets whatsNew alone; promptAddress stays empty.
        if (i == 5 && IsWebAddress(fields[i].toString()))
            out.whatsNew = fields[i].toString();
    }
    out.line += fields[last];
    if (last == 5 && IsWebAddress(fields[last].toString())) {
        out.whatsNew = fields[last].toString();
        out.promptAddress = fields[last].toString();
    }
    return out;
}

bool IsHandOverText(QStringView text) {
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
            return false;
    }
    return true;
}

bool WriteHandOverFile(const QString& path, const QString& line1, const QString& title,
                       const QString& message, const QString& cancel) {
    // All four lines are checked before the file is opened, because opening with "w" would already
    // empty an earlier file.
    for (const QString* line : {&line1, &title, &message, &cancel})
        if (!IsHandOverText(*line))
            return false;
    CTextFile file;
    // Text mode: each line ends CR CR LF, as the upgrade program reads it.
    if (!file.Open(path, "w"))
        return false;
    bool ok = true;
    // WriteLine stands before ok, so the remaining lines are still attempted after a failure and
    // one failure is enough for false.
    for (const QString* line : {&line1, &title, &message, &cancel})
        ok = file.WriteLine(*line) && ok;
    file.Close();
    return ok;
}

std::string UpgradeProgramPath() {
    return ExecutableFolder() + "/AU";
}

namespace {

// "/opt/x/AU" gives "/opt/x", "/AU" gives "/", and a bare "AU" gives ".".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

int OpenUpgradeProgram(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The folder is opened first and the file is then opened relative to it, so the folder checked
    // is the folder searched even if the path is renamed in between.
    const int folder = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // name is empty when path ends in a slash.
    if (folder < 0 || name.empty()) {
        if (folder >= 0)
            ::close(folder);
        return -1;
    }
    struct stat st {};
    int fd = -1;
    if (::fstat(folder, &st) == 0 && platform::IsTrustedOwnerAndMode(st))
        // A symbolic link is not followed: what is checked is what runs.
        fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(folder);
    if (fd >= 0 &&
        (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !platform::IsTrustedOwnerAndMode(st) ||
         (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

// Takes ownership of fd and closes it whatever the outcome. Blocks until the child has either
// replaced itself or reported its errno.
bool StartOpenedProgram(int fd, const std::string& name) {
    // The child reports a failed start through the pipe; a pipe closed by a
    // successful exec reads as end of file.
    int report[2];
    // Close-on-exec on the write end is what turns a successful exec into end of file for the
    // parent.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    char* argv[] = {const_cast<char*>(name.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Not close-on-exec in the child alone, so that a script's
        // interpreter can read the file through /dev/fd.
        const int program = ::fcntl(fd, F_DUPFD, 3);
        ::fexecve(program, argv, environ);
        // Reached only when the exec failed. errno is saved first because write may change it.
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(fd);
    ::close(report[1]);
    // The parent's own write end is closed by now; while it stayed open, the read below could not
    // see end of file.
    int error = 0;
    ssize_t got = -1;
    while (pid > 0 && (got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    // Zero bytes mean the exec succeeded, an int's worth means it failed. After a failed fork the
    // loop never reads and got stays -1.
    const bool started = got == 0;
    ::close(report[0]);
    // A child that failed exits right after its report, so this wait is short; a started program
    // is not waited for.
    if (pid > 0 && !started)
        ::waitpid(pid, nullptr, 0);
    return started;
}

bool StartUpgradeProgram(const std::string& path) {
    const int fd = OpenUpgradeProgram(path);
    // An fd of -1 stops here; otherwise StartOpenedProgram closes it. The full path becomes the
    // program's argv[0].
    return fd >= 0 && StartOpenedProgram(fd, path);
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
    // Closing the frame means different things by type: 1 is optional and the login goes on, 2
    // demands the close, and other types pass the 100 on.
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
    if (!WriteHandOverFile(handOverPath_, handOver.line,
                           host_.GetLabel(QStringLiteral("AUTO_UPGRADE_TITEL_WINDOW")),
                           host_.GetLabel(QStringLiteral("AUTO_UPGRADE_TEXT_WINDOW_MESS")),
                           host_.GetLabel(QStringLiteral("AUTO_UPGRADE_CANCEL_BUTTON")))) {
        // Without the hand-over the upgrade program has nothing to do: the
        // login goes on, and nothing of the offer is taken.
        std::fprintf(stderr, "upgrade offer skipped: the hand-over file cannot be written, or a "
                             "field holds a line break or control character\n");
        return UPGRADE_CONTINUE;
    }
    if (handOver.whatsNew)
        host_.SetWhatsNewAddress(*handOver.whatsNew);
    // The flag must span the prompt's whole nested event loop. The result is kept in a variable so
    // that the flag is cleared before any return.
    host_.SetSettingsOpen(true);
    const int result = host_.RunUpgradePrompt(type == 1, handOver.promptAddress);
    host_.SetSettingsOpen(false);
    if (result != UPGRADE_ACCEPTED)
        return result;
    if (!StartUpgradeProgram(programPath_)) {
        std::fprintf(stderr, "the upgrade program is missing, is not the user's or root's alone, "
                             "or cannot be started; the dialer goes on\n");
        return UPGRADE_CONTINUE;
    }
    return UPGRADE_ACCEPTED;
}
