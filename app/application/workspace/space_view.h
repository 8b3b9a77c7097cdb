#pragma once

#include "application/common/guarded_controller.h"
#include "application/workspace/space_controller.h"

#include <type_traits>
#include <utility>

namespace velorin {

// One controller of the open space as the workspace drives it, together with what it works on,
// its changes passed on. Parts is a struct built from the view's arguments that declares what
// the controller works on (its repository, any store) before `controller`, a GuardedController,
// so that the controller goes first when the view is destroyed.
template <typename Parts> class SpaceView final : public SpaceViewController {
public:
    template <typename... Args> explicit SpaceView(Args&&... args) : parts_(std::forward<Args>(args)...)
    {
        connect(&parts_.controller, &GuardedController::changed, this, &SpaceViewController::changed);
    }

    auto& controller() { return parts_.controller; }

    bool busy() const override { return parts_.controller.busy(); }
    void dispose() override { parts_.controller.dispose(); }
    bool loaded() const override { return parts_.controller.loaded(); }
    std::optional<QString> message() const override { return parts_.controller.message(); }

    QCoro::Task<> load() override
    {
        // Some controllers read synchronously and answer nothing to wait for.
        if constexpr (std::is_void_v<decltype(parts_.controller.load())>) {
            parts_.controller.load();
        } else {
            auto loading = parts_.controller.load();
            co_await loading;
        }
        co_return;
    }

    QCoro::Task<> reload() override
    {
        if constexpr (requires { parts_.controller.reload(); }) {
            auto reloading = parts_.controller.reload();
            co_await reloading;
        } else {
            auto loading = load();
            co_await loading;
        }
    }

    QCoro::Task<> settle() override
    {
        if constexpr (requires { parts_.controller.settle(); }) {
            auto settling = parts_.controller.settle();
            co_await settling;
        }
    }

private:
    Parts parts_;
};

} // namespace velorin
