// Unpacking a skin package of 40 pictures (about 2 MB), loading the skin
// and showing the dialog, as the main window does at start. The goal is
// well under 200 ms.
#include "shell/SkinDialog.h"
#include "tests/shell/SampleSkin.h"
#include "tests/shell/SkinFixture.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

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
    std::printf("goal: unpack + load + show well under 200 ms per dialog\n");
    return 0;
}
