#pragma once

#include "application/workspace/workspace_bundle.h"
#include "data/space_import.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velorin {

// What the screens read of the workspace and what its collaborators share: the open space and
// the flags and texts shown with it. AccountWorkspaceController owns it; a collaborator that
// changes it calls notify(), which becomes the controller's one changed() signal.
struct WorkspaceState {
    std::shared_ptr<WorkspaceBundle> bundle;
    // A workspace operation (or an automatic apply) is running; others are refused meanwhile.
    bool busy = false;
    bool ready = false;
    // The open space may not be used: its sign-in changed, file windows stayed open, or a
    // failed switch could not restore it.
    bool locked = false;
    bool needsWelcome = false;
    // The space opened at start-up shows its first page while its owner checks run: the page is
    // shown as ready but takes no input, and nothing writes to the space until the checks end.
    bool finishingOpen = false;
    bool disposed = false;
    // The window is in front; automatic sync runs only then.
    bool foreground = true;
    std::optional<QString> error;
    std::optional<QString> notice;
    // Raised whenever the screens must be built again from a new or re-read space.
    int viewGeneration = 0;
    // Cloud data was written but the views are not read again yet; no editing until they are.
    bool reloadPending = false;
    std::optional<QString> reloadMessage;
    // The first import waiting for the user's answer, with the backup it was made from (none for
    // a copy of the offline space). A switch of space drops both.
    std::shared_ptr<const SpaceImportPreview> importPreview;
    std::shared_ptr<const VerifiedLocalBackup> previewedBackup;
    // Emits the controller's changed().
    std::function<void()> changed;

    void notify() const
    {
        if (!disposed && changed)
            changed();
    }
};

} // namespace velorin
