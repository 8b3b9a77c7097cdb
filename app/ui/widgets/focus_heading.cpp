#include "ui/widgets/focus_heading.h"

#include "ui/shell/theme.h"
#include "ui/widgets/accessible_claim.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/page_scaffold.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFocusFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QStyle>

namespace velorin {

namespace {

constexpr char kHeadingProperty[] = "focusHeading";
// How far the ring lies outside the heading's text, and how thick it is.
constexpr int kRingGap = 3;
constexpr int kRingWidth = 2;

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

// The theme's focus ring around a heading that holds the focus, as a card draws its own: 2 px of
// the primary colour with rounded corners, just outside the text, so that nothing on the page
// moves. A focus frame over the heading's parent, which screen readers do not list as a part of
// the page, and which no click reaches.
class HeadingRing : public QFocusFrame {
public:
    explicit HeadingRing(QLabel* heading) : QFocusFrame(heading->parentWidget()), heading_(heading)
    {
        setObjectName(QStringLiteral("heading-focus-ring"));
        hide();
        heading->installEventFilter(this);
        connect(heading, &QObject::destroyed, this, &QObject::deleteLater);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != heading_)
            return QFocusFrame::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            follow();
            break;
        case QEvent::FocusOut:
        case QEvent::Hide:
            hide();
            break;
        case QEvent::ParentChange:
            setParent(heading_->parentWidget());
            follow();
            break;
        default:
            break;
        }
        return false;
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::kPrimary, kRingWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = kRingWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
    }

private:
    // Around the heading while it holds the focus, else hidden.
    void follow()
    {
        if (!heading_ || !heading_->hasFocus() || !heading_->isVisible() || !parentWidget()) {
            hide();
            return;
        }
        constexpr int kOut = kRingGap + kRingWidth;
        const QRect text = textBox().translated(heading_->pos());
        setGeometry(text.adjusted(-kOut, -kOut, kOut, kOut));
        // Only the ring: the heading and what lies beside it stay as they are.
        const QRect outer = rect();
        setMask(QRegion(outer).subtracted(QRegion(outer.adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth))));
        raise();
        show();
        update();
    }

    // Where the heading's text lies in it: the ring goes round the words, not the row's width
    // that a heading's layout may give it.
    QRect textBox() const
    {
        const int margin = heading_->margin();
        const QRect area = heading_->contentsRect().adjusted(margin, margin, -margin, -margin);
        if (heading_->text().isEmpty())
            return area;
        int flags = int(QStyle::visualAlignment(heading_->layoutDirection(), heading_->alignment()));
        if (heading_->wordWrap())
            flags |= Qt::TextWordWrap;
        return heading_->fontMetrics().boundingRect(area, flags, heading_->text()) & area;
    }

    QPointer<QLabel> heading_;
};

// The controls the heading's page has besides it: those of its scaffold's column (a page title,
// a list's heading on a page), else those of its window.
bool pageHasControl(QLabel* heading)
{
    for (QWidget* above = heading->parentWidget(); above; above = above->parentWidget()) {
        if (auto* scaffold = qobject_cast<PageScaffold*>(above))
            return focusorder::firstControl(scaffold->column()) != nullptr;
        if (above->isWindow())
            return focusorder::firstControl(above) != nullptr;
    }
    return false;
}

// A heading is a Tab stop only while nothing else on its page takes the focus; once a control is
// there, Tab goes through the controls (screen readers reach headings by their own commands). Read
// again as a Tab is about to move the focus, since controls come and go with the page's rebuilds.
class HeadingStops : public QObject {
public:
    static HeadingStops& instance()
    {
        static auto* stops = [] {
            auto* made = new HeadingStops(qApp);
            qApp->installEventFilter(made);
            return made;
        }();
        return *stops;
    }

    void add(QLabel* heading)
    {
        headings_.removeAll(nullptr);
        headings_.append(heading);
        follow(heading);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab)
            || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
            return false;
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        for (const QPointer<QLabel>& heading : std::as_const(headings_)) {
            if (heading && heading->window() == window)
                follow(heading);
        }
        return false;
    }

private:
    using QObject::QObject;

    static void follow(QLabel* heading)
    {
        const Qt::FocusPolicy policy = pageHasControl(heading) ? Qt::NoFocus : Qt::TabFocus;
        if (heading->focusPolicy() != policy)
            heading->setFocusPolicy(policy);
    }

    QList<QPointer<QLabel>> headings_;
};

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
    if (label->parentWidget())
        new HeadingRing(label);
    HeadingStops::instance().add(label);
    // A reader may have asked for the label already, and got the plain text it was.
    claimAccessible<HeadingAccessible>(label);
}

} // namespace velorin
