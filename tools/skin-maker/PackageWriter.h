// Writes a skin package (skin.sk): for each member a start chunk naming it,
// its bytes in data chunks, and an end chunk; each chunk is a 32-bit
// little-endian length followed by at most 1023 bytes, the form the
// program's unpacker reads.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace skinmaker {

using Member = QPair<QString, QByteArray>; // name in the skin folder, bytes

// Empty when a member's bytes would put a marker at the start of a data
// chunk, which the unpacker would misread.
QByteArray BuildPackage(const QList<Member>& members);

} // namespace skinmaker
