/*
 * Turns a QuickTime VR movie into a list of nodes and decodes their pictures on demand. ReadScene
 * walks the samples of the QTVR track, works out the movie time of each node and uses that time to
 * find the matching sample in the panorama or object track, whose references in turn name the
 * image and hot spot tracks. The PictureCache methods later follow those stored track ids and the
 * same movie time to the picture samples, so a node must come from ReadScene first. Sample bytes
 * are all fetched by ReadSample, which checks the tables against the real file size. Failure shows
 * as false, null or an empty optional.
 */
#include "qtvr/scene.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "icm/decompress.h"
#include "moviefile/timing.h"
#include "movies/movie_records.h"

namespace qtqtvr {
namespace {

using qtmovies::MovieRecord;
using qtmovies::TrackRecord;

// Samples bigger than any QTVR container or picture tile are damage, not data.
constexpr uint32_t kMaxSampleBytes = 64u << 20;
constexpr size_t kMaxNodes = 4096;
// Panoramas kept decoded: the node shown and the last one left, so that a link back costs nothing.
constexpr size_t kKeptPanoramas = 2;
// The limit applies separately to the object pictures and to the object hot spot maps, which live
// in two maps.
constexpr size_t kKeptObjectViews = 256;

// Lets unique_ptr close the file on every return path of ReadSample; unique_ptr does not call it
// for a null handle, so a failed fopen is no problem.
struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Id 0 stands for "no track", which is what ReferencedTrack returns when a reference is missing,
// so the two can be chained without a check between them. Tracks without media are passed over,
// since callers go straight on to the media tables.
const TrackRecord *TrackById(const MovieRecord &movie, uint32_t trackId) {
    if (trackId == 0)
        return nullptr;
    for (const auto &track : movie.tracks)
        if (track->trackId == trackId && track->hasMedia)
            return track.get();
    return nullptr;
}

// Reads one sample, with `index` counted from 0, by following sample table, description and data
// reference to a file that is opened afresh for each call. An empty sample succeeds with empty
// `bytes`. On failure `bytes` may already be resized and partly filled, so its content counts only
// when the result is true.
bool ReadSample(const TrackRecord &track, uint32_t index, Bytes &bytes, uint32_t *description = nullptr) {
    const qtmoviefile::Media &media = qtmovies::TrackModel(track).media;
    const auto info = qtmoviefile::SampleInfoAt(media.samples, index);
    if (!info || info->size > kMaxSampleBytes || info->description == 0 ||
        info->description > media.descriptions.entries.size())
        return false;
    // Description numbers and data reference indices both count from 1, so 0 is rejected before 1
    // is subtracted to index the vectors.
    const size_t ref = media.descriptions.entries[info->description - 1].dataRefIndex;
    if (ref == 0 || ref > track.dataPaths.size() || track.dataPaths[ref - 1].empty())
        return false;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(track.dataPaths[ref - 1].c_str(), "rb"));
    if (!file || fseeko(file.get(), 0, SEEK_END) != 0)
        return false;
    const off_t fileSize = ftello(file.get());
    // The offset is tested first so that the unsigned subtraction cannot wrap. Comparing the size
    // with what is left of the file, instead of adding offset and size, also avoids overflow on
    // huge offsets.
    if (fileSize < 0 || info->offset > uint64_t(fileSize) || info->size > uint64_t(fileSize) - info->offset)
        return false;
    bytes.resize(info->size);
    if (description)
        *description = info->description;
    return fseeko(file.get(), off_t(info->offset), SEEK_SET) == 0 &&
           std::fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

// The movie time at which a media time of the track shows first.
std::optional<int64_t> MovieTimeOf(const qtmoviefile::Track &track, uint32_t movieScale, int64_t mediaTime) {
    const int64_t mediaScale = track.media.header.timeScale;
    if (mediaScale <= 0 || movieScale == 0)
        return std::nullopt;
    for (const qtmoviefile::EditSegment &segment : qtmoviefile::TrackSegments(track, movieScale)) {
        // A negative media time marks an empty edit, which shows no media and so cannot contain
        // the sample.
        if (segment.mediaTime < 0)
            continue;
        const int64_t offset = mediaTime - segment.mediaTime;
        // Converts from media to movie units, rounding towards zero. With a movie scale of 600 and
        // a media scale of 30, a sample 15 units into a segment lies 15 * 600 / 30 = 300 movie
        // units in; if the segment starts at 100 and lasts longer than 300, the result is 400.
        const int64_t movieOffset = offset * int64_t(movieScale) / mediaScale;
        if (offset >= 0 && movieOffset < segment.movieDuration)
            return segment.movieStart + movieOffset;
    }
    return std::nullopt;
}

// The sample a track shows at a movie time.
std::optional<uint32_t> SampleAt(const TrackRecord &track, uint32_t movieScale, int64_t movieTime) {
    const qtmoviefile::Track &model = qtmovies::TrackModel(track);
    // There is no media time where the track shows nothing, and then there is no sample either.
    const auto mediaTime = qtmoviefile::MediaTimeAt(model, movieScale, movieTime);
    if (!mediaTime)
        return std::nullopt;
    return qtmoviefile::SampleAtTime(model.media.samples, *mediaTime);
}

// `index` counts from 1 within one reference entry, and 0 means that nothing is referenced. For
// ids {5, 9}, index 2 gives track 9 and index 3 moves on to later entries of the same type, ending
// in 0 if none is long enough.
uint32_t ReferencedTrack(const qtmoviefile::Track &track, uint32_t type, uint32_t index) {
    if (!track.references || index == 0)
        return 0;
    for (const qtmoviefile::TrackReference &reference : *track.references)
        if (reference.type == type && index <= reference.trackIds.size())
            return reference.trackIds[index - 1];
    return 0;
}

bool ReadContainerSample(const TrackRecord &track, uint32_t index, Bytes &bytes, VrAtom &root) {
    return ReadSample(track, index, bytes) && ParseContainer(bytes.data(), bytes.size(), root);
}

// One sample decoded to RGB; `palette` receives the colour table of indexed pictures.
bool DecodeSample(const TrackRecord &track, uint32_t index, qtquickdraw::RgbImage &image,
                  std::vector<qtquickdraw::Rgb8> *palette = nullptr) {
    Bytes bytes;
    uint32_t description = 0;
    if (!ReadSample(track, index, bytes, &description) || bytes.empty())
        return false;
    // ReadSample has already checked that the description number is between 1 and the entry count,
    // and that the sample info exists for this index, so neither is tested again here.
    const qtmoviefile::Bytes &raw = qtmovies::TrackModel(track).media.descriptions.entries[description - 1].raw;
    qticm::VideoFormat format;
    if (!qticm::ReadVideoFormat(raw.data(), raw.size(), format) || !qticm::CanDecode(format.codecType))
        return false;
    const auto info = qtmoviefile::SampleInfoAt(qtmovies::TrackModel(track).media.samples, index);
    // The sample is handed over as the only frame and its own time is the time asked for, so no
    // earlier samples are supplied: each picture has to decode by itself.
    if (!qticm::DecodeFrames(format, {{bytes.data(), bytes.size(), info->time}}, info->time, image))
        return false;
    // Depths above 32 are QuickTime's greyscale depths, which map through a palette just as depths
    // up to 8 do. Direct colour depths clear the caller's palette, which AssembleTiles takes as
    // the sign that there are no indices to recover.
    if (palette)
        *palette = format.depth <= 8 || format.depth > 32 ? format.palette : std::vector<qtquickdraw::Rgb8>{};
    return true;
}

// A tiled picture put together in its stored orientation: `framesX` x `framesY` tiles in row-major
// order from the sample shown at the node's start. Indexed pictures give their palette indices in
// the red channel.
bool AssembleTiles(const MovieRecord &movie, const TrackRecord &track, int64_t movieTime, uint32_t sizeX,
                   uint32_t sizeY, uint16_t framesX, uint16_t framesY, bool asIndices, Image &stored) {
    const auto first = SampleAt(track, movie.model.header.timeScale, movieTime);
    if (!first)
        return false;
    const uint32_t tileWidth = sizeX / framesX, tileHeight = sizeY / framesY;
    stored.Resize(int32_t(sizeX), int32_t(sizeY));
    for (uint32_t tile = 0; tile < uint32_t(framesX) * framesY; ++tile) {
        qtquickdraw::RgbImage image;
        std::vector<qtquickdraw::Rgb8> palette;
        // Tiles are consecutive samples, and one that is missing or of the wrong size fails the
        // whole picture. The exact size match also keeps the row copies below within both buffers.
        if (!DecodeSample(track, *first + tile, image, &palette) || uint32_t(image.width) != tileWidth ||
            uint32_t(image.height) != tileHeight)
            return false;
        // The decoder delivers colours, so the indices are recovered by looking each colour up in
        // the palette. Only the red byte is replaced. Without a palette the pixels stay as
        // decoded.
        if (asIndices && !palette.empty()) {
            std::map<uint32_t, uint8_t> indexOf;
            // Runs from the last entry down so that, where a colour occurs twice, the lowest index
            // is written last and wins: if entries 3 and 7 are equal, the pixel becomes 3.
            for (size_t i = palette.size(); i-- > 0;)
                indexOf[uint32_t(palette[i].r) << 16 | palette[i].g << 8 | palette[i].b] = uint8_t(i);
            for (size_t p = 0; p < image.pixels.size(); p += 3) {
                const auto found =
                    indexOf.find(uint32_t(image.pixels[p]) << 16 | image.pixels[p + 1] << 8 | image.pixels[p + 2]);
                // A colour that is not in the palette becomes index 0.
                image.pixels[p] = found == indexOf.end() ? 0 : found->second;
            }
        }
        // With 4 tiles across, tile 5 falls in column 5 % 4 = 1 and row 5 / 4 = 1, so it starts
        // one tile width in and one tile height down.
        const uint32_t left = (tile % framesX) * tileWidth, top = (tile / framesX) * tileHeight;
        for (uint32_t y = 0; y < tileHeight; ++y)
            std::copy_n(&image.pixels[size_t(y) * tileWidth * 3], tileWidth * 3,
                        &stored.rgb[((size_t(top) + y) * sizeX + left) * 3]);
    }
    return true;
}

// The stored picture as seen: rotated storage holds the panorama turned a quarter counter-clockwise,
// so its left column is the scene's top and its top row the scene's right edge.
Image AsSeen(Image stored, bool horizontal) {
    if (horizontal)
        return stored;
    Image seen;
    // Width and height change places: a stored picture of 768 x 2496 is seen as 2496 x 768. The
    // seen pixel (0, 0) then comes from stored row 2495, column 0, and stored row 0 ends up at u =
    // 2495, the right edge.
    const int32_t width = stored.height, height = stored.width;
    seen.Resize(width, height);
    for (int32_t v = 0; v < height; ++v)
        for (int32_t u = 0; u < width; ++u)
            std::copy_n(&stored.rgb[(size_t(width - 1 - u) * stored.width + v) * 3], 3,
                        &seen.rgb[(size_t(v) * width + u) * 3]);
    return seen;
}

// Finds the panorama sample shown at the node's movie time, so `node.movieTime` must be set
// beforehand. If the sample is absent or cannot be parsed, `hasPano` is not set and the cache
// gives no picture for the node.
void ReadPanoNode(const MovieRecord &movie, const TrackRecord &panoTrack, SceneNode &node) {
    const auto index = SampleAt(panoTrack, movie.model.header.timeScale, node.movieTime);
    Bytes bytes;
    VrAtom root;
    if (!index || !ReadContainerSample(panoTrack, *index, bytes, root) || !ReadPanoSample(root, node.pano))
        return;
    node.hasPano = true;
    const qtmoviefile::Track &model = qtmovies::TrackModel(panoTrack);
    // The sample holds only indices into the panorama track's own reference lists; they are
    // resolved to track ids here so that later lookups need just the movie. An unresolved
    // reference leaves 0, which TrackById turns into null.
    node.imageTrackId = ReferencedTrack(model, FourCC("imgt"), node.pano.imageRefIndex);
    node.hotSpotTrackId = ReferencedTrack(model, FourCC("hott"), node.pano.hotSpotRefIndex);
    const bool horizontal = node.pano.Horizontal();
    node.cylinder.minPan = node.pano.minPan;
    node.cylinder.maxPan = node.pano.maxPan;
    node.cylinder.minTilt = node.pano.minTilt;
    node.cylinder.maxTilt = node.pano.maxTilt;
    // The sample gives the stored size, while the cylinder needs the size as seen, so the sides
    // are swapped for rotated storage just as AsSeen swaps them.
    node.cylinder.width = int32_t(horizontal ? node.pano.imageSizeX : node.pano.imageSizeY);
    node.cylinder.height = int32_t(horizontal ? node.pano.imageSizeY : node.pano.imageSizeX);
    node.cylinder.alwaysWrap = (node.pano.flags & 4) != 0;
}

// Works like ReadPanoNode, with `node.movieTime` needed first and `hasObject` set only once the
// sample has been parsed.
void ReadObjectNode(const MovieRecord &movie, const TrackRecord &objectTrack, SceneNode &node) {
    const auto index = SampleAt(objectTrack, movie.model.header.timeScale, node.movieTime);
    Bytes bytes;
    VrAtom root;
    if (!index || !ReadContainerSample(objectTrack, *index, bytes, root) || !ReadObjectSample(root, node.object))
        return;
    node.hasObject = true;
    const qtmoviefile::Track &model = qtmovies::TrackModel(objectTrack);
    node.imageTrackId = ReferencedTrack(model, FourCC("imgt"), node.object.imageRefIndex);
    node.hotSpotTrackId = ReferencedTrack(model, FourCC("hott"), node.object.hotSpotRefIndex);
}

// Accepts only a valid track with media whose handler subtype is the QTVR one. `record` is written
// on success only.
MovieRecord *MovieOfTrack(Track track, const TrackRecord **record) {
    const TrackRecord *found = qtmovies::CheckTrack(track);
    if (!found || !found->hasMedia || qtmovies::TrackModel(*found).media.handler.subtype != kQtvrType)
        return nullptr;
    *record = found;
    return found->movie;
}

// The movie time of an object view: views follow one another row by row from the node's start, each
// view state a whole array further on.
int64_t ObjectViewTime(const SceneNode &node, ObjectCell cell) {
    const ObjectSample &o = node.object;
    // View states count from 1, so state 1 adds nothing. With 2 rows, 12 columns and a view
    // duration of 10, row 1, column 3 lies (12 + 3) * 10 = 150 after the node's start; in state 2
    // a further 24 * 10 = 240 is added, making 390.
    const int64_t views = int64_t(o.rows) * o.columns;
    return node.movieTime + (int64_t(o.defaultViewState) - 1) * views * o.viewDuration +
           (int64_t(cell.row) * o.columns + cell.column) * o.viewDuration;
}

// Puts the node id from bit 40 up, the row from bit 20 and the column at the bottom: node 1, row
// 2, column 3 gives 0x10000200003. The shifts bind tighter than the ^ operators.
uint64_t CellKey(const SceneNode &node, ObjectCell cell) {
    return uint64_t(node.id) << 40 ^ uint64_t(cell.row) << 20 ^ cell.column;
}

// Erases entries in the map's iteration order, passing over `except`, until at most `keep` are
// left. Callers pass one less than their limit and insert straight afterwards, so the map ends up
// at the limit at most. Erasing can free a picture whose raw pointer was handed out earlier.
template <class Map>
void Trim(Map &map, size_t keep, typename Map::key_type except) {
    for (auto it = map.begin(); map.size() > keep && it != map.end();)
        it = it->first == except ? std::next(it) : map.erase(it);
}

}  // namespace

// The result points into `nodes`, so it holds only while that element stays in place.
const SceneNode *Scene::Find(uint32_t nodeId) const {
    for (const SceneNode &node : nodes)
        if (node.id == nodeId)
            return &node;
    return nullptr;
}

bool IsQtvrTrack(Track track) {
    const TrackRecord *record = nullptr;
    return MovieOfTrack(track, &record) != nullptr;
}

// Expects an empty scene: nodes are appended, and ids already present would make new samples look
// like duplicates. False means that the track or its world data could not be used. Unreadable
// nodes are merely skipped, so true may come with no nodes at all.
bool ReadScene(Track qtvrTrack, Scene &scene) {
    const TrackRecord *vrTrack = nullptr;
    const MovieRecord *movie = MovieOfTrack(qtvrTrack, &vrTrack);
    if (!movie)
        return false;
    const qtmoviefile::Track &vrModel = qtmovies::TrackModel(*vrTrack);
    if (vrModel.media.descriptions.entries.empty())
        return false;
    const qtmoviefile::Bytes &description = vrModel.media.descriptions.entries[0].raw;
    VrAtom worldRoot;
    // The first 16 bytes are the general sample description header; the world container follows
    // it. The size test comes first so that the subtraction cannot wrap.
    if (description.size() <= 16 || !ParseContainer(description.data() + 16, description.size() - 16, worldRoot) ||
        !ReadVrWorld(worldRoot, scene.header))
        return false;
    scene.world.assign(description.begin() + 16, description.end());
    scene.qtvrTrackId = vrTrack->trackId;
    // Track dimensions are 16.16 fixed point, so the shift keeps the whole pixels: 0x01400000
    // becomes 320.
    scene.windowWidth = vrModel.header.width >> 16;
    scene.windowHeight = vrModel.header.height >> 16;
    const uint32_t movieScale = movie->model.header.timeScale;
    const TrackRecord *panoTrack = TrackById(*movie, ReferencedTrack(vrModel, kPanoType, 1));
    const TrackRecord *objectTrack = TrackById(*movie, ReferencedTrack(vrModel, kObjectType, 1));
    const qtmoviefile::SampleTable &samples = vrModel.media.samples;
    // A damaged table may claim billions of samples; no movie has more nodes than this.
    for (uint32_t i = 0; i < samples.sampleCount && i < kMaxNodes; ++i) {
        SceneNode node;
        VrAtom root;
        const auto info = qtmoviefile::SampleInfoAt(samples, i);
        const auto time = MovieTimeOf(vrModel, movieScale, info->time);
        if (!time || !ReadContainerSample(*vrTrack, i, node.info, root) || !ReadNodeInfo(root, node.header))
            continue;
        node.id = node.header.id;
        node.type = node.header.type;
        node.movieTime = *time;
        // The first sample with a given id wins. The test comes before the panorama or object is
        // read, which saves that work for duplicates.
        if (scene.Find(node.id))
            continue;  // a second sample for a node is no node of its own
        // A node whose type has no matching track is still added, keeping its header and time but
        // having neither `hasPano` nor `hasObject` set by this step.
        if (node.type == kPanoType && panoTrack)
            ReadPanoNode(*movie, *panoTrack, node);
        else if (node.type == kObjectType && objectTrack)
            ReadObjectNode(*movie, *objectTrack, node);
        scene.nodes.push_back(std::move(node));
    }
    return true;
}

// Returns null on failure and stores nothing, so the next call tries again. The key is the node id
// alone and a hit is returned before the movie is checked, so one cache must serve a single movie.
// The cache owns the picture; a later call for another node may drop it.
const Image *PictureCache::Panorama(Movie movie, const SceneNode &node) {
    if (auto found = panoramas_.find(node.id); found != panoramas_.end())
        return found->second.get();
    const MovieRecord *record = qtmovies::CheckMovie(movie);
    const TrackRecord *track = record && node.hasPano ? TrackById(*record, node.imageTrackId) : nullptr;
    Image stored;
    if (!track || !AssembleTiles(*record, *track, node.movieTime, node.pano.imageSizeX, node.pano.imageSizeY,
                                 node.pano.imageFramesX, node.pano.imageFramesY, false, stored))
        return nullptr;
    // Trimming waits until the new picture has been assembled, so a failure costs no kept
    // panorama.
    Trim(panoramas_, kKeptPanoramas - 1, node.id);
    auto &kept = panoramas_[node.id];
    kept = std::make_shared<Image>(AsSeen(std::move(stored), node.pano.Horizontal()));
    return kept.get();
}

// Gives one hot spot id per pixel, row by row, in the same orientation as Panorama. `width` and
// `height` are written only when the result is not null, and the returned vector lasts only while
// its entry is kept.
const std::vector<uint8_t> *PictureCache::HotSpots(Movie movie, const SceneNode &node, int32_t *width,
                                                   int32_t *height) {
    auto found = hotSpots_.find(node.id);
    if (found == hotSpots_.end()) {
        const MovieRecord *record = qtmovies::CheckMovie(movie);
        const TrackRecord *track = record && node.hasPano ? TrackById(*record, node.hotSpotTrackId) : nullptr;
        Image stored;
        if (!track || !AssembleTiles(*record, *track, node.movieTime, node.pano.hotSpotSizeX, node.pano.hotSpotSizeY,
                                     node.pano.hotSpotFramesX, node.pano.hotSpotFramesY, true, stored))
            return nullptr;
        const Image seen = AsSeen(std::move(stored), node.pano.Horizontal());
        auto map = std::make_shared<IdMap>();
        map->width = seen.width;
        map->height = seen.height;
        map->ids.resize(size_t(seen.width) * seen.height);
        // AssembleTiles left the palette index in the red byte, the first of each three, so the
        // other two are dropped.
        for (size_t p = 0; p < map->ids.size(); ++p)
            map->ids[p] = seen.rgb[p * 3];
        Trim(hotSpots_, kKeptPanoramas - 1, node.id);
        found = hotSpots_.emplace(node.id, std::move(map)).first;
    }
    *width = found->second->width;
    *height = found->second->height;
    return &found->second->ids;
}

// Each view is a single untiled sample that is used as decoded, without the turn that panoramas
// may need. The pointer remains the cache's and may go stale when a later miss trims the map.
const Image *PictureCache::ObjectView(Movie movie, const SceneNode &node, ObjectCell cell) {
    const uint64_t key = CellKey(node, cell);
    if (auto found = objectViews_.find(key); found != objectViews_.end())
        return found->second.get();
    const MovieRecord *record = qtmovies::CheckMovie(movie);
    const TrackRecord *track = record && node.hasObject ? TrackById(*record, node.imageTrackId) : nullptr;
    const auto index = track ? SampleAt(*track, record->model.header.timeScale, ObjectViewTime(node, cell))
                             : std::optional<uint32_t>();
    qtquickdraw::RgbImage image;
    if (!index || !DecodeSample(*track, *index, image))
        return nullptr;
    Trim(objectViews_, kKeptObjectViews - 1, key);
    auto view = std::make_shared<Image>();
    view->width = image.width;
    view->height = image.height;
    view->rgb = std::move(image.pixels);
    return (objectViews_[key] = std::move(view)).get();
}

const std::vector<uint8_t> *PictureCache::ObjectHotSpots(Movie movie, const SceneNode &node, ObjectCell cell,
                                                         int32_t *width, int32_t *height) {
    const uint64_t key = CellKey(node, cell);
    auto found = objectHotSpots_.find(key);
    if (found == objectHotSpots_.end()) {
        const MovieRecord *record = qtmovies::CheckMovie(movie);
        const TrackRecord *track = record && node.hasObject ? TrackById(*record, node.hotSpotTrackId) : nullptr;
        Image stored;
        if (!track) {
            return nullptr;
        }
        qtquickdraw::RgbImage probe;
        const auto index = SampleAt(*track, record->model.header.timeScale, ObjectViewTime(node, cell));
        // The view's size is taken from a trial decode and passed on as a single 1 x 1 tile, so
        // that AssembleTiles can do the palette lookup. A miss therefore decodes the sample twice.
        if (!index || !DecodeSample(*track, *index, probe) ||
            !AssembleTiles(*record, *track, ObjectViewTime(node, cell), uint32_t(probe.width), uint32_t(probe.height),
                           1, 1, true, stored))
            return nullptr;
        auto map = std::make_shared<IdMap>();
        map->width = stored.width;
        map->height = stored.height;
        map->ids.resize(size_t(stored.width) * stored.height);
        for (size_t p = 0; p < map->ids.size(); ++p)
            map->ids[p] = stored.rgb[p * 3];
        Trim(objectHotSpots_, kKeptObjectViews - 1, key);
        found = objectHotSpots_.emplace(key, std::move(map)).first;
    }
    *width = found->second->width;
    *height = found->second->height;
    return &found->second->ids;
}

}  // namespace qtqtvr
