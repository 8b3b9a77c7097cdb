#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace velorin {

// A released version of the program: major.minor.patch plus its build number. Versions compare
// part by part as integers, the build last.
class AppUpdateVersion {
public:
    static constexpr qint64 kMaxBuild = 2147483647;

    // The text must be three parts of "0" or a digit 1 to 9 followed by at most 8 digits
    // (ASCII only), joined by "."; the build must lie in 1 to 2,147,483,647. None otherwise.
    static std::optional<AppUpdateVersion> tryParse(QStringView text, qint64 build);
    // The build as stored text: a digit 1 to 9 followed by at most 9 digits, then the same range.
    static std::optional<AppUpdateVersion> tryParse(QStringView text, QStringView build);

    int major() const { return major_; }
    int minor() const { return minor_; }
    int patch() const { return patch_; }
    qint64 build() const { return build_; }
    // "major.minor.patch" without the build.
    QString version() const;

    // Negative, zero or positive; newer means greater than zero.
    int compareTo(const AppUpdateVersion& other) const;
    bool operator==(const AppUpdateVersion& other) const { return compareTo(other) == 0; }

private:
    AppUpdateVersion(int major, int minor, int patch, qint64 build)
        : major_(major), minor_(minor), patch_(patch), build_(build)
    {
    }

    int major_;
    int minor_;
    int patch_;
    qint64 build_;
};

} // namespace velorin
