// The kit's wrapping texts: a long title wraps in a narrow column (long words included) instead
// of asking for the width of its longest word, an elided one keeps to one line with the whole
// text as tooltip, selectable text still selects and copies, a wrapping button grows taller,
// and linked notes wrap long addresses without putting the break hints into what is copied.

#include "kit_fixture.h"

#include "support/window_width.h"
#include "ui/widgets/selectable_label.h"
#include "ui/widgets/web_link_text.h"
#include "ui/widgets/wrap_button.h"
#include "ui/widgets/wrap_label.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace velorin;
using namespace velorin::test;

namespace {

class WrapTextTest : public KitTest {
protected:
    // A column of the given width holding the widget, laid out and shown.
    template <typename W> W* inColumn(W* widget, int width)
    {
        column = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(column.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(widget);
        layout->addStretch(1);
        column->resize(width, 2000);
        column->show();
        flushEvents();
        return widget;
    }

    std::unique_ptr<QWidget> column;
};

TEST_F(WrapTextTest, LongTextsWrapInsideANarrowColumn)
{
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {{"chinese", longChineseTitle()},
                          {"one latin word", longLatinTitle()},
                          {"address", QStringLiteral("https://example.edu/") + longLatinTitle()},
                          {"lines", longLatinTitle() + QStringLiteral("\n") + longChineseTitle()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* label = inColumn(new WrapLabel(c.text), 240);
        EXPECT_LE(label->minimumSizeHint().width(), 60);
        EXPECT_EQ(label->width(), 240);
        const int oneLine = label->fontMetrics().height();
        EXPECT_GT(label->height(), 3 * oneLine);
        EXPECT_EQ(label->height(), label->heightForWidth(240));
        EXPECT_EQ(widgetsPastWindowEdge(*column).join(u'\n').toStdString(), "");

        auto* button = inColumn(new WrapButton(c.text), 240);
        EXPECT_LE(button->minimumSizeHint().width(), 120);
        EXPECT_LE(button->width(), 240);
        EXPECT_GT(button->height(), 3 * oneLine);
        EXPECT_EQ(button->text(), c.text);
    }
}

TEST_F(WrapTextTest, ShortTextKeepsItsNaturalSize)
{
    auto* label = inColumn(new WrapLabel(QStringLiteral("今日事项")), 600);
    EXPECT_LT(label->height(), 2 * label->fontMetrics().height());
    auto* button = inColumn(new WrapButton(QStringLiteral("写物理实验报告")), 600);
    EXPECT_EQ(button->sizeHint().height(), QPushButton(QStringLiteral("写物理实验报告")).sizeHint().height());
    QSignalSpy clicked(button, &QPushButton::clicked);
    clickCentre(button);
    EXPECT_EQ(clicked.count(), 1);
}

// Layouts ask a label for its height at a few widths over and over: each answer is that of a
// fresh layout of the text at that width, the text is shaped once per width (asking again, or
// painting at a width asked, shapes nothing), and a new text or font is measured anew.
TEST_F(WrapTextTest, TextIsShapedOncePerWidthAndMeasuredAsAFreshLayoutWould)
{
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {{"chinese", longChineseTitle()},
                          {"one latin word", longLatinTitle()},
                          {"lines", longLatinTitle() + QStringLiteral("\n") + longChineseTitle()},
                          {"short", QStringLiteral("今日事项")}};
    // Four below the natural width of the long texts (as many as a label keeps) and one above.
    const int widths[] = {40, 133, 240, 600, 4000};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* label = inColumn(new WrapLabel(c.text), 240);
        auto* button = new WrapButton(c.text, column.get());
        column->layout()->addWidget(button);
        flushEvents();
        const QFont font = label->font();
        EXPECT_EQ(label->sizeHint().width(),
                  std::min(wraptext::naturalWidth(c.text, font), label->fontMetrics().averageCharWidth() * 60));
        for (int width : widths)
            EXPECT_EQ(label->heightForWidth(width), wraptext::height(c.text, font, width)) << width;
        const int labelShaped = label->shapedLayouts();
        EXPECT_LE(labelShaped, int(std::size(widths)) + 2);
        for (int width : widths)
            button->heightForWidth(width);
        const int buttonShaped = button->shapedLayouts();

        for (int width : widths) {
            label->heightForWidth(width);
            button->heightForWidth(width);
        }
        label->resize(240, label->heightForWidth(240));
        button->resize(240, button->heightForWidth(240));
        label->grab();
        button->grab();
        EXPECT_EQ(label->shapedLayouts(), labelShaped);
        EXPECT_EQ(button->shapedLayouts(), buttonShaped);

        label->setText(c.text + QStringLiteral("。"));
        EXPECT_EQ(label->heightForWidth(240), wraptext::height(c.text + QStringLiteral("。"), font, 240));
        QFont larger = font;
        larger.setPixelSize(2 * font.pixelSize());
        label->setFont(larger);
        EXPECT_EQ(label->heightForWidth(240), wraptext::height(c.text + QStringLiteral("。"), larger, 240));
    }
}

TEST_F(WrapTextTest, ALayoutHandedOutStaysWhatItWasAfterOtherWidthsAndTexts)
{
    const wraptext::Measures measures;
    const QString text = longChineseTitle();
    const QFont font = QApplication::font();
    const std::shared_ptr<const QTextLayout> first = measures.layout(text, font, 90, Qt::AlignLeft);
    const int lines = wraptext::layOut(text, font, 90, Qt::AlignLeft)->lineCount();
    ASSERT_GT(lines, 1);
    // More widths than the measures keep, then another text: the first layout is long evicted.
    for (int width = 100; width < 200; width += 10)
        measures.height(text, font, width);
    measures.height(text + QStringLiteral("。"), font, 90);
    EXPECT_EQ(first->lineCount(), lines);
    EXPECT_EQ(first->lineAt(0).width(), 90);
}

// The button reads its padding once per look: a new button kind (a property the style sheet
// selects on) or font is measured with the new padding.
TEST_F(WrapTextTest, AButtonsHeightFollowsANewKindOrFont)
{
    auto* button = inColumn(new WrapButton(longChineseTitle()), 240);
    const int plain = button->heightForWidth(240);
    theme::setButtonKind(button, theme::ButtonKind::Filled);
    WrapButton fresh(longChineseTitle());
    theme::setButtonKind(&fresh, theme::ButtonKind::Filled);
    fresh.ensurePolished();
    EXPECT_EQ(button->heightForWidth(240), fresh.heightForWidth(240));
    EXPECT_GT(button->heightForWidth(240), plain);
    QFont larger = button->font();
    larger.setPixelSize(2 * larger.pixelSize());
    button->setFont(larger);
    fresh.setFont(larger);
    EXPECT_EQ(button->heightForWidth(240), fresh.heightForWidth(240));
}

TEST_F(WrapTextTest, AnElidedLabelKeepsToOneLineWithTheWholeTextAsTooltip)
{
    auto* label = new WrapLabel(longChineseTitle());
    label->setElided(true);
    inColumn(label, 300);
    EXPECT_EQ(label->width(), 300);
    EXPECT_EQ(label->height(), label->fontMetrics().height());
    EXPECT_EQ(label->toolTip(), longChineseTitle());
    EXPECT_EQ(label->text(), longChineseTitle());

    label->setText(QStringLiteral("高等数学"));
    label->repaint();
    EXPECT_EQ(label->toolTip(), QString());
    label->setToolTip(QStringLiteral("课程名称"));
    label->setText(longChineseTitle());
    label->repaint();
    EXPECT_EQ(label->toolTip(), QStringLiteral("课程名称"));
}

TEST_F(WrapTextTest, SelectableTextSelectsAndCopiesItsOwnText)
{
    auto* label = inColumn(new SelectableLabel(longLatinTitle()), 240);
    EXPECT_EQ(label->accessibleName(), longLatinTitle());
    EXPECT_LE(label->minimumSizeHint().width(), 60);
    label->setFocus();
    pressKey(label, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(label->selectedText(), longLatinTitle());
    pressKey(label, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longLatinTitle());

    label->setText(QStringLiteral("limit theorem"));
    EXPECT_FALSE(label->hasSelectedText());
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(4, label->height() / 2));
    EXPECT_EQ(label->selectedText(), QStringLiteral("limit"));
    // A drag from the start to the far end takes the whole line.
    QTest::mousePress(label, Qt::LeftButton, Qt::NoModifier, QPoint(1, label->height() / 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(label->width() - 1, label->height() / 2),
                     label->mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(label, &move);
    QTest::mouseRelease(label, Qt::LeftButton, Qt::NoModifier, QPoint(label->width() - 1, label->height() / 2));
    EXPECT_EQ(label->selectedText(), QStringLiteral("limit theorem"));
}

TEST_F(WrapTextTest, LinkedNotesWrapLongAddressesAndCopyThemWhole)
{
    const QString address = QStringLiteral("https://example.edu/") + longLatinTitle();
    auto* notes = inColumn(new WebLinkText(address), 240);
    EXPECT_LE(notes->minimumSizeHint().width(), 240);
    EXPECT_EQ(widgetsPastWindowEdge(*column).join(u'\n').toStdString(), "");
    // The link still leads to the address as written.
    EXPECT_TRUE(WebLinkText::markup(address).contains(QStringLiteral("href=\"") + address + QStringLiteral("\"")));
    notes->setFocus();
    notes->setSelection(0, int(wraptext::withBreakHints(address).size()));
    pressKey(notes, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), address);
    EXPECT_EQ(wraptext::withBreakHints(QStringLiteral("夹逼准则 and a short https://a.cn/b/c")),
              QStringLiteral("夹逼准则 and a short https://a.cn/b/c"));
}

} // namespace
