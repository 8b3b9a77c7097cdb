#pragma once

#include "domain/imports/course_import_service.h"

#include <QThread>

#include <atomic>
#include <functional>

namespace velorin::test {

// Stands in for the course import preparation: answers what `answer` builds from the snapshot
// and request it was given (or throws what it throws), and remembers the thread it ran on.
class FakeCourseImportService final : public CourseImportService {
public:
    using Answer = std::function<CourseImportPlan(const AcademicSnapshot&, const CourseImportRequest&)>;

    explicit FakeCourseImportService(Answer answer) : answer_(std::move(answer)) {}

    CourseImportPlan prepare(const AcademicSnapshot& snapshot,
                             const CourseImportRequest& request) const override
    {
        thread = QThread::currentThread();
        return answer_(snapshot, request);
    }

    mutable std::atomic<QThread*> thread{nullptr};

private:
    Answer answer_;
};

} // namespace velorin::test
