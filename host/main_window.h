#pragma once

#include <QMainWindow>

namespace velorin::host {

// The one main window: 1120 × 780 at start, title bar included, within the screen's available
// area, never below 390 × 560, centred. Where its page truly cannot fit that least size (a very
// large desktop font), its least size grows with the page's, but never past the screen's
// available area (the page scrolls then). It installs the host's two method channels for its
// whole life.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr QSize kStartSize{1120, 780};
    static constexpr QSize kMinimumSize{390, 560};

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

protected:
    bool event(QEvent* event) override;

private:
    // The least size as the page asks for it, bounded as above.
    void followPageMinimum();
};

} // namespace velorin::host
