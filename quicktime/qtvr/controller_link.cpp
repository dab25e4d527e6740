// The one piece of QTVR that knows movie controllers: it hands a controller the instance's renderer
// and input handler. Without the controller manager in the build, the hooks are weak references that
// stay null and instances simply draw nowhere.
#include "qt/components.h"
#include "qtvr/instance.h"

#if __has_include("controller/controller_hooks.h")
#include "controller/controller_hooks.h"
// With the controller manager in the build every hook is there.
#define QTVR_HOOK_PRESENT(hook) true
#else
#define QTVR_HOOK_PRESENT(hook) ((hook) != nullptr)
namespace qtcontroller {
struct ControllerInput {
    int kind = 0;
    int x = 0, y = 0;
    int dx = 0, dy = 0;
    int key = 0;
    bool shift = false;
};
using FrameRenderer = bool (*)(void *context, GWorldPtr frame);
using InputHandler = bool (*)(void *context, const ControllerInput &input);
__attribute__((weak)) void SetControllerFrameRenderer(MovieController mc, FrameRenderer renderer, void *context);
__attribute__((weak)) void SetControllerInputHandler(MovieController mc, InputHandler handler, void *context);
__attribute__((weak)) GWorldPtr ControllerFrame(MovieController mc);
__attribute__((weak)) void InvalidateControllerFrame(MovieController mc);
}  // namespace qtcontroller
extern "C" __attribute__((weak)) ComponentResult MCDoAction(MovieController mc, int16_t action, void *params);
#endif

#include "core/registry.h"
#include "quickdraw/gworld_internal.h"

namespace qtqtvr {
namespace {

constexpr int16_t kActionGetFlags = 39;
constexpr int32_t kFlagSuppressHotSpotNames = 1 << 21;

// The hooks carry the instance's token, not its address, so that a hook that outlives the instance
// finds nothing instead of freed memory.
InstanceRecord *RecordOf(void *context) {
    return static_cast<InstanceRecord *>(
        qtcore::LookupObject(qtcore::RefKind::QTVRInstance, uint32_t(reinterpret_cast<uintptr_t>(context))));
}

bool RenderFrame(void *context, GWorldPtr frame) {
    InstanceRecord *record = RecordOf(context);
    return record && RenderIntoGWorld(*record, frame, ControllerShowsNames(*record));
}

bool TakeInput(void *context, const qtcontroller::ControllerInput &input) {
    InstanceRecord *record = RecordOf(context);
    if (!record)
        return false;
    int32_t width = int32_t(record->scene->windowWidth), height = int32_t(record->scene->windowHeight);
    if (QTVR_HOOK_PRESENT(qtcontroller::ControllerFrame)) {
        if (const qtquickdraw::GWorldRecord *world =
                qtquickdraw::FindGWorld(qtcontroller::ControllerFrame(record->controller))) {
            width = qtquickdraw::RectWidth(world->surface.bounds);
            height = qtquickdraw::RectHeight(world->surface.bounds);
        }
    }
    if (!Steer(*record, width, height, input.kind, input.dx, input.dy, input.key, input.shift))
        return false;
    RedrawController(*record);
    return true;
}

}  // namespace

void AttachToController(InstanceRecord &record) {
    if (!record.controller)
        return;
    void *context = reinterpret_cast<void *>(uintptr_t(record.token));
    if (QTVR_HOOK_PRESENT(qtcontroller::SetControllerFrameRenderer))
        qtcontroller::SetControllerFrameRenderer(record.controller, RenderFrame, context);
    if (QTVR_HOOK_PRESENT(qtcontroller::SetControllerInputHandler))
        qtcontroller::SetControllerInputHandler(record.controller, TakeInput, context);
}

void RedrawController(InstanceRecord &record) {
    if (record.controller && QTVR_HOOK_PRESENT(qtcontroller::InvalidateControllerFrame))
        qtcontroller::InvalidateControllerFrame(record.controller);
}

bool ControllerShowsNames(const InstanceRecord &record) {
    if (!record.controller || !QTVR_HOOK_PRESENT(MCDoAction))
        return false;
    int32_t flags = 0;
    MCDoAction(record.controller, kActionGetFlags, &flags);
    return (flags & kFlagSuppressHotSpotNames) == 0;
}

}  // namespace qtqtvr
