// One settings write (SettingsStore::SetValue of one value) on hive files
// of 10 to 100 000 values, beside the bare safe rewrite of the same bytes:
// temp file, write, fsync, rename, fsync of the folder, as the store does.
// Goal: a write takes at most twice the bare rewrite at every size. Also
// printed, without a goal: a write right after another program changed the
// file, which reads and parses it again. Rounds are interleaved in
// alternating order; median [min..max] in ms. The goal is judged on the
// median of each round's write over that round's bare rewrite, since a
// shared disk's fsync time drifts more between rounds than within one.
//
// usage: bench_settings_write [ROUNDS]   (files in a temporary folder on
// the disk that holds the temp folder)
#include "bench/BenchGoal.h"
#include "platform/SettingsStore.h"
#include "tests/common/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using platform::Hive;
using platform::SettingValue;

constexpr const char* kKey = "Software\\DEZO\\DEZO";
constexpr int kValuesPerKey = 20;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A hive of `count` values in keys of twenty, mixing the forms the dialer
// writes: texts, numbers and bytes; about 44 bytes a line.
platform::SettingsTree MakeTree(int count) {
    platform::SettingsTree tree;
    tree.keys.push_back({kKey, {{"Counter", SettingValue::Dword(0)}}});
    for (int i = 0; i < count; ++i) {
        if (i % kValuesPerKey == 0)
            tree.keys.push_back(
                {std::string(kKey) + "\\Group" + std::to_string(i / kValuesPerKey), {}});
        std::string name = "Value" + std::to_string(i);
        std::vector<platform::SettingsEntry>& values = tree.keys.back().values;
        switch (i % 3) {
        case 0:
            values.push_back({name, SettingValue::Dword(static_cast<uint32_t>(i))});
            break;
        case 1:
            values.push_back({name, SettingValue::String(u"text of the value")});
            break;
        default:
            values.push_back({name, SettingValue::Binary({1, 2, 3, 4, 5, 6})});
            break;
        }
    }
    return tree;
}

void Fail(const char* what) {
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

// The bare safe rewrite: what any careful program does to replace a file.
void BareRewrite(const std::string& path, const std::string& text) {
    const std::string temp = path + ".tmp";
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0)
        Fail("bare rewrite");
    const std::string folder = path.substr(0, path.find_last_of('/'));
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || ::fsync(dir) != 0 || ::close(dir) != 0)
        Fail("folder sync");
}

std::string Summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    char out[96];
    std::snprintf(out, sizeof out, "%8.3f [%.3f..%.3f]", ms[ms.size() / 2], ms.front(), ms.back());
    return out;
}

double Median(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
    hbtest::TempFolder folder;
    ::setenv("XDG_CONFIG_HOME", folder.Path().c_str(), 1);
    platform::SettingsStore& store = platform::SettingsStore::Instance();
    const std::string path = store.FilePath(Hive::CurrentUser);
    if (!store.CreateKey(Hive::CurrentUser, kKey)) // makes the folder
        Fail("settings folder");

    std::printf("one settings write against the bare safe rewrite of the same bytes, %d rounds "
                "interleaved; median [min..max] ms\n",
                rounds);
    std::printf("%8s %10s   %-26s %-26s %-22s %-26s\n", "values", "file bytes", "write",
                "bare rewrite", "write / bare", "write after an outside change");
    for (int count : {10, 100, 1000, 10000, 100000}) {
        const platform::SettingsTree tree = MakeTree(count);
        const std::string start = platform::FormatSettingsFile(tree, Hive::CurrentUser);
        BareRewrite(path, start);
        std::vector<double> write, bare, outside;
        uint32_t counter = 0;
        auto timedWrite = [&](std::vector<double>& into) {
            const Clock::time_point t = Clock::now();
            if (!store.SetValue(Hive::CurrentUser, kKey, "Counter", SettingValue::Dword(++counter)))
                Fail("settings write");
            into.push_back(MsSince(t));
        };
        platform::SettingsTree now = tree; // what the file holds
        for (int round = 0; round < rounds; ++round) {
            // The bytes the store wrote last, written again bare.
            now.SetValue(kKey, "Counter", SettingValue::Dword(counter));
            const std::string same = platform::FormatSettingsFile(now, Hive::CurrentUser);
            auto timedBare = [&] {
                const Clock::time_point t = Clock::now();
                BareRewrite(path, same);
                bare.push_back(MsSince(t));
            };
            if (round % 2 == 0) {
                timedWrite(write);
                timedBare();
            } else {
                timedBare();
                timedWrite(write);
            }
            // Another program's change: the next write reads it in again.
            now.SetValue(kKey, "Outside", SettingValue::Dword(static_cast<uint32_t>(round)));
            BareRewrite(path, platform::FormatSettingsFile(now, Hive::CurrentUser));
            timedWrite(outside);
        }
        struct stat st {};
        ::stat(path.c_str(), &st);
        std::vector<double> ratio;
        for (size_t r = 0; r < write.size(); ++r)
            ratio.push_back(write[r] / bare[r]);
        std::printf("%8d %10lld   %-26s %-26s %-22s %-26s\n", count,
                    static_cast<long long>(st.st_size), Summary(write).c_str(),
                    Summary(bare).c_str(), Summary(ratio).c_str(), Summary(outside).c_str());
        bench::ReportGoal("settings write, " + std::to_string(count) +
                              " values, against the bare rewrite in the same round",
                          Median(ratio), bench::Goal::AtMost, 2.0, "x");
    }
    return 0;
}
