// The main window's content downloads: the content queue over a file
// downloader of its own (content files are larger than provider replies),
// its completions arriving as WM_CONTENT_DOWNLOADED. UI thread only.
#pragma once

#include "dialer/provisioning/ContentQueue.h"
#include "dialer/provisioning/FileDownloader.h"
#include "platform/gui/WindowMessages.h"

#include <memory>

inline constexpr unsigned WM_CONTENT_DOWNLOADED = platform::WM_USER + 51;

class CContentDownloads final : public IContentFetcher {
  public:
    // Registers WM_CONTENT_DOWNLOADED in the window's message map.
    CContentDownloads(platform::gui::WindowMessages& window, ITimerTable& timers,
                      QString dataFolder, std::function<QString()> userId,
                      const CStringScrambler& scrambler);

    CContentQueue& Queue() { return queue_; }

    // IContentFetcher
    std::uint64_t Fetch(const QString& url, const QString& localFile) override;

  private:
    CFileDownloader downloader_;
    CContentQueue queue_;
};
