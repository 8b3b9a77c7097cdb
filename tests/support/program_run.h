#pragma once

// Runs a program to its end for the install and package tests, with its output and error merged.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace velorin::test {

struct ProgramOutcome {
    int exitCode = -1;
    QByteArray output;
};

// A program that cannot start or does not end within five minutes answers -1 with a line saying so.
inline ProgramOutcome runProgram(const QString& program, const QStringList& arguments,
                                 const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return {-1, "could not start " + program.toUtf8()};
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished(2000);
        return {-1, "timed out: " + program.toUtf8()};
    }
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAll()};
}

} // namespace velorin::test
