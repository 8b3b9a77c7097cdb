// The version of a build as dpkg and the update check both read it: this build's number is one the
// update check accepts, and for this build and the next one, as for consecutive builds where the
// digits carry over and at the ends of the range, dpkg and the update check put the two in the
// same order.

#include "models/updates/app_update_version.h"

#include "build_config.h"
#include "build_number.h"
#include "support/program_run.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace velorin;

namespace {

struct Build {
    QString version;
    qint64 build = 0;
    // The package's version: the three parts and the build number as its fourth.
    QString packageVersion() const { return version + QLatin1Char('.') + QString::number(build); }
};

// dpkg's order of two package versions: -1, 0 or 1.
int dpkgOrder(const QString& a, const QString& b)
{
    const auto holds = [&](const char* relation) {
        const test::ProgramOutcome outcome =
            test::runProgram(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), a,
                                                      QString::fromLatin1(relation), b});
        EXPECT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 1) << outcome.output.toStdString();
        return outcome.exitCode == 0;
    };
    return holds("lt") ? -1 : holds("eq") ? 0 : 1;
}

int sign(int value)
{
    return (value > 0) - (value < 0);
}

TEST(BuildVersionOrderTest, ThisBuildIsReadByTheUpdateCheck)
{
    const std::optional<AppUpdateVersion> installed =
        AppUpdateVersion::tryParse(QStringLiteral(VELORIN_VERSION), QStringLiteral(VELORIN_BUILD_NUMBER));
    ASSERT_TRUE(installed) << VELORIN_VERSION << " build " << VELORIN_BUILD_NUMBER;
    EXPECT_EQ(installed->version(), QStringLiteral(VELORIN_VERSION));
}

TEST(BuildVersionOrderTest, DpkgAndTheUpdateCheckOrderConsecutiveBuildsAlike)
{
    ASSERT_FALSE(QStandardPaths::findExecutable(QStringLiteral("dpkg")).isEmpty());
    const QString version = QStringLiteral(VELORIN_VERSION);
    const qint64 thisBuild = QStringLiteral(VELORIN_BUILD_NUMBER).toLongLong();
    // Each pair: a build and the one after it.
    const std::pair<Build, Build> pairs[] = {
        {{version, thisBuild}, {version, thisBuild + 1}},
        {{version, 1}, {version, 2}},
        {{version, 9}, {version, 10}},
        {{version, 99}, {version, 100}},
        {{version, 999}, {version, 1000}},
        {{version, 2147483646}, {version, 2147483647}},
        // A new release starts its builds again; it is newer all the same.
        {{version, 2147483647}, {QStringLiteral("0.1.1"), 1}},
        {{QStringLiteral("0.9.0"), 500}, {QStringLiteral("0.10.0"), 1}},
        {{QStringLiteral("1.9.9"), 500}, {QStringLiteral("2.0.0"), 1}},
    };
    for (const auto& [older, newer] : pairs) {
        SCOPED_TRACE(QString(older.packageVersion() + QStringLiteral(" → ") + newer.packageVersion()).toStdString());
        const std::optional<AppUpdateVersion> a = AppUpdateVersion::tryParse(older.version, older.build);
        const std::optional<AppUpdateVersion> b = AppUpdateVersion::tryParse(newer.version, newer.build);
        ASSERT_TRUE(a && b);
        // The newer one is newer for both, both ways round, and each equals itself.
        EXPECT_EQ(dpkgOrder(older.packageVersion(), newer.packageVersion()), -1);
        EXPECT_EQ(sign(a->compareTo(*b)), -1);
        EXPECT_EQ(dpkgOrder(newer.packageVersion(), older.packageVersion()), 1);
        EXPECT_EQ(sign(b->compareTo(*a)), 1);
        EXPECT_EQ(dpkgOrder(newer.packageVersion(), newer.packageVersion()), 0);
        EXPECT_EQ(b->compareTo(*b), 0);
    }
}

} // namespace
