#pragma once

#include "models/academic/course_session.h"
#include "ui/widgets/editor_dialog.h"

#include <QCoroTask>
#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace velorin {

class AcademicController;

// "仅修改 W3L2": the single-meeting overrides of one class session (time, room, status), each
// either following the session's base or set for this meeting alone. The patch built here
// replaces the session's whole patch, so an unticked box sends that value back to its base.
// Saving checks the patch, asks before saving over other active sessions it would clash with,
// and writes through the controller without a timetable preview. A cancelled session can also
// be deleted from here.
//
// Keys: "session-editor", "session-course", "session-origin", "session-hint",
// "session-time-override", "session-date", "session-start", "session-end", "session-time-base",
// "session-place-override", "session-location", "session-place-base", "session-status",
// "delete-cancelled-session", and the editor's own ("editor-submit", "editor-cancel", ...).
class SessionEditor : public EditorDialog {
    Q_OBJECT
public:
    static constexpr int kLocationLimit = 120;

    // How the overlap question is asked: the lines name the clashing sessions; true saves anyway.
    using OverlapQuestion = std::function<QCoro::Task<bool>(QWidget* context, QStringList lines)>;

    // The session as the caller read it from the controller's snapshot, with its revision.
    SessionEditor(AcademicController& academic, CourseSession session, QWidget* parent = nullptr);
    ~SessionEditor() override;

    // Opens the editor over context's window; completes when it closed, true after a save or a
    // deletion.
    static QCoro::Task<bool> edit(QWidget* context, AcademicController& academic, CourseSession session);

    // The question "与其他课次时间重叠" by default; tests may answer it themselves.
    void setOverlapQuestion(OverlapQuestion question) { question_ = std::move(question); }

    // The patch of the current state; FormatError with the user's sentence for a bad date or time.
    JsonObject patch() const;
    // "course name reference" of every other active session the patched one would clash with.
    QStringList clashes(const CourseSession& patched) const;

protected:
    bool validate() override;
    QCoro::Task<bool> submit() override;

private:
    void showOverrides();
    void removeSession();
    static QCoro::Task<> askOverlap(QPointer<SessionEditor> self, QStringList lines, JsonObject patch);
    static QCoro::Task<bool> save(QPointer<AcademicController> academic, CourseSession session, JsonObject patch);
    static QCoro::Task<bool> deleteSession(QPointer<SessionEditor> self, CourseSession session);

    QPointer<AcademicController> academic_;
    CourseSession session_;
    QString zone_;
    OverlapQuestion question_;
    std::optional<JsonObject> pending_;

    QCheckBox* timeOverride_ = nullptr;
    QWidget* timeFields_ = nullptr;
    QLineEdit* date_ = nullptr;
    QLineEdit* start_ = nullptr;
    QLineEdit* end_ = nullptr;
    QLabel* timeBase_ = nullptr;
    QCheckBox* placeOverride_ = nullptr;
    QWidget* placeField_ = nullptr;
    QLineEdit* location_ = nullptr;
    QLabel* placeBase_ = nullptr;
    QComboBox* status_ = nullptr;
};

} // namespace velorin
