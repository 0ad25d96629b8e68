/*
 * Keeps a list of addresses and fetches them one at a time. DownloadNext starts a fetch and
 * records it as in flight; OnContentDownloaded ends it, adds a good file to the ring list and
 * starts the next. A refused address goes through the timer instead, because no completion message
 * will come for it. An in-flight job id of 0 means idle.
 */
#include "dialer/provisioning/ContentQueue.h"

#include "dialer/ports/DialerTimers.h"
#include "dialer/provisioning/FileDownloader.h"
#include "platform/FileStream.h"
#include "shell/StringScrambler.h"

#include <QRegularExpression>

QString ContentFileName(QStringView url) {
    QStringView path = url;
    const qsizetype end = path.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (end >= 0)
        path = path.left(end);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1).toString();
    if (name.isEmpty() || name == u"." || name == u"..")
        return {};
    for (QChar ch : name)
        if (ch == u'\\' || ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return {};
    return name;
}

CContentQueue::CContentQueue(IContentFetcher& fetcher, ITimerTable& timers, QString dataFolder,
                             std::function<QString()> userId, const CStringScrambler& scrambler)
    : fetcher_(fetcher), timers_(timers), dataFolder_(std::move(dataFolder)),
      userId_(std::move(userId)), scrambler_(scrambler) {}

void CContentQueue::DownloadNext(const QString& address, int add) {
    QString url;
    if (add == 1) {
        if (address.isEmpty())
            return;
        queue_.append(address);
        url = address;
    } else {
        if (queue_.isEmpty())
            return;
        url = queue_.first();
    }
    // A new address is already queued by now and waits its turn; the running job's completion
    // picks it up.
    if (InProgress())
        return;
    const QString name = ContentFileName(url);
    const QString localFile = ContentFolder() + u'/' + name;
    const std::uint64_t job = name.isEmpty() ? 0 : fetcher_.Fetch(url, localFile);
    if (job == 0) {
        // Refused: dropped, the next one is tried in a moment.
        queue_.removeOne(url);
        timers_.Set(TIMER_NEXT_DOWNLOAD, kNextDownloadMs);
        return;
    }
    inFlightJob_ = job;
    inFlightUrl_ = url;
    inFlightFile_ = localFile;
}

void CContentQueue::OnContentDownloaded(std::uint64_t jobId, int status) {
    // After Clear, a download that was still running reports an id that no longer matches, so its
    // file is not listed.
    if (jobId == 0 || jobId != inFlightJob_)
        return;
    // Must come before DownloadNext below, which does nothing while a job is in progress.
    inFlightJob_ = 0;
    // The entry written is the one just fetched, whatever came in meanwhile.
    queue_.removeOne(inFlightUrl_);
    if (status == DOWNLOAD_OK)
        AppendRingList(inFlightFile_);
    if (!queue_.isEmpty())
        DownloadNext(QString(), 0);
}

void CContentQueue::OnNextDownloadTimer() {
    timers_.Kill(TIMER_NEXT_DOWNLOAD);
    if (!queue_.isEmpty())
        DownloadNext(QString(), 0);
}

void CContentQueue::Clear() {
    queue_.clear();
    inFlightJob_ = 0;
}

QString CContentQueue::ContentFolder() const {
    return dataFolder_ + QStringLiteral("/content");
}

QString CContentQueue::RingListPath() const {
    return dataFolder_ + u'/' + scrambler_.Scramble(QStringLiteral("ring-") + userId_());
}

void CContentQueue::AppendRingList(const QString& localFile) const {
    platform::FileStream file;
    // Text mode: the CR LF is stored as CR CR LF, as the reader expects.
    if (!file.Open(RingListPath().toStdString(), "at"))
        return;
    file.Write((scrambler_.Scramble(localFile) + QStringLiteral("\r\n")).toStdString());
    file.Close();
}
