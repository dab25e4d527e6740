// The exported C API. Every function catches everything, so no exception reaches a binding.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "calls.h"
#include "classes.h"
#include "hostclasses.h"
#include "imagefiles.h"
#include "loader.h"
#include "pictures.h"
#include "qt/qtvrauthoring.h"
#include "qt/quicktime.h"
#include "registry_json.h"

using namespace qzruntime;

namespace {

// Shared by InternalError and qzh_host_new, since a host that failed to load has no error field to
// hold it.
constexpr const char *kInternalError = "internal error in the host";

// For catch blocks: records the message without anything that could throw again.
int InternalError(qzh_host *host) noexcept {
    // Assigning to a string may allocate and so throw again, while clear cannot. At worst
    // qzh_error gives an empty text, and the noexcept promise holds.
    try {
        host->error = kInternalError;
    } catch (...) {
        host->error.clear();
    }
    return QZH_ERROR;
}

// A call that may reach the plug-in: it runs as the current host and starts without a pending
// exception. When it ends, the adopted graphics worlds whose pictures went during it go too.
struct HostCall {
    // The members are initialised in the order of their declaration, so outermost looks at
    // g_currentHost before current makes this host the current one. Were current declared first,
    // outermost would see this host already in place and no call would count as outermost.
    explicit HostCall(qzh_host *host) : host(host), outermost(!g_currentHost), current(host) {
        host->exceptionPending = false;
    }
    // This body runs before current is destroyed, so the worlds are disposed while this host is
    // still the current one. When a plug-in calls back into the API during a call, the inner
    // HostCall finds a current host and leaves the worlds alone, because the outer call may still
    // be using them.
    ~HostCall() {
        if (outermost)
            DisposeReleasedWorlds(host);
    }
    // A copy would run the destructor a second time and dispose the worlds while the original call
    // is still going on.
    HostCall(const HostCall &) = delete;
    HostCall &operator=(const HostCall &) = delete;
    qzh_host *host;
    bool outermost;
    CurrentHost current;
};

// Releases outside any host call (qzh_release, qzh_value_clear) may let a picture go as well.
void ReleaseOutsideCall(qzh_object *object) {
    // Liveness is tested before the host field is read, so an object that has already gone is
    // passed over without touching its memory.
    qzh_host *host = IsLiveObject(object) ? object->host : nullptr;
    if (!host)
        return;
    // The call object must exist before the release. Its destructor then runs after ReleaseObject
    // and finds the worlds of a picture that this release let go.
    HostCall call(host);
    ReleaseObject(object);
}

// Gives a function one place to write to, whether or not the caller wants the result. The slot is
// overwritten without releasing what it held, so a caller who reuses a value has to clear it
// first. Functions that use scratch must clear it themselves when a call may leave something owned
// in it.
qzh_value *ResultSlot(qzh_value *result, qzh_value &scratch) {
    qzh_value *slot = result ? result : &scratch;
    *slot = qzh_value{};
    return slot;
}

// The object a member call acts on: alive and made by this host.
bool UsableSelf(qzh_host *host, qzh_object *self) {
    // This test comes first because the next one reads self->host, which is valid just for a live
    // object.
    if (!IsLiveObject(self)) {
        Fail(host, "not a live host object");
        return false;
    }
    if (self->host != host) {
        Fail(host, "the object belongs to another host");
        return false;
    }
    return true;
}

// Arguments must be this host's objects too: another host's may go while this plug-in holds them.
bool ForeignArguments(qzh_host *host, const qzh_value *args, int32_t count) {
    // The kind is tested first because object has a meaning just for QZH_OBJECT values, and
    // liveness before host is read. Callers check the count and the array pointer beforehand, as
    // the loop indexes args without looking at either. The message counts from 1, so args[0] is
    // "argument 1".
    for (int32_t i = 0; i < count; ++i)
        if (args[i].kind == QZH_OBJECT && IsLiveObject(args[i].object) && args[i].object->host != host) {
            Fail(host, "argument " + std::to_string(i + 1) + " belongs to another host");
            return true;
        }
    return false;
}

char *CopyOut(const std::string &text) {
    // The memory comes from malloc because qzh_free passes it to free. The extra byte takes the
    // terminating zero: a text of 5 characters gets 6 bytes, and an empty text still gets 1, so
    // null means a failed allocation and never an empty text.
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy)
        std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// `text` in memory the caller frees with qzh_free; null, with the host's message, when there is none.
char *HandOut(qzh_host *host, const std::string &text) {
    // Differs from CopyOut in leaving a message, so a binding that receives null can ask qzh_error
    // for the reason.
    char *copy = CopyOut(text);
    if (!copy)
        Fail(host, "out of memory");
    return copy;
}

// Calls the class's own method named like the class with the arguments. Without arguments and
// without an overload that takes none, the new object stays as its constructors left it.
int RunClassNamedMethod(qzh_host *host, qzh_object *object, qzh_value *args, int32_t count) {
    // The lookup by name can also bring methods declared by a superclass. Those are dropped by
    // owner, so creating an object does not run a superclass's method in place of the class's own.
    std::vector<Method *> own;
    for (Method *method : FindMethods(object->cls, object->cls->name))
        if (method->owner == object->cls)
            own.push_back(method);
    // A class without such a method can still be created, but arguments would have nowhere to go,
    // so they are an error instead of being ignored.
    if (own.empty())
        return count == 0 ? QZH_OK : Fail(host, "class " + object->cls->name + " takes no arguments");
    if (count == 0) {
        // Stays true while each overload looked at so far refuses an empty argument list. If the
        // one overload takes an Integer, its fit for 0 arguments is negative and the object is
        // returned without a call. If another takes none, fitsNone becomes false and InvokeMethod
        // picks among them.
        bool fitsNone = true;
        for (Method *method : own)
            fitsNone = fitsNone && ArgumentFit(method->declaration, args, 0) < 0;
        if (fitsNone)
            return QZH_OK;
    }
    // The method's result is not wanted, but it may own a string or an object reference, so it is
    // received here and cleared whatever the status is.
    qzh_value ignored{};
    int status = InvokeMethod(host, object, own, object->cls->name, args, count, &ignored);
    ClearValue(&ignored);
    return status;
}

// The type as it stands in a declaration. An object type is written as its class name, and None
// gives an empty text.
std::string TypeText(const Type &type) {
    switch (type.kind) {
    case TypeKind::Integer: return "Integer";
    case TypeKind::Double: return "Double";
    case TypeKind::Boolean: return "Boolean";
    case TypeKind::String: return "String";
    case TypeKind::Object: return type.className;
    case TypeKind::None: break;
    }
    return "";
}

// Writes a constant in the form used in a declaration, as in "name = 5". This is declaration text
// and not JSON: AppendMember escapes the whole of it later.
std::string LiteralText(const Literal &value) {
    switch (value.kind) {
    case Literal::Integer: return std::to_string(value.integer);
    case Literal::Double: {
        char number[32];
        // 17 significant digits are enough to read back the same double, at the price of texts
        // such as 0.10000000000000001 for 0.1. The longest result, with sign, point and a
        // three-digit exponent, has 24 characters and fits the buffer.
        std::snprintf(number, sizeof number, "%.17g", value.number);
        return number;
    }
    // A Boolean has no field of its own: it is kept in integer, where any value but zero is true.
    case Literal::Boolean: return value.integer ? "True" : "False";
    case Literal::String: return "\"" + value.text + "\"";
    case Literal::Nil: break;
    }
    return "Nil";
}

// Appends one object to a list whose opening bracket is already in out. The names and the
// declaration are escaped, while kind and readOnly go in as they are and must be valid JSON text.
// A null readOnly leaves the key out, as for methods and constants.
void AppendMember(std::string &out, const std::string &name, const char *kind, const ClassInfo *owner,
                  const std::string &declaration, const char *readOnly) {
    // A size of 1 means that out holds just the bracket, so the first member gets no comma before
    // it.
    out += out.size() > 1 ? ", {\"name\": " : "{\"name\": ";
    AppendJSONText(out, name);
    out += ", \"kind\": \"";
    out += kind;
    out += "\", \"class\": ";
    AppendJSONText(out, owner->name);
    out += ", \"declaration\": ";
    AppendJSONText(out, declaration);
    if (readOnly) {
        out += ", \"readOnly\": ";
        out += readOnly;
    }
    out += '}';
}

// Walks from the class up through its superclasses, so its own members come before inherited ones,
// and "class" tells which class declares each. A name declared at two levels is listed twice, with
// the more derived one first.
std::string MembersJSON(const ClassInfo *cls) {
    std::string out = "[";
    for (; cls; cls = cls->superclass) {
        for (const auto &property : cls->properties)
            AppendMember(out, property->name, "property", cls, property->name + " As " + TypeText(property->type),
                         property->setter ? "false" : "true");
        for (const auto &method : cls->methods)
            AppendMember(out, method->declaration.name, "method", cls, method->text, nullptr);
        for (const Constant &constant : cls->constants)
            AppendMember(out, constant.name, "constant", cls, constant.name + " = " + LiteralText(constant.value),
                         nullptr);
    }
    return out + "]";
}

// A four-character code as a JSON string, one character per byte, so that bytes such as 0xA9 stay
// themselves whatever the text encoding.
void AppendCode(std::string &out, OSType code) {
    // The bytes are taken from the highest down, so 0x72617720 becomes "raw " with its trailing
    // space kept. A shift of 24 gives the first character and 0 the last.
    out += '"';
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char c = static_cast<unsigned char>(code >> shift);
        char escaped[8];
        if (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

// The sound formats that hold plain samples.
bool IsUncompressedSound(OSType format) {
    // Five bytes per entry leave room for the terminating zero after four characters. The blank in
    // "raw " belongs to the code.
    static const char kFormats[][5] = {"raw ", "twos", "sowt", "in24", "in32", "fl32", "fl64", "lpcm"};
    for (const char *name : kFormats) {
        // Packs the first character into the highest byte, matching the order AppendCode reads.
        // Going through uint8_t keeps a negative char from spreading its sign into the higher
        // bytes.
        OSType code = OSType(uint8_t(name[0])) << 24 | OSType(uint8_t(name[1])) << 16 | OSType(uint8_t(name[2])) << 8 |
                      OSType(uint8_t(name[3]));
        if (code == format)
            return true;
    }
    return false;
}

// The media's first sample description, or nothing when it has none.
std::vector<unsigned char> FirstSampleDescription(Media media) {
    std::vector<unsigned char> bytes;
    // The handle starts empty and the Movie Toolbox resizes it to the description, so its size
    // afterwards also tells whether there was one. The result code is not needed for that.
    Handle handle = NewHandle(0);
    if (!handle)
        return bytes;
    GetMediaSampleDescription(media, 1, handle);
    Size size = GetHandleSize(handle);
    // The bytes are copied while the handle still exists, because disposing it frees them. The
    // callers then work on a vector and have nothing to release.
    if (size > 0 && *handle)
        bytes.assign(reinterpret_cast<unsigned char *>(*handle), reinterpret_cast<unsigned char *>(*handle) + size);
    DisposeHandle(handle);
    return bytes;
}

// Version 1 and 2 descriptions of uncompressed 24- and 32-bit sound say 16 bits in the fixed
// fields; the real size is in their extension.
std::string SoundJSON(Media media, const std::vector<unsigned char> &bytes) {
    // The fixed part has to be complete before it is copied into the struct. A shorter or empty
    // description becomes a JSON null.
    if (bytes.size() < sizeof(SoundDescription))
        return "null";
    SoundDescription sound;
    // Copying into a local struct avoids reading fields through a byte pointer that may not be
    // aligned for them.
    std::memcpy(&sound, bytes.data(), sizeof sound);
    const unsigned char *extension = bytes.data() + sizeof sound;
    const size_t extensionSize = bytes.size() - sizeof sound;
    uint32_t channels = uint16_t(sound.numChannels);
    int32_t sampleSize = sound.sampleSize;
    // The rate is a 16.16 fixed-point number: 0xAC440000 divided by 65536 gives 44100.
    double rate = double(sound.sampleRate) / 65536.0;
    const bool uncompressed = IsUncompressedSound(sound.dataFormat);
    // The version says which extension follows, and the size test makes sure that it is really
    // there. If it is cut short, the values of the fixed fields stand.
    if (sound.version == 1 && extensionSize >= sizeof(SoundDescriptionV1Extension)) {
        SoundDescriptionV1Extension v1;
        std::memcpy(&v1, extension, sizeof v1);
        // Bytes for one sample of one channel. When the packet size is zero, the frame size is
        // divided by the channels: a frame of 6 bytes with 2 channels gives 3, and so 24 bits. The
        // channel count is tested first to avoid dividing by zero.
        uint32_t perChannel = v1.bytesPerPacket;
        if (perChannel == 0 && channels > 0)
            perChannel = v1.bytesPerFrame / channels;
        // Just plain samples have a width that follows from their byte count. For compressed sound
        // the packet size says nothing about it, so the fixed field is kept. The limit of 8 bytes
        // shuts out absurd values and keeps the product at 64 or less.
        if (uncompressed && perChannel > 0 && perChannel <= 8)
            sampleSize = int32_t(perChannel * 8);
    } else if (sound.version == 2 && extensionSize >= sizeof(SoundDescriptionV2Extension)) {
        SoundDescriptionV2Extension v2;
        std::memcpy(&v2, extension, sizeof v2);
        // A version 2 description keeps its channel count and rate in the extension, so both
        // replace the fixed fields even for compressed sound. The sample size is replaced under
        // the same kind of condition as in version 1.
        channels = v2.numAudioChannels;
        rate = v2.audioSampleRate;
        if (uncompressed && v2.constBitsPerChannel > 0 && v2.constBitsPerChannel <= 64)
            sampleSize = int32_t(v2.constBitsPerChannel);
    }
    // Starts at zero so that there is a defined value to print if the media handler supplies none.
    int16_t balance = 0;
    MediaGetSoundBalance(GetMediaHandler(media), &balance);
    char numbers[160];
    // JSON has no notation for NaN or infinity. NaN fails the first comparison and infinity the
    // second, so both are written as 0, as is a negative rate. The closing brace is part of this
    // text, which therefore has to be appended last.
    std::snprintf(numbers, sizeof numbers,
                  ", \"channels\": %u, \"sampleSize\": %d, \"sampleRate\": %.17g, \"balance\": %d}", channels,
                  sampleSize, rate >= 0.0 && rate < 1e300 ? rate : 0.0, balance);
    std::string out = "{\"format\": ";
    AppendCode(out, sound.dataFormat);
    return out + numbers;
}

std::string VideoJSON(const std::vector<unsigned char> &bytes) {
    // As in SoundJSON, a description too short for the fixed part becomes null and no field is
    // read from it.
    if (bytes.size() < sizeof(ImageDescription))
        return "null";
    ImageDescription image;
    std::memcpy(&image, bytes.data(), sizeof image);
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, ", \"width\": %d, \"height\": %d, \"depth\": %d}", image.width, image.height,
                  image.depth);
    std::string out = "{\"codec\": ";
    AppendCode(out, image.cType);
    return out + numbers;
}

std::string CodecsJSON(const CodecNameSpecList &list) {
    std::string out = "[";
    // The list's own count bounds the loop, and an empty list gives "[]".
    for (int16_t i = 0; i < list.count; ++i) {
        const CodecNameSpec &entry = list.list[i];
        out += i ? ", {\"type\": " : "{\"type\": ";
        AppendCode(out, entry.cType);
        out += ", \"name\": ";
        // The name is a Pascal string, with its length in the first byte and the characters after
        // it. The length is cut to what the field can hold, so a damaged entry cannot make the
        // copy run past it: in a field of 32 bytes, a length byte of 200 yields 31 characters.
        const size_t length = entry.typeName[0] < sizeof entry.typeName ? entry.typeName[0] : sizeof entry.typeName - 1;
        AppendJSONText(out, std::string(reinterpret_cast<const char *>(entry.typeName) + 1, length));
        out += '}';
    }
    return out + "]";
}

std::string TracksJSON(Movie movie) {
    std::string out = "[";
    const int32_t count = GetMovieTrackCount(movie);
    // Tracks are counted from 1. A track without media is left out but the others keep their
    // index, so the list may have gaps. The "index" written here is the number that
    // qzh_movie_insert_media takes as track_index.
    for (int32_t index = 1; index <= count; ++index) {
        Track track = GetMovieIndTrack(movie, index);
        Media media = track ? GetTrackMedia(track) : nullptr;
        if (!media)
            continue;
        OSType mediaType = 0;
        GetMediaHandlerDescription(media, &mediaType, nullptr, nullptr);
        // The size of out decides about the comma, not the index, because track 1 may have been
        // skipped.
        if (out.size() > 1)
            out += ", ";
        char numbers[256];
        // "duration" counts in the media's time scale and "movieDuration" in the movie's, so each
        // has to be divided by its own scale. Two seconds can be 88200 at 44100 in the first and
        // 1200 at 600 in the second.
        std::snprintf(numbers, sizeof numbers,
                      "{\"index\": %d, \"id\": %d, \"enabled\": %s, \"timeScale\": %d, \"duration\": %d, "
                      "\"movieDuration\": %d, \"movieTimeScale\": %d, \"sampleCount\": %d, \"volume\": %d, "
                      "\"mediaType\": ",
                      index, GetTrackID(track), GetTrackEnabled(track) ? "true" : "false",
                      int32_t(GetMediaTimeScale(media)), int32_t(GetMediaDuration(media)),
                      int32_t(GetTrackDuration(track)), int32_t(GetMovieTimeScale(movie)), GetMediaSampleCount(media),
                      GetTrackVolume(track));
        out += numbers;
        AppendCode(out, mediaType);
        const std::vector<unsigned char> description = FirstSampleDescription(media);
        // Both keys are present for every track listed. The one that does not match the media type
        // is null, so a reader can test the value and need not look for the key.
        out += ", \"sound\": ";
        out += mediaType == SoundMediaType ? SoundJSON(media, description) : "null";
        out += ", \"video\": ";
        out += mediaType == VideoMediaType ? VideoJSON(description) : "null";
        // Samples whose bytes a file cut short no longer holds.
        int32_t missing = 0, firstMissing = 0;
        int64_t fileSize = 0;
        out += ", \"missing\": ";
        // The buffer can be used again because its earlier text is already in out. The cast gives
        // %lld exactly the type it expects, whatever int64_t is on the platform.
        if (QTLayerGetMissingSamples(media, &missing, &firstMissing, &fileSize)) {
            std::snprintf(numbers, sizeof numbers, "{\"samples\": %d, \"fromTime\": %d, \"fileSize\": %lld}", missing,
                          firstMissing, static_cast<long long>(fileSize));
            out += numbers;
        } else {
            out += "null";
        }
        out += ", \"decodeProblem\": ";
        // Begins as an empty text, so that something terminated is there to append even if a
        // failure comes without a description. A track that decodes gives null, not an empty
        // string.
        char problem[512] = "";
        if (QTLayerGetTrackDecodeStatus(track, problem, sizeof problem) == noErr)
            out += "null";
        else
            AppendJSONText(out, problem);
        out += '}';
    }
    return out + "]";
}

// The streams of an imported file that did not become tracks, as a JSON list of texts.
std::string ImportNotesJSON(Movie movie) {
    std::string out = "[";
    // Notes are counted from 1, like tracks. A note longer than the buffer cannot be shown whole.
    const int32_t count = QTLayerGetImportNoteCount(movie);
    for (int32_t index = 1; index <= count; ++index) {
        char note[512] = "";
        QTLayerGetImportNote(movie, index, note, sizeof note);
        if (out.size() > 1)
            out += ", ";
        AppendJSONText(out, note);
    }
    return out + "]";
}

}  // namespace

extern "C" {

QZH_API void qzh_options_init(qzh_options *options) {
    if (!options)
        return;
    *options = qzh_options{};
    // The flag goes with the number: together they make the version count as given. qzh_host_new
    // starts from these same values when it gets no options, so passing null equals passing
    // freshly initialised options.
    options->has_version = 1;
    options->version = 2008.0;
}

QZH_API qzh_host *qzh_host_new(const qzh_options *options, char *error, size_t error_size) {
    // These live outside the try block because the outcome is reported after it. There is no host
    // to hold a message when loading fails, so the text goes to the caller's buffer.
    std::string message;
    qzh_host *host = nullptr;
    bool internal = false;
    try {
        qzh_options defaults;
        qzh_options_init(&defaults);
        host = LoadHost(options ? *options : defaults, message);
    } catch (...) {
        // Just a flag is set here, since assigning to message could throw once more. The constant
        // text is chosen below without allocating.
        internal = true;
    }
    // snprintf cuts a long message to fit and always terminates it. A caller who passes no buffer
    // learns of the failure from the null result alone.
    if (!host && error && error_size)
        std::snprintf(error, error_size, "%s", internal ? kInternalError : message.c_str());
    return host;
}

QZH_API void qzh_host_free(qzh_host *host) {
    try {
        FreeHost(host);
    } catch (...) {
    }
}

QZH_API char *qzh_registered_json(qzh_host *host) {
    if (!host)
        return nullptr;
    try {
        // Uses CopyOut and not HandOut, so a null result here leaves the text of qzh_error as it
        // was.
        return CopyOut(RegisteredJSON(*host));
    } catch (...) {
        return nullptr;
    }
}

// Memory handed out by this library has to come back here. A binding may be linked to another C
// runtime, whose free does not know these blocks.
QZH_API void qzh_free(void *memory) { std::free(memory); }

// Creates the instance, lets its constructors run, then passes the arguments to the method named
// like the class. The new object reaches the caller when every step has succeeded.
QZH_API int qzh_new(qzh_host *host, const char *class_name, qzh_value *args, int32_t arg_count, qzh_value *result) {
    if (!host)
        return QZH_ERROR;
    qzh_value scratch;
    // The result is reset before the first check that can fail, so the caller does not find stale
    // contents after an error.
    result = ResultSlot(result, scratch);
    try {
        HostCall call(host);
        if (!class_name)
            return Fail(host, "no class name");
        // This has to come before ForeignArguments, which reads args up to the count. A null array
        // is accepted when the count is 0.
        if (arg_count < 0 || (arg_count > 0 && !args))
            return Fail(host, "bad argument list");
        if (ForeignArguments(host, args, arg_count))
            return QZH_ERROR;
        ClassInfo *cls = FindClass(host, class_name);
        if (!cls)
            return Fail(host, std::string("no class ") + class_name);
        qzh_object *object = NewInstance(host, cls);
        if (!object)
            return Fail(host, std::string("cannot make an instance of ") + class_name);
        // HostCall cleared the flag at the start, so a pending exception at this point was raised
        // while the instance was being made. In that case the class-named method is not run on a
        // half-built object.
        int status = host->exceptionPending ? QZH_EXCEPTION : RunClassNamedMethod(host, object, args, arg_count);
        if (status != QZH_OK) {
            // The reference from NewInstance is still held here and has to be given back. On
            // success ObjectResult passes it into the result instead, so there is no release on
            // that path.
            ReleaseObject(object);
            return status;
        }
        ObjectResult(object, result);
        return QZH_OK;
    } catch (...) {
        return InternalError(host);
    }
}

// With an object the method is looked up in its class, and without one among the global methods.
// Since null selects the global methods, UsableSelf is asked just when an object was given.
QZH_API int qzh_call(qzh_host *host, qzh_object *self, const char *method, qzh_value *args, int32_t arg_count,
                     qzh_value *result) {
    if (!host)
        return QZH_ERROR;
    qzh_value scratch;
    result = ResultSlot(result, scratch);
    try {
        HostCall call(host);
        if (!method)
            return Fail(host, "no method name");
        if (arg_count < 0 || (arg_count > 0 && !args))
            return Fail(host, "bad argument list");
        if (self && !UsableSelf(host, self))
            return QZH_ERROR;
        if (ForeignArguments(host, args, arg_count))
            return QZH_ERROR;
        auto candidates = self ? FindMethods(self->cls, method) : FindGlobalMethods(host, method);
        int status = InvokeMethod(host, self, candidates, method, args, arg_count, result);
        // Without a result pointer the value landed in scratch, and nobody else could release a
        // string or object it owns.
        if (result == &scratch)
            ClearValue(&scratch);
        return status;
    } catch (...) {
        return InternalError(host);
    }
}

QZH_API int qzh_get(qzh_host *host, qzh_object *self, const char *property, qzh_value *result) {
    if (!host)
        return QZH_ERROR;
    qzh_value scratch;
    result = ResultSlot(result, scratch);
    try {
        HostCall call(host);
        if (!property)
            return Fail(host, "no property name");
        if (!UsableSelf(host, self))
            return QZH_ERROR;
        int status;
        // Properties are looked up before constants, so a property hides a constant of the same
        // name. Constants need no call into the plug-in: their value is filled in directly and the
        // status is always QZH_OK.
        if (Property *found = FindProperty(self->cls, property)) {
            status = ReadProperty(host, self, *found, result);
        } else if (const Constant *constant = FindConstant(self->cls, property)) {
            ConstantValue(constant->value, result);
            status = QZH_OK;
        } else {
            return Fail(host, "no property " + std::string(property) + " in class " + self->cls->name);
        }
        if (result == &scratch)
            ClearValue(&scratch);
        return status;
    } catch (...) {
        return InternalError(host);
    }
}

QZH_API int qzh_set(qzh_host *host, qzh_object *self, const char *property, const qzh_value *value) {
    if (!host)
        return QZH_ERROR;
    try {
        HostCall call(host);
        if (!property || !value)
            return Fail(host, "no property name or value");
        // The value is checked as an argument list of length 1, so a foreign object is reported as
        // "argument 1". The null test above has to come first, as the value is read here.
        if (!UsableSelf(host, self) || ForeignArguments(host, value, 1))
            return QZH_ERROR;
        // Constants are not looked up here, so setting one fails with the same message as an
        // unknown name.
        Property *found = FindProperty(self->cls, property);
        if (!found)
            return Fail(host, "no property " + std::string(property) + " in class " + self->cls->name);
        return WriteProperty(host, self, *found, value);
    } catch (...) {
        return InternalError(host);
    }
}

// Keeps "no such member", which is QZH_NO_MEMBER, apart from "could not tell", which is -1 with a
// message when there is a host. A lookup by name does not call a handler, so no HostCall is made.
QZH_API int qzh_member_kind(qzh_host *host, qzh_object *self, const char *name) {
    if (!host)
        return -1;
    try {
        if (!name) {
            Fail(host, "no member name");
            return -1;
        }
        if (!UsableSelf(host, self))
            return -1;
        // Constants count as properties because qzh_get reads both. As they are tested before
        // methods, a name used for both is reported as a property.
        if (FindProperty(self->cls, name) || FindConstant(self->cls, name))
            return QZH_PROPERTY;
        return FindMethods(self->cls, name).empty() ? QZH_NO_MEMBER : QZH_METHOD;
    } catch (...) {
        InternalError(host);
        return -1;
    }
}

QZH_API void qzh_value_clear(qzh_value *value) {
    try {
        // Objects take the route through ReleaseOutsideCall, so a picture's world can go with its
        // last reference. The kind is set to nil at once, because ClearValue would otherwise
        // release the same reference a second time.
        if (value && value->kind == QZH_OBJECT) {
            ReleaseOutsideCall(value->object);
            value->kind = QZH_NIL;
        }
        ClearValue(value);
    } catch (...) {
    }
}

QZH_API void qzh_retain(qzh_object *object) {
    try {
        RetainObject(object);
    } catch (...) {
    }
}

QZH_API void qzh_release(qzh_object *object) {
    try {
        ReleaseOutsideCall(object);
    } catch (...) {
    }
}

// The text belongs to the class and must not be passed to qzh_free. An object that is no longer
// alive gives an empty name.
QZH_API const char *qzh_class_name(qzh_object *object) {
    try {
        return IsLiveObject(object) ? object->cls->name.c_str() : "";
    } catch (...) {
        return "";
    }
}

QZH_API int32_t qzh_reference_count(qzh_object *object) {
    try {
        return IsLiveObject(object) ? object->referenceCount : 0;
    } catch (...) {
        return 0;
    }
}

// Points into the host's own string, so the next recorded message may change or move it. A binding
// has to copy the text before it makes another call.
QZH_API const char *qzh_error(qzh_host *host) { return host ? host->error.c_str() : ""; }

QZH_API const char *qzh_exception_class(qzh_host *host) { return host ? host->exceptionClass.c_str() : ""; }

QZH_API qzh_object *qzh_picture_open(qzh_host *host, const char *path) {
    if (!host || !path)
        return nullptr;
    try {
        HostCall call(host);
        std::string error;
        qzh_object *picture = NewPictureFromFile(host, path, error);
        if (!picture)
            Fail(host, error);
        return picture;
    } catch (...) {
        InternalError(host);
        return nullptr;
    }
}

// Works without a host, so a failure is told by the status alone and the decoder's message is
// dropped.
QZH_API int qzh_decode_image_file(const char *path, int32_t *width, int32_t *height, uint8_t **rgb) {
    if (!path || !width || !height || !rgb)
        return QZH_ERROR;
    *rgb = nullptr;
    *width = *height = 0;
    try {
        RGBImage image;
        std::string error;
        if (!DecodeImageFile(path, image, error))
            return QZH_ERROR;
        // The outputs are filled after the allocation has succeeded. Until then they keep the null
        // and zeros set at the start, so a failed call leaves nothing to free.
        auto *pixels = static_cast<uint8_t *>(std::malloc(image.pixels.size()));
        if (!pixels)
            return QZH_ERROR;
        std::memcpy(pixels, image.pixels.data(), image.pixels.size());
        *width = image.width;
        *height = image.height;
        *rgb = pixels;
        return QZH_OK;
    } catch (...) {
        return QZH_ERROR;
    }
}

// There is no length parameter, so rgb must really hold width by height pixels. The size is
// checked before any of them are read, and missing pixels and a refused size share one message.
QZH_API qzh_object *qzh_picture_from_rgb(qzh_host *host, int32_t width, int32_t height, const uint8_t *rgb) {
    if (!host)
        return nullptr;
    try {
        HostCall call(host);
        qzh_object *picture = nullptr;
        if (rgb && PictureSizeIsAcceptable(width, height))
            picture = NewPictureFromRGB(host, width, height, rgb);
        if (!picture)
            Fail(host, "cannot make a " + std::to_string(width) + "x" + std::to_string(height) + " picture");
        return picture;
    } catch (...) {
        InternalError(host);
        return nullptr;
    }
}

// The pixels are a copy that the caller frees with qzh_free, so later changes to the picture do
// not reach them. The sizes stay 0 unless the copy was made.
QZH_API int qzh_picture_rgb(qzh_host *host, qzh_object *picture, int32_t *width, int32_t *height, uint8_t **rgb) {
    if (!host || !width || !height || !rgb)
        return QZH_ERROR;
    *rgb = nullptr;
    *width = *height = 0;
    try {
        HostCall call(host);
        RGBImage image;
        if (!PictureRGB(picture, image))
            return Fail(host, "not a picture with pixels");
        *rgb = static_cast<uint8_t *>(std::malloc(image.pixels.size()));
        if (!*rgb)
            return Fail(host, "out of memory");
        std::memcpy(*rgb, image.pixels.data(), image.pixels.size());
        *width = image.width;
        *height = image.height;
        return QZH_OK;
    } catch (...) {
        return InternalError(host);
    }
}

// Takes the same way to the pixels as qzh_picture_rgb, so a picture without any fails before the
// file is touched. The encoder's own message is passed on if writing fails.
QZH_API int qzh_picture_save_png(qzh_host *host, qzh_object *picture, const char *path) {
    if (!host || !path)
        return QZH_ERROR;
    try {
        HostCall call(host);
        RGBImage image;
        if (!PictureRGB(picture, image))
            return Fail(host, "not a picture with pixels");
        std::string error;
        if (!EncodePNGFile(path, image, error))
            return Fail(host, error);
        return QZH_OK;
    } catch (...) {
        return InternalError(host);
    }
}

QZH_API int32_t qzh_picture_kind(qzh_object *picture) {
    try {
        return PictureKind(picture);
    } catch (...) {
        return 0;
    }
}

QZH_API qzh_object *qzh_picture_as_kind(qzh_host *host, qzh_object *picture, int32_t kind) {
    if (!host)
        return nullptr;
    try {
        HostCall call(host);
        qzh_object *converted = ConvertPicture(host, picture, kind);
        // The message depends on the kind asked for. For 1, 4 and 5 the picture is at fault, for
        // having no pixels, while another number is itself named as the problem: a failed 3 gives
        // "no picture kind 3".
        if (!converted)
            Fail(host, kind == 1 || kind == 4 || kind == 5 ? std::string("no pixels to convert")
                                                           : "no picture kind " + std::to_string(kind));
        return converted;
    } catch (...) {
        InternalError(host);
        return nullptr;
    }
}

QZH_API int32_t qzh_movie_change_count(qzh_object *object) {
    try {
        MovieRecord *record = MovieOf(object);
        // A Movie that has not changed may give 0, so -1 is what marks an object that is no Movie.
        return record ? record->changeCount : -1;
    } catch (...) {
        return -1;
    }
}

QZH_API char *qzh_class_members_json(qzh_host *host, const char *class_name) {
    if (!host)
        return nullptr;
    try {
        ClassInfo *cls = class_name ? FindClass(host, class_name) : nullptr;
        if (!cls) {
            // A null name must not be added to a std::string, so it is shown as an empty one.
            Fail(host, std::string("no class ") + (class_name ? class_name : ""));
            return nullptr;
        }
        return HandOut(host, MembersJSON(cls));
    } catch (...) {
        InternalError(host);
        return nullptr;
    }
}

QZH_API char *qzh_installed_codecs_json(qzh_host *host) {
    if (!host)
        return nullptr;
    try {
        HostCall call(host);
        CodecNameSpecListPtr list = nullptr;
        if (GetCodecNameList(&list, 0) != noErr || !list) {
            Fail(host, "the layer has no codec list");
            return nullptr;
        }
        // Declared outside the inner block so that the text outlives the list it was built from.
        std::string json;
        try {
            json = CodecsJSON(*list);
        } catch (...) {
            // The list belongs to the layer's allocator and has no destructor. It is disposed here
            // as well before the exception goes on to the outer handler, or a failure while
            // building the text would leak it.
            DisposeCodecNameList(list);
            throw;
        }
        DisposeCodecNameList(list);
        return HandOut(host, json);
    } catch (...) {
        InternalError(host);
        return nullptr;
    }
}

QZH_API char *qzh_movie_file_problem(qzh_host *host, const char *path) {
    if (!host || !path)
        return nullptr;
    try {
        HostCall call(host);
        char text[512];
        // With both arguments given, null has two meanings: no problem was described, which
        // records no message, or the call failed, which does. The text of qzh_error alone does not
        // tell them apart, as it may come from an earlier call.
        if (!QTLayerDescribeMovieFileProblem(path, text, int32_t(sizeof text)))
            return nullptr;
        return HandOut(host, text);
    } catch (...) {
        InternalError(host);
        return nullptr;
    }
}

// The QuickTime movie a Movie object shows; null, with the host's message, for anything else.
static Movie ShownMovie(qzh_host *host, qzh_object *movie) {
    if (!UsableSelf(host, movie))
        return nullptr;
    // A null record means that the object is of another class, and a record without a movie means
    // a Movie that shows nothing yet. The two get different messages. The liveness test comes
    // first because the second message reads the object's class.
    MovieRecord *record = MovieOf(movie);
    if (!record || !record->movie) {
        Fail(host, record ? "the Movie shows no movie" : "class " + movie->cls->name + " is no Movie");
        return nullptr;
    }
    return static_cast<Movie>(record->movie);
}

// A JSON description of the movie a Movie object shows, handed out to the caller.
static char *ShownMovieJSON(qzh_host *host, qzh_object *movie, std::string (*describe)(Movie)) {
    if (!host)
        return nullptr;
    try {
        HostCall call(host);
        const Movie shown = ShownMovie(host, movie);
        return shown ? HandOut(host, describe(shown)) : nullptr;
    } catch (...) {
        InternalError(host);
        return nullptr;
    }
}

QZH_API char *qzh_movie_tracks_json(qzh_host *host, qzh_object *movie) {
    return ShownMovieJSON(host, movie, TracksJSON);
}

QZH_API char *qzh_movie_import_notes_json(qzh_host *host, qzh_object *movie) {
    return ShownMovieJSON(host, movie, ImportNotesJSON);
}

// Times follow the Movie Toolbox: track_start is in the movie's time scale, while media_time and
// media_duration are in the media's. The figures that qzh_movie_tracks_json reports can be used to
// convert between them.
QZH_API int qzh_movie_insert_media(qzh_host *host, qzh_object *movie, int32_t track_index, int32_t track_start,
                                   int32_t media_time, int32_t media_duration, double rate) {
    if (!host)
        return QZH_ERROR;
    try {
        HostCall call(host);
        const Movie shown = ShownMovie(host, movie);
        if (!shown)
            return QZH_ERROR;
        Track track = GetMovieIndTrack(shown, track_index);
        if (!track)
            return Fail(host, "the movie has no track " + std::to_string(track_index));
        // 16.16 rates from 1/65536 to 32767.
        if (!(rate >= 1.0 / 65536 && rate < 32768.0))
            return Fail(host, "a media rate is above 0 and below 32768");
        // A rate of 1.5 becomes 98304 and 0.5 becomes 32768. The lower bound 1/65536 becomes 1, so
        // an accepted rate is never rounded to zero. The range test is written as a negation so
        // that NaN, which fails every comparison, is refused too.
        OSErr result = InsertMediaIntoTrack(track, track_start, media_time, media_duration,
                                            static_cast<Fixed>(std::lround(rate * 65536.0)));
        if (result != noErr)
            return Fail(host, "the layer refused the edit (error " + std::to_string(result) + ")");
        return QZH_OK;
    } catch (...) {
        InternalError(host);
        return QZH_ERROR;
    }
}

QZH_API int32_t qzh_plugin_interface_version(qzh_host *host) { return host ? host->pluginInterfaceVersion : 0; }

QZH_API int32_t qzh_object_count(qzh_host *host) { return host ? static_cast<int32_t>(host->objects.size()) : 0; }

}  // extern "C"

namespace {

// The pictures of a QTVR movie, read from their files; false (with the host's error set) when one
// cannot be read.
bool ReadVRPictures(qzh_host *host, const char *const *paths, int32_t count, std::vector<RGBImage> &images,
                    std::vector<QTVRLayerPicture> &pictures) {
    // Fail gives a status code, which would not mean false if it were returned as a bool. The
    // comma drops it and returns false. The same form is used for a picture that cannot be read.
    if (!paths || count <= 0)
        return Fail(host, "no pictures given"), false;
    images.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        std::string error;
        if (!paths[i] || !DecodeImageFile(paths[i], images[i], error))
            return Fail(host, std::string(paths[i] ? paths[i] : "(null)") + ": " + error), false;
        // Just the address of the pixels is stored. The caller must keep images alive and
        // unchanged for as long as pictures is in use, which is why both vectors belong to the
        // caller.
        pictures.push_back({images[i].width, images[i].height, images[i].pixels.data()});
    }
    return true;
}

int VRResult(qzh_host *host, OSErr error) {
    // Turns the layer's error number into the API's status and keeps the number in the message, as
    // that is all the layer tells here.
    return error == noErr ? QZH_OK : Fail(host, "the QTVR movie was not written (error " + std::to_string(error) + ")");
}

}  // namespace

extern "C" {

QZH_API int qzh_make_vr_panorama(qzh_host *host, const char *out_path, const char *const *pictures, int32_t count,
                                 const qzh_vr_link *links, int32_t link_count) {
    if (!host)
        return QZH_ERROR;
    try {
        // Declared outside the inner steps because layerPictures points into these pixels until
        // the movie has been written.
        std::vector<RGBImage> images;
        std::vector<QTVRLayerPicture> layerPictures;
        // ReadVRPictures has already recorded its own message, so a new one is needed just for the
        // missing path. The path is tested first, so no picture is decoded when there is nowhere
        // to write.
        if (!out_path || !ReadVRPictures(host, pictures, count, images, layerPictures))
            return out_path ? QZH_ERROR : Fail(host, "no output path");
        std::vector<QTVRLayerLink> layerLinks;
        // A null links array counts as no links, whatever link_count says, and so does a count of
        // zero or less.
        for (int32_t k = 0; links && k < link_count; ++k) {
            const qzh_vr_link &l = links[k];
            // A Rect holds 16-bit coordinates in the order top, left, bottom, right. The caller's
            // values must lie between -32768 and 32767 to arrive unchanged.
            layerLinks.push_back({uint32_t(l.from_node), uint32_t(l.to_node),
                                  Rect{int16_t(l.top), int16_t(l.left), int16_t(l.bottom), int16_t(l.right)}});
        }
        // QuickTime has to be started before a movie can be made. It comes after the pictures are
        // read, so a bad input file is reported even where QuickTime is not available.
        if (EnterMovies() != noErr)
            return Fail(host, "QuickTime is not available");
        return VRResult(host, QTVRLayerCreatePanoramaMovie(out_path, layerPictures.data(), count, layerLinks.data(),
                                                           int32_t(layerLinks.size())));
    } catch (...) {
        return InternalError(host);
    }
}

// Follows the same order as qzh_make_vr_panorama: path, pictures, QuickTime, then writing. The
// columns and rows go to the layer as given, and a refusal comes back through VRResult.
QZH_API int qzh_make_vr_object(qzh_host *host, const char *out_path, const char *const *pictures, int32_t count,
                               int32_t columns, int32_t rows) {
    if (!host)
        return QZH_ERROR;
    try {
        std::vector<RGBImage> images;
        std::vector<QTVRLayerPicture> layerPictures;
        if (!out_path || !ReadVRPictures(host, pictures, count, images, layerPictures))
            return out_path ? QZH_ERROR : Fail(host, "no output path");
        if (EnterMovies() != noErr)
            return Fail(host, "QuickTime is not available");
        return VRResult(host, QTVRLayerCreateObjectMovie(out_path, layerPictures.data(), count, columns, rows));
    } catch (...) {
        return InternalError(host);
    }
}

}  // extern "C"
