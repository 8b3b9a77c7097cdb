#include "ui/widgets/focus_heading.h"

#include "ui/widgets/accessible_claim.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace velorin {

namespace {

constexpr char kHeadingProperty[] = "focusHeading";

// A label as a heading, named by its text (or the name its owner gave it). As a plain label that
// takes the focus it would read as text a screen reader cannot press.
class HeadingAccessible : public QAccessibleWidget {
public:
    explicit HeadingAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::Heading) {}

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name) {
            const auto* label = static_cast<const QLabel*>(widget());
            return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* headingAccessible(const QString&, QObject* object)
{
    auto* label = qobject_cast<QLabel*>(object);
    if (!label || !label->property(kHeadingProperty).toBool())
        return nullptr;
    return new HeadingAccessible(label);
}

} // namespace

void makeFocusableHeading(QLabel* label)
{
    if (!label || label->property(kHeadingProperty).toBool())
        return;
    static const bool installed = [] {
        QAccessible::installFactory(headingAccessible);
        return true;
    }();
    Q_UNUSED(installed);
    label->setProperty(kHeadingProperty, true);
    label->setFocusPolicy(Qt::TabFocus);
    // A reader may have asked for the label already, and got the plain text it was.
    claimAccessible<HeadingAccessible>(label);
}

} // namespace velorin
