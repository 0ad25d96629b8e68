// Feeds arbitrary bytes to the .ini section reader as a language file with
// every kind of destination; it must never crash or overrun a text capacity.
#include "shell/IniSection.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string scratch = "/tmp/hb-fuzz-ini-XXXXXX";

const std::string& ScratchFile() {
    int fd = ::mkstemp(scratch.data());
    if (fd < 0)
        std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(scratch.c_str()); });
    return scratch;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    static const std::string& path = ScratchFile();
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    std::uint8_t byte = 0, flag = 0;
    std::int16_t shortValue = 0;
    std::int32_t longValue = 0;
    std::uint16_t octal = 0, hex = 0;
    std::uint32_t octalLong = 0, hexLong = 0;
    float single = 0;
    double dbl = 0;
    QString text, cut;
    IniValueEntry table[] = {
        {QStringLiteral("A"), 1, &byte},       {QStringLiteral("B"), 2, &flag},
        {QStringLiteral("C"), 3, &shortValue}, {QStringLiteral("D"), 4, &longValue},
        {QStringLiteral("E"), 5, &octal},      {QStringLiteral("F"), 6, &octalLong},
        {QStringLiteral("G"), 7, &hex},        {QStringLiteral("H"), 8, &hexLong},
        {QStringLiteral("I"), 9, &single},     {QStringLiteral("J"), 10, &dbl},
        {QStringLiteral("K"), 11, IniText{&text}}, {QStringLiteral("K"), 11, IniText{&cut, 5}},
    };
    ReadIniSection(QString::fromStdString(path), table, QStringLiteral("[P]"));
    if (cut.size() > 5)
        std::abort();
    return 0;
}
