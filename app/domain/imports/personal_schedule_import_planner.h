#pragma once

#include "domain/imports/personal_schedule_import_service.h"

namespace velorin {

// The personal schedule import planner: checks a parsed template, matches its rows to stored
// rules by rule_key and expands each rule with the personal schedule engine, one after the other.
class PersonalScheduleImportPlanner final : public PersonalScheduleImportService {
public:
    PersonalScheduleImportPlanner(std::function<qint64()> clock, std::function<QString()> idGenerator,
                                  std::optional<QString> userId)
        : clock_(std::move(clock)), idGenerator_(std::move(idGenerator)), userId_(std::move(userId))
    {
    }

    PersonalScheduleImportPlan prepare(const PersonalScheduleSnapshot& snapshot,
                                       const std::shared_ptr<const PersonalScheduleImportDraft>& draft,
                                       const QString& fileName,
                                       const PersonalRemovalChoices& removalChoices) override;

    // The factory the repository and the controller use.
    static PersonalScheduleImportServiceFactory factory();

private:
    std::function<qint64()> clock_;
    std::function<QString()> idGenerator_;
    std::optional<QString> userId_;
};

} // namespace velorin
