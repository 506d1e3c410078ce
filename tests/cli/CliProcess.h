// SPDX-License-Identifier: MIT
#pragma once

// Runs quenzar-cli for the command-line suites: its status, standard output and standard error.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <algorithm>

#include <dirent.h>

namespace clitest {

struct Result
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline void start(QProcess &process, const QStringList &arguments)
{
    process.setProgram(QStringLiteral(QUENZAR_CLI_PATH));
    process.setArguments(arguments);
    process.start();
}

inline Result finish(QProcess &process)
{
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, {}, "did not finish normally: " + process.errorString().toUtf8()};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

inline Result run(const QStringList &arguments, const QByteArray &input = {})
{
    QProcess process;
    start(process, arguments);
    process.write(input);
    return finish(process);
}

// Runs the program through the shell, for arguments that are not text: in @p script, "$Q" is
// the program, and printf gives the bytes.
inline Result runShell(const QString &script, const QByteArray &input = {},
                       const QString &folder = QString())
{
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({"-c", script, "sh"});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("Q", QStringLiteral(QUENZAR_CLI_PATH));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start();
    process.write(input);
    return finish(process);
}

// The names in @p folder exactly as the system holds them.
inline QList<QByteArray> namesIn(const QString &folder)
{
    QList<QByteArray> names;
    if (DIR *dir = opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *entry = readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace clitest

using namespace clitest;
