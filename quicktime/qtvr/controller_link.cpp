// The one piece of QTVR that knows movie controllers: it hands a controller the instance's renderer
// and input handler.
#include "qt/components.h"
#include "qtvr/instance.h"

#include "controller/controller_hooks.h"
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
    if (const qtquickdraw::GWorldRecord *world =
            qtquickdraw::FindGWorld(qtcontroller::ControllerFrame(record->controller))) {
        width = qtquickdraw::RectWidth(world->surface.bounds);
        height = qtquickdraw::RectHeight(world->surface.bounds);
    }
    if (!Steer(*record, width, height, input.kind, input.dx, input.dy, input.key, input.shift))
        return false;
    RedrawController(*record);
    return true;
}

// A QTVR movie given to a controller shows as its view, not as the tiles of its image track; any
// other movie takes the controller's own drawing back.
void ShowMovie(MovieController mc, Movie movie) {
    QTVRInstance instance = nullptr;
    const Track qtvrTrack = movie ? QTVRGetQTVRTrack(movie, 1) : nullptr;
    if (qtvrTrack == nullptr || QTVRGetQTVRInstance(&instance, qtvrTrack, mc) != noErr) {
        qtcontroller::SetControllerFrameRenderer(mc, nullptr, nullptr);
        qtcontroller::SetControllerInputHandler(mc, nullptr, nullptr);
    }
}

// Linked into the layer whole, so every controller of the process tells QTVR of its movies.
const bool kShowsMovies = (qtcontroller::SetControllerMovieObserver(ShowMovie), true);

}  // namespace

void AttachToController(InstanceRecord &record) {
    if (!record.controller)
        return;
    void *context = reinterpret_cast<void *>(uintptr_t(record.token));
    qtcontroller::SetControllerFrameRenderer(record.controller, RenderFrame, context);
    qtcontroller::SetControllerInputHandler(record.controller, TakeInput, context);
}

void RedrawController(InstanceRecord &record) {
    if (record.controller)
        qtcontroller::InvalidateControllerFrame(record.controller);
}

bool ControllerShowsNames(const InstanceRecord &record) {
    if (!record.controller)
        return false;
    int32_t flags = 0;
    MCDoAction(record.controller, kActionGetFlags, &flags);
    return (flags & kFlagSuppressHotSpotNames) == 0;
}

}  // namespace qtqtvr
