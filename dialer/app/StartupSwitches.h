// The command line at start-up: the registration switches, found as the
// last word after any "-" or "/" of the whole command line, and the
// "Embedding"/"Automation" flags of a start by the object system.
//
// Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>

enum class RegistrationSwitch { None, Register, Unregister };

// The command line as one text: the arguments (program first) joined with
// single blanks.
QString JoinCommandLine(const QStringList& arguments);

// Each "-" or "/" from left to right: the whole rest of the command line
// compared with "UnregServer" and "RegServer" without regard to case. So a
// switch counts only with nothing after it, and a dash in the program's
// path does no harm.
RegistrationSwitch ScanRegistrationSwitch(const QString& commandLine);

// An argument after the program that is "-" or "/" followed by "Embedding"
// or "Automation", without regard to case.
bool HasAutomationFlag(const QStringList& arguments);
