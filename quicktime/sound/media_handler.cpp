// Media handlers: one per media, made on first request. The sound media handler keeps balance in the
// sound media header, where the file format has it, and bass and treble in a user data item of the
// track, which other readers skip.
#include "core/bytes.h"
#include "core/toolbox.h"
#include "moviefile/user_data_list.h"
#include "movies/movie_records.h"
#include "qt/sound.h"

using qtcore::SetMoviesError;
using qtcore::ToolboxCall;

using namespace qtmovies;

namespace {

constexpr uint32_t kSoundType = 0x736F756E;     // 'soun'
constexpr uint32_t kToneItemType = 0x717A746E;  // 'qztn': bass then treble, 16 bits each
// Two 16-bit levels of 2 bytes each; the getter ignores a stored item shorter than this.
constexpr size_t kToneItemSize = 4;

// The sound media behind a handler reference; an error code when there is none.
OSErr SoundMediaOf(MediaHandler mh, TrackRecord *&track) {
    MediaHandlerRecord *handler = LookupMediaHandler(mh);
    if (handler == nullptr)
        return paramErr;
    track = handler->track;
    // The media model is read only once hasMedia is known to be true, so the order of the two
    // tests matters.
    if (!track->hasMedia || TrackModel(*track).media.handler.subtype != kSoundType)
        return noMediaHandler;
    return noErr;
}

// Shared path of the four sound calls: it resolves the handler, runs the body on the track's model
// only if that succeeds, and passes the result, noErr included, to SetMoviesError.
template <class Body>
OSErr OnSoundMedia(MediaHandler mh, Body &&body) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        TrackRecord *track = nullptr;
        const OSErr err = SoundMediaOf(mh, track);
        return err != noErr ? err : body(TrackModel(*track));
    });
    SetMoviesError(result);
    return result;
}

}  // namespace

extern "C" {

// Works for media of any type. Whether it is sound is checked later, when a sound call is made on
// the handler.
MediaHandler GetMediaHandler(Media theMedia) {
    return ToolboxCall(MediaHandler(nullptr), [&]() -> MediaHandler {
        TrackRecord *track = CheckMedia(theMedia);
        if (track == nullptr)
            return nullptr;
        if (!track->hasMedia) {
            SetMoviesError(invalidMedia);
            return nullptr;
        }
        // Token 0 means no handler has been made yet. Once one is stored, later requests return a
        // reference to the same handler.
        if (track->handlerToken == 0) {
            auto handler = std::make_unique<MediaHandlerRecord>();
            handler->track = track;
            // Registration comes while the unique_ptr still owns the record, so the failure return
            // below frees it.
            handler->token = qtcore::RegisterObject(qtcore::RefKind::ComponentInstance, handler.get());
            if (handler->token == 0) {
                SetMoviesError(memFullErr);
                return nullptr;
            }
            // From here the record is no longer owned by this function; the track keeps only the
            // token.
            track->handlerToken = handler.release()->token;
        }
        return qtcore::ReferenceOf<MediaHandler>(track->handlerToken);
    });
}

// A track without a sound media header reads as balance 0, and reading does not create the header.
OSErr MediaGetSoundBalance(MediaHandler mh, int16_t *balance) {
    return OnSoundMedia(mh, [&](qtmoviefile::Track &track) -> OSErr {
        if (balance == nullptr)
            return paramErr;
        *balance = track.media.soundHeader ? track.media.soundHeader->balance : 0;
        return noErr;
    });
}

OSErr MediaSetSoundBalance(MediaHandler mh, int16_t balance) {
    return OnSoundMedia(mh, [&](qtmoviefile::Track &track) -> OSErr {
        if (!track.media.soundHeader)
            track.media.soundHeader = qtatoms::SoundMediaHeader{};
        track.media.soundHeader->balance = balance;
        return noErr;
    });
}

// Both levels are set to 0 before the lookup, so a missing or short item reads as neutral with
// noErr.
OSErr MediaGetSoundBassAndTreble(MediaHandler mh, int16_t *bass, int16_t *treble) {
    return OnSoundMedia(mh, [&](qtmoviefile::Track &track) -> OSErr {
        if (bass == nullptr || treble == nullptr)
            return paramErr;
        *bass = 0;
        *treble = 0;
        if (track.userData)
            if (const qtatoms::Atom *item = qtmoviefile::FindUserDataItem(*track.userData, kToneItemType, 1))
                if (item->payload.size() >= kToneItemSize) {
                    *bass = int16_t(qtcore::LoadU16(item->payload.data()));
                    *treble = int16_t(qtcore::LoadU16(item->payload.data() + 2));
                }
        return noErr;
    });
}

// Replaces the stored item as a whole: each removal takes item 1 until none is left, then at most
// one new item is added, which is the one the getter finds at index 1.
OSErr MediaSetSoundBassAndTreble(MediaHandler mh, int16_t bass, int16_t treble) {
    return OnSoundMedia(mh, [&](qtmoviefile::Track &track) -> OSErr {
        if (!track.userData)
            track.userData = qtatoms::UserData{};
        qtmoviefile::Bytes payload;
        // The cast keeps the bit pattern, so a bass of -1 is stored as 0xFFFF and the getter's
        // cast to int16_t gives -1 again.
        qtmoviefile::PutU16(payload, uint16_t(bass));
        qtmoviefile::PutU16(payload, uint16_t(treble));
        // Levels back at neutral leave no trace in the file.
        while (qtmoviefile::RemoveUserDataItem(*track.userData, kToneItemType, 1)) {
        }
        if (bass != 0 || treble != 0)
            qtmoviefile::AddUserDataItem(*track.userData, kToneItemType, std::move(payload));
        return noErr;
    });
}

}  // extern "C"
