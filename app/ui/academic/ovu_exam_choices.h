#pragma once

#include <QHash>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace velorin {

class ElidedComboBox;
class OvuExamSelection;
struct OvuExamRow;

// "期中、期末考试": the fetched exams with, for each usable one, the local course it belongs to and
// what to do with it. It works on the selection the import page owns and tells the page through
// changed() after every choice the user makes.
//
// Keys: "ovu-exam-choices", "ovu-exam-notices", and per exam row (its key) "ovu-exam-" + key,
// "ovu-exam-problem-" + key, "ovu-exam-course-" + key, "ovu-exam-target-" + key,
// "ovu-exam-deleted-" + key.
class OvuExamChoices : public QWidget {
    Q_OBJECT
public:
    explicit OvuExamChoices(QWidget* parent = nullptr);

    // Shows the selection's rows; none clears the view. The selection must outlive its showing.
    void setSelection(OvuExamSelection* selection);

Q_SIGNALS:
    void changed();

private:
    struct RowView {
        QWidget* card = nullptr;
        ElidedComboBox* course = nullptr;
        ElidedComboBox* target = nullptr;
        QWidget* targetField = nullptr;
        QWidget* deleted = nullptr;
    };

    void buildRow(const OvuExamRow& row);
    void showTarget(const OvuExamRow& row);

    OvuExamSelection* selection_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
    QLabel* notices_ = nullptr;
    QHash<QString, RowView> views_;
};

} // namespace velorin
