/*
 * Parses a skin description into sections of key/value pairs and answers lookups from that copy.
 * GetValue and GetKeys both go through Content(), which reads the file on the first call and keeps
 * the result in parsed_ until an assignment drops it. Later changes on disk are therefore not
 * seen. Lookups scan in file order and stop at the first match, which decides between duplicate
 * keys.
 */
#include "shell/SkinIni.h"

#include <QFile>

#include <utility>
#include <vector>

struct CSkinIni::Parsed {
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> entries;
    };
    std::vector<Section> sections;

    const Section* Find(const QString& name) const {
        for (const Section& s : sections)
            if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                return &s;
        return nullptr;
    }
};

namespace {

QString Decode(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE")) {
        // The length counts 16-bit units after the two mark bytes; an odd last byte is dropped.
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                  (bytes.size() - 2) / 2);
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    return QString::fromUtf8(bytes);
}

QString Unquote(QString value) {
    // The size test keeps a lone quote from counting as both ends. One pair is removed, after the
    // trim in Content(), so blanks inside the quotes survive.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

CSkinIni::CSkinIni(QString path) : path_(std::move(path)) {}
CSkinIni::CSkinIni(const CSkinIni& other) : path_(other.path_) {}
CSkinIni& CSkinIni::operator=(const CSkinIni& other) {
    if (this != &other) {
        path_ = other.path_;
        parsed_.reset();
    }
    return *this;
}
// Defined here, where Parsed is complete, because unique_ptr needs the full type to delete it.
CSkinIni::~CSkinIni() = default;

const CSkinIni::Parsed& CSkinIni::Content() const {
    if (parsed_)
        return *parsed_;
    // Set before the file is opened, so a file that is missing or too large is remembered as empty
    // and not tried again.
    parsed_ = std::make_unique<Parsed>();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return *parsed_;
    // Read what the file holds (already checked against the cap) rather
    // than asking for the cap itself, which allocates it on every load.
    const QString text = Decode(file.read(file.size()));
    Parsed::Section* current = nullptr;
    for (QStringView rawLine : QStringView(text).split(u'\n')) {
        QStringView line = rawLine.trimmed();
        if (line.isEmpty() || line.front() == u';')
            continue;
        if (line.front() == u'[') {
            qsizetype close = line.indexOf(u']');
            QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed().toString();
            // A later section of the same name is not read, as with the
            // platform's own reader.
            if (parsed_->Find(name)) {
                current = nullptr;
            } else {
                parsed_->sections.push_back({name, {}});
                // This points into the vector, which push_back may reallocate, so it is taken
                // afresh after every insertion.
                current = &parsed_->sections.back();
            }
            continue;
        }
        qsizetype eq = line.indexOf(u'=');
        if (!current || eq < 0)
            continue;
        QString key = line.left(eq).trimmed().toString();
        QString value = Unquote(line.mid(eq + 1).trimmed().toString());
        current->entries.emplace_back(std::move(key), std::move(value));
    }
    return *parsed_;
}

QString CSkinIni::GetValue(const QString& section, const QString& key,
                           const QString& defaultValue) const {
    const Parsed::Section* s = Content().Find(section);
    if (!s)
        return defaultValue;
    // A key with nothing after "=" still counts as found and gives an empty string, not the
    // default.
    for (const auto& [name, value] : s->entries)
        if (name.compare(key, Qt::CaseInsensitive) == 0)
            return value.left(kMaxValueLength);
    return defaultValue;
}

bool CSkinIni::GetKeys(const QString& section, QStringList& keys) const {
    keys.clear();
    const Parsed::Section* s = Content().Find(section);
    if (!s)
        return false;
    // Names and their terminators share one buffer that also ends in a
    // second terminator; a name that does not fit whole is left out.
    qsizetype used = 1;
    for (const auto& entry : s->entries) {
        qsizetype need = entry.first.size() + 1;
        // The first name that does not fit ends the list, even if a shorter one follows.
        if (used + need > kKeyListBuffer)
            break;
        used += need;
        keys.append(entry.first);
    }
    return !keys.isEmpty();
}
