/*
 * Downloads URLs to files, each on its own worker thread, and posts the outcome to a window.
 * Download checks the scheme, creates a Job with its own curl multi handle and starts the worker;
 * Transfer writes to a temporary file and renames it on success. The workers share a closing flag
 * and the latest status with the downloader. Finished jobs are removed at the next Download, and
 * the destructor cancels and joins the rest.
 */
#include "dialer/provisioning/FileDownloader.h"

#include "dialer/provisioning/CurlLibrary.h"
#include "platform/gui/TextConversion.h"

#include <cstdio>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SplitUrlResult SplitUrl(std::string_view url) {
    SplitUrlResult out;
    const std::size_t i = url.find("//");
    const std::size_t c = i == std::string_view::npos ? 1 : i + 2;
    const std::string_view scheme = url.substr(0, c);
    if (scheme == "http://" || scheme == "https://")
        out.kind = UrlKind::Http;
    else if (scheme == "ftp://")
        out.kind = UrlKind::Ftp;
    if (c > url.size())
        return out;
    const std::size_t j = url.find('/', c);
    out.host = std::string(url.substr(c, j == std::string_view::npos ? url.npos : j - c));
    if (j != std::string_view::npos)
        out.path = std::string(url.substr(j));
    return out;
}

std::string CFileDownloader::ProgramName() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string("Halvix_Brio") : exe.stem().string();
}

struct CFileDownloader::Job {
    std::uint64_t id = 0;
    std::string url;
    UrlKind kind = UrlKind::None;
    std::string localFile;
    unsigned message = 0;
    DownloadLimits limits;
    CURLM* multi = nullptr;
    std::thread worker;
    std::atomic<bool> done{false};

    ~Job() {
        // The worker uses the multi handle and this object's fields until it returns, so it is
        // joined before the handle is freed.
        if (worker.joinable())
            worker.join();
        if (multi)
            LoadCurl()->multiCleanup(multi);
    }
};

namespace {

struct Sink {
    int fd = -1;
    std::size_t written = 0;
    std::size_t maxBytes = 0;
    bool failed = false;
};

std::size_t WriteToSink(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const std::size_t bytes = size * count;
    // Counts what really arrives, so the limit holds even when the server announces no size. With
    // a limit of 100 and 90 written, a block of 20 is refused whole.
    if (sink->written + bytes > sink->maxBytes) {
        sink->failed = true;
        return 0; // aborts the transfer
    }
    std::size_t done = 0;
    while (done < bytes) {
        // One write may take only part of the block, so the loop continues from where it stopped.
        const ssize_t n = ::write(sink->fd, data + done, bytes - done);
        if (n <= 0) {
            sink->failed = true;
            return 0;
        }
        done += static_cast<std::size_t>(n);
    }
    sink->written += bytes;
    return bytes;
}

// Runs the easy handle inside the job's multi handle so that the downloader
// can wake and cancel it at once.
CURLcode Perform(const CurlLibrary& curl, CURLM* multi, CURL* easy,
                 const std::atomic<bool>& closing) {
    curl.multiAddHandle(multi, easy);
    // This value remains when the loop ends by closing or by a multi error, so both count as a
    // failed transfer.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;
    while (!closing.load()) {
        if (curl.multiPerform(multi, &running) != CURLM_OK)
            break;
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl.multiInfoRead(multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                    result = msg->data.result;
            break;
        }
        // Sleeps up to a second, or until there is traffic or multiWakeup is called. A wakeup sent
        // just before the poll is remembered, so closing does not have to wait out the second.
        curl.multiPoll(multi, nullptr, 0, 1000, nullptr);
    }
    curl.multiRemoveHandle(multi, easy);
    return result;
}

bool Transfer(const std::string& url, UrlKind kind, const std::string& localFile,
              const DownloadLimits& limits, CURLM* multi, const std::atomic<bool>& closing) {
    // The temporary file lies beside the target, so the rename stays within one file system and
    // replaces the target in one step. A partial download never appears under the final name.
    std::string temp = localFile + ".part-XXXXXX";
    Sink sink;
    sink.maxBytes = limits.maxBytes;
    sink.fd = ::mkstemp(temp.data()); // mode 0600
    if (sink.fd < 0)
        return false;

    // Not null here: Download starts a worker only after it has got a multi handle from the
    // library.
    const CurlLibrary& curl = *LoadCurl();
    CURL* easy = curl.easyInit();
    bool ok = false;
    if (easy) {
        const bool https = url.rfind("https://", 0) == 0;
        curl.easySetopt(easy, CURLOPT_URL, url.c_str());
        curl.easySetopt(easy, CURLOPT_PROTOCOLS_STR, kind == UrlKind::Ftp ? "ftp" : "http,https");
        curl.easySetopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl.easySetopt(easy, CURLOPT_MAXREDIRS, 10L);
        // A transfer begun over HTTPS may not be redirected to plain HTTP.
        curl.easySetopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
        const std::string agent = CFileDownloader::ProgramName();
        curl.easySetopt(easy, CURLOPT_USERAGENT, agent.c_str());
        // Keeps curl from using signals for its timeouts, which would be unsuitable in a program
        // with several threads.
        curl.easySetopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl.easySetopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                         static_cast<long>(limits.connectTimeout.count()));
        curl.easySetopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.totalTimeout.count()));
        curl.easySetopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
        curl.easySetopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl.easySetopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!limits.caFile.empty())
            curl.easySetopt(easy, CURLOPT_CAINFO, limits.caFile.c_str());
        if (kind == UrlKind::Ftp)
            curl.easySetopt(easy, CURLOPT_FTPPORT, "-"); // active mode
        curl.easySetopt(easy, CURLOPT_WRITEFUNCTION, WriteToSink);
        curl.easySetopt(easy, CURLOPT_WRITEDATA, &sink);

        const CURLcode result = Perform(curl, multi, easy, closing);
        long code = 0;
        curl.easyGetinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        // FTP reply codes are not HTTP statuses, so curl's result decides there. For HTTP, a 404
        // page arrives with CURLE_OK and is rejected by its code.
        const bool statusOk = kind == UrlKind::Ftp || (code >= 200 && code < 300);
        ok = result == CURLE_OK && statusOk && !sink.failed;
        curl.easyCleanup(easy);
    }
    // The close stands first so that it runs even after a failure; an error it reports also fails
    // the download.
    ok = ::close(sink.fd) == 0 && ok;
    if (ok && std::rename(temp.c_str(), localFile.c_str()) == 0)
        return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace

CFileDownloader::CFileDownloader(std::shared_ptr<platform::IMessageTarget> window,
                                 DownloadLimits limits)
    : window_(std::move(window)), limits_(std::move(limits)), shared_(std::make_shared<Shared>()) {}

CFileDownloader::~CFileDownloader() {
    // The flag is set before the wakeups, so that a woken worker finds it set and leaves its loop.
    // Once the jobs are joined, no worker can post to the window.
    shared_->closing = true;
    for (const auto& job : jobs_)
        LoadCurl()->multiWakeup(job->multi);
    jobs_.clear(); // joins
}

void CFileDownloader::ReapFinished() {
    // A worker sets done as its last step, so the join in the job's destructor waits only for the
    // thread to exit.
    std::erase_if(jobs_, [](const std::shared_ptr<Job>& job) { return job->done.load(); });
}

QString CFileDownloader::Download(const QString& url, const QString& localFile, unsigned message,
                                  std::uint64_t* jobId) {
    return Download(url, localFile, message, limits_, jobId);
}

QString CFileDownloader::Download(const QString& url, const QString& localFile, unsigned message,
                                  const DownloadLimits& limits, std::uint64_t* jobId) {
    ReapFinished();
    if (jobId)
        *jobId = 0;
    auto job = std::make_shared<Job>();
    job->url = platform::WideToNarrow(url);
    job->kind = SplitUrl(job->url).kind;
    shared_->status = DOWNLOAD_RUNNING;
    if (job->kind == UrlKind::None)
        return QString();
    const CurlLibrary* curl = LoadCurl();
    job->multi = curl != nullptr ? curl->multiInit() : nullptr;
    if (!job->multi) {
        // Nothing can be downloaded: the job fails at once and says so as a
        // finished one would, so that whoever waits for it goes on.
        const std::uint64_t id = nextId_++;
        if (jobId)
            *jobId = id;
        shared_->status = DOWNLOAD_FAILED;
        if (window_)
            window_->PostMessage(message, static_cast<std::uintptr_t>(id), DOWNLOAD_FAILED);
        return localFile;
    }
    job->id = nextId_++;
    job->localFile = platform::WideToNarrow(localFile);
    job->message = message;
    job->limits = limits;
    if (jobId)
        *jobId = job->id;

    Job* raw = job.get();
    // The worker gets a plain pointer because jobs_ owns the job: as an owner it could end up
    // destroying the job and joining itself. The shared state and the window target are captured
    // as shared pointers, so they live as long as the worker needs them.
    job->worker = std::thread([raw, shared = shared_, window = window_] {
        const bool ok =
            Transfer(raw->url, raw->kind, raw->localFile, raw->limits, raw->multi, shared->closing);
        const int status = ok ? DOWNLOAD_OK : DOWNLOAD_FAILED;
        shared->status.exchange(status);
        if (window && !shared->closing.load())
            window->PostMessage(raw->message, static_cast<std::uintptr_t>(raw->id), status);
        raw->done = true;
    });
    jobs_.push_back(std::move(job));
    return localFile;
}
