// The built plug-in loaded as a host loads it, with a fake resolver that records what is
// registered. Each test loads a private copy of the module, so its statics start fresh.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "effects/effect_records.h"
#include "export/exporter_record.h"
#include "movierecord/editable_movie_record.h"
#include "qz/plugin.h"
#include "track/audio3d_record.h"
#include "track/sound_track_record.h"
#include "track/track_record.h"
#include "track/video_track_record.h"
#include "userdata/userdata_record.h"

using namespace qzeffects;
using namespace qzexport;
using namespace qzmovierecord;
using namespace qztrack;
using namespace qzuserdata;

namespace {

// Where the fake host places every class record inside an instance.
constexpr int32_t kDataOffset = 32;

// Tells which of the three registration entry points produced an entry, and with it which pointer
// in Registration may be read.
enum class Kind { Class, Extension, Method };

// One registration as the plug-in made it. Class and Extension entries carry a description and a
// null method, Method entries the reverse, so check the kind or the pointer before following
// either. The pointers lead into the loaded module's own tables and are neither copied nor freed
// here.
struct Registration {
    Kind kind;
    ClassDescription *description;
    MethodDescription *method;
};

// Inputs and recordings of one simulated host. A test sets version and withheld before LoadPlugin,
// because the plug-in reads them while its entry point runs; the remaining fields are filled by
// the fakes below and examined afterwards.
struct FakeHost {
    std::optional<double> version = 6.0;  // nullopt: no HOSKGetQZVersion
    // Names that Resolve answers with null although a fake for them exists, which imitates a host
    // lacking that entry point.
    std::set<std::string> withheld;
    std::vector<Registration> registrations;
    // Requests per name, counted even when the answer is null. Comparing this with calls shows
    // whether the plug-in remembered a pointer or asked for it again.
    std::map<std::string, int> lookups;
    std::vector<std::string> calls;  // entry points in call order
    // Stays at -1 when RegisterPluginVersion is never called, which the test that withholds that
    // entry point relies on.
    int announcedVersion = -1;
};

// The entry points are plain function pointers with no context argument, so the fakes reach the
// current host through this global. It is set only while LoadPlugin runs the plug-in's entry
// point; calling a fake or Resolve at any other time would dereference null.
FakeHost *gHost = nullptr;

// Writes the data offset into the plug-in's own description, as well as recording it. The
// constructor test depends on this: it looks for the record at kDataOffset inside the instance, so
// both sides must use the same number.
void FakeRegisterClass(ClassDescription *d) {
    gHost->calls.push_back("PluginRegisterClass");
    d->dataOffset = kDataOffset;
    gHost->registrations.push_back({Kind::Class, d, nullptr});
}
// Leaves dataOffset alone, unlike class registration: the two extensions are expected to have a
// data size of 0, so they have no record to place.
void FakeRegisterExtension(ClassDescription *d) {
    gHost->calls.push_back("PluginRegisterClassExtension");
    gHost->registrations.push_back({Kind::Extension, d, nullptr});
}
void FakeRegisterMethod(MethodDescription *m) {
    gHost->calls.push_back("PluginRegisterMethod");
    gHost->registrations.push_back({Kind::Method, nullptr, m});
}
void FakeRegisterPluginVersion(int32_t version) {
    gHost->calls.push_back("RegisterPluginVersion");
    gHost->announcedVersion = version;
}
// Dereferences the optional without a check. That holds because Resolve hands this function out
// only when a version is set.
double FakeGetQZVersion() {
    gHost->calls.push_back("HOSKGetQZVersion");
    return *gHost->version;
}
int32_t FakeEnterMovies() {
    gHost->calls.push_back("HOSKenterMovies");
    return 1;
}

// Casts a fake of any signature to the one handler type that Resolve returns. The caller has to
// cast it back to the matching signature before calling it.
template <typename F>
QZHandler H(F *f) {
    return reinterpret_cast<QZHandler>(f);
}

// The lookup function handed to the plug-in. It counts the request first, then applies withheld,
// then matches the name, so a withheld or unknown name still shows up in lookups.
QZHandler Resolve(const char *name) {
    const std::string n = name;
    ++gHost->lookups[n];
    if (gHost->withheld.count(n) != 0)
        return nullptr;
    if (n == "PluginRegisterClass")
        return H(FakeRegisterClass);
    if (n == "PluginRegisterClassExtension")
        return H(FakeRegisterExtension);
    if (n == "PluginRegisterMethod")
        return H(FakeRegisterMethod);
    if (n == "RegisterPluginVersion")
        return H(FakeRegisterPluginVersion);
    if (n == "HOSKenterMovies")
        return H(FakeEnterMovies);
    // With no version set, the name falls through to the null at the end, which is how a host
    // without this entry point looks to the plug-in.
    if (n == "HOSKGetQZVersion" && gHost->version)
        return H(FakeGetQZVersion);
    return nullptr;
}

// Loads a fresh copy of the module and runs its entry point against `host`. The copy stays
// mapped for the rest of the run, since the host keeps the descriptions it was given.
void LoadPlugin(FakeHost &host) {
    // Makes the file name unique within the process, while the process id separates parallel runs.
    // Distinct files are needed because dlopen on a file that is already loaded returns the
    // existing module, whose statics would still hold the pointers and flags of the previous host.
    static int copies = 0;
    const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                       ("qzqt600-" + std::to_string(getpid()) + "-" + std::to_string(++copies) + ".so");
    std::filesystem::copy_file(QZQT_PLUGIN_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    void *module = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    // The mapping outlives the directory entry, so the copy can be deleted at once. Doing it
    // before the assertions means no file is left behind when loading fails.
    std::filesystem::remove(copy);
    // A fatal assertion returns only from this helper, and is allowed here because the function
    // returns void. The calling test carries on with an empty host, so tests check sizes or
    // pointers before indexing.
    ASSERT_NE(module, nullptr) << dlerror();
    auto main = reinterpret_cast<HOSKPluginMainProc>(dlsym(module, "HOSKPluginMain"));
    ASSERT_NE(main, nullptr);
    gHost = &host;
    // All registration happens inside this one call; when it returns, the recordings in host are
    // complete.
    main(Resolve);
    // From here on nothing may go back to the host. Tests that later call a constructor from a
    // description do so with no current host.
    gHost = nullptr;
}

// Filters by kind and keeps the registration order. The result holds copies of the entries, but
// their pointers still refer to the module's tables.
std::vector<Registration> OfKind(const FakeHost &host, Kind kind) {
    std::vector<Registration> out;
    for (const Registration &r : host.registrations)
        if (r.kind == kind)
            out.push_back(r);
    return out;
}

// True as well for a count of 0. Used on the reserved arrays of the descriptions, where the caller
// passes the array length by hand.
bool AllZero(const int32_t *words, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (words[i] != 0)
            return false;
    return true;
}

// Returns the first class or extension with exactly this name, or null. Global methods have no
// description and are skipped before the name is compared. The pointer stays usable after
// LoadPlugin because the module is never unloaded.
const ClassDescription *Find(const FakeHost &host, const char *name) {
    for (const Registration &r : host.registrations)
        if (r.description != nullptr && std::strcmp(r.description->className, name) == 0)
            return r.description;
    return nullptr;
}

// Listed in registration order, which matters: entry i is compared with the registration that
// comes i places after the last class or extension.
const char *const kGlobalMethods[] = {
    "GetQTGraphicsExporter(format as string) As QTGraphicsExporter",
    "GetQTSMPTEEffect(Id as integer) As QTEffect",
    "GetQTCrossFadeEffect() As QTEffect",
};

// Walks the registrations by position, so it checks order and content together. A class's
// superclass has to come before it where the plug-in defines both: QTTrack is row 4, QTVideoTrack
// row 5 and QTSoundTrack row 7, counting from 0.
TEST(Registration, FixedOrderAndDescriptionFields) {
    const struct {
        Kind kind;
        const char *name;
        const char *superclass;
        int32_t interfaceSize;  // on the host's 32-bit interface
        size_t recordSize;      // on this build
        // Only whether a constructor or destructor exists is compared, not which function it is.
        // Both extension rows expect neither.
        bool constructor;
        bool destructor;
        int32_t properties;
        int32_t methods;
        int32_t constants;
    } expected[] = {
        {Kind::Class, "QT3DAudio", nullptr, 84, sizeof(QT3DAudioRecord), true, false, 16, 0, 0},
        {Kind::Class, "QTEffect", nullptr, 8, sizeof(QTEffectRecord), false, true, 0, 0, 0},
        {Kind::Class, "QTEffectSequence", nullptr, 68, sizeof(QTEffectSequenceRecord), false, true, 2, 1, 0},
        // The movie object reference after the list makes 8 bytes.
        {Kind::Class, "QTUserData", nullptr, 8, sizeof(QTUserDataRecord), false, true, 0, 6, 0},
        {Kind::Class, "QTTrack", nullptr, 8, sizeof(QTTrackRecord), false, true, 7, 7, 0},
        {Kind::Class, "QTVideoTrack", "QTTrack", 84, sizeof(QTVideoTrackRecord), true, true, 7, 4, 39},
        {Kind::Class, "QTGraphicsExporter", nullptr, 4, sizeof(QTGraphicsExporterRecord), false, true, 7, 2, 0},
        {Kind::Class, "QTSoundTrack", "QTTrack", 36, sizeof(QTSoundTrackRecord), false, true, 8, 5, 0},
        {Kind::Class, "EditableMovie", "Movie", 32, sizeof(EditableMovieRecord), false, true, 14, 20, 0},
        {Kind::Extension, "MoviePlayer", nullptr, 0, 0, false, false, 20, 12, 0},
        {Kind::Extension, "FolderItem", nullptr, 0, 0, false, false, 0, 2, 0},
    };
    FakeHost host;
    LoadPlugin(host);
    EXPECT_EQ(host.announcedVersion, QZ_INTERFACE_VERSION);
    // Guards the two index accesses below. Requiring a third call also shows that something
    // followed the version announcement and the movie start-up.
    ASSERT_GE(host.calls.size(), 3u);
    EXPECT_EQ(host.calls[0], "RegisterPluginVersion");
    EXPECT_EQ(host.calls[1], "HOSKenterMovies");
    // 11 classes and extensions plus 3 global methods make 14. This has to be fatal, since the
    // loops below index registrations up to that number.
    ASSERT_EQ(host.registrations.size(), std::size(expected) + std::size(kGlobalMethods));

    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto &e = expected[i];
        const Registration &r = host.registrations[i];
        SCOPED_TRACE(e.name);
        // Fatal because a Method entry here would have a null description, which the next line
        // dereferences.
        ASSERT_EQ(r.kind, e.kind);
        const ClassDescription &d = *r.description;
        EXPECT_EQ(d.version, 9);
        EXPECT_STREQ(d.className, e.name);
        if (e.superclass != nullptr)
            EXPECT_STREQ(d.superclassName, e.superclass);
        else
            EXPECT_EQ(d.superclassName, nullptr);
        // The interface size on a 32-bit build; wider records elsewhere must still fit.
        EXPECT_GE(d.dataSize, e.interfaceSize);
        // The lower bound that matters on this build: the host allocates dataSize bytes for the
        // record, so a smaller value would let the plug-in write past it. With 8-byte pointers the
        // record can be larger than its interface size.
        EXPECT_GE(static_cast<size_t>(d.dataSize), e.recordSize);
        // Exact equality is required only where pointers have 4 bytes and the record layout can
        // match the interface. Elsewhere the two lower bounds above are the whole check.
        if (sizeof(void *) == 4) {
            EXPECT_EQ(d.dataSize, e.interfaceSize);
        }
        EXPECT_EQ(d.constructor != nullptr, e.constructor);
        EXPECT_EQ(d.destructor != nullptr, e.destructor);
        EXPECT_EQ(d.propertyCount, e.properties);
        // A count of 0 must come with a null table, and a positive count with a real one. The same
        // rule is applied to methods and constants below.
        EXPECT_EQ(d.properties != nullptr, e.properties > 0);
        EXPECT_EQ(d.methodCount, e.methods);
        EXPECT_EQ(d.methods != nullptr, e.methods > 0);
        for (int32_t m = 0; m < d.methodCount; ++m) {  // a 6.0 host keeps the 16-byte records
            EXPECT_NE(d.methods[m].handler, nullptr);
            EXPECT_NE(d.methods[m].declaration, nullptr);
            // The bitwise or is zero only if both words are zero, so one comparison covers the
            // two.
            EXPECT_EQ(d.methods[m].reserved0 | d.methods[m].reserved1, 0);
        }
        EXPECT_EQ(d.constantCount, e.constants);
        EXPECT_EQ(d.constants != nullptr, e.constants > 0);
        // QTVideoTrack alone has a text here, and it must be a real pointer to an empty string.
        // For the others the pointer itself must be null, so the two cases are not
        // interchangeable.
        if (std::strcmp(e.name, "QTVideoTrack") == 0) {
            ASSERT_NE(d.reservedText, nullptr);
            EXPECT_STREQ(d.reservedText, "");
        } else {
            EXPECT_EQ(d.reservedText, nullptr);
        }
        EXPECT_TRUE(AllZero(d.reserved0, 4) && AllZero(d.reserved1, 2) && d.reserved2 == 0 && AllZero(d.reserved3, 4));
    }
    for (size_t i = 0; i < std::size(kGlobalMethods); ++i) {
        // The global methods follow the 11 rows of the table, so i from 0 to 2 reads registrations
        // 11 to 13.
        const Registration &r = host.registrations[std::size(expected) + i];
        ASSERT_EQ(r.kind, Kind::Method);
        EXPECT_STREQ(r.method->declaration, kGlobalMethods[i]);
        EXPECT_NE(r.method->handler, nullptr);
        EXPECT_EQ(r.method->reserved0, 0);
        EXPECT_EQ(r.method->reserved1, 0);
    }
}

// The host parses these texts, so each must read exactly as documented, mixed case included.
TEST(Registration, MembersAreDeclaredWithTheirExactTexts) {
    // Keyed by class name. Each list gives the properties in table order, written as name, type
    // and access, and then the method declarations in table order. A class absent from the map, as
    // QTEffect is, must have no members.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"QT3DAudio",
         {"CPULoad Boolean rw", "Medium Integer rw", "Humidity Double rw", "RoomSize Double rw",
          "RoomReflectivity Double rw", "ReverbAttenuation Double rw", "SourceMode Integer rw",
          "ReferenceDistance Double rw", "ConeAngleCos Double rw", "ConeAttenuation Double rw",
          "LocationElevation Double rw", "LocationAzimuth Double rw", "LocationDistance Double rw",
          "LocationProjectionAngle Double rw", "LocationSourceVelocity Double rw",
          "LocationListenerVelocity Double rw"}},
        {"QTEffectSequence",
         {"Image Picture r", "Frame Integer rw",
          "QTEffectSequence(effect as QTEffect, image1 as Picture, image2 as Picture, frames as integer)"}},
        {"QTUserData",
         {"UserDataCount(udType As String) As Integer",
          "GetUserData(udType As String, index As Integer, ByRef value As String) As Boolean",
          "AddUserData(udType As String, value As string)", "RemoveUserData(udType As String, index As Integer)",
          "GetUserDataText(udType As String, index As Integer, ByRef value As String, region As Integer) As Boolean",
          "SetUserDataText(udType As String, index As Integer, value As string, region As Integer)"}},
        {"QTTrack",
         {"Duration Double r", "Enabled Boolean rw", "MediaType String r", "TrackOffset Integer rw",
          "TimeScale Integer rw", "TimeDuration Integer r", "TrackID Integer r", "FindFirstSample()",
          "FindNextSample()", "FindFirstKeyFrame()", "FindNextKeyFrame()",
          "DataSize(startTime as integer, durationTime As Integer) As Integer",
          "DeleteTrackSegment(startTime As Double, duration As Double)", "Delete()"}},
        {"QTVideoTrack",
         {"Width Integer r", "Height Integer r", "Depth Integer rw", "FrameRate Double r", "FrameDuration Integer r",
          "CompressionType String rw", "CompressionQuality Double rw", "AppendPicture(pic As Picture)",
          "InsertVideoTrackSegment(sourceTrack As QTVideoTrack, sourcePosition As Double, sourceDuration As Double, "
          "destinationPosition As Double, copyMedia As Boolean, showProgress As Boolean)",
          "AppendVideoTrackSegment(sourceTrack As QTVideoTrack, sourcePosition As Double, sourceDuration As Double, "
          "copyMedia As Boolean, showProgress As Boolean)",
          "SelectCompressionSettings(testImage as Picture = nil) As Boolean"}},
        {"QTGraphicsExporter",
         {"HasSettingsDialog Boolean r", "DefaultExtension String r", "SettingsDescription String r",
          "DesiredTargetDataSize Integer rw", "CompressionQuality Integer rw", "OutputFileType String rw",
          "OutputFileCreator String rw", "RequestSettings As Boolean",
          "SavePicture(location As FolderItem, image As Picture) As Boolean"}},
        {"QTSoundTrack",
         {"Volume Integer rw", "Balance Integer rw", "Bass Integer rw", "Treble Integer rw", "SampleRate Integer r",
          "SampleSize Integer r", "Stereo Boolean r", "Compressor String r",
          "InsertSoundTrackSegment(sourceTrack As QTSoundTrack, sourcePosition As Double, sourceDuration As Double, "
          "destinationPosition As Double, copyMedia As Boolean, showProgress As Boolean)",
          "InsertEmptySoundTrackSegment(thePosition As Double, theDuration As Double)",
          "AppendSoundTrackSegment(sourceTrack As QTSoundTrack, sourcePosition As Double, sourceDuration As Double, "
          "copyMedia As Boolean, showProgress As Boolean)",
          "Set3D(threeDeeAudio As QT3DAudio)", "Get3D() As QT3DAudio"}},
        {"EditableMovie",
         {"TrackCount Integer r",
          "Position Double rw",
          "Duration Double r",
          "EOF Boolean r",
          "Picture Picture r",
          "Poster Picture r",
          "UserData QTUserData r",
          "TimeScale Integer rw",
          "TimeValue Integer rw",
          "TimeDuration Integer r",
          "Handle Integer r",
          "SelStart Double rw",
          "SelLength Double rw",
          "SaveOnClose Boolean rw",
          "Track(index As Integer) As QTTrack",
          "SoundTrack(index As Integer) As QTSoundTrack",
          "VideoTrack(index As Integer) As QTVideoTrack",
          "NewVideoTrack(width As Integer, height As Integer, frameRate As double) As QTVideoTrack",
          "NewVideoTrack(width As Integer, height As Integer, timeScale As Integer, frameDuration As Integer) As "
          "QTVideoTrack",
          "NewSoundTrack() As QTSoundTrack",
          "DataSize(startTime As Integer, durationTime As Integer) As Integer",
          "InsertMovieSegment(sourceMovie As Movie, sourcePosition As Double, sourceDuration As Double, "
          "destinationPosition As Double, showProgress As Boolean)",
          "AppendMovieSegment(sourceMovie As Movie, sourcePosition As Double, sourceDuration As Double, showProgress "
          "As "
          "Boolean)",
          "ScaleMovieSegment(startPosition As Double, oldDuration As Double, newDuration As Double, showProgress As "
          "Boolean)",
          "Clear()",
          "Copy()",
          "Cut()",
          "Paste()",
          "SetUndoEditState()",
          "SetRedoEditState()",
          "RestoreUndoEditState()",
          "RestoreRedoEditState()",
          "CommitChanges() As Boolean",
          "Flatten(Destination As FolderItem, ResourceFork As Boolean, FastStart as Boolean, ShowProgress As "
          "Boolean)"}},
        {"FolderItem", {"CreateMovie() As EditableMovie", "OpenEditableMovie() As EditableMovie"}},
        {"MoviePlayer",
         {"Position Double rw",
          "Volume Integer rw",
          "Rate Double rw",
          "EditingEnabled Boolean rw",
          "SelStart Double rw",
          "SelLength Double rw",
          "PlaySelection Boolean rw",
          "QTVRZoom Double rw",
          "QTVRZoomMax Double rw",
          "QTVRZoomMin Double rw",
          "QTVRZoomSpeed Integer rw",
          "QTVRPan Double rw",
          "QTVRPanMax Double rw",
          "QTVRPanMin Double rw",
          "QTVRPanTiltSpeed Integer rw",
          "QTVRTilt Double rw",
          "QTVRTiltMax Double rw",
          "QTVRTiltMin Double rw",
          "QTVRNode Integer rw",
          "QTVRNodeCount Integer r",
          "Clear()",
          "Copy()",
          "Cut()",
          "Paste()",
          "Trim()",
          "Undo()",
          "QTVRNodeTypePanorama(node As Integer) As Boolean",
          "QTVRNodeTypeObject(node As Integer) As Boolean",
          "QTVRHotSpotID(node As Integer, index as integer) As Integer",
          "QTVRHotSpotCount(nodeID As Integer) As Integer",
          "QTVRTriggerHotSpot(hotSpotID As Integer)",
          "QTVRToggleHotSpotNames()"}},
    };
    FakeHost host;
    LoadPlugin(host);
    for (const Registration &r : host.registrations) {
        // Global methods have no description; their texts are checked in the registration order
        // test.
        if (r.description == nullptr)
            continue;
        const ClassDescription &d = *r.description;
        std::vector<std::string> members;
        for (int32_t i = 0; i < d.propertyCount; ++i) {
            const PropertyDescription &p = d.properties[i];
            // Builds the text compared with the map. Width, of type Integer and without a setter,
            // becomes "Width Integer r"; Depth has a setter and ends in " rw".
            members.push_back(std::string(p.propertyName) + " " + p.typeName + (p.setter != nullptr ? " rw" : " r"));
        }
        // Indexing the table as MethodDescription is right only because the default host version
        // is 6.0. For an old host the records are shorter and the index would land in the wrong
        // place.
        for (int32_t i = 0; i < d.methodCount; ++i)
            members.push_back(d.methods[i].declaration);
        // A missing key is compared as an empty list, so a newly registered class with members
        // fails here until its texts are added.
        auto found = expected.find(d.className);
        EXPECT_EQ(members, found != expected.end() ? found->second : std::vector<std::string>{}) << d.className;
    }
}

// These properties have no getter function of their own; the host reads and writes the record
// directly at fieldOffset. A wrong offset would therefore touch another field without any plug-in
// code running.
TEST(Registration, StandardAccessPropertiesPointIntoTheirRecords) {
    const struct {
        const char *className;
        const char *property;
        size_t offset;
        // The offset in a layout with 4-byte pointers, compared only on such builds. The offset
        // column comes from offsetof and holds on the current build.
        int32_t interfaceOffset;
        bool writable;
    } expected[] = {
        {"QTVideoTrack", "Width", offsetof(QTVideoTrackRecord, width), 16, false},
        {"QTVideoTrack", "Height", offsetof(QTVideoTrackRecord, height), 20, false},
        {"QTVideoTrack", "Depth", offsetof(QTVideoTrackRecord, depth), 24, true},
        {"QTVideoTrack", "FrameDuration", offsetof(QTVideoTrackRecord, frameDuration), 12, false},
        {"QTEffectSequence", "Frame", offsetof(QTEffectSequenceRecord, frame), 56, true},
    };
    FakeHost host;
    LoadPlugin(host);
    for (const auto &e : expected) {
        SCOPED_TRACE(e.property);
        const ClassDescription *d = Find(host, e.className);
        ASSERT_NE(d, nullptr);
        int32_t index = 0;
        // Ends with index equal to propertyCount when the name is absent, which the fatal check
        // after the loop catches before the table is indexed.
        while (index < d->propertyCount && std::strcmp(d->properties[index].propertyName, e.property) != 0)
            ++index;
        ASSERT_LT(index, d->propertyCount);
        const PropertyDescription &p = d->properties[index];
        EXPECT_STREQ(p.typeName, "Integer");
        EXPECT_EQ(p.getter, QZ_STANDARD_ACCESS);
        // A read-only property must have a null setter. With the standard marker there, the host
        // could write to the field, for example to Width.
        EXPECT_EQ(p.setter, e.writable ? QZ_STANDARD_ACCESS : nullptr);
        EXPECT_EQ(p.fieldOffset, static_cast<int32_t>(e.offset));
        if (sizeof(void *) == 4) {
            EXPECT_EQ(p.fieldOffset, e.interfaceOffset);
        }
        // An Integer takes 4 bytes, and the whole field must lie inside the record. In the 32-bit
        // layout Depth starts at 24 and ends at 28, within the 84 bytes of QTVideoTrack.
        EXPECT_LE(p.fieldOffset + 4, d->dataSize);
        EXPECT_TRUE(p.reserved0 == 0 && p.reserved1 == 0 && AllZero(p.reserved2, 3));
    }
}

// The constants are given to the host as text, so the test parses each declaration and then checks
// a few values by name.
TEST(Registration, VideoTrackConstantsAreNameEqualsValue) {
    FakeHost host;
    LoadPlugin(host);
    const ClassDescription *d = Find(host, "QTVideoTrack");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->constantCount, 39);
    // Exactly four characters are required between the quotes and blanks count, so the code for
    // CodecNone is "raw " with its trailing space.
    const std::regex codec(R"re((Codec\w+) = "(.{4})")re");
    const std::regex depth(R"((Depth\w+) = (\d+))");
    std::set<std::string> names;
    std::map<std::string, std::string> values;
    for (int32_t i = 0; i < d->constantCount; ++i) {
        // Has to be a named string: the match results refer to its characters and are read after
        // the match.
        const std::string text = d->constants[i].declaration;
        std::smatch m;
        // The 28 codec types come first, then the 11 depth codes.
        ASSERT_TRUE(std::regex_match(text, m, i < 28 ? codec : depth)) << text;
        // The insertion reports false for a name already seen. Both kinds share one set, so names
        // must be unique across all 39 constants.
        EXPECT_TRUE(names.insert(m[1]).second) << "duplicate " << text;
        values[m[1]] = m[2];
        EXPECT_EQ(d->constants[i].reserved[0] | d->constants[i].reserved[1], 0);
    }
    const std::pair<const char *, const char *> samples[] = {
        {"CodecNone", "raw "}, {"CodecJPEG", "jpeg"}, {"CodecH264", "avc1"},   {"CodecIndeo4", "IV41"},
        {"DepthBest", "0"},    {"Depth4Grays", "34"}, {"Depth256Grays", "40"}, {"DepthMillionsPlus", "32"},
    };
    // Looking up a missing name adds an empty value, which then differs from the expected one, so
    // an absent constant fails here too.
    for (const auto &[name, value] : samples)
        EXPECT_EQ(values[name], value) << name;
}

// Calls the constructors directly on a raw buffer that stands for a host instance, with the record
// at the offset given during registration.
TEST(Registration, ConstructorsWriteTheDefaults) {
    FakeHost host;
    LoadPlugin(host);
    const ClassDescription *video = Find(host, "QTVideoTrack");
    const ClassDescription *audio = Find(host, "QT3DAudio");
    ASSERT_TRUE(video && video->constructor && audio && audio->constructor);

    // The 32 bytes before the record and the 512 after that offset must be enough for whichever
    // record is constructed. The buffer starts zeroed, so for the video track it is 768, 24 and 30
    // that show the constructor wrote something.
    alignas(16) unsigned char instance[kDataOffset + 512] = {};
    video->constructor(reinterpret_cast<QZObject>(instance));
    QTVideoTrackRecord track;
    // Copying the bytes out avoids reading the character buffer through a pointer of another type.
    std::memcpy(&track, instance + kDataOffset, sizeof track);
    EXPECT_EQ(track.codecType, 0u);
    EXPECT_EQ(track.spatialQuality, 768u);
    EXPECT_EQ(track.depth, 24);
    EXPECT_EQ(track.temporalQuality, 0u);
    EXPECT_EQ(track.codec, nullptr);
    EXPECT_EQ(track.keyFrameRate, 30);
    EXPECT_EQ(track.width | track.height | track.frameDuration | track.timeScale, 0);

    std::memset(instance, 0xAB, sizeof instance);  // the constructor must write every field
    audio->constructor(reinterpret_cast<QZObject>(instance));
    QT3DAudioRecord settings;
    std::memcpy(&settings, instance + kDataOffset, sizeof settings);
    // Gathered in the same order as defaults below; a field added to one list needs its value at
    // the same position in the other.
    const float floats[] = {settings.humidity,
                            settings.roomSize,
                            settings.roomReflectivity,
                            settings.reverbAttenuation,
                            settings.referenceDistance,
                            settings.coneAngleCos,
                            settings.coneAttenuation,
                            settings.locationElevation,
                            settings.locationAzimuth,
                            settings.locationDistance,
                            settings.locationProjectionAngle,
                            settings.locationSourceVelocity,
                            settings.locationListenerVelocity};
    // Four entries are not zero: room reflectivity is -1 at index 2, and reference distance,
    // location distance and projection angle are 1 at indexes 4, 9 and 10.
    const float defaults[] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < std::size(defaults); ++i)
        EXPECT_EQ(floats[i], defaults[i]) << "float field " << i;
    EXPECT_EQ(settings.cpuLoad | settings.medium | settings.sourceMode | settings.sourceCount, 0u);
    EXPECT_TRUE(settings.reserved[0] == 0 && settings.reserved[1] == 0 && settings.reserved[2] == 0 &&
                settings.reserved[3] == 0);
}

// Hosts older than 5.9 need method tables in the shorter record form. The test loads the plug-in
// once per host version and examines the tables that arrive.
TEST(Registration, MethodRecordFormFollowsTheHostVersion) {
    const struct {
        const char *name;
        // 5.8 and 5.9 sit on either side of the limit, and a host that cannot report its version
        // counts as old. NaN compares false with every number, so a check of the form "version
        // below the limit" yields the new form; turning the condition round would change that
        // result.
        std::optional<double> version;
        bool oldForm;
    } hosts[] = {
        {"5.9", 5.9, false},          {"6.0", 6.0, false},
        {"5.8", 5.8, true},           {"no version entry point", std::nullopt, true},
        {"NaN", std::nan(""), false},
    };
    for (const auto &h : hosts) {
        SCOPED_TRACE(h.name);
        FakeHost host;
        host.version = h.version;
        LoadPlugin(host);
        ASSERT_EQ(host.registrations.size(), 14u);
        // Asked afresh for every class and extension.
        if (h.version) {
            EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "HOSKGetQZVersion"), 11);
        }
        for (const Registration &r : host.registrations) {
            if (r.kind == Kind::Method) {
                EXPECT_EQ(r.method->reserved1, 0);  // global methods keep the 16-byte form
                continue;
            }
            const ClassDescription &d = *r.description;
            SCOPED_TRACE(d.className);
            if (!h.oldForm) {
                // In the new form a class without methods keeps its null table. This differs from
                // the old form, where even an empty table is converted to a real pointer.
                EXPECT_EQ(d.methods != nullptr, d.methodCount > 0);
                continue;
            }
            // Classes without methods still get a converted table of no entries.
            ASSERT_NE(d.methods, nullptr);
            // The field keeps its declared type although it now points to shorter records. The
            // cast gives the index the right step; reading with the new type would drift from the
            // second record on.
            const auto *old = reinterpret_cast<const OldMethodDescription *>(d.methods);
            for (int32_t m = 0; m < d.methodCount; ++m) {
                EXPECT_NE(old[m].handler, nullptr);
                ASSERT_NE(old[m].declaration, nullptr);  // declarations without parentheses are allowed
                EXPECT_NE(old[m].declaration[0], '\0');
            }
        }
    }
}

// Withholds one class-related and one unrelated entry point and uses an old version, so that
// conversion runs even for classes whose registration is then skipped.
TEST(Registration, MissingRegistrationEntryPointsAreSkippedSilently) {
    FakeHost host;
    host.version = 5.0;
    host.withheld = {"PluginRegisterClass", "RegisterPluginVersion"};
    LoadPlugin(host);
    EXPECT_EQ(host.announcedVersion, -1);
    EXPECT_TRUE(OfKind(host, Kind::Class).empty());
    // Losing class registration must not stop what comes after it: both extensions and all three
    // global methods still arrive.
    EXPECT_EQ(OfKind(host, Kind::Extension).size(), 2u);
    EXPECT_EQ(OfKind(host, Kind::Method).size(), 3u);
    // The missing entry point is asked for again at every class; found ones only once.
    EXPECT_EQ(host.lookups["PluginRegisterClass"], 9);
    // Two extensions are registered with a single lookup, so the found pointer is remembered. A
    // null answer is not remembered, which is why the class entry point above is requested 9 times
    // for 9 classes.
    EXPECT_EQ(host.lookups["PluginRegisterClassExtension"], 1);
    // Looked up once yet called 11 times below: the pointer is kept, but the version itself is
    // not.
    EXPECT_EQ(host.lookups["HOSKGetQZVersion"], 1);
    // The steps before the skipped call still happen.
    EXPECT_EQ(std::count(host.calls.begin(), host.calls.end(), "HOSKGetQZVersion"), 11);
}

// Asks nm for the dynamic symbols the built module defines. A helper that becomes visible by
// accident shows up as an additional name and fails the test.
TEST(Registration, OnlyTheEntryPointIsExported) {
    const std::string command = std::string(NM_PROGRAM) + " -D --defined-only " + QZQT_PLUGIN_PATH;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> symbols;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        char address[64], type[8], name[400];
        // The widths are one less than the buffer sizes to leave room for the terminator. Lines
        // that do not have an address, a type and a name are ignored.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3)
            symbols.push_back(name);
    }
    // pclose returns the command's exit status. Checking it first keeps a failed nm run from being
    // reported as a missing symbol.
    ASSERT_EQ(pclose(pipe), 0) << command;
    // Compares the whole list, so a missing entry point, another exported name or a duplicate all
    // fail.
    EXPECT_EQ(symbols, std::vector<std::string>{"HOSKPluginMain"});
}

}  // namespace
