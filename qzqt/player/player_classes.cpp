// The MoviePlayer extension; members join as they are built.
#include "player/player_classes.h"

#include "class/describe.h"
#include "player/player_playback.h"
#include "player/qtvr_members.h"

namespace qzplayer {

using namespace qzclass;

namespace {

// Playback and editing first, then QTVR's members.
PropertyDescription kProperties[] = {
    {0, "Position", "Double", 0, AsHandler(&GetPosition), AsHandler(&SetPosition), 0, {}},
    {0, "Volume", "Integer", 0, AsHandler(&GetVolume), AsHandler(&SetVolume), 0, {}},
    {0, "Rate", "Double", 0, AsHandler(&GetRate), AsHandler(&SetRate), 0, {}},
    {0, "EditingEnabled", "Boolean", 0, AsHandler(&GetEditingEnabled), AsHandler(&SetEditingEnabled), 0, {}},
    {0, "SelStart", "Double", 0, AsHandler(&GetSelStart), AsHandler(&SetSelStart), 0, {}},
    {0, "SelLength", "Double", 0, AsHandler(&GetSelLength), AsHandler(&SetSelLength), 0, {}},
    {0, "PlaySelection", "Boolean", 0, AsHandler(&GetPlaySelection), AsHandler(&SetPlaySelection), 0, {}},
    QZQT_QTVR_PLAYER_PROPERTIES,
};

// These handlers take the player alone, while the property handlers also take an ignored 32-bit
// argument. A comma follows the QTVR macro here, so its expansion must not end in one.
MethodDescription kMethods[] = {
    {AsHandler(&Clear), 0, "Clear()", 0},
    {AsHandler(&Copy), 0, "Copy()", 0},
    {AsHandler(&Cut), 0, "Cut()", 0},
    {AsHandler(&Paste), 0, "Paste()", 0},
    {AsHandler(&Trim), 0, "Trim()", 0},
    {AsHandler(&Undo), 0, "Undo()", 0},
    QZQT_QTVR_PLAYER_METHODS,
};

}  // namespace

// Defined below both tables on purpose: within one source file, objects are initialized in the
// order of their definition, so the entries are filled in before DescribeClass receives them. The
// name has external linkage through the header, unlike the tables.
ClassDescription gMoviePlayerExtension = DescribeClass("MoviePlayer", nullptr, 0, kProperties, kMethods);

}  // namespace qzplayer
