#pragma once

#include "ui/widgets/page_scaffold.h"

#include <QPointer>

class QLabel;
class QPushButton;

namespace velorin {

class AppUpdateHost;
class AppUpdateNotice;
class SelectableLabel;

// The About page: the program's leaf, name and line, the version section from the nearest
// update host (the installed version, the check button and what the last check found, the
// update notice), and the links to the release notes and the project site. A column of at most
// 720 px, centred at the top.
//
// Keys: "about-page", "about-name", "about-tagline", "about-version", "about-version-status",
// "about-version-retry", "about-update-schedule", "about-update-privacy", "check-app-update",
// "about-up-to-date", "about-update-error", "about-update-notice", "about-whats-new",
// "about-site".
class AboutScreen : public PageScaffold {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 720;

    explicit AboutScreen(QWidget* parent = nullptr);

    // Reads the update host's scope again.
    void rebuild();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void attach();
    void openLink(const QString& path);

    QPointer<AppUpdateHost> host_;
    SelectableLabel* version_;
    QLabel* versionStatus_;
    QPushButton* retry_;
    QLabel* schedule_;
    QLabel* privacy_;
    QPushButton* check_;
    QLabel* upToDate_;
    QLabel* error_;
    AppUpdateNotice* notice_;
    QWidget* links_;
};

} // namespace velorin
