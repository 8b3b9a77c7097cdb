#pragma once

#include <QDialog>
#include <QPointer>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace velorin {

class AiTaskController;
class SponsoredAiController;

// The assistant's service mode and the user's own provider key for the open space. The key goes
// only to the system's secure store and is never read back into the field. A mode choice takes
// effect at once; the dialog cannot be closed while a change runs.
//
// Keys: "ai-settings-dialog", "ai-service-mode", "ai-api-key", "ai-settings-error",
// "ai-remove-key", "ai-settings-cancel", "ai-settings-done", "ai-save-key".
class AiSettingsDialog : public QDialog {
    Q_OBJECT
public:
    AiSettingsDialog(AiTaskController& ai, SponsoredAiController& sponsored, QWidget* parent = nullptr);

    // The provider's address shown in own-key mode.
    static QString providerAddress();

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void rebuild();
    bool busy() const;

    QPointer<AiTaskController> ai_;
    QPointer<SponsoredAiController> sponsored_;
    QComboBox* mode_;
    QLabel* sponsoredNote_;
    QWidget* ownKeyBox_;
    QLabel* keyLabel_;
    QLineEdit* key_;
    QLabel* error_;
    QPushButton* remove_;
    QPushButton* cancel_;
    QPushButton* done_;
    QPushButton* save_;
};

} // namespace velorin
