#include "data/space_database.h"
#include "domain/ai/ai_system_prompt.h"
#include "models/tasks/velo_task.h"
#include "platform/sqlite.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

namespace velorin::test {
namespace {

QSet<QString> namesOf(const QStringList& list)
{
    QSet<QString> names;
    for (const QString& item : list)
        names.insert(item.trimmed().remove(QLatin1Char('\'')));
    return names;
}

QSet<QString> categoriesWhere(bool (*rule)(TaskCategory))
{
    QSet<QString> names;
    for (TaskCategory category : kTaskCategories) {
        if (rule(category))
            names.insert(name(category));
    }
    return names;
}

// A new category needs its member in the enum and in kTaskCategories, the tasks table's CHECK (a
// migration) and the assistant's list of categories; each of them missing it loses the category
// somewhere without a word.
TEST(TaskCategoryLists, TheTableCheckTheAssistantAndTheEnumNameTheSameCategories)
{
    const QSet<QString> listed = categoriesWhere([](TaskCategory) { return true; });
    ASSERT_EQ(listed.size(), qsizetype(kTaskCategories.size())) << "a category is listed twice";
    for (TaskCategory category : kTaskCategories) {
        EXPECT_EQ(taskCategoryFromName(name(category)), category) << name(category).toStdString();
        EXPECT_FALSE(label(category).isEmpty()) << name(category).toStdString();
    }

    TempDir dir;
    Database db = initializeDatabase(dir.file("velorin_data.db"));
    const QString table = db.scalar("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'tasks'").toString();
    static const QRegularExpression check(QStringLiteral("CHECK\\s*\\(\\s*category\\s+IN\\s*\\(([^)]*)\\)\\s*\\)"));
    const QRegularExpressionMatch inTable = check.match(table);
    ASSERT_TRUE(inTable.hasMatch()) << table.toStdString();
    EXPECT_EQ(namesOf(inTable.captured(1).split(QLatin1Char(','))), listed);

    static const QRegularExpression allowed(QStringLiteral("分类只用 ([a-z/]+)；"));
    const QRegularExpressionMatch inPrompt = allowed.match(aiSystemPrompt());
    ASSERT_TRUE(inPrompt.hasMatch());
    EXPECT_EQ(namesOf(inPrompt.captured(1).split(QLatin1Char('/'))), listed);
    // The prompt's categories for matters outside a course are those that need none.
    static const QRegularExpression courseless(QStringLiteral("不属于课程的事项用([a-z、或]+)。"));
    const QRegularExpressionMatch outsideCourses = courseless.match(aiSystemPrompt());
    ASSERT_TRUE(outsideCourses.hasMatch());
    EXPECT_EQ(namesOf(outsideCourses.captured(1).split(QRegularExpression(QStringLiteral("[、或]")))),
              categoriesWhere([](TaskCategory category) { return !needsCourse(category); }));
}

} // namespace
} // namespace velorin::test
