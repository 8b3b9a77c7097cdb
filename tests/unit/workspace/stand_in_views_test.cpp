/*
 * Builds the views of the offline space over a real database in a temporary folder, loads
 * academic, personal and tasks in turn, and checks that the controllers behind them are loaded
 * too.
 */
#include "application/academic/academic_controller.h"
#include "application/workspace/space_controller.h"
#include "application/personal/personal_schedule_controller.h"
#include "application/workspace/stand_in_services.h"
#include "application/tasks/task_controller.h"
#include "data/data_space_store.h"
#include "support/async.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace velorin;

TEST(StandInViews, TheRunningProgramLoadsRealAcademicsTasksAndPersonalSchedules)
{
    test::TempDir dir;
    DataSpaceStore store(dir.file("support"), dir.file("support/velorin_data.db"));
    store.initialize();
    Database db = store.open(DataSpace::offline());
    StandInWorkspaceParts parts;
    SpaceViews views = parts.createViews(db, DataSpace::offline(), store);
    ASSERT_NE(views.academicController, nullptr);
    ASSERT_NE(views.personalSchedules, nullptr);

    // Connected before the load, or the signals sent during it would be missed.
    QSignalSpy academicChanged(views.academic.get(), &SpaceViewController::changed);
    test::await(views.academic->load());
    EXPECT_TRUE(views.academic->loaded());
    EXPECT_TRUE(views.academicController->loaded());
    EXPECT_GT(academicChanged.count(), 0);

    test::await(views.personal->load());
    EXPECT_TRUE(views.personal->loaded());

    ASSERT_NE(views.taskController, nullptr);
    // Compares addresses: the tasks must work with the same academic controller as the academic
    // view, not with a second one.
    EXPECT_EQ(&views.taskController->academic(), views.academicController);
    test::await(views.tasks->load());
    EXPECT_TRUE(views.tasks->loaded());
    EXPECT_TRUE(views.taskController->tasks().isEmpty());

    // Disposing the view must reach the controller behind it.
    views.academic->dispose();
    EXPECT_TRUE(views.academicController->disposed());
}
