// The fair yardstick of the start-up benchmark: a plain Qt Widgets window that draws the texts a
// page of the planner drew, in the same fonts and at the same places (one QLabel each, in a window
// of the planner's size), read from the survey bench_first_page_texts wrote. It is what any Qt
// program showing that page pays for its fonts. Like the bare window it reports when its first
// frame has gone to the screen ("First page drawn at N ns." on stderr, N on the monotonic clock);
// then it reads its own frame back and says whether it drew what it was given:
// "Texts drawn: N in F fonts, as given." (or "not as given: …").
//
// usage: bench_same_text_window SURVEY.json
#include "drawn_texts.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cmath>
#include <cstdio>

using velorin::bench::TextSurvey;

namespace {

class FirstPaint final : public QObject {
public:
    FirstPaint(QMainWindow& window, const TextSurvey& survey) : window_(window), survey_(survey) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            watched->removeEventFilter(this);
            // The backing store is flushed right after the paint events of this frame.
            QTimer::singleShot(0, this, [this] {
                std::fprintf(stderr, "First page drawn at %lld ns.\n",
                             static_cast<long long>(QDeadlineTimer::current().deadlineNSecs()));
                std::fflush(stderr);
                check();
            });
        }
        return false;
    }

private:
    // After the time: what the frame holds, against the survey.
    void check()
    {
        const auto drawn = velorin::bench::drawnTexts(window_);
        const QString difference = velorin::bench::textsDiffer(survey_.texts, drawn);
        std::fprintf(stderr, "Texts drawn: %lld in %d fonts, %s.\n", static_cast<long long>(drawn.size()),
                     velorin::bench::distinctFonts(drawn),
                     difference.isEmpty() ? "as given" : qPrintable(QStringLiteral("not as given: ") + difference));
        std::fflush(stderr);
    }

    QMainWindow& window_;
    const TextSurvey& survey_;
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SURVEY.json\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const QByteArray json = file.readAll();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    TextSurvey survey;
    if (!velorin::bench::surveyFromJson(json, survey)) {
        std::fprintf(stderr, "%s is not a survey of texts\n", argv[1]);
        return 2;
    }
    QMainWindow window;
    window.resize(survey.window);
    auto* page = new QWidget(&window);
    window.setCentralWidget(page);
    for (const auto& text : survey.texts) {
        auto* label = new QLabel(page);
        label->setTextFormat(Qt::PlainText);
        label->setFont(text.font);
        label->setText(text.text);
        label->adjustSize();
        // The label's text starts at its top left; its baseline is one ascent down.
        const qreal ascent = QFontMetricsF(text.font).ascent();
        label->move(int(std::lround(text.baseline.x())), int(std::lround(text.baseline.y() - ascent)));
    }
    FirstPaint watch(window, survey);
    page->installEventFilter(&watch);
    window.show();
    return app.exec();
}
