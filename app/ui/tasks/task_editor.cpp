#include "ui/tasks/task_editor.h"

#include "application/tasks/task_controller.h"
#include "ui/widgets/open_dialog.h"

namespace velorin {

TaskEditor::TaskEditor(TaskController& tasks, Options options, QWidget* parent)
    : EditorDialog(options.existing ? QStringLiteral("编辑任务") : QStringLiteral("新建任务"), parent),
      tasks_(&tasks), options_(std::move(options))
{
    useController(tasks);
}

TaskEditor::~TaskEditor() = default;

QCoro::Task<bool> TaskEditor::edit(QWidget* parent, TaskController& tasks, Options options)
{
    auto* editor = new TaskEditor(tasks, std::move(options), parent);
    co_return co_await openDialog(editor) == QDialog::Accepted;
}

QCoro::Task<bool> TaskEditor::submit()
{
    co_return false;
}

} // namespace velorin
