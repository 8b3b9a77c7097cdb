/*
 * Turns copied sync tables into a list of widgets that is thrown away and rebuilt, not updated in
 * place. New data, a toggle of the section and a click for more records all end in render(), which
 * reads everything it needs from the members. The limit shown_ is kept across these rebuilds and
 * across setData, so a list grown to 40 stays at 40 after closing or new data.
 */
#include "ui/sync/snapshot_panel.h"

#include "ui/look/theme.h"
#include "ui/sync/cloud_conflict_presenter.h"
#include "ui/sync/sync_widgets.h"
#include "ui/widgets/collapsible_section.h"
#include "ui/widgets/selectable_label.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velorin {

SnapshotPanel::SnapshotPanel(const QString& title, const DeviceZone& zone, QWidget* parent)
    : QWidget(parent), zone_(zone)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    section_ = new CollapsibleSection(title, false, this);
    root->addWidget(section_);
    connect(section_, &CollapsibleSection::toggled, this, [this](bool) { render(); });
}

void SnapshotPanel::setData(const SyncTables& tables, const std::optional<SyncTables>& reference)
{
    tables_ = tables;
    reference_ = reference;
    render();
}

bool SnapshotPanel::isExpanded() const { return section_->isExpanded(); }

void SnapshotPanel::setExpanded(bool expanded)
{
    // The explicit render() below makes the result independent of whether the section emits
    // toggled here; a second pass merely replaces the list.
    section_->setExpanded(expanded);
    render();
}

void SnapshotPanel::render()
{
    // The old list may hold the button whose click got here.
    if (records_) {
        // deleteLater waits for the event loop, so without hiding, the old list could show beside
        // its replacement.
        records_->hide();
        records_->deleteLater();
    }
    records_ = nullptr;
    if (!section_->isExpanded())
        return;
    records_ = new QWidget(section_->contentWidget());
    records_->setObjectName(QStringLiteral("snapshot-records"));
    auto* layout = new QVBoxLayout(records_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Without a reference the presenter gets null; otherwise it points into reference_, which
    // outlives this local object.
    const CloudConflictPresenter presenter(tables_, reference_ ? &*reference_ : nullptr, zone_);
    const QList<CloudDisplayRecord> records = presenter.records(shown_);
    if (records.isEmpty()) {
        QLabel* empty = syncui::textLine(QString(), records_, theme::TextRole::Hint);
        empty->setText(QStringLiteral("此版本尚无这组记录。"));
        layout->addWidget(empty);
    }
    for (const CloudDisplayRecord& record : records) {
        auto* item = new CollapsibleSection(record.title, false, records_);
        for (const CloudDisplayField& field : record.fields) {
            QLabel* label = syncui::textLine(QString(), item->contentWidget(), theme::TextRole::Hint);
            label->setText(field.label);
            item->contentLayout()->addWidget(label);
            auto* value = new SelectableLabel(field.value, item->contentWidget());
            item->contentLayout()->addWidget(value);
        }
        layout->addWidget(item);
    }
    const qsizetype total = presenter.recordCount();
    // With 45 records the button appears at limits 20 and 40, and is gone at 60.
    if (shown_ < total) {
        const QString text = QStringLiteral("再显示 20 条（共 %1 条）").arg(total);
        QPushButton* more = syncui::button(text, QStringLiteral("snapshot-more"), records_, theme::ButtonKind::Text);
        connect(more, &QPushButton::clicked, this, [this] {
            shown_ += 20;
            render();
        });
        layout->addWidget(more, 0, Qt::AlignLeft);
    }
    section_->contentLayout()->addWidget(records_);
}

} // namespace velorin
