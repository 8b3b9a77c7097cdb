#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velorin {

class AccountWorkspaceController;
class CollapsibleSection;
class FormField;
class PageScaffold;
class SegmentedSwitch;

// The page "账号与数据空间": which data space is open and how the backend is reached, sign-up and
// sign-in, sign-out, switching between the account's space and the offline space, and the way to
// the cloud sync page. Everything goes through the workspace controller; the page keeps only its
// two fields and the sign-up/sign-in mode.
//
// Keys: "account-screen", "account-space-label", "account-config-error", "account-project",
// "account-channel", "account-relay-note", "account-status-message", "account-form",
// "account-mode" (segments "sign-in", "sign-up"), "account-email", "account-password",
// "account-submit", "account-sign-up-note", "account-signed-in", "account-switch-space",
// "account-sign-out", "account-cloud-sync", "account-first-import" (the first-import section),
// "account-import-check", "account-import-recheck", "import-offline-backup", "copy-offline-data",
// "account-notice", "account-error", "account-progress".
class AccountScreen : public QWidget {
    Q_OBJECT
public:
    AccountScreen(AccountWorkspaceController& controller, bool signUp, QWidget* parent = nullptr);
    ~AccountScreen() override;

    PageScaffold* scaffold() const { return scaffold_; }
    bool signUpMode() const { return register_; }

private:
    // What the first-import check answered for the state it ran in.
    enum class ImportCheck { Checking, Possible, HasData, Failed };
    // The workspace state a check belongs to; a new state runs the check again.
    struct ImportCheckKey {
        const void* bundle;
        int viewGeneration;
        bool busy;
        bool locked;
        bool operator==(const ImportCheckKey&) const = default;
    };

    void buildHeader(QWidget* column);
    void buildForm(QWidget* column);
    void buildSignedIn(QWidget* column);
    void buildImportSection(QWidget* column);
    void buildFooter(QWidget* column);
    void rebuild();
    void setMode(bool signUp);
    // Checks both fields; true when both pass.
    bool validate();
    void submit();
    QCoro::Task<> authenticate();
    void switchSpace();
    void signOut();
    void openCloudSync();
    void updateImportSection(bool accountOpen);
    void startImport(bool backup);
    QCoro::Task<> runImport(bool backup);

    QPointer<AccountWorkspaceController> controller_;
    bool register_;
    PageScaffold* scaffold_;
    QLabel* spaceLabel_;
    QLabel* configError_;
    QLabel* project_;
    QLabel* channel_;
    CollapsibleSection* relayNote_;
    QLabel* relayText_;
    QLabel* statusMessage_;
    QWidget* form_;
    SegmentedSwitch* mode_;
    QLineEdit* email_;
    FormField* emailField_;
    QLineEdit* password_;
    FormField* passwordField_;
    QPushButton* submit_;
    QLabel* signUpNote_;
    QWidget* signedIn_;
    QLabel* who_;
    QLabel* restored_;
    QPushButton* switchSpace_;
    QPushButton* signOut_;
    QPushButton* cloudSync_;
    QWidget* importSection_;
    QLabel* importCheckLine_;
    QPushButton* recheck_;
    QPushButton* importBackup_;
    QPushButton* copyOffline_;
    std::optional<ImportCheckKey> importKey_;
    ImportCheck importCheck_ = ImportCheck::Checking;
    QLabel* notice_;
    QLabel* error_;
    QProgressBar* progress_;
};

} // namespace velorin
