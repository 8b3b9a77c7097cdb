// Every quoted include under app/ must point into a layer that the including file's layer may
// use. The libraries enforce the same order at link time; this catches header-only uses too.
// Inside ui/ the folders stand in tiers of their own (the look at the ground, the shell at the
// top), which one library cannot enforce: only this test does.

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace {

const QHash<QString, QSet<QString>>& allowedLayers()
{
    static const QHash<QString, QSet<QString>> table{
        {QStringLiteral("platform"), {QStringLiteral("platform")}},
        {QStringLiteral("models"), {QStringLiteral("models"), QStringLiteral("platform")}},
        {QStringLiteral("domain"),
         {QStringLiteral("domain"), QStringLiteral("models"), QStringLiteral("platform")}},
        {QStringLiteral("data"),
         {QStringLiteral("data"), QStringLiteral("domain"), QStringLiteral("models"),
          QStringLiteral("platform")}},
        {QStringLiteral("application"),
         {QStringLiteral("application"), QStringLiteral("data"), QStringLiteral("domain"),
          QStringLiteral("models"), QStringLiteral("platform")}},
        {QStringLiteral("ui"),
         {QStringLiteral("ui"), QStringLiteral("application"), QStringLiteral("domain"),
          QStringLiteral("models"), QStringLiteral("platform")}},
    };
    return table;
}

// The folders of ui/ from the ground up: a folder may include its own tier and those below.
// The feature folders are peers (courses open tasks and the agenda, the agenda opens courses).
int uiTier(const QString& folder)
{
    static const QHash<QString, int> tiers{
        {QStringLiteral("look"), 0},        {QStringLiteral("widgets"), 1},   {QStringLiteral("academic"), 2},
        {QStringLiteral("agenda"), 2},      {QStringLiteral("ai"), 2},        {QStringLiteral("attachments"), 2},
        {QStringLiteral("personal"), 2},    {QStringLiteral("reminders"), 2}, {QStringLiteral("sync"), 2},
        {QStringLiteral("tasks"), 2},       {QStringLiteral("updates"), 2},   {QStringLiteral("home"), 3},
        {QStringLiteral("shell"), 4},
    };
    return tiers.value(folder, -1);
}

// Why an include between two folders of ui/ is refused, or empty when it is allowed.
QString uiRefusal(const QString& fromPath, const QString& included)
{
    const QString fromFolder = fromPath.section(QLatin1Char('/'), 1, 1);
    const QString toFolder = included.section(QLatin1Char('/'), 1, 1);
    const int from = uiTier(fromFolder);
    const int to = uiTier(toFolder);
    if (from < 0)
        return QStringLiteral("file outside the folders of ui: ") + fromPath;
    if (to < 0)
        return QStringLiteral("not a folder of ui: ") + toFolder;
    if (to > from)
        return QStringLiteral("ui/") + fromFolder + QStringLiteral(" may not include ui/") + toFolder;
    return {};
}

// Files generated into the build folder that every layer may read.
const QSet<QString>& generatedHeaders()
{
    static const QSet<QString> names{QStringLiteral("build_config.h"), QStringLiteral("build_number.h")};
    return names;
}

// Why an include from a file of fromLayer (its folder, relative to app/) is refused, or empty when
// it is allowed. A path found next to the including file stays in that file's layer.
QString refusal(const QString& appRoot, const QString& fromPath, const QString& included)
{
    const QString fromLayer = fromPath.section(QLatin1Char('/'), 0, 0);
    if (!allowedLayers().contains(fromLayer))
        return QStringLiteral("file outside the layers: ") + fromLayer;
    if (generatedHeaders().contains(included))
        return {};
    const QString sibling = QFileInfo(appRoot + QLatin1Char('/') + fromPath).dir().filePath(included);
    if (QFileInfo::exists(sibling))
        return {};
    const QString toLayer = included.section(QLatin1Char('/'), 0, 0);
    if (!allowedLayers().contains(toLayer) || !QFileInfo::exists(appRoot + QLatin1Char('/') + included))
        return QStringLiteral("not a header of the layers");
    if (!allowedLayers().value(fromLayer).contains(toLayer))
        return fromLayer + QStringLiteral(" may not include ") + toLayer;
    if (fromLayer == QLatin1String("ui") && toLayer == QLatin1String("ui"))
        return uiRefusal(fromPath, included);
    return {};
}

QString appRoot()
{
    return QStringLiteral(VELORIN_SOURCE_ROOT "/app");
}

TEST(IncludeLayout, RulesFollowTheLayerTable)
{
    struct Case {
        const char* from;
        const char* included;
        bool allowed;
    };
    const Case cases[] = {
        {"platform/sqlite.cpp", "platform/sqlite.h", true},
        {"platform/sqlite.cpp", "models/common/record_meta.h", false},
        {"models/academic/course.h", "platform/row_map.h", true},
        {"models/academic/course.h", "domain/academic/calendar_engine.h", false},
        {"domain/academic/calendar_engine.cpp", "models/academic/semester.h", true},
        {"domain/academic/calendar_engine.cpp", "data/space_database.h", false},
        {"domain/agenda/schedule_query.cpp", "application/academic/academic_controller.h", false},
        {"data/space_database.cpp", "domain/academic/calendar_engine.h", true},
        {"data/space_database.cpp", "application/workspace/workspace_parts.h", false},
        {"application/tasks/task_controller.cpp", "data/tasks/sqlite_task_repository.h", true},
        {"application/tasks/task_controller.cpp", "ui/look/theme.h", false},
        {"ui/shell/velorin_app.cpp", "application/workspace/workspace_environment.h", true},
        {"ui/shell/velorin_app.cpp", "data/data_space_store.h", false},
        {"ui/shell/velorin_app.cpp", "build_config.h", true},
        {"data/migrations/migrations.cpp", "migration_support.h", true},
        {"domain/academic/calendar_engine.cpp", "academic/calendar_engine.h", false},
        {"ui/widgets/card.cpp", "ui/look/theme.h", true},
        {"ui/look/theme.cpp", "ui/widgets/card.h", false},
        {"ui/academic/course_detail.cpp", "ui/widgets/page_stack.h", true},
        {"ui/academic/course_detail.cpp", "ui/tasks/task_card.h", true},
        {"ui/widgets/page_scaffold.cpp", "ui/academic/course_detail.h", false},
        {"ui/home/home_screen.cpp", "ui/sync/account_screen.h", true},
        {"ui/sync/account_screen.cpp", "ui/home/home_screen.h", false},
        {"ui/tasks/task_card.cpp", "ui/shell/velorin_app.h", false},
        {"ui/shell/velorin_app.cpp", "ui/home/home_screen.h", true},
    };
    for (const Case& c : cases) {
        const QString reason = refusal(appRoot(), QString::fromUtf8(c.from), QString::fromUtf8(c.included));
        EXPECT_EQ(reason.isEmpty(), c.allowed) << c.from << " -> " << c.included << ": "
                                               << reason.toStdString();
    }
}

TEST(IncludeLayout, EveryIncludeUnderAppFollowsTheTable)
{
    static const QRegularExpression include(QStringLiteral(R"re(^\s*#\s*include\s*"([^"]+)")re"));
    const QString root = appRoot();
    QStringList violations;
    int files = 0;
    QDirIterator it(root, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = path.mid(root.size() + 1);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << relative.toStdString();
        ++files;
        int lineNumber = 0;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            ++lineNumber;
            const QRegularExpressionMatch match = include.match(line);
            if (!match.hasMatch())
                continue;
            const QString reason = refusal(root, relative, match.captured(1));
            if (!reason.isEmpty())
                violations << QStringLiteral("app/%1:%2: \"%3\": %4")
                                  .arg(relative)
                                  .arg(lineNumber)
                                  .arg(match.captured(1), reason);
        }
    }
    EXPECT_GT(files, 0) << "no sources found under " << root.toStdString();
    EXPECT_TRUE(violations.isEmpty()) << violations.join(QLatin1Char('\n')).toStdString();
}

} // namespace
