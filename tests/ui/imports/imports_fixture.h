#pragma once

// Real spaces for the two import screens: the academic screens' space (semester sem-1 "2026 秋",
// 16 weeks from 2026-09-14, four periods) with the real course import planner and a personal
// schedule repository that replays the real personal planner, a queued open dialog that answers
// with workbook files written by the test, and a shown page stack.

#include "../academic/academic_screens_fixture.h"
#include "domain/imports/course_import_planner.h"
#include "domain/imports/personal_schedule_import_planner.h"
#include "platform/file_dialogs.h"
#include "support/xlsx_builder.h"

#include <QFile>
#include <QTest>

#include <deque>

namespace velorin::test {

class QueuedOpenDialogs final : public FileDialogs {
public:
    QCoro::Task<std::optional<QString>> openFile(QList<FileTypeGroup>) override
    {
        std::optional<QString> next;
        if (!answers.empty()) {
            next = answers.front();
            answers.pop_front();
        }
        co_return next;
    }
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup>, QString) override { co_return std::nullopt; }

    std::deque<std::optional<QString>> answers;
};

inline XSheet courseMeta(const QString& name = QStringLiteral("2026 秋"))
{
    XSheet sheet{QStringLiteral("模板信息"), {}, {}, {}};
    sheet.row(1, {"key", "value"})
        .row(2, {"template_type", "course"})
        .row(3, {"template_version", "1"})
        .row(4, {"semester_name", name})
        .row(5, {"week1_monday", "2026-09-14"})
        .row(6, {"timezone", "Asia/Shanghai"});
    return sheet;
}

inline QList<XCell> courseHeader() { return {"course_code", "course_name", "teacher", "color"}; }
inline QList<XCell> ruleHeader()
{
    return {"rule_key", "course_code", "weekday", "start_period", "end_period", "weeks", "session_type", "location"};
}

class ImportScreensTest : public AcademicScreensTest {
protected:
    void SetUp() override
    {
        AcademicScreensTest::SetUp();
        FileDialogs::install(dialogs);
        imports = std::make_shared<CourseImportPlanner>(clock, ids);
    }
    void TearDown() override
    {
        FileDialogs::install(nullptr);
        AcademicScreensTest::TearDown();
    }

    // Loads the academic, task and personal controllers; personal imports replay the real planner.
    void startImports()
    {
        startSpace();
        personal = std::make_unique<PersonalScheduleController>(importingRepository, kUser, clock, ids);
        personal->load();
    }

    // Writes the bytes as a workbook file and queues it as the open dialog's next answer.
    void queueFile(const QByteArray& bytes, const QString& name = QStringLiteral("课表.xlsx"))
    {
        const QString path = dir.file(name);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        dialogs->answers.push_back(path);
    }

    // Waits until the screen's own operation ended.
    template <typename Screen>
    static bool settle(Screen* screen, int timeoutMs = 10'000)
    {
        flushEvents();
        const bool done = QTest::qWaitFor([&] { return !screen->busy(); }, timeoutMs);
        flushEvents();
        return done;
    }

    std::shared_ptr<QueuedOpenDialogs> dialogs = std::make_shared<QueuedOpenDialogs>();
    SqlitePersonalScheduleRepository importingRepository{db, kUser, clock, PersonalScheduleImportPlanner::factory()};
};

} // namespace velorin::test
