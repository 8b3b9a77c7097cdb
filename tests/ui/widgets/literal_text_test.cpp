// Text a user typed on the kit's controls that read '&' as a mnemonic: shown and announced as
// written, and Alt with the letter after the '&' presses nothing.

#include "kit_fixture.h"

#include "ui/widgets/chip.h"
#include "ui/widgets/literal_text.h"
#include "ui/widgets/segmented_switch.h"
#include "ui/widgets/wrap_button.h"

#include <QAccessible>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>
#include <vector>

using namespace velorin;
using namespace velorin::test;

namespace {

using LiteralTextTest = KitTest;

const QString kCourse = QStringLiteral("R&D导论 · RD101");

TEST(LiteralText, EscapedAndShownFormsOfMnemonicText)
{
    struct Case {
        const char* written;
        const char* escaped;
    };
    for (const Case& c : {Case{"R&D导论", "R&&D导论"}, Case{"A && B", "A &&&& B"}, Case{"&", "&&"},
                          Case{"尾&", "尾&&"}, Case{"无", "无"}}) {
        const QString written = QString::fromUtf8(c.written);
        EXPECT_EQ(escapedMnemonics(written), QString::fromUtf8(c.escaped)) << c.written;
        EXPECT_EQ(shownMnemonicText(escapedMnemonics(written)), written) << c.written;
    }
    // As Qt draws a button's text: a lone '&' is no character.
    EXPECT_EQ(shownMnemonicText(QStringLiteral("R&D")), QStringLiteral("RD"));
}

TEST_F(LiteralTextTest, UserTextOnTheKitsControlsIsShownAnnouncedAndNoShortcut)
{
    auto* layout = new QVBoxLayout(window.get());
    auto* plain = new QPushButton(QStringLiteral("R&D导论"));
    auto* wrap = new WrapButton(kCourse);
    auto* laterWrap = new WrapButton;
    laterWrap->setText(kCourse);
    auto* filter = new Chip(kCourse, Chip::Style::Filter);
    auto* action = new Chip(QString(), Chip::Style::Action);
    action->setText(kCourse);
    auto* literal = new QPushButton;
    setLiteralText(literal, kCourse);
    auto* segments = new SegmentedSwitch;
    segments->setOptions({{QStringLiteral("rd"), kCourse}, {QStringLiteral("other"), QStringLiteral("其他")}});
    for (QWidget* control : {static_cast<QWidget*>(plain), static_cast<QWidget*>(wrap), static_cast<QWidget*>(laterWrap),
                             static_cast<QWidget*>(filter), static_cast<QWidget*>(action),
                             static_cast<QWidget*>(literal), static_cast<QWidget*>(segments)})
        layout->addWidget(control);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    flushEvents();

    // The harness hears a mnemonic: the same text on a plain button is Alt+D.
    QSignalSpy plainClicks(plain, &QAbstractButton::clicked);
    QTest::keyClick(window.get(), Qt::Key_D, Qt::AltModifier);
    // A mnemonic presses its button with a short animation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return plainClicks.count() == 1; }, 2000));
    delete plain;
    flushEvents();

    struct Case {
        const char* name;
        QAbstractButton* button;
        std::function<QString()> shown;
    };
    auto* segment = segments->findChildren<QPushButton*>().value(0);
    ASSERT_NE(segment, nullptr);
    const Case cases[] = {
        {"wrap button", wrap, [&] { return wrap->text(); }},
        {"wrap button given its text later", laterWrap, [&] { return laterWrap->text(); }},
        {"filter chip", filter, [&] { return filter->text(); }},
        {"action chip", action, [&] { return action->text(); }},
        {"push button", literal, [&] { return shownMnemonicText(literal->text()); }},
        {"segment", segment, [&] { return shownMnemonicText(segment->text()); }},
    };
    std::vector<std::unique_ptr<QSignalSpy>> clicks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.shown(), kCourse);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.button);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->text(QAccessible::Name), kCourse);
        clicks.push_back(std::make_unique<QSignalSpy>(c.button, &QAbstractButton::clicked));
    }
    QTest::keyClick(window.get(), Qt::Key_D, Qt::AltModifier);
    QTest::keyClick(window.get(), Qt::Key_R, Qt::AltModifier);
    // Longer than the press animation the plain button took.
    QTest::qWait(300);
    for (std::size_t i = 0; i < clicks.size(); ++i)
        EXPECT_EQ(clicks[i]->count(), 0) << cases[i].name;
    // A wrapping button measures and draws the text as written.
    EXPECT_EQ(wrap->sizeHint().width(), laterWrap->sizeHint().width());
}

} // namespace
