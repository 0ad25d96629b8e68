// Skin files from a provider: the same bytes read as a skin package and as a
// skin description, with every entry taken apart field by field.
#include "shell/SkinFields.h"
#include "shell/SkinIni.h"
#include "shell/SkinPackage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Scratch {
    std::string folder, skins, file;
    Scratch() {
        char pattern[] = "/tmp/hb-fuzz-skin-XXXXXX";
        folder = ::mkdtemp(pattern) ? pattern : "/tmp";
        skins = folder + "/skins";
        ::mkdir(skins.c_str(), 0700);
        file = folder + "/input";
    }
    ~Scratch() {
        ::unlink(file.c_str());
        ::rmdir(skins.c_str());
        ::rmdir(folder.c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Scratch scratch;
    if (FILE* f = std::fopen(scratch.file.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::vector<shell::UnpackedFile> unpacked;
    shell::UnpackSkinPackage(scratch.file, scratch.skins, unpacked);
    shell::DeleteUnpackedFiles(unpacked);

    CSkinIni ini(QString::fromStdString(scratch.file));
    for (const char* section : {"Screen", "BUTTONINFO", "TEXTINFO", "TRACKBARINFO"}) {
        QStringList keys;
        ini.GetKeys(section, keys);
        for (const QString& key : keys) {
            QString entry = ini.GetValue(section, key);
            ParseRect(entry);
            for (int i = 0; i < 14; ++i)
                SkinAtoi(TakeField(entry));
        }
    }
    return 0;
}
