/*
 * Shows what saving a weekly rule would change and commits the plan on request. The constructor
 * asks the controller for a plan, and rebuild() draws the page from plan_, choices_, error_ and
 * saving_; choices, agenda changes and failed saves lead back to it. A choice on a removal card
 * plans again from the same snapshot, while a change in the agenda controllers refreshes only
 * overlaps and readiness. Confirming applies the plan as it stands, and close() reports the
 * outcome through the closed signal and the page stack.
 */
#include "ui/personal/personal_rule_preview.h"

#include "ui/look/theme.h"
#include "application/academic/academic_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/tasks/task_controller.h"
#include "domain/agenda/schedule_query.h"
#include "domain/personal/personal_schedule_engine.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/id_source.h"
#include "ui/widgets/page_stack.h"
#include "ui/widgets/chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace velorin {

namespace {

Q_LOGGING_CATEGORY(lcRulePreview, "velorin.personal")


QString statusWord(const PersonalSchedule& schedule)
{
    return schedule.active() ? QStringLiteral("有效") : QStringLiteral("已取消");
}

// Puts the widgets of a keyed list into its layout in order, only when the order changed.
template <typename CardType>
void arrange(QWidget* list, const QHash<QString, CardType*>& cards, const QStringList& order, QStringList& shown)
{
    if (order == shown)
        return;
    auto* layout = static_cast<QVBoxLayout*>(list->layout());
    // Deletes only the layout item that takeAt() hands over. The card widget belongs to its
    // parent, survives, and is added again below.
    while (layout->count() > 0)
        delete layout->takeAt(0);
    // Each id must already have a card, since value() gives a null pointer for a missing one. Both
    // callers create the cards before they get here.
    for (const QString& id : order)
        layout->addWidget(cards.value(id));
    shown = order;
}

// Removes the cards whose id is no longer in the plan. Callers run it before arrange(), which then
// sees a changed order and builds the layout without the dropped cards.
template <typename CardType>
void dropUnlisted(QHash<QString, CardType*>& cards, const QStringList& order)
{
    for (auto it = cards.begin(); it != cards.end();) {
        if (!order.contains(it.key())) {
            // Hidden at once, because deleteLater() waits for the event loop. The delay is needed:
            // a click on a chip can lead through choose() and rebuild() to the removal of the very
            // card whose chip is still emitting its signal.
            it.value()->hide();
            it.value()->deleteLater();
            // erase() returns the next entry, so the iterator is advanced by hand only in the
            // other branch.
            it = cards.erase(it);
        } else {
            ++it;
        }
    }
}

// Creates an empty list with a vertical box layout. arrange() casts the layout to that type
// without a check, so the two must stay in step.
QWidget* listWidget(const QString& objectName, QWidget* parent)
{
    auto* list = new QWidget(parent);
    list->setObjectName(objectName);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return list;
}

} // namespace

// A future occurrence that leaves the rule, with its keep / cancel chips.
class PersonalRulePreview::RemovalCard : public Card {
public:
    RemovalCard(const QString& id, PersonalRulePreview* page, QWidget* parent) : Card(parent)
    {
        setObjectName(QStringLiteral("personal-removal-") + id);
        title_ = personal::textLabel(QString(), this, theme::TextRole::Subtitle);
        contentLayout()->addWidget(title_);
        time_ = personal::textLabel(QString(), this, theme::TextRole::Hint);
        contentLayout()->addWidget(time_);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        keep_ = new Chip(QStringLiteral("保留这次"), Chip::Style::Filter, this);
        keep_->setObjectName(QStringLiteral("personal-removal-keep-") + id);
        cancel_ = new Chip(QStringLiteral("取消这次"), Chip::Style::Filter, this);
        cancel_->setObjectName(QStringLiteral("personal-removal-cancel-") + id);
        row->addWidget(keep_);
        row->addWidget(cancel_);
        row->addStretch(1);
        contentLayout()->addLayout(row);
        // Toggling a chip (by a click, the keyboard or a screen reader), also the chosen one,
        // records that choice and plans again; update() sets the checks quietly.
        QPointer<PersonalRulePreview> guard(page);
        // Clicking the chosen chip unchecks it and still lands here. The redraw checks it again,
        // so a choice can be switched to the other chip but not taken back. The id is captured by
        // value because the connection outlives the constructor's parameters.
        connect(keep_, &Chip::toggled, this, [guard, id] {
            if (guard)
                guard->choose(id, PersonalRemovalChoice::keep);
        });
        connect(cancel_, &Chip::toggled, this, [guard, id] {
            if (guard)
                guard->choose(id, PersonalRemovalChoice::cancel);
        });
    }

    void update(const PersonalSchedule& schedule, std::optional<PersonalRemovalChoice> choice, bool enabled)
    {
        personal::showText(title_, schedule.title());
        personal::showText(time_, personal::timeLine(schedule));
        for (auto [chip, shown] :
             {std::pair{keep_, PersonalRemovalChoice::keep}, std::pair{cancel_, PersonalRemovalChoice::cancel}}) {
            // Without the blocker, setChecked() would emit toggled, which calls choose(), plans
            // again and comes back here through rebuild().
            const QSignalBlocker quiet(chip);
            // An empty optional equals neither value, so both chips stay unchecked until the user
            // has decided.
            chip->setChecked(choice == shown);
        }
        keep_->setEnabled(enabled);
        cancel_->setEnabled(enabled);
    }

private:
    QLabel* title_;
    QLabel* time_;
    Chip* keep_;
    Chip* cancel_;
};

// One planned write: what the occurrence was, what it becomes and what it overlaps.
class PersonalRulePreview::ChangeCard : public Card {
public:
    // The labels start empty and get their texts in update(), so one card can serve several plans
    // for the same occurrence.
    ChangeCard(const QString& id, QWidget* parent) : Card(parent)
    {
        setObjectName(QStringLiteral("personal-rule-change-") + id);
        contentLayout()->setSpacing(4);
        heading_ = personal::textLabel(QString(), this, theme::TextRole::Subtitle);
        label_ = personal::textLabel(QString(), this, theme::TextRole::Hint);
        before_ = personal::textLabel(QString(), this);
        beforeTime_ = personal::textLabel(QString(), this, theme::TextRole::Hint);
        beforeNotes_ = personal::textLabel(QString(), this, theme::TextRole::Hint);
        after_ = personal::textLabel(QString(), this);
        afterTime_ = personal::textLabel(QString(), this, theme::TextRole::Hint);
        notes_ = personal::textLabel(QString(), this);
        single_ = personal::textLabel(QString(), this, theme::TextRole::Hint);
        overlapHeading_ = personal::textLabel(QString(), this, theme::TextRole::Warning,
                                              QStringLiteral("personal-rule-overlaps-") + id);
        overlaps_ = personal::textLabel(QString(), this, theme::TextRole::Hint);
        // The order of this list is the order of the lines on the card.
        for (QLabel* label : {heading_, label_, before_, beforeTime_, beforeNotes_, after_, afterTime_, notes_, single_,
                              overlapHeading_, overlaps_})
            contentLayout()->addWidget(label);
    }

    // Writes all labels on each call. A change without a before state is a new occurrence; with
    // one, the old state is shown above the new.
    void update(const PersonalScheduleChange& change, const QList<ScheduleEntry>& overlaps)
    {
        const PersonalSchedule& after = change.after;
        personal::showText(heading_, (change.before ? QStringLiteral("更新") : QStringLiteral("新增"))
                                         + QStringLiteral(" · ") + after.title());
        personal::showText(label_, change.label);
        if (change.before) {
            const PersonalSchedule& before = *change.before;
            personal::showText(before_, QStringLiteral("原安排：") + before.title() + QStringLiteral(" · ")
                                            + statusWord(before));
            personal::showText(beforeTime_, personal::timeLine(before));
            // The old notes appear only when they differ. If they were empty, a placeholder word
            // is shown instead, so that going from no notes to some notes is still visible as a
            // change.
            personal::showText(beforeNotes_, before.notes() != after.notes()
                                                 ? QStringLiteral("原备注：")
                                                       + (before.notes().isEmpty() ? QStringLiteral("无") : before.notes())
                                                 : QString());
        } else {
            // The card may have shown an update under an earlier plan, so the old texts have to be
            // cleared explicitly.
            personal::showText(before_, QString());
            personal::showText(beforeTime_, QString());
            personal::showText(beforeNotes_, QString());
        }
        personal::showText(after_, (change.before ? QStringLiteral("更新后") : QStringLiteral("安排"))
                                       + QStringLiteral("：") + after.title() + QStringLiteral(" · ") + statusWord(after));
        personal::showText(afterTime_, personal::timeLine(after));
        personal::showText(notes_, after.notes().isEmpty() ? QString() : QStringLiteral("备注：") + after.notes());
        personal::showText(single_, after.overridePatch().isEmpty() ? QString()
                                                                    : QStringLiteral("保留单次设置；不影响其他日期。"));
        QStringList lines;
        // Overlapping entries are written in the zone of the planned occurrence, not in their own,
        // so that the times on one card can be compared.
        const QString zone = after.timezone();
        for (const ScheduleEntry& entry : overlaps) {
            // An entry without an end repeats its start, so one at 09:00 reads as 09:00 on both
            // sides of the arrow.
            lines.append(entry.title() + QStringLiteral(" · ") + personal::formatInstant(entry.start(), zone)
                         + QStringLiteral(" → ") + personal::formatInstant(entry.end().value_or(entry.start()), zone));
        }
        personal::showText(overlapHeading_, lines.isEmpty() ? QString() : QStringLiteral("时间重叠（仍可确认保存）："));
        personal::showText(overlaps_, lines.join(QLatin1Char('\n')));
    }

private:
    QLabel* heading_;
    QLabel* label_;
    QLabel* before_;
    QLabel* beforeTime_;
    QLabel* beforeNotes_;
    QLabel* after_;
    QLabel* afterTime_;
    QLabel* notes_;
    QLabel* single_;
    QLabel* overlapHeading_;
    QLabel* overlaps_;
};

// The plan is fetched before the first draw, and the widgets exist before the signals are
// connected, because the handler calls rebuild(), which uses them. The final rebuild() fills in
// the page for the first time.
PersonalRulePreview::PersonalRulePreview(PersonalScheduleController& personal, AcademicController& academic,
                                         TaskController& tasks, PersonalScheduleRule rule,
                                         PersonalEnvironment environment, QWidget* parent)
    : PageScaffold(QStringLiteral("周期安排预览"), parent), personal_(&personal), academic_(&academic), tasks_(&tasks),
      rule_(std::move(rule)), environment_(environment)
{
    setObjectName(QStringLiteral("personal-rule-preview"));
    setMaxContentWidth(960);
    if (environment_.timers)
        setTimerSource(*environment_.timers);
    plan_ = personal.previewRule(rule_);
    // The controller's message is taken over only when there is no plan, so a message left beside
    // a usable plan is not shown as an error.
    if (!plan_ && personal.message() && !personal.message()->isEmpty())
        error_ = personal.message();
    buildContent();
    // Overlaps and readiness follow the agenda's controllers.
    const auto agendaMoved = [this] {
        // Raising the generation makes rebuild() redraw the change cards with new overlaps. The
        // plan itself and the choices made so far stay as they are.
        ++planGeneration_;
        rebuild();
    };
    connect(&academic, &AcademicController::changed, this, agendaMoved);
    connect(&tasks, &TaskController::changed, this, agendaMoved);
    rebuild();
}

// Runs once and creates the fixed widgets. Later redraws change their texts, visibility and
// enabled state, and only the cards inside the two lists come and go.
void PersonalRulePreview::buildContent()
{
    QWidget* host = column();
    addWidget(personal::textLabel(rule_.title(), host, theme::TextRole::Headline,
                                  QStringLiteral("personal-rule-preview-title")));
    addWidget(personal::textLabel(rule_.validFrom() + QStringLiteral(" → ") + rule_.validUntil() + QStringLiteral(" · ")
                                      + rule_.timezone(),
                                  host, theme::TextRole::Body, QStringLiteral("personal-rule-preview-range")));
    // Deletion is tested first, so a rule that is no longer live gets the deletion text even if
    // its enabled flag is still set.
    const QString mode = !rule_.meta().isLive() ? QStringLiteral("删除规则：停止生成，保留既有记录。")
                         : rule_.enabled()      ? QStringLiteral("每周规则：确认后一次保存规则与安排。")
                                                : QStringLiteral("停用规则：停止生成；重新启用不会恢复手动取消或删除的安排。");
    addWidget(personal::textLabel(mode, host, theme::TextRole::Subtitle, QStringLiteral("personal-rule-preview-mode")));
    addWidget(personal::textLabel(
        QStringLiteral("已发生或正在进行的安排保持原样。单次修改、取消与删除标记会保留。隐藏的有效个人安排也参与冲突核对。"),
        host, theme::TextRole::Hint));
    errorLabel_ = personal::textLabel(QString(), host, theme::TextRole::Error, QStringLiteral("personal-rule-preview-error"));
    errorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(errorLabel_);
    notReady_ = personal::textLabel(QStringLiteral("日程尚未读取完成。请返回个人安排刷新后再预览。"), host,
                                    theme::TextRole::Error, QStringLiteral("personal-rule-preview-not-ready"));
    addWidget(notReady_);
    issues_ = personal::textLabel(QString(), host, theme::TextRole::Error, QStringLiteral("personal-rule-preview-issues"));
    issues_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addWidget(issues_);
    counts_ = personal::textLabel(QString(), host, theme::TextRole::Subtitle, QStringLiteral("personal-rule-preview-counts"));
    addWidget(counts_);
    unchanged_ = personal::textLabel(QStringLiteral("规则与安排已一致，无需保存。已删除的安排不会重新生成。"), host,
                                     theme::TextRole::Body, QStringLiteral("personal-rule-preview-unchanged"));
    addWidget(unchanged_);

    removals_ = new QWidget(host);
    removals_->setObjectName(QStringLiteral("personal-rule-preview-removals"));
    auto* removalColumn = new QVBoxLayout(removals_);
    removalColumn->setContentsMargins(0, 0, 0, 0);
    removalColumn->setSpacing(12);
    removalColumn->addWidget(theme::divider(removals_));
    removalHeading_ = personal::textLabel(QString(), removals_, theme::TextRole::Subtitle);
    removalColumn->addWidget(removalHeading_);
    removalColumn->addWidget(personal::textLabel(
        QStringLiteral("这些安排不再符合新规则。保留会固定当前名称、备注、时区、时间和状态，作为单次设置；"
                       "取消会退出正常日历，但记录和其他单次设置保留。"),
        removals_, theme::TextRole::Hint));
    removalList_ = listWidget(QStringLiteral("personal-removal-list"), removals_);
    removalColumn->addWidget(removalList_);
    choose_ = personal::textLabel(QStringLiteral("请为每次受影响的安排选择处理方式。"), removals_, theme::TextRole::Error,
                                  QStringLiteral("personal-rule-preview-choose"));
    removalColumn->addWidget(choose_);
    addWidget(removals_);

    changes_ = new QWidget(host);
    changes_->setObjectName(QStringLiteral("personal-rule-preview-changes"));
    auto* changeColumn = new QVBoxLayout(changes_);
    changeColumn->setContentsMargins(0, 0, 0, 0);
    changeColumn->setSpacing(12);
    changeColumn->addWidget(theme::divider(changes_));
    changesHeading_ = personal::textLabel(QStringLiteral("安排变化"), changes_, theme::TextRole::Subtitle);
    changeColumn->addWidget(changesHeading_);
    changeList_ = listWidget(QStringLiteral("personal-rule-change-list"), changes_);
    changeColumn->addWidget(changeList_);
    addWidget(changes_);

    // The bottom bar stays in view under the scrolling column.
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("personal-rule-preview-bar"));
    theme::setPanelKind(bar, theme::PanelKind::Page);
    auto* stack = new QVBoxLayout(bar);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    stack->addWidget(theme::divider(bar));
    auto* row = new QHBoxLayout;
    row->setContentsMargins(24, 10, 24, 10);
    row->setSpacing(8);
    row->addStretch(1);
    back_ = new QPushButton(QStringLiteral("返回修改"), bar);
    back_->setObjectName(QStringLiteral("personal-rule-back"));
    back_->setAutoDefault(false);
    theme::setButtonKind(back_, theme::ButtonKind::Text);
    row->addWidget(back_);
    confirm_ = new QPushButton(QStringLiteral("确认保存"), bar);
    confirm_->setObjectName(QStringLiteral("confirm-personal-rule"));
    confirm_->setAutoDefault(false);
    theme::setButtonKind(confirm_, theme::ButtonKind::Filled);
    row->addWidget(confirm_);
    acknowledge_ = new QPushButton(QStringLiteral("知道了"), bar);
    acknowledge_->setObjectName(QStringLiteral("personal-rule-acknowledge"));
    acknowledge_->setAutoDefault(false);
    theme::setButtonKind(acknowledge_, theme::ButtonKind::Filled);
    row->addWidget(acknowledge_);
    stack->addLayout(row);
    // The bar goes into the page's own layout, while the addWidget() calls above fill the
    // scrolling column. The cast requires that layout to be a QVBoxLayout.
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);

    // Back and acknowledge both report false. Acknowledge is offered when there is nothing to
    // save, so no commit took place in that case either.
    connect(back_, &QPushButton::clicked, this, [this] { close(false); });
    connect(acknowledge_, &QPushButton::clicked, this, [this] { close(false); });
    connect(confirm_, &QPushButton::clicked, this, &PersonalRulePreview::confirm);
}

// A controller that has been destroyed counts as not loaded, as its guarded pointer is null by
// then.
bool PersonalRulePreview::agendaReady() const
{
    return academic_ && tasks_ && academic_->loaded() && tasks_->loaded();
}

// Brings the page in line with the current state and decides nothing itself, so callers change the
// members first and then call it.
void PersonalRulePreview::rebuild()
{
    const bool ready = agendaReady();
    personal::showText(errorLabel_, error_.value_or(QString()));
    notReady_->setVisible(!ready);

    const bool hasPlan = plan_.has_value();
    personal::showText(issues_, hasPlan ? plan_->issues().join(QLatin1Char('\n')) : QString());
    QString counts;
    if (hasPlan) {
        qsizetype added = 0;
        // A change without a before state counts as added, the rest are updates: of 5 changes, 3
        // without one give 3 added and 2 updated.
        for (const PersonalScheduleChange& change : plan_->changes())
            added += change.before ? 0 : 1;
        counts = QStringLiteral("新增 ") + QString::number(added) + QStringLiteral(" 次 · 更新 ")
                 + QString::number(plan_->changes().size() - added) + QStringLiteral(" 次");
    }
    personal::showText(counts_, counts);
    // Settled means a valid plan with nothing to write. Acknowledge then takes the place of
    // confirm. A missing or invalid plan is not settled, so confirm stays visible but disabled.
    const bool settled = hasPlan && plan_->valid() && !plan_->hasChanges();
    unchanged_->setVisible(settled);

    rebuildRemovals(!saving_);
    // Change cards are redrawn only when the generation has moved, because each active one needs
    // an overlap query. The redraws around a save leave the generation alone and skip this work,
    // while the removal cards above are updated each time to enable or disable their chips.
    if (shownGeneration_ != planGeneration_) {
        rebuildChanges();
        shownGeneration_ = planGeneration_;
    }

    back_->setEnabled(!saving_);
    acknowledge_->setVisible(settled);
    confirm_->setVisible(!settled);
    confirm_->setText(saving_ ? QStringLiteral("保存中…") : QStringLiteral("确认保存"));
    // These are the conditions confirm() tests again, apart from its check that the personal
    // controller still exists; keep the two in step.
    confirm_->setEnabled(!saving_ && ready && hasPlan && plan_->valid() && plan_->hasChanges());
    // Publishes the running save under the page stack's key, next to the disabled back button and
    // the refusal in close().
    setProperty(PageStack::kBlocksBack, saving_);
}

// Keeps one card per schedule id and reuses it across plans, so answering one removal does not
// replace the cards that stay. Without a plan the list is empty, the section is hidden and
// leftover cards are dropped.
void PersonalRulePreview::rebuildRemovals(bool enabled)
{
    const QList<PersonalSchedule> pending = plan_ ? plan_->pendingRemovals() : QList<PersonalSchedule>();
    removals_->setVisible(!pending.isEmpty());
    personal::showText(removalHeading_, QStringLiteral("请选择如何处理 ") + QString::number(pending.size())
                                            + QStringLiteral(" 次未来安排"));
    QStringList order;
    for (const PersonalSchedule& schedule : pending) {
        RemovalCard* card = removalCards_.value(schedule.id());
        if (!card) {
            card = new RemovalCard(schedule.id(), this, removalList_);
            removalCards_.insert(schedule.id(), card);
        }
        // The lookup must tell a missing choice from a stored one. A plain value() would return a
        // default enum value, which could pass for a decision the user never made.
        const auto found = choices_.constFind(schedule.id());
        card->update(schedule, found == choices_.constEnd() ? std::nullopt : std::optional(*found), enabled);
        card->show();
        order.append(schedule.id());
    }
    dropUnlisted(removalCards_, order);
    arrange(removalList_, removalCards_, order, removalOrder_);
    // The prompt appears only if the plan is invalid, removals are listed and the plan names no
    // issues. When there are issues, their own texts explain why saving is not possible.
    choose_->setVisible(plan_ && !pending.isEmpty() && !plan_->valid() && plan_->issues().isEmpty());
}

// Draws one card per planned change, keyed by the id of the resulting occurrence, which is present
// for new and updated ones alike. The heading is hidden when the plan has no changes, and the
// whole section when there is no plan.
void PersonalRulePreview::rebuildChanges()
{
    const QList<PersonalScheduleChange> changes = plan_ ? plan_->changes() : QList<PersonalScheduleChange>();
    changes_->setVisible(plan_.has_value());
    changesHeading_->setVisible(!changes.isEmpty());
    const bool ready = agendaReady();
    QStringList order;
    for (const PersonalScheduleChange& change : changes) {
        const QString id = change.after.id();
        ChangeCard* card = changeCards_.value(id);
        if (!card) {
            card = new ChangeCard(id, changeList_);
            changeCards_.insert(id, card);
        }
        // Every planned occurrence and every other personal schedule, hidden or not, take part.
        QList<ScheduleEntry> overlaps;
        // A cancelled occurrence is not checked for overlaps. Until both agenda controllers are
        // loaded the cards are drawn without overlaps, and the not-ready label is visible
        // meanwhile.
        if (change.after.active() && ready) {
            // Drawing must not throw; a failed check shows no overlaps.
            try {
                overlaps = ScheduleQuery::personalConflicts(academic_->snapshot(), tasks_->tasks(), change.after,
                                                            plan_->schedules());
            } catch (const std::exception& e) {
                qCWarning(lcRulePreview, "Personal rule overlap check failed (%s).", errorTypeName(e));
            }
        }
        card->update(change, overlaps);
        card->show();
        order.append(id);
    }
    dropUnlisted(changeCards_, order);
    arrange(changeList_, changeCards_, order, changeOrder_);
}

void PersonalRulePreview::choose(const QString& scheduleId, PersonalRemovalChoice choice)
{
    // Refused during a save, because applyRulePlan() works on a reference to the plan that this
    // method would replace.
    if (saving_ || !plan_ || !personal_)
        return;
    // A second choice for the same occurrence replaces the first. The engine receives all choices
    // made so far, so earlier answers carry over into the new plan.
    choices_.insert(scheduleId, choice);
    const Clock& clock = environment_.clockOrSystem();
    IdSource& ids = environment_.idsOrRandom();
    try {
        // The first preview's snapshot stays, so the plan's expected fingerprint does not move.
        const PersonalScheduleEngine engine([&clock] { return clock.now(); }, [&ids] { return ids.newId(); },
                                            personal_->ownerId());
        plan_ = engine.prepare(plan_->snapshot(), rule_, choices_);
        error_.reset();
    } catch (const std::exception& e) {
        qCWarning(lcRulePreview, "Personal rule re-plan failed (%s).", errorTypeName(e));
        error_ = QStringLiteral("暂时无法预览，请重新读取后重试。");
    }
    // A new plan can bring other changes, for example after a removal was answered, so the change
    // cards have to be redrawn too.
    ++planGeneration_;
    rebuild();
}

void PersonalRulePreview::confirm()
{
    // Tests the state again instead of relying on the button, so a repeated call during a save
    // does nothing.
    if (saving_ || !plan_ || !plan_->valid() || !plan_->hasChanges() || !personal_)
        return;
    // Without a loaded agenda the overlaps could not be checked, so nothing is written and the
    // reason is shown on the page.
    if (!agendaReady()) {
        error_ = QStringLiteral("日程尚未读取，无法核对冲突。请返回个人安排刷新后重试。");
        rebuild();
        return;
    }
    // Set before the redraw and the save. The redraw disables the buttons and chips, and any
    // rebuild() set off by controller signals during the save keeps them disabled. choose(),
    // confirm() and close() return early as long as it is set.
    saving_ = true;
    error_.reset();
    rebuild();
    const bool saved = personal_->applyRulePlan(*plan_);
    // Cleared before close(), which would otherwise refuse to close the page after a successful
    // save.
    saving_ = false;
    if (saved) {
        close(true);
        return;
    }
    // The guarded pointer is tested again, since the controller could have gone away during the
    // call. Without a message from it, a fixed text says that nothing was committed.
    const std::optional<QString> message = personal_ ? personal_->message() : std::nullopt;
    error_ = message && !message->isEmpty() ? *message : QStringLiteral("保存失败，未提交任何规则或安排。");
    rebuild();
}

// Ends the page once. Later calls are ignored, and so are calls during a save, so the result
// cannot be reported before it is known.
void PersonalRulePreview::close(bool committed)
{
    if (closed_ || saving_)
        return;
    // Set before the signal, so a slot that calls close() again returns at once.
    closed_ = true;
    Q_EMIT closed(committed);
    // Pops only when this page is on top, so that a page lying above it is not removed in its
    // place. The popped value is what the waiting editor receives; outside a page stack, the
    // signal alone carries the result.
    if (PageStack* stack = PageStack::of(this); stack && stack->top() == this)
        stack->pop(committed);
}

} // namespace velorin
