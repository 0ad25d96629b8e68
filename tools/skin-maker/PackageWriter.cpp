/*
 * Joins the members in list order into one byte array in memory, sending markers and data alike
 * through AddChunk; a single refused member discards the whole result.
 */
#include "tools/skin-maker/PackageWriter.h"

#include "shell/SkinPackage.h"

#include <algorithm>

namespace skinmaker {

namespace {

void AddChunk(QByteArray& package, const QByteArray& body) {
    const auto n = static_cast<quint32>(body.size());
    // Lowest byte first: a length of 300 becomes 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        package.append(char((n >> shift) & 0xFF));
    package.append(body);
}

} // namespace

QByteArray BuildPackage(const QList<Member>& members) {
    constexpr qsizetype kChunk = shell::kMaxChunkBody;
    QByteArray package;
    for (const auto& [name, bytes] : members) {
        AddChunk(package, "NEW_ENCODED_KESTO_FILE_START" + name.toUtf8());
        // An empty member skips this loop and leaves just its start and end chunks.
        for (qsizetype at = 0; at < bytes.size(); at += kChunk) {
            const QByteArray chunk = bytes.mid(at, std::min(kChunk, bytes.size() - at));
            // The unpacker would take such a chunk for a marker.
            if (chunk.startsWith("NEW_ENCODED_KESTO_FILE_"))
                return {};
            AddChunk(package, chunk);
        }
        AddChunk(package, "NEW_ENCODED_KESTO_FILE_END");
    }
    return package;
}

} // namespace skinmaker
