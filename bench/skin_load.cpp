// Unpacking a skin package of 40 pictures (about 2 MB), loading the skin
// and showing the dialog, as the main window does at start. The goal is
// well under 200 ms: the median of the timed iterations below it.
#include "bench/BenchGoal.h"
#include "shell/SkinDialog.h"
#include "tests/shell/SampleSkin.h"
#include "tests/shell/SkinFixture.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::vector<double> gDialogMs; // every timed iteration

void BM_UnpackLoadAndShowSkin(benchmark::State& state) {
    skintest::SampleSkin sample;
    sample.width = 300;
    sample.height = 400;
    const auto files = sample.Files(32);
    QTemporaryDir installed, user;
    QFile package(installed.filePath("skin.sk"));
    package.open(QIODevice::WriteOnly);
    const QByteArray bytes = skintest::BuildPackage(files);
    package.write(bytes);
    package.close();
    state.counters["members"] = static_cast<double>(files.size());
    state.counters["package_MB"] = bytes.size() / 1e6;

    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CSkinDialog dialog;
        dialog.SetSkinFile(installed.filePath("skin.sk"));
        dialog.SetSkinFolders({user.path(), installed.path()});
        dialog.SetSkinIni("skin.ini");
        dialog.SetPackaged(1);
        if (!dialog.OnInitDialog()) {
            state.SkipWithError("skin did not load");
            break;
        }
        dialog.show();
        QApplication::processEvents();
        dialog.repaint();
        gDialogMs.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        state.PauseTiming();
        dialog.DeleteUnpackedFiles();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_UnpackLoadAndShowSkin)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!gDialogMs.empty()) {
        std::sort(gDialogMs.begin(), gDialogMs.end());
        bench::ReportGoal("skin_load unpack + load + show of one dialog, median",
                          gDialogMs[gDialogMs.size() / 2], bench::Goal::Below, 200, " ms");
    }
    return 0;
}
