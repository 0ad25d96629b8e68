// CFileDownloader fetches one URL (http://, https:// or anonymous ftp://)
// into one local file on a worker thread and then posts a message to the
// window that asked for it.
//
// Each job reports its own result: the message is posted with wparam = the
// job's id (as Download returned it through lastJobId) and lparam = its
// status (DOWNLOAD_OK or DOWNLOAD_FAILED), so overlapping downloads cannot
// report each other's failures. GetStatus() keeps the one shared status of
// the last finisher for callers that want it.
//
// A job succeeds only when the whole answer arrived with a 2xx status (or a
// complete FTP transfer) within the size cap and time-outs; the answer is
// written to a private temporary file beside the local file and renamed over
// it then, so a failed job leaves the local file as it was and readers never
// see half a file. TLS certificates are verified; a redirect never leaves
// https for anything else. Request URLs are never logged.
//
// Threads: construct, Download and destroy on the UI thread. Workers touch
// only their own job. The destructor cancels running jobs and joins their
// threads at once (no waiting for a server's time-out); a message whose
// window is gone is dropped by the message target.
#pragma once

#include "platform/MessageTarget.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr int DOWNLOAD_IDLE = -1;
inline constexpr int DOWNLOAD_RUNNING = 0;
inline constexpr int DOWNLOAD_OK = 1;
inline constexpr int DOWNLOAD_FAILED = 2;

enum class UrlKind { None, Ftp, Http };

struct SplitUrlResult {
    UrlKind kind = UrlKind::None;
    std::string host; // may carry ":port"
    std::string path; // from the first "/" after the host, query included
};

// The scheme is the text up to and including the first "//"; only
// "http://", "https://" and "ftp://" (exact, case-sensitive) are known.
SplitUrlResult SplitUrl(std::string_view url);

struct DownloadLimits {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds totalTimeout{60000};
    // Larger answers fail (provider replies are small XML texts).
    std::size_t maxBytes = 1 << 20;
    // Extra trusted certificate authorities (a PEM file) in place of the
    // system's; empty for the system's.
    std::string caFile;
};

class CFileDownloader {
  public:
    explicit CFileDownloader(std::shared_ptr<platform::IMessageTarget> window,
                             DownloadLimits limits = {});
    ~CFileDownloader();
    CFileDownloader(const CFileDownloader&) = delete;
    CFileDownloader& operator=(const CFileDownloader&) = delete;

    // Starts the job and returns localFile; "" when the scheme is unknown
    // (nothing starts, no message comes). When the network library cannot
    // be used the job fails at once: its message is posted with
    // DOWNLOAD_FAILED. The job's id goes to *jobId when given (0 for a
    // refused URL).
    QString Download(const QString& url, const QString& localFile, unsigned message,
                     std::uint64_t* jobId = nullptr);
    // As above with limits of its own (content files are larger).
    QString Download(const QString& url, const QString& localFile, unsigned message,
                     const DownloadLimits& limits, std::uint64_t* jobId = nullptr);

    // The status the last finished job left (DOWNLOAD_RUNNING after a newer
    // Download, DOWNLOAD_IDLE before the first).
    int GetStatus() const { return shared_->status.load(); }

    // The program's name, sent as the User-Agent.
    static std::string ProgramName();

  private:
    struct Job;
    struct Shared {
        std::atomic<int> status{DOWNLOAD_IDLE};
        std::atomic<bool> closing{false};
    };

    void ReapFinished();

    std::shared_ptr<platform::IMessageTarget> window_;
    DownloadLimits limits_;
    std::shared_ptr<Shared> shared_;
    std::uint64_t nextId_ = 1;
    std::vector<std::shared_ptr<Job>> jobs_;
};
