#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace velorin::test {

// The real xdg-open as it runs where it knows no desktop environment and has no display to ask:
// it hands addresses and files to the programs BROWSER names, in turn, and exits 3 when none takes
// them. Set for this process (and what it starts) while the object lives, so that the machine's own
// browsers and file handlers never run in a test; restored afterwards.
class GenericDesktop {
public:
    // browsers: BROWSER's colon-separated list of programs; folder takes an empty mailcap file.
    GenericDesktop(const QString& folder, const QString& browsers);
    ~GenericDesktop();
    GenericDesktop(const GenericDesktop&) = delete;
    GenericDesktop& operator=(const GenericDesktop&) = delete;

    // Whether xdg-open is installed here.
    static bool available();

private:
    void set(const char* name, const std::optional<QByteArray>& value);

    QList<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

} // namespace velorin::test
