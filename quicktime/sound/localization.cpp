// Sound localization settings of sound tracks. The block is kept as a child atom of the track's
// 'trak' that only this layer reads: version and flags (4 bytes), then the block's 32-bit words
// big-endian, so that a file means the same on every machine. Atoms the movie file core does not
// interpret stay in the track as they are, so the settings survive writing and reopening.
#include <cstring>

#include "core/toolbox.h"
#include "movies/movie_records.h"
#include "qt/memory.h"
#include "qt/sound.h"

using namespace qtmovies;
using qtcore::SetMoviesError;
using qtcore::ToolboxCall;

namespace {

constexpr uint32_t kLocalizationAtom = 0x717A736C;  // 'qzsl'
constexpr size_t kBlockSize = 196;
constexpr size_t kVersionSize = 4;

// Word offsets of the neutral block's nonzero fields.
constexpr size_t kRoomReflectivity = 4, kReferenceDistance = 7, kLocationDistance = 12, kProjectionAngle = 13;

std::vector<uint32_t> NeutralBlock() {
    std::vector<uint32_t> words(kBlockSize / 4, 0);
    auto put = [&](size_t index, float value) { std::memcpy(&words[index], &value, sizeof value); };
    put(kRoomReflectivity, -1.0f);
    put(kReferenceDistance, 1.0f);
    put(kLocationDistance, 1.0f);
    put(kProjectionAngle, 1.0f);
    return words;
}

// The sound track behind a reference, or an error code.
OSErr SoundTrackOf(Track theTrack, qtmoviefile::Track *&model) {
    TrackRecord *track = CheckTrack(theTrack);
    if (track == nullptr)
        return invalidTrack;
    if (!track->hasMedia || TrackModel(*track).media.handler.subtype != SoundMediaType)
        return noMediaHandler;
    model = &TrackModel(*track);
    return noErr;
}

std::vector<qtmoviefile::Atom> &KeptAtoms(qtmoviefile::Track &track) { return track.layout.unknown; }

// The stored block, when the atom is there and whole.
bool StoredBlock(qtmoviefile::Track &track, std::vector<uint32_t> &words) {
    for (const qtmoviefile::Atom &atom : KeptAtoms(track)) {
        if (atom.type != kLocalizationAtom)
            continue;
        const auto &payload = atom.payload;
        const size_t blockBytes = payload.size() >= kVersionSize ? payload.size() - kVersionSize : 0;
        if (atom.container || payload.size() <= kVersionSize || payload[0] != 0 || blockBytes % 4 != 0 ||
            blockBytes > kBlockSize)
            return false;
        words.assign(blockBytes / 4, 0);
        for (size_t i = 0; i < words.size(); ++i) {
            const uint8_t *p = payload.data() + kVersionSize + i * 4;
            words[i] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        }
        return true;
    }
    return false;
}

void RemoveStored(qtmoviefile::Track &track) {
    auto &atoms = KeptAtoms(track);
    for (size_t i = atoms.size(); i-- > 0;)
        if (atoms[i].type == kLocalizationAtom)
            atoms.erase(atoms.begin() + ptrdiff_t(i));
}

OSErr Store(qtmoviefile::Track &track, Handle settings) {
    if (settings == nullptr) {
        RemoveStored(track);
        return noErr;
    }
    const Size size = GetHandleSize(settings);
    if (MemError() != noErr)
        return nilHandleErr;
    if (size <= 0 || size % 4 != 0 || size_t(size) > kBlockSize)
        return paramErr;
    qtmoviefile::Atom atom;
    atom.type = kLocalizationAtom;
    atom.payload.assign(kVersionSize, 0);
    for (Size offset = 0; offset < size; offset += 4) {
        uint32_t word;
        std::memcpy(&word, *settings + offset, sizeof word);
        for (int shift = 24; shift >= 0; shift -= 8)
            atom.payload.push_back(uint8_t(word >> shift));
    }
    // In the place of the settings it replaces, so that the track's atoms keep their order.
    for (qtmoviefile::Atom &kept : KeptAtoms(track))
        if (kept.type == kLocalizationAtom) {
            kept = std::move(atom);
            return noErr;
        }
    KeptAtoms(track).push_back(std::move(atom));
    return noErr;
}

}  // namespace

extern "C" {

OSErr SetTrackSoundLocalizationSettings(Track theTrack, Handle settings) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        qtmoviefile::Track *track = nullptr;
        const OSErr found = SoundTrackOf(theTrack, track);
        return found != noErr ? found : Store(*track, settings);
    });
    SetMoviesError(result);
    return result;
}

OSErr GetTrackSoundLocalizationSettings(Track theTrack, Handle *settings) {
    const OSErr result = ToolboxCall(OSErr(paramErr), [&]() -> OSErr {
        if (settings == nullptr)
            return paramErr;
        *settings = nullptr;
        qtmoviefile::Track *track = nullptr;
        if (const OSErr found = SoundTrackOf(theTrack, track); found != noErr)
            return found;
        std::vector<uint32_t> words;
        if (!StoredBlock(*track, words))
            words = NeutralBlock();
        Handle block = nullptr;
        if (const OSErr made = PtrToHand(words.data(), &block, Size(words.size() * 4)); made != noErr)
            return made;
        *settings = block;
        return noErr;
    });
    SetMoviesError(result);
    return result;
}

}  // extern "C"
