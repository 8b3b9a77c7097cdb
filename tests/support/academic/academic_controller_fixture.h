/*
 * Runs an AcademicController against the database, clock and id source inherited from
 * AcademicDatabaseTest, with a fake attachment store. A test seeds its rows first, then calls
 * start(), which builds and loads the controller. scheduleMath() does both and adds a rule;
 * liveSession() then reads the resulting snapshot.
 */
#pragma once

#include "support/academic/academic_database.h"
#include "application/academic/academic_controller.h"
#include "domain/imports/course_import_service.h"
#include "support/async.h"
#include "support/fake_attachment_store.h"

#include <memory>

namespace velorin::test {

// A loaded controller over a real database of kUser's space.
class AcademicControllerTest : public AcademicDatabaseTest {
protected:
    AcademicController& start()
    {
        // A second call replaces the controller over the same database, and references from the
        // first call become invalid.
        controller = std::make_unique<AcademicController>(repository, store, kUser, clock, ids, imports);
        await(controller->load());
        EXPECT_TRUE(controller->loaded());
        return *controller;
    }

    static bool run(QCoro::Task<bool> task) { return await(std::move(task)); }

    // Semester sem-1 with course c1 ("高等数学", page p1) and its Monday rule r1 for weeks 1-4,
    // written through the controller.
    void scheduleMath()
    {
        putTerm();
        put(course("c1", "MATH101", "高等数学"));
        put(page("p1", "c1"));
        start();
        const std::optional<SchedulePlan> plan = controller->prepareRule(
            {.courseId = "c1", .end = 2, .location = "A101", .start = 1, .weekday = 1, .weeks = weeks(1, 4)});
        // ASSERT_TRUE leaves this method before an empty plan is dereferenced. It does not end the
        // calling test.
        ASSERT_TRUE(plan.has_value()) << controller->message().value_or("").toStdString();
        ASSERT_TRUE(run(controller->applySchedule(*plan)));
    }

    // Needs start() first. The reference points into the controller's snapshot, so do not keep it
    // across a change. A missing session throws, which fails the test.
    const CourseSession& liveSession(const QString& origin) const
    {
        for (const CourseSession& session : controller->snapshot().sessions()) {
            if (session.originDate() == origin && session.meta().isLive())
                return session;
        }
        throw std::runtime_error("no session");
    }

    FakeAttachmentStore store;
    std::shared_ptr<const CourseImportService> imports;
    // Declared last so that it is destroyed before the store and imports handed to it.
    std::unique_ptr<AcademicController> controller;
};

} // namespace velorin::test
