// The single-instance lock: an exclusive flock on a per-user lock file in
// platform::RuntimeFolder(). The first process that acquires it holds it
// until the object is destroyed or the process ends (the kernel releases
// a dead holder's lock, so a crash never leaves a stale lock behind). The
// descriptor is close-on-exec: programs started by the holder do not
// inherit it.
//
// One thread uses an object at a time (start-up, on the UI thread).
#pragma once

#include <string>
#include <string_view>

namespace platform {

class SingleInstanceLock {
  public:
    enum class Result {
        Acquired,      // this process now holds the lock
        HeldElsewhere, // another process holds it
        Refused,       // the lock file exists but may not be opened (access denied)
        Failed,        // no runtime folder, or another system error
    };

    // name: the lock file's name inside the runtime folder; "/" is not
    // allowed in it.
    explicit SingleInstanceLock(std::string_view name);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Tries once, without waiting. Acquiring again while held gives Acquired.
    Result Acquire();
    bool IsHeld() const { return fd_ >= 0; }
    // The lock file's full path, "" when there is no runtime folder.
    std::string Path() const;

  private:
    std::string name_;
    int fd_ = -1;
};

} // namespace platform
