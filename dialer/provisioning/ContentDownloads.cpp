/*
 * Joins the content queue to a file downloader. The queue calls Fetch, the downloader posts
 * WM_CONTENT_DOWNLOADED to the window, and the handler registered here hands job and status back
 * to the queue, which then starts its next entry.
 */
#include "dialer/provisioning/ContentDownloads.h"

#include "platform/Folders.h"

#include <QFileInfo>

namespace {

DownloadLimits ContentLimits() {
    DownloadLimits limits;
    limits.maxBytes = std::size_t{32} << 20;
    limits.totalTimeout = std::chrono::minutes(5);
    return limits;
}

} // namespace

CContentDownloads::CContentDownloads(platform::gui::WindowMessages& window, ITimerTable& timers,
                                     QString dataFolder, std::function<QString()> userId,
                                     const CStringScrambler& scrambler)
    : downloader_(window.Target(), ContentLimits()),
      queue_(*this, timers, std::move(dataFolder), std::move(userId), scrambler) {
    window.Map().On(WM_CONTENT_DOWNLOADED, [this](std::uintptr_t job, std::intptr_t status) {
        queue_.OnContentDownloaded(job, static_cast<int>(status));
        return 0;
    });
}

std::uint64_t CContentDownloads::Fetch(const QString& url, const QString& localFile) {
    // The content folder is the user's alone, or nothing is fetched.
    if (!platform::EnsurePrivateFolder(QFileInfo(localFile).path().toStdString()))
        return 0;
    // Stays 0 for a refused URL, which the queue drops at once. Without a usable curl the id is
    // not 0, and the failure arrives later as a message.
    std::uint64_t job = 0;
    downloader_.Download(url, localFile, WM_CONTENT_DOWNLOADED, ContentLimits(), &job);
    return job;
}
