// MoviePlayer: holds a host Movie (an EditableMovie too) and a controller over the QuickTime movie
// that object shows. The controller follows the object: when the movie it shows changes, so does the
// controller's. Close() lets go of both; the player can take another movie afterwards.
#include "movieplayer.h"

#include "classes.h"
#include "hostclasses.h"
#include "pictures.h"
#include "qt/quicktime.h"

namespace qzruntime {

namespace {

struct PlayerRecord {
    qzh_object *movieObject;  // a reference held by the player
    MovieController controller;
};

PlayerRecord *PlayerOf(qzh_object *object) {
    return reinterpret_cast<PlayerRecord *>(HostRecord(object, "MoviePlayer"));
}

void DropMovie(PlayerRecord &record) {
    if (record.controller)
        DisposeMovieController(record.controller);
    record.controller = nullptr;
    if (record.movieObject)
        ReleaseObject(record.movieObject);
    record.movieObject = nullptr;
}

MovieController Controller(QZObject self) { return PlayerController(FromPlugin(self)); }

QZObject MovieGetter(QZObject self, int32_t) {
    PlayerRecord *record = PlayerOf(FromPlugin(self));
    if (!record || !record->movieObject)
        return nullptr;
    RetainObject(record->movieObject);
    return ToPlugin(record->movieObject);
}

// Any host Movie; nil (or anything that is no Movie) leaves the player without one.
void MovieSetter(QZObject self, int32_t, QZObject movie) {
    PlayerRecord *record = PlayerOf(FromPlugin(self));
    if (!record)
        return;
    qzh_object *object = FromPlugin(movie);
    if (object == record->movieObject)
        return;
    DropMovie(*record);
    if (!IsLiveObject(object) || !MovieOf(object))
        return;
    RetainObject(object);
    record->movieObject = object;
}

void PlayerPlay(QZObject self) {
    if (MovieController mc = Controller(self)) {
        const Fixed preferred = GetMoviePreferredRate(MCGetIndMovie(mc, 0));
        MCDoAction(mc, mcActionPlay, reinterpret_cast<void *>(intptr_t(preferred != 0 ? preferred : fixed1)));
    }
}

void PlayerStop(QZObject self) {
    if (MovieController mc = Controller(self))
        MCDoAction(mc, mcActionPlay, nullptr);
}

void PlayerIdle(QZObject self) {
    if (MovieController mc = Controller(self))
        MCIdle(mc);
}

void PlayerClose(QZObject self) {
    if (PlayerRecord *record = PlayerOf(FromPlugin(self)))
        DropMovie(*record);
}

// The frame the player shows now, window or not; nil without a movie or a picture to show.
QZObject PictureGetter(QZObject self, int32_t) {
    qzh_object *player = FromPlugin(self);
    MovieController mc = PlayerController(player);
    GWorldPtr frame = mc ? QTLayerControllerFrame(mc) : nullptr;
    return frame ? ToPlugin(NewPictureFromGWorld(player->host, frame, false)) : nullptr;
}

uint8_t VisibleGetter(QZObject self, int32_t) {
    MovieController mc = Controller(self);
    return mc && MCGetVisible(mc) ? 1 : 0;
}

// True opens the window when there is a display; reading Visible tells whether it did.
void VisibleSetter(QZObject self, int32_t, uint8_t visible) {
    if (MovieController mc = Controller(self))
        MCSetVisible(mc, visible != 0);
}

void PlayerDestructor(QZObject self) {
    if (PlayerRecord *record = PlayerOf(FromPlugin(self)))
        DropMovie(*record);
}

PropertyDescription kPlayerProperties[] = {
    {0, "Movie", "Movie", 0, reinterpret_cast<QZHandler>(MovieGetter), reinterpret_cast<QZHandler>(MovieSetter), 0, {}},
    {0, "Picture", "Picture", 0, reinterpret_cast<QZHandler>(PictureGetter), nullptr, 0, {}},
    {0,
     "Visible",
     "Boolean",
     0,
     reinterpret_cast<QZHandler>(VisibleGetter),
     reinterpret_cast<QZHandler>(VisibleSetter),
     0,
     {}},
};
MethodDescription kPlayerMethods[] = {
    {reinterpret_cast<QZHandler>(PlayerPlay), 0, "Play()", 0},
    {reinterpret_cast<QZHandler>(PlayerStop), 0, "Stop()", 0},
    {reinterpret_cast<QZHandler>(PlayerIdle), 0, "Idle()", 0},
    {reinterpret_cast<QZHandler>(PlayerClose), 0, "Close()", 0},
};

}  // namespace

ClassDescription kMoviePlayerClass = {QZ_INTERFACE_VERSION,
                                      "MoviePlayer",
                                      nullptr,
                                      sizeof(PlayerRecord),
                                      0,
                                      nullptr,
                                      PlayerDestructor,
                                      kPlayerProperties,
                                      sizeof kPlayerProperties / sizeof kPlayerProperties[0],
                                      kPlayerMethods,
                                      sizeof kPlayerMethods / sizeof kPlayerMethods[0],
                                      {},
                                      nullptr,
                                      {},
                                      nullptr,
                                      0,
                                      0,
                                      {}};

MovieController PlayerController(qzh_object *player) {
    PlayerRecord *record = PlayerOf(player);
    if (!record || !record->movieObject)
        return nullptr;
    MovieRecord *movieRecord = MovieOf(record->movieObject);
    Movie movie = movieRecord ? static_cast<Movie>(movieRecord->movie) : nullptr;
    if (!movie) {
        if (record->controller)
            MCSetMovie(record->controller, nullptr, nullptr, Point{});
        return nullptr;
    }
    if (!record->controller) {
        record->controller = NewMovieController(movie, nullptr, 0);
    } else if (MCGetIndMovie(record->controller, 0) != movie) {
        MCSetMovie(record->controller, movie, nullptr, Point{});
    }
    return record->controller;
}

}  // namespace qzruntime
