// The reading of the texts a window drew, which the yardsticks copy and check themselves against:
// a line is one text across its scripts, only what is in view counts, and a font survives its
// key and the survey file.
#include "drawn_texts.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace velorin::bench;

namespace {

QFont boldFont(int pixels)
{
    QFont font;
    font.setFamilies({QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    font.setWeight(QFont::Bold);
    return font;
}

// Paints a second line below its own bottom, where the window shows other widgets.
class Overdrawn final : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {200, 30}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawText(QPointF(0, 20), QStringLiteral("画在里面"));
        painter.drawText(QPointF(0, height() + 40), QStringLiteral("画在外面"));
    }
};

QStringList textsOf(const QList<DrawnText>& drawn)
{
    QStringList texts;
    for (const DrawnText& text : drawn)
        texts.append(text.text);
    return texts;
}

TEST(DrawnTexts, OnlyTheTextsInViewCountEachLineWholeInItsFont)
{
    QWidget window;
    window.resize(400, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* title = new QLabel(QStringLiteral("今日 Velorin 计划"), &window);
    title->setFont(boldFont(22));
    layout->addWidget(title);
    auto* hidden = new QLabel(QStringLiteral("藏起来的"), &window);
    layout->addWidget(hidden);
    hidden->hide();
    // A column taller than its view: its last label is scrolled out of sight.
    auto* area = new QScrollArea(&window);
    area->setFixedHeight(60);
    auto* column = new QWidget;
    auto* rows = new QVBoxLayout(column);
    rows->addWidget(new QLabel(QStringLiteral("第一行")));
    rows->addSpacing(400);
    rows->addWidget(new QLabel(QStringLiteral("看不见的一行")));
    area->setWidget(column);
    layout->addWidget(area);
    layout->addWidget(new Overdrawn(&window));
    layout->addSpacing(80);
    window.show();
    QApplication::processEvents();

    const QList<DrawnText> drawn = drawnTexts(window);
    EXPECT_EQ(textsOf(drawn), (QStringList{QStringLiteral("今日 Velorin 计划"), QStringLiteral("第一行"), QStringLiteral("画在里面")}));
    ASSERT_FALSE(drawn.isEmpty());
    EXPECT_EQ(fontKey(drawn[0].font), fontKey(title->font()));
    EXPECT_EQ(distinctFonts(drawn), 2);
    // Its place in the window: the title's baseline lies inside the title.
    EXPECT_TRUE(title->geometry().contains(drawn[0].baseline.toPoint() - QPoint(0, 1)));
}

TEST(DrawnTexts, AFontAndASurveyComeBackAsTheyWere)
{
    const QFont font = boldFont(28);
    EXPECT_EQ(fontKey(fontFromKey(fontKey(font))), fontKey(font));
    EXPECT_EQ(fontFromKey(fontKey(font)).families(), font.families());

    const TextSurvey survey{QSize(1120, 780), {DrawnText{QStringLiteral("新建任务"), font, QPointF(990, 66), 56},
                                               DrawnText{QStringLiteral("今日"), QFont(), QPointF(62.5, 169), 30}}};
    TextSurvey read;
    ASSERT_TRUE(surveyFromJson(surveyToJson(survey), read));
    EXPECT_EQ(read.window, survey.window);
    EXPECT_EQ(textsDiffer(survey.texts, read.texts), QString());
    EXPECT_EQ(read.texts[1].baseline, QPointF(62.5, 169));
    EXPECT_FALSE(surveyFromJson("{}", read));
    EXPECT_FALSE(surveyFromJson("not a survey", read));
}

TEST(DrawnTexts, ATextMissingOrInAnotherFontIsADifference)
{
    const DrawnText today{QStringLiteral("今日"), boldFont(15), {}, 30};
    DrawnText plainToday = today;
    plainToday.font.setWeight(QFont::Normal);
    const QList<DrawnText> wanted{today, today};
    EXPECT_EQ(textsDiffer(wanted, {today, today}), QString());
    EXPECT_NE(textsDiffer(wanted, {today}), QString());
    EXPECT_NE(textsDiffer(wanted, {today, today, today}), QString());
    EXPECT_NE(textsDiffer(wanted, {today, plainToday}), QString());
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
