/*
 * Folds a content area under a checkable header button, with expanded_ as the state both are drawn
 * from. setExpanded() and the header's own toggling each store the new state there and then call
 * showState(), which runs a waiting content builder, sets the header's check and chevron and shows
 * or hides the content. Only the header's path emits toggled().
 */
#include "ui/widgets/collapsible_section.h"

#include "ui/look/theme.h"
#include "ui/widgets/icons.h"

#include <QScopedValueRollback>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace velorin {

CollapsibleSection::CollapsibleSection(const QString& title, bool expanded, QWidget* parent)
    : QWidget(parent), expanded_(expanded)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    header_ = new QToolButton(this);
    header_->setObjectName(QStringLiteral("section-header"));
    header_->setProperty("sectionHeader", true);
    header_->setCheckable(true);
    header_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    header_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    header_->setIconSize(QSize(24, 24));
    header_->setCursor(Qt::PointingHandCursor);
    header_->setLayoutDirection(Qt::LeftToRight);
    layout->addWidget(header_);
    contentWidget_ = new QWidget(this);
    contentWidget_->setObjectName(QStringLiteral("section-content"));
    content_ = new QVBoxLayout(contentWidget_);
    content_->setContentsMargins(4, 4, 4, 8);
    content_->setSpacing(8);
    layout->addWidget(contentWidget_);
    setTitle(title);
    // Runs before the connection below exists, so setting the starting state emits no toggled().
    showState();
    // The header's check is the open state, however it changes: a click, the keyboard or the
    // accessibility Toggle action (which never clicks).
    connect(header_, &QToolButton::toggled, this, [this](bool open) {
        // showing_ is true while showState() sets the check itself, so a setExpanded() that
        // arrives here neither emits a signal nor starts showState() again.
        if (showing_ || open == expanded_)
            return;
        expanded_ = open;
        showState();
        Q_EMIT toggled(expanded_);
    });
}

void CollapsibleSection::setTitle(const QString& title)
{
    header_->setText(title);
    header_->setAccessibleName(title);
}

QString CollapsibleSection::title() const { return header_->text(); }

void CollapsibleSection::setExpanded(bool expanded)
{
    expanded_ = expanded;
    showState();
}

void CollapsibleSection::setContentBuilder(std::function<void()> build)
{
    build_ = std::move(build);
    showState();
}

void CollapsibleSection::showState()
{
    if (expanded_ && build_) {
        // Taken first: what it builds may ask the section for its state.
        const std::function<void()> build = std::exchange(build_, nullptr);
        build();
    }
    // Set only after the builder has run, so a header toggle made by the builder still counts as a
    // change. The lines below read expanded_ afresh and show what the builder left.
    const QScopedValueRollback<bool> quiet(showing_, true);
    header_->setChecked(expanded_);
    header_->setIcon(icons::icon(expanded_ ? QStringLiteral("keyboard_arrow_up") : QStringLiteral("keyboard_arrow_down"),
                                 theme::kOnSurfaceVariant));
    contentWidget_->setVisible(expanded_);
}

} // namespace velorin
