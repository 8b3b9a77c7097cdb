#pragma once

#include "application/sync/cloud_sync_services.h"
#include "application/reminders/reminder_services.h"
#include "application/workspace/space_controller.h"
#include "application/workspace/workspace_parts.h"
#include "models/workspace/data_space.h"
#include "platform/sqlite.h"

#include <QCoroTask>

#include <memory>

namespace velorin {

// Everything opened for one data space. The workspace controller owns it; screens receive its
// controllers and never dispose of them. Members are declared so that the controllers go before
// the database they work on.
class WorkspaceBundle {
public:
    explicit WorkspaceBundle(DataSpace space) : space(std::move(space)) {}
    ~WorkspaceBundle();
    WorkspaceBundle(const WorkspaceBundle&) = delete;
    WorkspaceBundle& operator=(const WorkspaceBundle&) = delete;

    DataSpace space;
    Database database;
    std::unique_ptr<SpaceViewController> tasks;
    std::unique_ptr<SpaceViewController> academic;
    std::unique_ptr<SpaceViewController> personal;
    // The personal-schedule controller the screens use (owned through `personal`).
    PersonalScheduleController* personalSchedules = nullptr;
    // The academic controller the screens use (owned through `academic`).
    AcademicController* academicController = nullptr;
    // The task controller the screens use (owned through `tasks`).
    TaskController* taskController = nullptr;
    std::unique_ptr<SpaceReminders> reminders;
    std::unique_ptr<SpaceController> syncPreparation;
    std::unique_ptr<SpaceBackup> backup;
    // Account spaces only.
    std::unique_ptr<SyncMetadataSource> syncRepository;
    std::unique_ptr<CloudSyncControl> cloudSync;

    // Any of the controllers a switch waits for is busy (reminders are not waited for).
    bool working() const;
    // The controllers a switch waits for.
    QList<SpaceController*> waitedControllers() const;
    // Any of the task, academic, personal-schedule and sync-preparation controllers is busy.
    bool viewsBusy() const;

    // Disposes everything in the documented order and closes the database; parts not built
    // yet are skipped, so it also cleans up after a failed opening.
    QCoro::Task<> close();
    bool isClosed() const { return closed_; }

private:
    bool closed_ = false;
};

} // namespace velorin
