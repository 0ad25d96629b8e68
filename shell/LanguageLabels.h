// CLanguageLabels: the process-wide dictionary of the texts the program
// shows (captions, status lines, tooltips, menu entries, message boxes),
// keyed by label key such as "APP_NAME".
//
// The dictionary is filled once per process by LoadLanguageFile, from
// skins/language.leg in the program folder, and never changes afterwards.
// Only the keys of the program's own key table are taken from the file;
// every one of them is present after loading (empty when the file lacks
// it), and a text is cut at 399 characters.
//
// Threads: LoadLanguageFile runs on the UI thread before the engine starts;
// GetLabel may be called from any thread at any time, without a lock (before
// loading, and for a key outside the table, it gives the empty text).
#pragma once

#include <QString>
#include <QAnyStringView>
#include <QStringView>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <span>

class CLanguageLabels {
public:
    // Longest text kept for a label; longer values are cut.
    static constexpr qsizetype kMaxLabelLength = 399;

    // An empty dictionary. The program uses the one from GetInstance.
    CLanguageLabels() = default;
    virtual ~CLanguageLabels() = default;
    CLanguageLabels(const CLanguageLabels&) = delete;
    CLanguageLabels& operator=(const CLanguageLabels&) = delete;

    // The one dictionary of the process, created on first use.
    static CLanguageLabels& GetInstance();

    // Loads GetInstance() from GetAppDir() + "skins\language.leg". A missing
    // or unreadable file leaves every label empty. Only the first call in
    // the process has an effect.
    static void LoadLanguageFile();

    // Fills this dictionary from the language file at path ([PARAMETERS]
    // section, read with ReadIniSection). Only the first call on an object
    // has an effect; it returns false for every later one.
    bool LoadFrom(const QString& path);

    // A copy of the key's text; empty for an unknown key or before loading.
    QString GetLabel(QAnyStringView key) const;

    // The label keys the dictionary takes from the file, in table order.
    static std::span<const QStringView> LabelKeys();

private:
    using Dictionary = std::map<QString, QString>;

    std::once_flag loadOnce_;
    std::unique_ptr<const Dictionary> dictionary_;
    std::atomic<const Dictionary*> published_{nullptr};
};
