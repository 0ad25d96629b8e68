// The content queue of the main window: content files (ring sounds) are
// fetched one at a time into data/content/, a folder of their own, and each
// one that arrived whole is added to the subscriber's ring list, from which
// the settings dialog offers ringtones.
//
// Ring list: data/<Scramble("ring-" + the reply's user id)>, one line per
// file: Scramble(full local path) and the bytes CR CR LF, appended; the
// settings read each file from the path the list names, so sounds fetched
// into data/ by earlier versions are still found.
// The local file's name is the URL path's last segment without query or
// fragment; a URL whose name is empty, ".", ".." or holds a separator or a
// control character is refused like an unknown scheme. Whatever the name,
// the file lands in the content folder, where nothing but the queue's own
// downloads lives: a name of one of the program's files in data/ (call
// log, redial file, ring list) cannot replace it. URLs are never logged.
// UI thread only.
#pragma once

#include "dialer/ports/DialerPorts.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>

class CStringScrambler;

// The plain file name a content URL is saved under; "" when it has none.
QString ContentFileName(QStringView url);

class IContentFetcher {
  public:
    virtual ~IContentFetcher() = default;
    // Starts the download and gives its job id; 0 when the URL is refused.
    virtual std::uint64_t Fetch(const QString& url, const QString& localFile) = 0;
};

class CContentQueue {
  public:
    // userId: the reply's user id at the time a download ends.
    CContentQueue(IContentFetcher& fetcher, ITimerTable& timers, QString dataFolder,
                  std::function<QString()> userId, const CStringScrambler& scrambler);

    // add 1: queue a non-empty address (fetched at once when nothing runs);
    // otherwise fetch the first queued one unless a download runs.
    void DownloadNext(const QString& address, int add);
    // WM_CONTENT_DOWNLOADED: wparam the job, lparam its status.
    void OnContentDownloaded(std::uint64_t jobId, int status);
    // TIMER_NEXT_DOWNLOAD fired.
    void OnNextDownloadTimer();
    // A successful login reply: empty queue, nothing in progress.
    void Clear();

    bool InProgress() const { return inFlightJob_ != 0; }
    const QStringList& Queue() const { return queue_; }
    QString RingListPath() const;
    // data/content: where the downloads go.
    QString ContentFolder() const;

  private:
    void AppendRingList(const QString& localFile) const;

    IContentFetcher& fetcher_;
    ITimerTable& timers_;
    QString dataFolder_;
    std::function<QString()> userId_;
    const CStringScrambler& scrambler_;
    QStringList queue_;
    std::uint64_t inFlightJob_ = 0;
    QString inFlightUrl_;
    QString inFlightFile_;
};
