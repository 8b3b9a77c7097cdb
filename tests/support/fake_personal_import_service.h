#pragma once

#include "domain/personal/personal_schedule_engine.h"
#include "domain/imports/personal_schedule_import_service.h"
#include "platform/digest.h"
#include "platform/json_value.h"

#include <QList>

#include <memory>

namespace velorin::test {

// One weekly rule that the fake import brings in as a new rule.
struct FakeImportRule {
    QString key;
    QString title;
    qint64 weekday = 1;
    QString validFrom;
    QString validUntil;
    QString startTime = QStringLiteral("08:00");
    QString endTime = QStringLiteral("09:00");
    QString timezone = QStringLiteral("Asia/Shanghai");
};

// Stands in for the template import: ignores the draft and imports its fixed rules, each
// expanded by the real engine with the clock and id generator it was made with, so a replay
// with the plan's clock value and ids gives the same plan. Ids are drawn in the order batch,
// then per rule the rule id followed by its new occurrences.
class FakePersonalImportService final : public PersonalScheduleImportService {
public:
    FakePersonalImportService(std::function<qint64()> clock, std::function<QString()> ids,
                              std::optional<QString> userId, QList<FakeImportRule> rules)
        : clock_(std::move(clock)), ids_(std::move(ids)), userId_(std::move(userId)),
          rules_(std::move(rules))
    {
    }

    PersonalScheduleImportPlan prepare(const PersonalScheduleSnapshot& snapshot,
                                       const std::shared_ptr<const PersonalScheduleImportDraft>& draft,
                                       const QString& fileName,
                                       const PersonalRemovalChoices& removalChoices) override
    {
        PersonalScheduleImportPlan plan;
        plan.importDraft = draft;
        plan.fileHash = QStringLiteral("hash-of-file");
        plan.normalizedDigest = QStringLiteral("digest-of-rows");
        plan.baseSnapshot = snapshot;
        plan.fileName = fileName;
        plan.removalChoices = removalChoices;
        const qint64 now = clock_();
        plan.preparedAt = now;
        auto draw = [&] {
            plan.generatedIds.append(ids_());
            return plan.generatedIds.last();
        };
        plan.batchId = draw();

        PersonalScheduleSnapshot current = snapshot;
        for (const FakeImportRule& spec : rules_) {
            const PersonalScheduleRule rule(RecordMeta(draw(), now, now, 1, userId_), spec.key,
                                            spec.title, QString(), spec.validFrom,
                                            spec.validUntil, spec.startTime, spec.endTime,
                                            spec.timezone, spec.weekday, 0, true, plan.batchId);
            const PersonalScheduleEngine engine([now] { return now; }, draw, userId_);
            const PersonalSchedulePlan rulePlan = engine.prepare(current, rule, removalChoices);
            plan.issues.append(rulePlan.issues());
            plan.pendingRemovals.append(rulePlan.pendingRemovals());
            plan.ruleChanges.append(ImportChange<PersonalScheduleRule>{std::nullopt, rule});
            plan.scheduleChanges.append(rulePlan.changes());
            QList<PersonalScheduleRule> rules = current.rules();
            rules.append(rule);
            current = PersonalScheduleSnapshot(rules, rulePlan.schedules());
        }
        plan.resultSnapshot = current;
        plan.summaryText = QStringLiteral("规则 %1 条\n安排 %2 次")
                               .arg(plan.ruleChanges.size())
                               .arg(plan.scheduleChanges.size());
        JsonArray ids;
        for (const QString& id : plan.generatedIds)
            ids.emplace_back(id);
        plan.decisionDigestText = stableDigest(JsonValue(
            JsonArray{JsonValue(fileName), JsonValue(now), JsonValue(std::move(ids)),
                      JsonValue(current.fingerprint())}));
        return plan;
    }

private:
    std::function<qint64()> clock_;
    std::function<QString()> ids_;
    std::optional<QString> userId_;
    QList<FakeImportRule> rules_;
};

// A factory of fake import services that all import the same rules.
inline PersonalScheduleImportServiceFactory fakeImportServices(QList<FakeImportRule> rules)
{
    return [rules](std::function<qint64()> clock, std::function<QString()> ids,
                   std::optional<QString> userId) -> std::unique_ptr<PersonalScheduleImportService> {
        return std::make_unique<FakePersonalImportService>(std::move(clock), std::move(ids),
                                                           std::move(userId), rules);
    };
}

} // namespace velorin::test
