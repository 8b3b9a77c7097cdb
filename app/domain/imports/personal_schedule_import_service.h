#pragma once

#include "models/imports/personal_schedule_import_plan.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

// Prepares a personal import: every rule of a parsed template expanded against a snapshot.
// Reads the time only from its clock and draws ids only from its generator, so the same
// inputs, clock value and ids give the same plan. Problems are reported in the plan.
class PersonalScheduleImportService {
public:
    virtual ~PersonalScheduleImportService() = default;
    virtual PersonalScheduleImportPlan prepare(
        const PersonalScheduleSnapshot& snapshot,
        const std::shared_ptr<const PersonalScheduleImportDraft>& draft, const QString& fileName,
        const PersonalRemovalChoices& removalChoices) = 0;
};

// Makes a service from a clock callback, an id generator and the data space's owner id.
using PersonalScheduleImportServiceFactory =
    std::function<std::unique_ptr<PersonalScheduleImportService>(
        std::function<qint64()> clock, std::function<QString()> idGenerator,
        std::optional<QString> userId)>;

} // namespace velorin
