/*
 * Drives the personal rules page through the shared fixture and checks its list, its search, the
 * copied rule key and the route from a row's buttons to the rule preview. Rules reach the store in
 * one of two ways: placed there with putRule before startSpace, or planned and applied through the
 * personal controller by seedClub, which runs after startSpace. Either way openRules then supplies
 * the page, and widgets are found by object names that end in the rule id. Clicks that open or
 * close a page are followed by flushEvents, so the stack and the texts are read only after queued
 * work has run.
 */
#include "personal_fixture.h"

#include "domain/personal/personal_schedule_engine.h"
#include "ui/widgets/search_field.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace velorin::test {
namespace {

using namespace std::chrono_literals;

class RulesScreenTest : public PersonalScreensTest {
protected:
    // Builds a rule value in memory; nothing is stored until putRule takes it. Weekdays run from 1
    // for Monday to 7 for Sunday. An endDayOffset of 1 puts the end on the following day, which is
    // how 23:00 to 07:00 becomes a valid night shift.
    static PersonalScheduleRule rule(const QString& id, const QString& key, qint64 weekday, const QString& start,
                                     const QString& end, bool enabled = true, qint64 endDayOffset = 0,
                                     const QString& title = QStringLiteral("社团例会"),
                                     const QString& notes = QString())
    {
        return PersonalScheduleRule(RecordMeta(id, kNow - 3'600'000, kNow - 3'600'000, 1, kUser), key, title, notes,
                                    QStringLiteral("2026-09-01"), QStringLiteral("2026-09-30"), start, end, kShanghai,
                                    weekday, endDayOffset, enabled);
    }

    // Rule r-club every Thursday 19:00-21:00 in September, committed through the controller.
    PersonalScheduleRule seedClub()
    {
        // The empty first argument asks for a new rule, so its id comes back inside made. Tests
        // therefore build widget names from club.id() instead of a fixed id.
        const std::optional<PersonalScheduleRule> made = personal->prepareRule(
            std::nullopt, QStringLiteral("社团例会"), QString(), 4, QStringLiteral("2026-09-01"),
            QStringLiteral("2026-09-30"), QStringLiteral("19:00"), QStringLiteral("21:00"), 0, kShanghai, true);
        // ASSERT macros contain a plain return and do not compile in a function that returns a
        // value, so this helper uses EXPECT.
        EXPECT_TRUE(made.has_value());
        const std::optional<PersonalSchedulePlan> plan = personal->previewRule(*made);
        EXPECT_TRUE(plan && plan->valid());
        EXPECT_TRUE(personal->applyRulePlan(*plan));
        // Reads the rule back from the controller so that callers hold the stored state and not
        // the prepared draft. The stale rule test depends on this copy being current at first.
        return *personal->rule(made->id());
    }
};

TEST_F(RulesScreenTest, RulesSortByWeekdayAndStartAndFilterBySearchAndSwitch)
{
    // Stored deliberately out of order. Weekday decides first and start time breaks ties: r-c is
    // Monday, r-a and r-b are both Wednesday at 08:30 and 19:00, and r-d is Sunday, which gives c,
    // a, b, d.
    putRule(rule("r-b", "key-b", 3, "19:00", "21:00", true, 0, QStringLiteral("合唱")));
    putRule(rule("r-a", "key-a", 3, "08:30", "09:30", false, 0, QStringLiteral("晨读")));
    putRule(rule("r-c", "club-key-42", 1, "20:00", "21:00", true, 0, QStringLiteral("羽毛球"), QStringLiteral("体育馆")));
    putRule(rule("r-d", "key-d", 7, "23:00", "07:00", true, 1, QStringLiteral("夜班")));
    startSpace();
    PersonalRulesScreen* page = openRules();
    EXPECT_EQ(page->listedIds(), (QStringList{"r-c", "r-a", "r-b", "r-d"}));
    EXPECT_EQ(shown(page, QStringLiteral("personal-rules-heading")), QStringLiteral("规则（4）"));
    EXPECT_EQ(shown(page, QStringLiteral("personal-rule-summary-r-d")), QStringLiteral("已启用 · 每周日 · 23:00–次日 07:00"));
    EXPECT_EQ(shown(page, QStringLiteral("personal-rule-summary-r-a")), QStringLiteral("已停用 · 每周三 · 08:30–09:30"));
    EXPECT_EQ(button(page, QStringLiteral("personal-rule-toggle-r-a"))->text(), QStringLiteral("启用规则"));
    EXPECT_EQ(shown(page, QStringLiteral("personal-rule-key-r-c")), QStringLiteral("rule_key：club-key-42"));

    auto* search = findByName<SearchField>(page, QStringLiteral("personal-rule-search"));
    auto* disabled = findByName<QCheckBox>(page, QStringLiteral("personal-show-disabled"));
    // Disabled rules are listed by default, which is why the heading above counts 4 with r-a
    // included.
    EXPECT_TRUE(disabled->isChecked());
    // The search ignores case and outer spaces, so " CLUB-KEY-42 " finds r-c by its key. Words may
    // match in different fields: 羽毛球 is in the title, 体育馆 in the notes and club in the key of the
    // same rule. 晨读 matches only the disabled r-a, so its result depends entirely on the switch.
    const struct {
        const char* search;
        bool showDisabled;
        QStringList ids;
    } cases[] = {
        {"", false, {"r-c", "r-b", "r-d"}},
        {" CLUB-KEY-42 ", true, {"r-c"}},
        {"羽毛球 体育馆 club", true, {"r-c"}},
        {"晨读", false, {}},
        {"晨读", true, {"r-a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        // One page serves all the cases, so both the switch and the text are set every time;
        // otherwise a case would inherit the filter of the one before it.
        disabled->setChecked(c.showDisabled);
        search->setText(QString::fromUtf8(c.search));
        EXPECT_EQ(page->listedIds(), c.ids);
        // The heading counts the rows left after filtering, not the stored rules.
        EXPECT_EQ(shown(page, QStringLiteral("personal-rules-heading")), QStringLiteral("规则（%1）").arg(c.ids.size()));
        EXPECT_EQ(shown(page, QStringLiteral("personal-rules-empty")).isEmpty(), !c.ids.isEmpty());
    }
}

TEST_F(RulesScreenTest, CopyingTheKeyWorksWhileBusyAndThePastedKeyFindsTheRule)
{
    putRule(rule("r-b", "key-b", 3, "19:00", "21:00"));
    putRule(rule("r-c", "club-key-42", 1, "20:00", "21:00"));
    startSpace();
    PersonalRulesScreen* page = openRules();
    // Emptied first so that the text read at the end can only come from the copy button.
    QGuiApplication::clipboard()->clear();
    bool checked = false;
    // The busy state exists only while the load is running, so the buttons have to be inspected
    // from inside the changed signal. Editing buttons must be off at that moment while copying
    // stays available, since it changes no data.
    auto connection = QObject::connect(controller.get(), &AcademicController::changed, page, [&] {
        if (checked || !controller->busy())
            return;
        // Set before the click so that the checks run once, even if further changed signals arrive
        // while the controller is busy.
        checked = true;
        EXPECT_FALSE(button(page, QStringLiteral("personal-rule-new"))->isEnabled());
        EXPECT_FALSE(button(page, QStringLiteral("personal-rule-edit-r-c"))->isEnabled());
        EXPECT_FALSE(button(page, QStringLiteral("personal-rule-delete-r-c"))->isEnabled());
        QPushButton* copy = button(page, QStringLiteral("personal-rule-copy-r-c"));
        EXPECT_TRUE(copy->isEnabled());
        copy->click();
    });
    await(controller->load());
    // The lambda captures locals by reference, so it is detached as soon as the load is over.
    QObject::disconnect(connection);
    // Without this the test could pass with no busy signal seen and none of the checks above
    // executed.
    ASSERT_TRUE(checked);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("club-key-42"));
    EXPECT_EQ(shown(page, QStringLiteral("snack-bar-text")), QStringLiteral("规则编号已复制，可粘贴到 Excel 的 rule_key 列。"));
    auto* search = findByName<SearchField>(page, QStringLiteral("personal-rule-search"));
    search->setText(QGuiApplication::clipboard()->text());
    EXPECT_EQ(page->listedIds(), QStringList{"r-c"});
}

TEST_F(RulesScreenTest, RetainedCountHoldsCancelledButNotDeletedOccurrences)
{
    startSpace();
    const PersonalScheduleRule club = seedClub();
    const QList<PersonalSchedule> occurrences = occurrencesOf(club.id());
    // The Thursdays of September 2026 are the 3rd, 10th, 17th and 24th. Cancelling one keeps its
    // record and deleting another removes it from the count, so 4 becomes 3.
    ASSERT_EQ(occurrences.size(), 4);
    ASSERT_TRUE(personal->setCancelled(occurrences.at(0), true));
    ASSERT_TRUE(personal->deleteSchedule(occurrences.at(1)));
    PersonalRulesScreen* page = openRules();
    EXPECT_EQ(shown(page, QStringLiteral("personal-rule-retained-") + club.id()), QStringLiteral("已保留 3 次安排（含已取消）"));
}

TEST_F(RulesScreenTest, EnablingAStaleRuleOpensNothingAndShowsWhy)
{
    startSpace();
    const PersonalScheduleRule club = seedClub();
    PersonalRulesScreen* page = openRules();
    // club stays untouched as the copy from before the change; only the stored rule is disabled
    // here, behind the back of the open page.
    const std::optional<PersonalScheduleRule> disabled = personal->prepareRuleState(club, false, false);
    ASSERT_TRUE(disabled.has_value());
    // This first plan only serves to learn which occurrences need a decision. The plan that is
    // applied is prepared again below from the same snapshot, with cancel chosen for every pending
    // one.
    const std::optional<PersonalSchedulePlan> plan = personal->previewRule(*disabled);
    ASSERT_TRUE(plan.has_value());
    PersonalRemovalChoices choices;
    for (const PersonalSchedule& pending : plan->pendingRemovals())
        choices.insert(pending.id(), PersonalRemovalChoice::cancel);
    // Uses the fixture's clock and id source so that the second plan is computed under the same
    // time and ids as the controller's.
    const PersonalScheduleEngine engine([this] { return clock.now(); }, [this] { return ids.newId(); }, kUser);
    ASSERT_TRUE(personal->applyRulePlan(engine.prepare(plan->snapshot(), *disabled, choices)));
    flushEvents();
    EXPECT_EQ(button(page, QStringLiteral("personal-rule-toggle-") + club.id())->text(), QStringLiteral("启用规则"));

    // The copy held before the change is stale.
    page->preview(club, false, true);
    flushEvents();
    // The refusal happens before any preview is pushed, so the rules page is still on top and
    // carries the message itself.
    EXPECT_EQ(stack->top(), page);
    EXPECT_EQ(shown(page, QStringLiteral("personal-rules-message")), QStringLiteral("周期规则已变化或已删除，请重新打开。"));
    EXPECT_TRUE(button(page, QStringLiteral("personal-rules-reload"))->isVisible());
}

TEST_F(RulesScreenTest, DisableDeleteAndCheckEachEndInThePreview)
{
    startSpace();
    const PersonalScheduleRule club = seedClub();
    PersonalRulesScreen* page = openRules();

    // Checking a rule whose occurrences already match it yields a preview with nothing to save, so
    // it is left with an acknowledge button instead of a confirm button.
    ASSERT_TRUE(clickByName(page, QStringLiteral("personal-rule-check-") + club.id()));
    flushEvents();
    auto* preview = top<PersonalRulePreview>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-unchanged")),
              QStringLiteral("规则与安排已一致，无需保存。已删除的安排不会重新生成。"));
    ASSERT_TRUE(clickByName(preview, QStringLiteral("personal-rule-acknowledge")));
    flushEvents();
    EXPECT_EQ(stack->top(), page);

    ASSERT_TRUE(clickByName(page, QStringLiteral("personal-rule-toggle-") + club.id()));
    flushEvents();
    preview = top<PersonalRulePreview>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-mode")),
              QStringLiteral("停用规则：停止生成；重新启用不会恢复手动取消或删除的安排。"));
    // Holds its own copy of the list, so the loop does not depend on the plan the preview holds
    // after each click.
    const QList<PersonalSchedule> pending = preview->plan()->pendingRemovals();
    ASSERT_EQ(pending.size(), 4);
    for (const PersonalSchedule& schedule : pending) {
        ASSERT_TRUE(clickByName(preview, QStringLiteral("personal-removal-cancel-") + schedule.id()));
        flushEvents();
    }
    // Saved, the preview closes and is gone: the rules page shows what was saved.
    const QPointer<PersonalRulePreview> confirmed = preview;
    ASSERT_TRUE(clickByName(preview, QStringLiteral("confirm-personal-rule")));
    flushEvents();
    // QPointer turns null once the widget is destroyed. The raw preview pointer is dangling from
    // here on and must be assigned again before its next use.
    EXPECT_TRUE(confirmed.isNull());
    EXPECT_EQ(stack->top(), page);
    EXPECT_FALSE(personal->rule(club.id())->enabled());
    EXPECT_EQ(shown(page, QStringLiteral("personal-rule-summary-") + club.id()), QStringLiteral("已停用 · 每周四 · 19:00–21:00"));

    ASSERT_TRUE(clickByName(page, QStringLiteral("personal-rule-delete-") + club.id()));
    flushEvents();
    preview = top<PersonalRulePreview>();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(shown(preview, QStringLiteral("personal-rule-preview-mode")), QStringLiteral("删除规则：停止生成，保留既有记录。"));
    // No removal choices are clicked this time: the four occurrences were already cancelled when
    // the rule was disabled.
    ASSERT_TRUE(clickByName(preview, QStringLiteral("confirm-personal-rule")));
    flushEvents();
    EXPECT_EQ(stack->top(), page);
    EXPECT_TRUE(personal->rules().isEmpty());
    EXPECT_TRUE(page->listedIds().isEmpty());
    // Deleting the rule takes away the rule alone; its four cancelled occurrences remain as
    // records.
    EXPECT_EQ(occurrencesOf(club.id()).size(), 4);
}

} // namespace
} // namespace velorin::test
