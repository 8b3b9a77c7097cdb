#include "ui/academic/learning_editors.h"

#include "application/academic/academic_controller.h"
#include "application/tasks/task_controller.h"

namespace velorin {

LearningContentCard::LearningContentCard(AcademicController& academic, const CourseContent& content,
                                         bool inSessionPage, std::optional<QString> caption, TaskController& tasks,
                                         QWidget* parent)
    : QWidget(parent), academic_(&academic), content_(content), inSessionPage_(inSessionPage),
      caption_(std::move(caption)), tasks_(&tasks)
{
    setObjectName(QStringLiteral("learning-") + content.id());
}

LearningContentCard::~LearningContentCard() = default;

ContentEditor::ContentEditor(AcademicController& academic, QString sessionId, std::optional<CourseContent> existing,
                             QWidget* parent)
    : EditorDialog(existing ? QStringLiteral("编辑知识点") : QStringLiteral("添加知识点"), parent),
      academic_(&academic), sessionId_(std::move(sessionId)), existing_(std::move(existing))
{
    useController(academic);
}

ContentEditor::~ContentEditor() = default;

QCoro::Task<bool> ContentEditor::submit()
{
    co_return false;
}

ReviewEditor::ReviewEditor(AcademicController& academic, ReviewItem item, QWidget* parent)
    : EditorDialog(QStringLiteral("更新复习状态"), parent), academic_(&academic), item_(std::move(item))
{
    useController(academic);
}

ReviewEditor::~ReviewEditor() = default;

QCoro::Task<bool> ReviewEditor::submit()
{
    co_return false;
}

} // namespace velorin
