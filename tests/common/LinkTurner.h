// A link that another user keeps turning, as fast as it can, between two
// folders (one private to the test's user, one open to all), for tests
// that a folder reached through it is checked and used as one.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

namespace hbtest {

class LinkTurner {
  public:
    // Makes `root`/mine (0700) and `root`/theirs (0777, the second user's
    // when the test runs as root) and the link `root`/run, then turns it.
    explicit LinkTurner(const std::string& root)
        : mine_(root + "/mine"), theirs_(root + "/theirs"), link_(root + "/run"),
          spare_(root + "/run.new") {
        ::mkdir(mine_.c_str(), 0700);
        ::mkdir(theirs_.c_str(), 0777);
        ::chmod(theirs_.c_str(), 0777);
        if (::geteuid() == 0 && ::chown(theirs_.c_str(), 65534, 65534) != 0)
            std::perror("chown");
        ::symlink(mine_.c_str(), link_.c_str());
        turner_ = std::thread([this] {
            for (bool toTheirs = true; !stop_; toTheirs = !toTheirs) {
                ::unlink(spare_.c_str());
                ::symlink((toTheirs ? theirs_ : mine_).c_str(), spare_.c_str());
                ::rename(spare_.c_str(), link_.c_str());
            }
        });
    }
    ~LinkTurner() {
        stop_ = true;
        turner_.join();
    }
    LinkTurner(const LinkTurner&) = delete;
    LinkTurner& operator=(const LinkTurner&) = delete;

    const std::string& Mine() const { return mine_; }
    const std::string& Theirs() const { return theirs_; }
    const std::string& Link() const { return link_; }

  private:
    const std::string mine_, theirs_, link_, spare_;
    std::atomic<bool> stop_{false};
    std::thread turner_;
};

} // namespace hbtest
