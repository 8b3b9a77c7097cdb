// The yardstick of the start-up benchmark: a bare Qt Widgets window of the planner's size (a
// QLabel of Chinese text in a 1120 × 780 main window), built with the same Qt and flags. Every page
// of the planner needs the CJK font, so the yardstick loads it too. It reports when its
// first frame has gone to the screen the way the planner does (a "First page drawn at N ns."
// line on stderr, N on the monotonic clock), then runs until it is ended.
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {

class FirstPaint final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            watched->removeEventFilter(this);
            // The backing store is flushed right after the paint events of this frame.
            QTimer::singleShot(0, this, [] {
                std::fprintf(stderr, "First page drawn at %lld ns.\n",
                             static_cast<long long>(QDeadlineTimer::current().deadlineNSecs()));
                std::fflush(stderr);
            });
        }
        return false;
    }

private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1120, 780);
    auto* label = new QLabel(QStringLiteral("欢迎使用 Velorin 学习计划"), &window);
    label->setAlignment(Qt::AlignCenter);
    window.setCentralWidget(label);
    FirstPaint watch;
    label->installEventFilter(&watch);
    window.show();
    return app.exec();
}
