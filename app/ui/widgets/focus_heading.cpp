#include "ui/widgets/focus_heading.h"

#include "ui/look/theme.h"
#include "ui/widgets/accessible_claim.h"
#include "ui/widgets/focus_order.h"
#include "ui/widgets/page_scaffold.h"

#include <QAccessible>
#include <QAbstractScrollArea>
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
// How far the ring lies outside the heading's text (a little more beside the words, whose
// advance box ends at the ink), and how thick it is.
constexpr int kRingGap = 3;
constexpr int kRingSideGap = 6;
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

// The theme's focus ring as a card draws its own: 2 px of the primary colour with rounded corners.
// A focus frame, which screen readers do not list as a part of the page and no click reaches.
class RingFrame : public QFocusFrame {
public:
    using QFocusFrame::QFocusFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::kPrimary, kRingWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = kRingWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
    }
};

// Draws the ring round a heading's text while the heading holds the focus, just outside the
// words so that nothing on the page moves. The ring lies over the nearest widget around the
// heading that has room for it (a heading at the edge of its row would have its ring cut off),
// without leaving the content of a scrolling area, and follows the heading as the page moves.
class HeadingRing : public QObject {
public:
    explicit HeadingRing(QLabel* heading) : QObject(heading), heading_(heading) { heading->installEventFilter(this); }

    ~HeadingRing() override { delete frame_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            // The heading's, or those of a widget between it and the ring's host.
            follow();
            break;
        case QEvent::FocusOut:
        case QEvent::Hide:
            if (watched == heading_ && frame_)
                frame_->hide();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void follow()
    {
        if (!heading_->hasFocus() || !heading_->isVisible() || heading_->isWindow()) {
            if (frame_)
                frame_->hide();
            return;
        }
        constexpr int kOut = kRingGap + kRingWidth;
        constexpr int kSide = kRingSideGap + kRingWidth;
        const QRect ring = textBox().adjusted(-kSide, -kOut, kSide, kOut);
        QWidget* host = hostFor(ring);
        if (!frame_) {
            frame_ = new RingFrame(host);
            frame_->setObjectName(QStringLiteral("heading-focus-ring"));
        } else if (frame_->parentWidget() != host) {
            frame_->setParent(host);
        }
        for (QWidget* between = heading_->parentWidget(); between && between != host; between = between->parentWidget())
            between->installEventFilter(this);
        frame_->setGeometry(QRect(heading_->mapTo(host, ring.topLeft()), ring.size()));
        // Only the ring: the heading and what lies beside it stay as they are.
        const QRect outer = frame_->rect();
        frame_->setMask(
            QRegion(outer).subtracted(QRegion(outer.adjusted(kRingWidth, kRingWidth, -kRingWidth, -kRingWidth))));
        frame_->raise();
        frame_->show();
        frame_->update();
    }

    // The nearest widget around the heading in which the ring (in the heading's coordinates) fits.
    QWidget* hostFor(const QRect& ring) const
    {
        QWidget* host = heading_->parentWidget();
        while (!host->isWindow()) {
            if (host->rect().contains(QRect(heading_->mapTo(host, ring.topLeft()), ring.size())))
                break;
            QWidget* above = host->parentWidget();
            // The content of a scrolling area keeps the ring: it scrolls and is clipped with it.
            if (!above || qobject_cast<QAbstractScrollArea*>(above->parentWidget()))
                break;
            host = above;
        }
        return host;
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

    QLabel* heading_;
    QPointer<RingFrame> frame_;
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
    new HeadingRing(label);
    HeadingStops::instance().add(label);
    // A reader may have asked for the label already, and got the plain text it was.
    claimAccessible<HeadingAccessible>(label);
}

} // namespace velorin
