// QTVideoTrack: its constants, the properties the host serves from the record, and the defaults
// of a new object; the other members join as they are built.
#include "host/host.h"
#include "plugin/describe.h"
#include "track/track_classes.h"
#include "track/video_track_record.h"

namespace {

constexpr uint32_t kDefaultSpatialQuality = 768; // codecNormalQuality
constexpr int32_t kDefaultDepth = 24;
constexpr int32_t kDefaultKeyFrameRate = 30;

void ConstructVideoTrack(QZObject instance) noexcept {
    auto *record = static_cast<QTVideoTrackRecord *>(ClassData(instance, &gQTVideoTrackClass));
    if (record == nullptr)
        return;
    record->codecType = 0;
    record->spatialQuality = kDefaultSpatialQuality;
    record->depth = kDefaultDepth;
    record->temporalQuality = 0;
    record->codec = nullptr;
    record->keyFrameRate = kDefaultKeyFrameRate;
}

PropertyDescription kProperties[] = {
    StandardAccessProperty("Width", "Integer", offsetof(QTVideoTrackRecord, width), false),
    StandardAccessProperty("Height", "Integer", offsetof(QTVideoTrackRecord, height), false),
    StandardAccessProperty("Depth", "Integer", offsetof(QTVideoTrackRecord, depth), true),
    StandardAccessProperty("FrameDuration", "Integer", offsetof(QTVideoTrackRecord, frameDuration), false),
};

ConstantDescription kConstants[] = {
    {"CodecNone = \"raw \"", {}},
    {"CodecCinepak = \"cvid\"", {}},
    {"CodecGraphics = \"smc \"", {}},
    {"CodecAnimation = \"rle \"", {}},
    {"CodecVideo = \"rpza\"", {}},
    {"CodecComponentVideo = \"yuv2\"", {}},
    {"CodecJPEG = \"jpeg\"", {}},
    {"CodecMotionJPEGA = \"mjpa\"", {}},
    {"CodecMotionJPEGB = \"mjpb\"", {}},
    {"CodecPlanarRGB = \"8BPS\"", {}},
    {"CodecBMP = \"WRLE\"", {}},
    {"CodecH261 = \"h261\"", {}},
    {"CodecH263 = \"h263\"", {}},
    {"CodecDVCNTSC = \"dvc \"", {}},
    {"CodecDVCPAL = \"dvcp\"", {}},
    {"CodecDVCProPAL = \"dvpp\"", {}},
    {"CodecTarga = \"tga \"", {}},
    {"CodecPNG = \"png \"", {}},
    {"CodecTIFF = \"tiff\"", {}},
    {"CodecSorenson = \"SVQ1\"", {}},
    {"CodecSorenson3 = \"SVQ3\"", {}},
    {"CodecDVCPro50NTSC = \"dv5n\"", {}},
    {"CodecDVCPro50PAL = \"dv5p\"", {}},
    {"CodecJPEG2000 = \"mjp2\"", {}},
    {"CodecPixlet = \"pxlt\"", {}},
    {"CodecMPEG4Visual = \"mp4v\"", {}},
    {"CodecH264 = \"avc1\"", {}},
    {"CodecIndeo4 = \"IV41\"", {}},
    {"DepthBest = 0", {}},
    {"DepthBlackAndWhite = 1", {}},
    {"Depth4Grays = 34", {}},
    {"Depth4Colors = 2", {}},
    {"Depth16Grays = 36", {}},
    {"Depth16Colors = 4", {}},
    {"Depth256Grays = 40", {}},
    {"Depth256Colors = 8", {}},
    {"DepthThousands = 16", {}},
    {"DepthMillions = 24", {}},
    {"DepthMillionsPlus = 32", {}},
};

}  // namespace

ClassDescription gQTVideoTrackClass = [] {
    ClassDescription description = DescribeClass("QTVideoTrack", "QTTrack", sizeof(QTVideoTrackRecord));
    description.constructor = ConstructVideoTrack;
    description.properties = kProperties;
    description.propertyCount = CountOf(kProperties);
    // The host expects an empty text here, not null.
    description.reservedText = "";
    description.constants = kConstants;
    description.constantCount = CountOf(kConstants);
    return description;
}();
