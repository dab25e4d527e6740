// Writing QTVR movies through the toolbox calls: a QTVR track with the VR world and one node
// information sample per node, a panorama or object track, the image track and, for links, a
// hot-spot image track. Only the track references need the movie model directly.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/toolbox.h"
#include "movies/movie_records.h"
#include "qt/files.h"
#include "qt/imagecompression.h"
#include "qt/memory.h"
#include "qt/movies.h"
#include "qt/qtvrauthoring.h"
#include "qt/quickdraw.h"
#include "qt/userdata.h"
#include "qtvr/vr_atoms.h"

namespace qtqtvr {
namespace {

// Turns RGB pictures in memory into a finished QTVR movie file, either linked panorama nodes or
// one object seen from a grid of views. Both builders check their arguments, create the file, open
// tracks with MakeTrack, add samples, close the tracks with FinishTrack, tie them together with
// AddReference and save through Finish. The order matters: samples need an open edit session, and
// the movie is saved as it stands at the end. A node's samples cover the same time span in each
// track, which keeps its parts together. Owner structs release handles, file and movie on early
// returns.
constexpr double kPi = 3.14159265358979323846;
constexpr TimeScale kTimeScale = 3600;
// At 3600 units a second a node lasts two seconds. 7200 divides evenly by each tile count LayoutOf
// can choose, for example 7200 / 8 = 900, so the tiles fill the node's time without a remainder.
constexpr TimeValue kNodeDuration = 7200;
constexpr TimeValue kViewDuration = 360;
constexpr int16_t kWindowWidth = 400, kWindowHeight = 300;
constexpr uint32_t kJpegType = FourCC("jpeg");
constexpr uint32_t kRawType = FourCC("raw ");

// Disposes its handle when the scope ends, which lets the functions below return early on errors.
// Two owners of one handle would dispose it twice, so pass the handle on, not a copy of the
// struct.
struct HandleOwner {
    Handle handle = nullptr;
    ~HandleOwner() {
        if (handle)
            DisposeHandle(handle);
    }
};

// Stores the bytes as one sample. The temporary handle lives just for this call and is freed
// whether or not adding the sample succeeds; the description stays the caller's.
OSErr AddBytes(Media media, const Bytes &bytes, TimeValue duration, Handle description) {
    HandleOwner data;
    if (OSErr error = PtrToHand(bytes.data(), &data.handle, Size(bytes.size())))
        return error;
    return AddMediaSample(media, data.handle, 0, uint32_t(bytes.size()), duration, description, 1, 0, nullptr);
}

// A sample description of a QTVR media: the common fields (native order) and what follows them.
Handle NewDescription(uint32_t format, const Bytes &tail) {
    SampleDescription common{};
    // The size covers the record and the tail, since readers find the end of the description by
    // it; a tail of 100 bytes adds 100 to the size of the bare record.
    common.descSize = int32_t(sizeof common + tail.size());
    common.dataFormat = format;
    Handle handle = NewHandleClear(common.descSize);
    if (handle) {
        std::memcpy(*handle, &common, sizeof common);
        if (!tail.empty())
            std::memcpy(*handle + sizeof common, tail.data(), tail.size());
    }
    // Null when memory ran out. The caller owns the handle; both builders put it straight into a
    // HandleOwner and test it there.
    return handle;
}

// Compresses one part of a picture and adds it as a sample; `codec` falls back to 'raw ' when the
// codec would store another size.
OSErr AddPictureSample(Media media, const QTVRLayerPicture &picture, const Rect &part, TimeValue duration) {
    // The narrowing is harmless because PictureUsable limits both sides to 16000, below the int16
    // maximum of 32767.
    const int16_t width = int16_t(part.right - part.left), height = int16_t(part.bottom - part.top);
    const Rect bounds{0, 0, height, width};
    GWorldPtr world = nullptr;
    if (OSErr error = QTNewGWorld(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0))
        return error;
    PixMapHandle pixels = GetGWorldPixMap(world);
    uint8_t *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixels));
    // A row of the graphics world may be longer than width * 4 bytes, so rows are stepped by this
    // value and not by the width.
    const int32_t rowBytes = GetPixRowBytes(pixels);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Three bytes per pixel with no padding between rows: in a picture 800 wide, row 2 of
            // a part whose left is 200 and top is 0 starts at (2 * 800 + 200) * 3 = 5400.
            const uint8_t *in = picture.rgb + (size_t(part.top + y) * picture.width + part.left + x) * 3;
            uint8_t *out = base + size_t(y) * rowBytes + x * 4;
            // The world is 32-bit ARGB, so the opaque alpha byte comes first and the three colour
            // bytes follow in their order.
            out[0] = 0xFF;
            std::copy_n(in, 3, out + 1);
        }
    // Stays the result when neither codec gets as far as adding a sample.
    OSErr result = paramErr;
    for (uint32_t codec : {kJpegType, kRawType}) {
        // Each attempt gets a fresh, empty description, which beginning the sequence fills in;
        // nothing of a rejected codec's description reaches the next attempt.
        HandleOwner description{NewHandle(0)};
        ImageSequence sequence = 0;
        int32_t maxSize = 0;
        if (!description.handle ||
            CompressSequenceBegin(&sequence, pixels, nullptr, &bounds, nullptr, 24, codec, nullptr, codecHighQuality, 0,
                                  0, nullptr, 0, reinterpret_cast<ImageDescriptionHandle>(description.handle)) != noErr)
            continue;
        // Dereferenced after the sequence has begun, because filling the empty handle can move its
        // block.
        const auto *image = reinterpret_cast<const ImageDescription *>(*description.handle);
        HandleOwner data;
        int32_t size = 0;
        // The conditions run in order: the size is compared first, then the worst-case buffer is
        // sized, allocated and filled. If a codec described a 101-pixel tile as 104 wide, the tile
        // grid in the panorama sample would no longer fit, so the loop moves on to the next codec.
        if (image->width == width && image->height == height &&
            GetMaxCompressionSize(pixels, &bounds, 24, codecHighQuality, codec, nullptr, &maxSize) == noErr &&
            (data.handle = NewHandle(maxSize)) != nullptr &&
            CompressSequenceFrame(sequence, pixels, &bounds, 0, *data.handle, &size, nullptr, nullptr) == noErr) {
            // Just the `size` bytes the codec produced go into the sample, not the whole
            // worst-case buffer. An error here is returned as it is, without trying the other
            // codec.
            result = AddMediaSample(media, data.handle, 0, uint32_t(size), duration, description.handle, 1, 0, nullptr);
            CDSequenceEnd(sequence);
            break;
        }
        CDSequenceEnd(sequence);
    }
    // Reached on each path once the world exists, since the loop leaves by break or continue and
    // not by return.
    DisposeGWorld(world);
    return result;
}

// An 8-bit tile of hot-spot IDs in the default palette, stored uncompressed so that no ID changes.
OSErr AddHotSpotSample(Media media, const std::vector<uint8_t> &ids, int32_t pictureWidth, const Rect &part,
                       TimeValue duration) {
    const int16_t width = int16_t(part.right - part.left), height = int16_t(part.bottom - part.top);
    // Rows are padded to an even number of bytes: a width of 101 gives 102, a width of 100 stays
    // 100. The buffer starts as zeros, so the padding byte is 0.
    const int32_t rowBytes = (width + 1) & ~1;
    Bytes bytes(size_t(rowBytes) * height, 0);
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(&ids[size_t(part.top + y) * pictureWidth + part.left], width, &bytes[size_t(y) * rowBytes]);
    HandleOwner description{NewHandleClear(sizeof(ImageDescription))};
    if (!description.handle)
        return memFullErr;
    // The handle was cleared, so fields not set here are zero. The pointer holds as long as the
    // handle is not resized.
    auto *image = reinterpret_cast<ImageDescription *>(*description.handle);
    image->idSize = sizeof(ImageDescription);
    image->cType = kRawType;
    image->width = width;
    image->height = height;
    // Resolutions are 16.16 fixed-point numbers, so this is 72 pixels per inch.
    image->hRes = image->vRes = 72 << 16;
    image->frameCount = 1;
    image->depth = 8;
    // -1 stands for the default colour table of the depth, so no table follows the record.
    image->clutID = -1;
    return AddBytes(media, bytes, duration, description.handle);
}

// Both belong to the movie and go when it is disposed of, so nothing here releases them.
struct NewTrack {
    Track track = nullptr;
    Media media = nullptr;
};

// Creates a silent track with its media and leaves the media open for edits. Each successful call
// needs a FinishTrack after the last sample; on an error the caller gives up the whole movie.
OSErr MakeTrack(Movie movie, OSType type, int32_t width, int32_t height, NewTrack &out) {
    // Track sizes are 16.16 fixed-point; the largest side, 16000, becomes 1,048,576,000 and still
    // fits 32 bits.
    out.track = NewMovieTrack(movie, Fixed(width) << 16, Fixed(height) << 16, 0);
    out.media = out.track ? NewTrackMedia(out.track, type, kTimeScale, nullptr, 0) : nullptr;
    // A failed creation may leave no error code behind, so paramErr stands in and the caller does
    // not take the failure for success.
    if (!out.media)
        return GetMoviesError() ? GetMoviesError() : OSErr(paramErr);
    return BeginMediaEdits(out.media);
}

// Ends the edits and places the whole media at the start of the track at normal speed (1 << 16 is
// 1.0). It has to follow the last sample, because the inserted length is the media's duration at
// this moment.
OSErr FinishTrack(const NewTrack &track, bool enabled) {
    if (OSErr error = EndMediaEdits(track.media))
        return error;
    if (OSErr error = InsertMediaIntoTrack(track.track, 0, 0, GetMediaDuration(track.media), 1 << 16))
        return error;
    SetTrackEnabled(track.track, enabled);
    return noErr;
}

// Appends a reference entry that holds one track ID. Each type is added once per track below, so
// its target has index 1, the value the panorama sample stores. A track that is not live is
// silently skipped.
void AddReference(Track from, uint32_t type, Track to) {
    qtmovies::TrackRecord *record = qtmovies::CheckTrack(from);
    if (!record)
        return;
    qtmoviefile::Track &model = qtmovies::TrackModel(*record);
    if (!model.references)
        model.references.emplace();
    model.references->push_back(qtmoviefile::TrackReference{type, {uint32_t(GetTrackID(to))}, {}});
}

// Builds the VR world that goes into the QTVR track's sample description. Node i of the vector
// gets atom ID i + 1, the same number its header carries and links use as their target.
VrAtom WorldContainer(const std::vector<uint32_t> &nodeTypes) {
    VrAtom world;
    world.leaf = false;
    Bytes header;
    for (uint32_t v : {0x00020000u, 0u, 1u, 0u, 0u, 0u})
        PutU32(header, v);
    world.AddLeaf(FourCC("vrsc"), 1, header);
    world.AddParent(FourCC("imgp"), 1);
    // Taken after the other children of the world have been added, so nothing is added beside it
    // while the reference is in use.
    VrAtom &nodes = world.AddParent(FourCC("vrnp"), 1);
    for (size_t i = 0; i < nodeTypes.size(); ++i) {
        Bytes location;
        PutU32(location, 0x00020000u);
        PutU32(location, nodeTypes[i]);
        for (int k = 0; k < 4; ++k)
            PutU32(location, 0);
        nodes.AddParent(FourCC("vrni"), uint32_t(i + 1)).AddLeaf(FourCC("nloc"), 1, location);
    }
    return world;
}

// Starts a node's information container with its header and name. The callers add the 'hspa'
// parent themselves, with or without hot spots in it.
VrAtom NodeHeaderContainer(uint32_t type, uint32_t id) {
    VrAtom node;
    node.leaf = false;
    Bytes header;
    PutU32(header, 0x00020000u);
    PutU32(header, type);
    PutU32(header, id);
    PutU32(header, 1);  // the name's string atom
    for (int k = 0; k < 3; ++k)
        PutU32(header, 0);
    node.AddLeaf(FourCC("ndhd"), 1, header);
    // Atom ID 1 has to agree with the name field written above; node 3 is called "Node 3".
    node.AddLeaf(FourCC("vrsg"), 1, StringAtomData("Node " + std::to_string(id)));
    return node;
}

// Angles are in degrees; `tiles` counts the pieces along the panorama's full turn.
struct PanoLayout {
    double maxTilt = 0, maxFov = 0;
    uint16_t tiles = 1;
};

// Works out the angles a full cylinder covers. The width is the circumference, so the radius is
// width / 2π, and half the height over it is π * height / width. A picture of 2500 x 768 gives a
// tilt of about 44 degrees and a field of view of about 88. A tile count above 0 is taken
// unchecked, as CreatePanorama has tested it.
PanoLayout LayoutOf(const QTVRLayerPicture &picture, int16_t tiles = 0) {
    PanoLayout layout;
    layout.maxTilt = std::atan(kPi * picture.height / picture.width) * 180 / kPi;
    layout.maxFov = 2 * layout.maxTilt;
    if (tiles > 0) {
        layout.tiles = uint16_t(tiles);
        return layout;
    }
    // Tiles that divide both the picture and the node's duration.
    for (uint16_t choice : {8, 6, 5, 4, 3, 2, 1})
        if (picture.width % choice == 0) {
            // The largest fitting count wins: 2500 is not divisible by 8 or 6, so it gets 5 tiles.
            // The final choice, 1, fits each width.
            layout.tiles = choice;
            break;
        }
    return layout;
}

// The panorama as QTVR 2.0 stores it: turned a quarter counter-clockwise, so that its right edge
// becomes the top row.
template <size_t Channels>
std::vector<uint8_t> Rotated(const uint8_t *seen, int32_t width, int32_t height) {
    // The result is `height` wide and `width` high. Stored row y reads column width - 1 - y from
    // top to bottom: with width 4 and height 2, row 0 takes pixels 3 and 7, and row 3 takes pixels
    // 0 and 4. Colours and hot-spot IDs go through the same turn and so stay aligned.
    std::vector<uint8_t> stored(size_t(width) * height * Channels);
    for (int32_t y = 0; y < width; ++y)
        for (int32_t x = 0; x < height; ++x)
            std::copy_n(&seen[(size_t(x) * width + (width - 1 - y)) * Channels], Channels,
                        &stored[(size_t(y) * height + x) * Channels]);
    return stored;
}

// The limit of 16000 keeps sides within the int16 fields of Rect and within fixed-point track
// sizes. The buffer's length cannot be checked here; it must hold width * height * 3 bytes.
bool PictureUsable(const QTVRLayerPicture &p) {
    return p.rgb && p.width > 0 && p.height > 0 && p.width <= 16000 && p.height <= 16000;
}

// The pan at which a panorama point is seen at the centre of the view.
float PanOfColumn(double column, int32_t width) {
    // Pan falls as columns rise: with a width of 3600, column 900 is seen at 270 degrees, and
    // columns 0 and 3600 both give 0.
    double pan = 360.0 - column * 360.0 / width;
    pan = std::fmod(pan, 360.0);
    return float(pan < 0 ? pan + 360 : pan);
}

// Closes the file before disposing of the movie. It is filled in by CreateFile and declared ahead
// of the tracks, so each later return cleans up through it.
struct MovieFile {
    Movie movie = nullptr;
    int16_t resRefNum = 0;
    ~MovieFile() {
        if (resRefNum)
            CloseMovieFile(resRefNum);
        if (movie)
            DisposeMovie(movie);
    }
};

OSErr CreateFile(const char *path, MovieFile &file) {
    FSSpec spec;
    if (!path)
        return paramErr;
    // A missing file is the normal case for a new movie, so fnfErr is accepted; an existing file
    // is replaced by the create call's flag.
    if (OSErr error = NativePathNameToFSSpec(path, &spec, 0); error != noErr && error != fnfErr)
        return error;
    if (OSErr error = CreateMovieFile(&spec, kMovieFileCreator, 0,
                                      createMovieFileDeleteCurFile | createMovieFileDontCreateResFile, &file.resRefNum,
                                      &file.movie))
        return error;
    // With the movie and the media on one scale, media durations can be used as track durations
    // unchanged in FinishTrack.
    SetMovieTimeScale(file.movie, kTimeScale);
    return noErr;
}

// Marks the movie's controller type as 'qtvr' and then saves the movie into the data fork. User
// data and references added after this would not be in the file.
OSErr Finish(MovieFile &file) {
    HandleOwner type;
    const uint8_t qtvr[4] = {'q', 't', 'v', 'r'};
    if (OSErr error = PtrToHand(qtvr, &type.handle, 4))
        return error;
    if (OSErr error = AddUserData(GetMovieUserData(file.movie), type.handle, FourCC("ctyp")))
        return error;
    int16_t resId = movieInDataForkResID;
    return AddMovieResource(file.movie, file.resRefNum, &resId, nullptr);
}

// Checks everything before the file is created, because creating it deletes a file already at that
// path.
OSErr CreatePanorama(const char *path, const QTVRLayerPicture *pictures, int32_t count, const QTVRLayerLink *links,
                     int32_t linkCount, const QTVRLayerPanoramaOptions &options) {
    if (!pictures || count <= 0 || linkCount < 0 || (linkCount > 0 && !links) || count > 1000 || options.tiles < 0)
        return paramErr;
    // A tile count given by the caller must divide each picture's width and the node's duration:
    // 16 passes the second test (7200 / 16 = 450), 7 does not.
    for (int32_t i = 0; i < count; ++i)
        if (!PictureUsable(pictures[i]) ||
            (options.tiles > 0 && (pictures[i].width % options.tiles != 0 || kNodeDuration % options.tiles != 0)))
            return paramErr;
    // Node numbers start at 1. Areas exclude their right and bottom edges, must not be empty and
    // must lie inside the source picture; the ID fill below relies on that.
    for (int32_t k = 0; k < linkCount; ++k) {
        const QTVRLayerLink &link = links[k];
        if (link.fromNode < 1 || link.fromNode > uint32_t(count) || link.toNode < 1 || link.toNode > uint32_t(count))
            return paramErr;
        const QTVRLayerPicture &from = pictures[link.fromNode - 1];
        if (link.area.left < 0 || link.area.top < 0 || link.area.right > from.width || link.area.bottom > from.height ||
            link.area.left >= link.area.right || link.area.top >= link.area.bottom)
            return paramErr;
    }
    MovieFile file;
    if (OSErr error = CreateFile(path, file))
        return error;
    NewTrack vr, pano, image, hotSpots;
    const bool withHotSpots = linkCount > 0;
    if (OSErr error = MakeTrack(file.movie, kQtvrType, kWindowWidth, kWindowHeight, vr))
        return error;
    if (OSErr error = MakeTrack(file.movie, kPanoType, kWindowWidth, kWindowHeight, pano))
        return error;
    const bool rotated = options.rotated != 0;
    const PanoLayout first = LayoutOf(pictures[0], options.tiles);
    // The first picture sets the size of the image tracks. At 2400 x 800 with 8 tiles a strip is
    // 300, so the track is 800 x 300 when rotated and 300 x 800 when not.
    const int32_t strip = pictures[0].width / first.tiles;
    const int32_t tileWidth = rotated ? pictures[0].height : strip, tileHeight = rotated ? strip : pictures[0].height;
    if (OSErr error = MakeTrack(file.movie, VideoMediaType, tileWidth, tileHeight, image))
        return error;
    if (withHotSpots)
        if (OSErr error = MakeTrack(file.movie, VideoMediaType, tileWidth, tileHeight, hotSpots))
            return error;

    std::vector<uint32_t> types(size_t(count), kPanoType);
    HandleOwner vrDescription{NewDescription(kQtvrType, WriteContainer(WorldContainer(types), 12))};
    HandleOwner panoDescription{NewDescription(kPanoType, {})};
    if (!vrDescription.handle || !panoDescription.handle)
        return memFullErr;
    // Each pass adds exactly kNodeDuration to each track, so node 3 starts at 14400 in all of
    // them.
    for (int32_t n = 0; n < count; ++n) {
        const QTVRLayerPicture &picture = pictures[n];
        const PanoLayout layout = LayoutOf(picture, options.tiles);
        const uint32_t nodeId = uint32_t(n + 1);
        // Node information with a link hot spot per link that leaves this node.
        VrAtom info = NodeHeaderContainer(kPanoType, nodeId);
        VrAtom &spots = info.AddParent(FourCC("hspa"), 1);
        std::vector<uint8_t> ids;
        if (withHotSpots)
            ids.assign(size_t(picture.width) * picture.height, 0);
        // IDs start again at 1 in each node and must fit the byte map, where 0 means no hot spot.
        // The loop ends once 254 links of the node are written.
        uint32_t nextId = 1;
        for (int32_t k = 0; k < linkCount && nextId < 255; ++k) {
            const QTVRLayerLink &link = links[k];
            if (link.fromNode != nodeId)
                continue;
            const uint32_t id = nextId++;
            const Rect &a = link.area;
            // Painted in the unrotated picture; where areas overlap, the later link takes the
            // pixels.
            for (int32_t y = a.top; y < a.bottom; ++y)
                std::fill_n(&ids[size_t(y) * picture.width + a.left], a.right - a.left, uint8_t(id));
            VrAtom &hots = spots.AddParent(FourCC("hots"), id);
            Bytes hsin;
            PutU32(hsin, 0x00020000u);
            PutU32(hsin, kLinkType);
            PutU32(hsin, 1);  // name
            for (int k2 = 0; k2 < 4; ++k2)
                PutU32(hsin, 0);  // comment, cursors
            // The centre of the area serves both as the hot spot's pan and as the pan on arrival,
            // so the viewer keeps facing the same way. An area from 900 to 1100 in a picture 4000
            // wide gives 270 degrees.
            const float heading = PanOfColumn((a.left + a.right) / 2.0, picture.width);
            for (float v : {heading, 0.0f, 0.0f, 0.0f, 0.0f})
                PutF32(hsin, v);
            for (int16_t v : {a.top, a.left, a.bottom, a.right})
                PutU16(hsin, uint16_t(v));
            for (int k2 = 0; k2 < 3; ++k2)
                PutU32(hsin, 0);
            hots.AddLeaf(FourCC("hsin"), 1, hsin);
            hots.AddLeaf(FourCC("vrsg"), 1, StringAtomData("To node " + std::to_string(link.toNode)));
            // The link opens at 0.8 of the target's largest field of view, the same value the
            // target node gets as its default.
            const PanoLayout target = LayoutOf(pictures[link.toNode - 1], options.tiles);
            Bytes linkData;
            PutU32(linkData, 0x00020000u);
            PutU32(linkData, link.toNode);
            for (int k2 = 0; k2 < 6; ++k2)
                PutU32(linkData, 0);  // the "from" view, unused
            // 7 is 1 + 2 + 4, the bits QTVRTriggerHotSpot tests for pan, tilt and field of view.
            PutU32(linkData, 7);      // pan, tilt and field of view valid
            for (float v : {heading, 0.0f, float(target.maxFov * 0.8), 0.0f, 0.0f, 0.0f})
                PutF32(linkData, v);
            for (int k2 = 0; k2 < 3; ++k2)
                PutU32(linkData, 0);
            hots.AddLeaf(kLinkType, 1, linkData);
        }
        if (OSErr error = AddBytes(vr.media, WriteContainer(info, 12), kNodeDuration, vrDescription.handle))
            return error;

        PanoSample pdat;
        // Indexes count from 1 within one reference type, so images and hot spots can both use 1;
        // 0 says there is no hot-spot track.
        pdat.imageRefIndex = 1;
        pdat.hotSpotRefIndex = withHotSpots ? 1 : 0;
        pdat.minPan = 0;
        pdat.maxPan = 360;
        pdat.minTilt = float(-layout.maxTilt);
        pdat.maxTilt = float(layout.maxTilt);
        pdat.minFieldOfView = float(layout.maxFov * 0.05);
        pdat.maxFieldOfView = float(layout.maxFov);
        pdat.defaultPan = 0;
        pdat.defaultTilt = 0;
        pdat.defaultFieldOfView = float(layout.maxFov * 0.8);
        // Rotated storage is a column of strips, the panorama's right-most first; otherwise a row of
        // tiles, the left-most first.
        pdat.imageSizeX = uint32_t(rotated ? picture.height : picture.width);
        pdat.imageSizeY = uint32_t(rotated ? picture.width : picture.height);
        pdat.imageFramesX = rotated ? 1 : layout.tiles;
        pdat.imageFramesY = rotated ? layout.tiles : 1;
        // The hot-spot track is cut into the same areas as the picture, so its size and grid are
        // copied.
        if (withHotSpots) {
            pdat.hotSpotSizeX = pdat.imageSizeX;
            pdat.hotSpotSizeY = pdat.imageSizeY;
            pdat.hotSpotFramesX = pdat.imageFramesX;
            pdat.hotSpotFramesY = pdat.imageFramesY;
        }
        pdat.flags = rotated ? 0 : 1;
        pdat.panoType = FourCC(rotated ? "vcyl" : "hcyl");
        VrAtom panoSample;
        panoSample.leaf = false;
        panoSample.AddLeaf(FourCC("pdat"), 1, WritePdat(pdat));
        if (OSErr error = AddBytes(pano.media, WriteContainer(panoSample, 12), kNodeDuration, panoDescription.handle))
            return error;

        std::vector<uint8_t> storedRgb, storedIds;
        QTVRLayerPicture stored = picture;
        if (rotated) {
            storedRgb = Rotated<3>(picture.rgb, picture.width, picture.height);
            if (withHotSpots)
                storedIds = Rotated<1>(ids.data(), picture.width, picture.height);
            // Swaps the sides and points into storedRgb, which must outlive the tile loop below.
            stored = QTVRLayerPicture{picture.height, picture.width, storedRgb.data()};
        }
        const int32_t part = picture.width / layout.tiles;
        for (uint16_t t = 0; t < layout.tiles; ++t) {
            // With strips of 300, tile 2 covers rows 600 to 900 when rotated and columns 600 to
            // 900 when not.
            const Rect area = rotated ? Rect{int16_t(t * part), 0, int16_t((t + 1) * part), int16_t(stored.width)}
                                      : Rect{0, int16_t(t * part), int16_t(stored.height), int16_t((t + 1) * part)};
            if (OSErr error = AddPictureSample(image.media, stored, area, kNodeDuration / layout.tiles))
                return error;
            if (withHotSpots)
                if (OSErr error = AddHotSpotSample(hotSpots.media, rotated ? storedIds : ids, stored.width, area,
                                                   kNodeDuration / layout.tiles))
                    return error;
        }
    }
    for (const NewTrack *track : {&vr, &pano})
        if (OSErr error = FinishTrack(*track, true))
            return error;
    // Panorama tiles are no movie to play: their tracks stay disabled.
    if (OSErr error = FinishTrack(image, false))
        return error;
    if (withHotSpots)
        if (OSErr error = FinishTrack(hotSpots, false))
            return error;
    AddReference(vr.track, kPanoType, pano.track);
    AddReference(pano.track, FourCC("imgt"), image.track);
    if (withHotSpots)
        AddReference(pano.track, FourCC("hott"), hotSpots.track);
    return Finish(file);
}

// Makes a single node whose views are samples of one image track, in the caller's order: view i
// starts at i * 360.
OSErr CreateObject(const char *path, const QTVRLayerPicture *views, int32_t count, int32_t columns, int32_t rows) {
    // The product is taken in 64 bits so that huge factors cannot wrap round to `count`. At most
    // 100000 views also keeps the duration at 36,000,000, well inside 32 bits.
    if (!views || columns <= 0 || rows <= 0 || int64_t(columns) * rows != count || count > 100000)
        return paramErr;
    for (int32_t i = 0; i < count; ++i)
        if (!PictureUsable(views[i]) || views[i].width != views[0].width || views[i].height != views[0].height)
            return paramErr;
    MovieFile file;
    if (OSErr error = CreateFile(path, file))
        return error;
    NewTrack vr, object, image;
    const int32_t width = views[0].width, height = views[0].height;
    if (OSErr error = MakeTrack(file.movie, kQtvrType, width, height, vr))
        return error;
    if (OSErr error = MakeTrack(file.movie, kObjectType, width, height, object))
        return error;
    if (OSErr error = MakeTrack(file.movie, VideoMediaType, width, height, image))
        return error;
    // The node and object samples each span all the views: 36 columns by 3 rows make 108 views and
    // 38880 units.
    const TimeValue duration = TimeValue(count) * kViewDuration;
    HandleOwner vrDescription{NewDescription(kQtvrType, WriteContainer(WorldContainer({kObjectType}), 12))};
    HandleOwner objectDescription{NewDescription(kObjectType, {})};
    if (!vrDescription.handle || !objectDescription.handle)
        return memFullErr;
    VrAtom info = NodeHeaderContainer(kObjectType, 1);
    info.AddParent(FourCC("hspa"), 1);
    if (OSErr error = AddBytes(vr.media, WriteContainer(info, 12), duration, vrDescription.handle))
        return error;
    ObjectSample obji;
    // Must equal the duration each view is added with below, since views are located by time.
    obji.viewDuration = kViewDuration;
    obji.columns = uint32_t(columns);
    obji.rows = uint32_t(rows);
    obji.minPan = 0;
    obji.maxPan = 360;
    // Several rows run from 90 down to -90, so the "minimum" is the larger number; NodeLimits
    // sorts the pair when the movie is read.
    obji.minTilt = rows > 1 ? 90.0f : 0.0f;
    obji.maxTilt = rows > 1 ? -90.0f : 0.0f;
    obji.minFieldOfView = 8;
    // The zoom is this value over the current field of view, so 64 down to 8 allows up to
    // eightfold enlargement.
    obji.fieldOfView = obji.defaultFieldOfView = 64;
    obji.defaultViewCenterH = width / 2.0f;
    obji.defaultViewCenterV = height / 2.0f;
    obji.viewRate = obji.frameRate = 1;
    obji.controlSettings = 0x05;  // wrap pan, can zoom
    VrAtom sample;
    sample.leaf = false;
    sample.AddLeaf(FourCC("obji"), 1, WriteObji(obji));
    if (OSErr error = AddBytes(object.media, WriteContainer(sample, 12), duration, objectDescription.handle))
        return error;
    for (int32_t i = 0; i < count; ++i)
        if (OSErr error =
                AddPictureSample(image.media, views[i], Rect{0, 0, int16_t(height), int16_t(width)}, kViewDuration))
            return error;
    // Unlike panorama tiles, an object's views are whole pictures, and their track stays enabled.
    for (const NewTrack *track : {&vr, &object, &image})
        if (OSErr error = FinishTrack(*track, true))
            return error;
    AddReference(vr.track, kObjectType, object.track);
    AddReference(object.track, FourCC("imgt"), image.track);
    return Finish(file);
}

}  // namespace
}  // namespace qtqtvr

extern "C" {

OSErr QTVRLayerCreatePanoramaMovie(const char *path, const QTVRLayerPicture *pictures, int32_t count,
                                   const QTVRLayerLink *links, int32_t linkCount) {
    // Null options select the default QTVRLayerPanoramaOptions in the full call.
    return QTVRLayerCreatePanoramaMovieWithOptions(path, pictures, count, links, linkCount, nullptr);
}

OSErr QTVRLayerCreatePanoramaMovieWithOptions(const char *path, const QTVRLayerPicture *pictures, int32_t count,
                                              const QTVRLayerLink *links, int32_t linkCount,
                                              const QTVRLayerPanoramaOptions *options) {
    const QTVRLayerPanoramaOptions defaults{};
    return qtcore::ToolboxCall(OSErr(paramErr), [&] {
        return qtqtvr::CreatePanorama(path, pictures, count, links, linkCount, options ? *options : defaults);
    });
}

OSErr QTVRLayerCreateObjectMovie(const char *path, const QTVRLayerPicture *views, int32_t count, int32_t columns,
                                 int32_t rows) {
    return qtcore::ToolboxCall(OSErr(paramErr),
                               [&] { return qtqtvr::CreateObject(path, views, count, columns, rows); });
}

}  // extern "C"
