/*
 * Finds start-up switches in two ways: the registration switches in the joined command line, the
 * automation flags in each argument by itself.
 */
#include "dialer/app/StartupSwitches.h"

QString JoinCommandLine(const QStringList& arguments) {
    return arguments.join(QLatin1Char(' '));
}

RegistrationSwitch ScanRegistrationSwitch(const QString& commandLine) {
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine[i];
        if (c != QLatin1Char('-') && c != QLatin1Char('/'))
            continue;
        // In "brio -RegServer" the dash is at 5 and the rest is "RegServer", a match. With " x"
        // added the rest is "RegServer x", which matches nothing.
        const QStringView rest = QStringView(commandLine).mid(i + 1);
        if (rest.compare(QLatin1String("UnregServer"), Qt::CaseInsensitive) == 0)
            return RegistrationSwitch::Unregister;
        if (rest.compare(QLatin1String("RegServer"), Qt::CaseInsensitive) == 0)
            return RegistrationSwitch::Register;
    }
    return RegistrationSwitch::None;
}

bool HasAutomationFlag(const QStringList& arguments) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The size is tested first, so a[0] is never read from an empty argument.
        if (a.size() < 2 || (a[0] != QLatin1Char('-') && a[0] != QLatin1Char('/')))
            continue;
        const QStringView word = QStringView(a).mid(1);
        if (word.compare(QLatin1String("Embedding"), Qt::CaseInsensitive) == 0 ||
            word.compare(QLatin1String("Automation"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
