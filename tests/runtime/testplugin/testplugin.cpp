// A small plug-in for the host's tests: its classes use every kind of declaration, property and
// entry point that real plug-ins use, and it logs constructors and destructors.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "qt/quicktime.h"
#include "qz/plugin.h"

namespace {

// Exercises the host from the plug-in's side and makes the effects visible to the tests.
// HOSKPluginMain stores the resolver here first, and after that the helpers look up host entry
// points by name through Entry whenever they need one. It then registers static tables that give
// the host handlers, field offsets and declarations. Handlers reach their record by adding the
// class's dataOffset to the object pointer. Constructors and destructors write to gLog, which
// TakeLog hands out and empties.
QZResolver gResolver = nullptr;
std::string gLog;      // "+Counter +Special -Special -Counter "
std::string gLogFile;  // where the log also goes, so that it can be read after the host has gone

// The file is opened for appending and closed again for each entry, so the entry is written out
// even if the host goes right afterwards.
void Log(const char *entry) {
    gLog += entry;
    if (gLogFile.empty())
        return;
    if (FILE *file = std::fopen(gLogFile.c_str(), "a")) {
        std::fputs(entry, file);
        std::fclose(file);
    }
}

template <typename Proc>
Proc Entry(const char *name) {
    // The result is null until HOSKPluginMain has stored the resolver, and a caller can test it
    // before use. The cast checks nothing, so Proc must match the entry's real signature.
    return reinterpret_cast<Proc>(gResolver ? gResolver(name) : nullptr);
}

// Handlers return the new string to the host; a string that stays inside the plug-in must be given
// back with UnlockString.
QZString BuildString(const std::string &text) {
    auto build = Entry<HOSKBuildStringProc>("HOSKBuildString");
    return build ? build(text.data(), static_cast<int32_t>(text.size())) : nullptr;
}

// The characters start at the second byte of the buffer, and length does not count the first. A
// null string is read as an empty one.
std::string Text(QZString string) {
    return string ? std::string(string->buffer + 1, static_cast<size_t>(string->length)) : std::string();
}

void UnlockString(QZString string) {
    if (auto unlock = Entry<HOSKUnlockStringProc>("HOSKUnlockString"))
        unlock(string);
}

QZObject NewInstance(const char *className) {
    auto make = Entry<PluginNewInstanceProc>("PluginNewInstance");
    return make ? make(className) : nullptr;
}

void UnlockObject(QZObject object) {
    if (auto unlock = Entry<HOSKUnlockObjectProc>("HOSKUnlockObject"))
        unlock(object);
}

template <typename T>
T *Data(QZObject object, const ClassDescription &description) {
    // The tables below leave dataOffset for the host to fill in, so this works only for a
    // registered class. The description must be that of the class that declares T, since a
    // subclass object holds one record per class.
    return reinterpret_cast<T *>(reinterpret_cast<char *>(object) + description.dataOffset);
}

#define HANDLER(f) reinterpret_cast<QZHandler>(f)
#define COUNT(table) static_cast<int32_t>(sizeof(table) / sizeof((table)[0]))

// Counter: a root class with fields of every standard-access type.
struct CounterRecord {
    int32_t value;
    int32_t fixed;
    double ratio;
    uint8_t flag;
    QZString label;    // standard access
    QZObject partner;  // standard access
    QZObject held;     // locked by Hold, unlocked by the destructor
    // Held by pointer because no C++ constructor runs for the record. The name setter allocates it
    // and the destructor deletes it; until then the code counts on the field being null.
    std::string *name;
};

// Declared ahead because handlers need the offsets in these descriptions, while the descriptions
// need the addresses of the handlers.
extern ClassDescription gCounter;
extern ClassDescription gSpecial;
extern ClassDescription gClip;

CounterRecord *CounterOf(QZObject self) { return Data<CounterRecord>(self, gCounter); }

// Only `fixed` is set; the other handlers rely on the remaining fields starting out as zero.
// Special's constructor reads the 7.
void CounterConstructor(QZObject self) {
    Log("+Counter ");
    CounterOf(self)->fixed = 7;
}

// Gives back what the handlers acquired themselves: the lock taken by Hold and the string made by
// the name setter. The standard-access fields are not touched here.
void CounterDestructor(QZObject self) {
    Log("-Counter ");
    CounterRecord *record = CounterOf(self);
    UnlockObject(record->held);
    delete record->name;
}

void CounterStart(QZObject self, int32_t start) { CounterOf(self)->value = start; }
int32_t CounterAdd(QZObject self, int32_t amount) { return CounterOf(self)->value += amount; }
double CounterScale(QZObject self, double factor) { return CounterOf(self)->ratio * factor; }
uint8_t CounterNegate(QZObject, uint8_t b) { return b ? 0 : 1; }
QZString CounterEcho(QZObject, QZString s) { return BuildString(Text(s) + "!"); }
int32_t CounterPing(QZObject) { return 42; }
void CounterReset(QZObject self) { CounterOf(self)->value = 0; }

QZString CounterDescribe(QZObject, QZObject picture) {
    // The declaration gives the parameter a default of nil, so a call without arguments arrives
    // here with null.
    if (!picture)
        return BuildString("nil");
    PictureDescription description;
    // Filled with junk first, so that a field the host fails to set shows up in the text instead
    // of passing for a zero.
    std::memset(&description, 0xAB, sizeof description);
    Entry<lockPictureDescriptionProc>("lockPictureDescription")(picture, &description);
    std::string text = std::to_string(description.width) + "x" + std::to_string(description.height) + " kind " +
                       std::to_string(description.kind) + (description.value ? "" : " empty");
    // The text is complete before the picture is unlocked, so nothing from the description is used
    // afterwards.
    Entry<unlockPictureDescriptionProc>("unlockPictureDescription")(picture);
    return BuildString(text);
}

// A picture built from the DIB of another one, as movie frames come back to the host.
QZObject CounterCopyPicture(QZObject, QZObject picture) {
    PictureDescription description{};
    Entry<lockPictureDescriptionProc>("lockPictureDescription")(picture, &description);
    QZObject copy = nullptr;
    // For a picture of another kind the copy stays null, and the caller gets nil.
    if (description.kind == kPictureKindPackedDIB) {
        // The host copies the block: scribble over ours after the call.
        const auto *header = static_cast<const uint8_t *>(description.value);
        int32_t width = description.width, height = description.height;
        // A 40-byte header and padded 24-bit rows, with no colour table. For 6 by 4 pixels a row
        // takes (144 + 31) / 32 = 5 words, or 20 bytes, and the block 40 + 80 = 120.
        size_t size = 40 + ((size_t(width) * 24 + 31) / 32) * 4 * size_t(height);
        void *block = std::malloc(size);
        std::memcpy(block, header, size);
        copy = Entry<HOSKBuildPictureFromDIBProc>("HOSKBuildPictureFromDIB")(block, 1);
        std::memset(block, 0, size);
        std::free(block);
    }
    // Unlocked last, because the block was copied from memory that the description points to.
    Entry<unlockPictureDescriptionProc>("unlockPictureDescription")(picture);
    return copy;
}

// A ByRef parameter arrives as a pointer to the caller's variable, which owns its string. The old
// text must therefore be copied before the string is unlocked and replaced. With "abc" and the
// default replacement the variable becomes "new<abc>".
void CounterSwap(QZObject, QZString *variable, QZString replacement) {
    std::string old = Text(*variable);
    UnlockString(*variable);
    *variable = BuildString(Text(replacement) + "<" + old + ">");
}

// Three handlers share the declared name Pick; the returned text tells which of them the host
// chose for the given arguments.
QZString CounterPick2(QZObject, int32_t, int32_t) { return BuildString("integers"); }
QZString CounterPickDouble(QZObject, int32_t, double) { return BuildString("double"); }
QZString CounterPick1(QZObject, int32_t) { return BuildString("one"); }

QZObject CounterTwin(QZObject self) {
    // The class is registered as "Counter"; the lower-case name relies on the host ignoring case.
    // The new object's reference passes to the caller.
    QZObject twin = NewInstance("counter");
    if (twin)
        CounterOf(twin)->value = CounterOf(self)->value;
    return twin;
}

// The new object is locked before the old one is unlocked. In the other order, holding the same
// object again could destroy it in between. Passing nil just lets go of the old one.
void CounterHold(QZObject self, QZObject other) {
    CounterRecord *record = CounterOf(self);
    if (other)
        Entry<HOSKLockObjectProc>("HOSKLockObject")(other);
    UnlockObject(record->held);
    record->held = other;
}

// NewInstance gives the plug-in a reference of its own, which is dropped once the exception has
// been handed to the host.
void RaiseUnsupportedFormat() {
    QZObject exception = NewInstance("UnsupportedFormatException");
    Entry<RuntimeRaiseExceptionProc>("RuntimeRaiseException")(exception);
    UnlockObject(exception);
}

// Returns a distinctive 5 after raising, so that a host overlooking the exception would show that
// number as the result.
int32_t CounterReject(QZObject, QZString) {
    RaiseUnsupportedFormat();
    return 5;
}

QZString CounterConvert(QZObject, QZString s, int32_t encoding) {
    auto convert = Entry<HOSKConvertStringProc>("HOSKConvertString");
    return convert ? convert(s, encoding) : nullptr;
}

// To the encoding and back to the host's own.
QZString CounterRoundTrip(QZObject self, QZString s, int32_t encoding) {
    QZString there = CounterConvert(self, s, encoding);
    if (!there)
        return nullptr;
    QZString back = CounterConvert(self, there, Entry<HOSKGetFontEncodingProc>("HOSKGetFontEncoding")("System"));
    UnlockString(there);
    return back;
}

// Property handlers get one more integer after the object, which the handlers here ignore. A name
// that was never set reads as an empty string.
QZString CounterNameGetter(QZObject self, int32_t) {
    std::string *name = CounterOf(self)->name;
    return BuildString(name ? *name : "");
}

// The new text comes from the host's string and not from the record, so the old name can be
// deleted first.
void CounterNameSetter(QZObject self, int32_t, QZString value) {
    CounterRecord *record = CounterOf(self);
    delete record->name;
    record->name = new std::string(Text(value));
}

int32_t CounterDoubledGetter(QZObject self, int32_t) { return CounterOf(self)->value * 2; }

// A setter that refuses every format but one, as a video track refuses unknown codecs.
QZString CounterFormatGetter(QZObject, int32_t) { return BuildString("raw "); }
// The comparison includes the trailing blank: "raw" without it is refused. An accepted value is
// not stored, since the getter has a fixed answer.
void CounterFormatSetter(QZObject, int32_t, QZString value) {
    if (Text(value) != "raw ")
        RaiseUnsupportedFormat();
}

int32_t CounterRefusedGetter(QZObject, int32_t) {
    RaiseUnsupportedFormat();
    return 0;
}

// With standard access the host reads and writes the record field at the given offset itself; with
// handlers it calls them, and the offset stays 0. A null setter makes the property read-only, as
// for Fixed and Doubled.
PropertyDescription gCounterProperties[] = {
    {0, "Value", "Integer", 0, QZ_STANDARD_ACCESS, QZ_STANDARD_ACCESS, offsetof(CounterRecord, value), {}},
    {0, "Fixed", "Integer", 0, QZ_STANDARD_ACCESS, nullptr, offsetof(CounterRecord, fixed), {}},
    {0, "Ratio", "Double", 0, QZ_STANDARD_ACCESS, QZ_STANDARD_ACCESS, offsetof(CounterRecord, ratio), {}},
    {0, "Flag", "Boolean", 0, QZ_STANDARD_ACCESS, QZ_STANDARD_ACCESS, offsetof(CounterRecord, flag), {}},
    {0, "Label", "String", 0, QZ_STANDARD_ACCESS, QZ_STANDARD_ACCESS, offsetof(CounterRecord, label), {}},
    {0, "Partner", "Counter", 0, QZ_STANDARD_ACCESS, QZ_STANDARD_ACCESS, offsetof(CounterRecord, partner), {}},
    {0, "Name", "String", 0, HANDLER(CounterNameGetter), HANDLER(CounterNameSetter), 0, {}},
    {0, "Doubled", "Integer", 0, HANDLER(CounterDoubledGetter), nullptr, 0, {}},
    {0, "Format", "String", 0, HANDLER(CounterFormatGetter), HANDLER(CounterFormatSetter), 0, {}},
    {0, "Refused", "Integer", 0, HANDLER(CounterRefusedGetter), nullptr, 0, {}},  // a getter that raises
};

// The casts drop the handlers' types, so the declaration text is all that tells the host how to
// call them. Its parameters must match the C++ ones that follow the object. The entry named after
// the class, without a result type, is its constructor with arguments.
MethodDescription gCounterMethods[] = {
    {HANDLER(CounterStart), 0, "Counter(start as integer)", 0},
    {HANDLER(CounterAdd), 0, "Add(amount As Integer) As Integer", 0},
    {HANDLER(CounterScale), 0, "Scale(factor As double) As Double", 0},
    {HANDLER(CounterNegate), 0, "Negate(b As Boolean) As Boolean", 0},
    {HANDLER(CounterEcho), 0, "Echo(s As String) As String", 0},
    {HANDLER(CounterPing), 0, "Ping As Integer", 0},
    {HANDLER(CounterReset), 0, "Reset", 0},
    {HANDLER(CounterDescribe), 0, "Describe(p as Picture = nil) As String", 0},
    {HANDLER(CounterCopyPicture), 0, "CopyPicture(p As Picture) As Picture", 0},
    {HANDLER(CounterSwap), 0, "Swap(ByRef s As String, replacement As String = \"new\")", 0},
    {HANDLER(CounterPick2), 0, "Pick(a As Integer, b As Integer) As String", 0},
    {HANDLER(CounterPickDouble), 0, "Pick(a As Integer, b As Double) As String", 0},
    {HANDLER(CounterPick1), 0, "Pick(a As Integer) As String", 0},
    {HANDLER(CounterTwin), 0, "Twin() As Counter", 0},
    {HANDLER(CounterHold), 0, "Hold(other As Counter)", 0},
    {HANDLER(CounterReject), 0, "Reject(code As String) As Integer", 0},
    {HANDLER(CounterConvert), 0, "Convert(s As String, encoding As Integer) As String", 0},
    {HANDLER(CounterRoundTrip), 0, "RoundTrip(s As String, encoding As Integer) As String", 0},
};

ConstantDescription gCounterConstants[] = {{"Greeting = \"hi\"", {}}, {"Answer = 42", {}}};

// The initializers are positional. The null after the name means that there is no superclass, and
// each table is followed by its own count.
ClassDescription gCounter = {QZ_INTERFACE_VERSION,
                             "Counter",
                             nullptr,
                             sizeof(CounterRecord),
                             0,
                             CounterConstructor,
                             CounterDestructor,
                             gCounterProperties,
                             COUNT(gCounterProperties),
                             gCounterMethods,
                             COUNT(gCounterMethods),
                             {},
                             nullptr,
                             {},
                             gCounterConstants,
                             COUNT(gCounterConstants),
                             0,
                             {}};

// Special: a subclass with its own record beside Counter's.
struct SpecialRecord {
    int32_t extra;
};

// Counter's constructor has set `fixed` to 7 by now, so Extra starts at 8. With the order reversed
// it would be 1.
void SpecialConstructor(QZObject self) {
    Log("+Special ");
    Data<SpecialRecord>(self, gSpecial)->extra = CounterOf(self)->fixed + 1;  // the superclass ran first
}
void SpecialDestructor(QZObject) { Log("-Special "); }
// Reads the superclass's record inside a Special object, which works because CounterOf uses
// Counter's offset and not Special's.
int32_t SpecialBase(QZObject self) { return CounterOf(self)->value; }
// Declared exactly like Counter's Pick with one integer, so the answer shows whether the host
// prefers the subclass's method.
QZString SpecialPick(QZObject, int32_t) { return BuildString("special"); }

PropertyDescription gSpecialProperties[] = {
    {0, "Extra", "Integer", 0, QZ_STANDARD_ACCESS, QZ_STANDARD_ACCESS, offsetof(SpecialRecord, extra), {}},
};
MethodDescription gSpecialMethods[] = {
    {HANDLER(SpecialBase), 0, "BaseValue() As Integer", 0},
    {HANDLER(SpecialPick), 0, "Pick(a As Integer) As String", 0},
};
ClassDescription gSpecial = {QZ_INTERFACE_VERSION,
                             "Special",
                             "Counter",
                             sizeof(SpecialRecord),
                             0,
                             SpecialConstructor,
                             SpecialDestructor,
                             gSpecialProperties,
                             COUNT(gSpecialProperties),
                             gSpecialMethods,
                             COUNT(gSpecialMethods),
                             {},
                             nullptr,
                             {},
                             nullptr,
                             0,
                             0,
                             {}};

// Phoenix: its destructor makes a successor with one generation less (for ever when negative),
// as a destructor that makes a helper object does while its host goes.
struct PhoenixRecord {
    int32_t generations;
};

extern ClassDescription gPhoenix;

void PhoenixConstructor(QZObject) { Log("+Phoenix "); }
// Starting with 2, the successors get 1 and 0, and the last one makes none, so "-Phoenix " is
// logged three times. A negative start moves away from zero, and the chain ends only when the host
// stops making objects, which is logged as "refused ".
void PhoenixDestructor(QZObject self) {
    Log("-Phoenix ");
    int32_t generations = Data<PhoenixRecord>(self, gPhoenix)->generations;
    if (generations == 0)
        return;
    // The successor is left to the host, which holds every object until it goes.
    if (QZObject successor = NewInstance("Phoenix"))
        Data<PhoenixRecord>(successor, gPhoenix)->generations = generations - 1;
    else
        Log("refused ");
}

// The constructor leaves the number alone, so a test sets it through this property before letting
// the object go.
PropertyDescription gPhoenixProperties[] = {
    {0, "Generations", "Integer", 0, QZ_STANDARD_ACCESS, QZ_STANDARD_ACCESS, offsetof(PhoenixRecord, generations), {}},
};
ClassDescription gPhoenix = {QZ_INTERFACE_VERSION,
                             "Phoenix",
                             nullptr,
                             sizeof(PhoenixRecord),
                             0,
                             PhoenixConstructor,
                             PhoenixDestructor,
                             gPhoenixProperties,
                             COUNT(gPhoenixProperties),
                             nullptr,
                             0,
                             {},
                             nullptr,
                             {},
                             nullptr,
                             0,
                             0,
                             {}};

// Clip: a subclass of the host's Movie, which keeps its change count 16 bytes before this record.
struct ClipRecord {
    int32_t frames;
};

// The counter belongs to the host's part of the object, so it is reached backwards from this
// class's own record; the distance of 16 bytes is a layout the host has to keep.
void ClipTouch(QZObject self) {
    auto *changeCount = reinterpret_cast<int32_t *>(reinterpret_cast<char *>(self) + gClip.dataOffset - 16);
    *changeCount += 1;
}
// The integer is only carried as a pointer value and never followed here. CurrentMovie turns it
// back, so a number set this way can be read again unchanged, even a negative one.
void ClipSetMovie(QZObject self, int32_t movie) {
    Entry<HOSKSetMovieMovieProc>("HOSKSetMovieMovie")(self, reinterpret_cast<void *>(static_cast<intptr_t>(movie)));
}
int32_t ClipMovie(QZObject self) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(Entry<getMovieMovieProc>("getMovieMovie")(self)));
}

MethodDescription gClipMethods[] = {
    {HANDLER(ClipTouch), 0, "Touch()", 0},
    {HANDLER(ClipSetMovie), 0, "SetMovie(movie As Integer)", 0},
    {HANDLER(ClipMovie), 0, "CurrentMovie() As Integer", 0},
};
// A four-byte field at 2147483646 would end at 2147483650, past the largest 32-bit integer, so a
// bounds check done in 32 bits would wrap and let it through.
PropertyDescription gClipProperties[] = {
    // Offset plus width overflows 32 bits: the field still lies outside the record.
    {0, "Far", "Integer", 0, QZ_STANDARD_ACCESS, QZ_STANDARD_ACCESS, INT32_MAX - 1, {}},
};
// Names the host's own Movie as superclass and has neither constructor nor destructor, so Clip
// objects leave no entries in the log.
ClassDescription gClip = {QZ_INTERFACE_VERSION,
                          "Clip",
                          "Movie",
                          sizeof(ClipRecord),
                          0,
                          nullptr,
                          nullptr,
                          gClipProperties,
                          COUNT(gClipProperties),
                          gClipMethods,
                          COUNT(gClipMethods),
                          {},
                          nullptr,
                          {},
                          nullptr,
                          0,
                          0,
                          {}};

// An extension of the host's FolderItem.
QZString FolderShout(QZObject self) {
    // The path is a string this handler has to give back, so its text is copied out before the
    // unlock.
    QZString path = Entry<HOSKpathFromFolderItemProc>("HOSKpathFromFolderItem")(self);
    std::string text = Text(path);
    UnlockString(path);
    // toupper is undefined for negative values other than EOF, and bytes above 0x7F can be
    // negative as plain char, hence the cast to unsigned char.
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return BuildString(text);
}
// Counts the slashes, so "/a/b" has depth 2; a slash at the end would count too.
int32_t FolderDepthGetter(QZObject self, int32_t) {
    QZString path = Entry<HOSKpathFromFolderItemProc>("HOSKpathFromFolderItem")(self);
    std::string text = Text(path);
    UnlockString(path);
    int32_t depth = 0;
    for (char c : text)
        depth += c == '/';
    return depth;
}

PropertyDescription gFolderProperties[] = {
    {0, "Depth", "Integer", 0, HANDLER(FolderDepthGetter), nullptr, 0, {}},
    // An extension has no record: the host must not take this for a field of FolderItem's own.
    {0, "Stamp", "String", 0, QZ_STANDARD_ACCESS, QZ_STANDARD_ACCESS, 0, {}},
};
MethodDescription gFolderMethods[] = {{HANDLER(FolderShout), 0, "Shout() As String", 0}};
// For an extension the name is that of the class being extended, and the record size is 0. Its
// handlers must therefore not use Data and get what they need from the host's entry points.
ClassDescription gFolderExtension = {QZ_INTERFACE_VERSION,
                                     "FolderItem",
                                     nullptr,
                                     0,
                                     0,
                                     nullptr,
                                     nullptr,
                                     gFolderProperties,
                                     COUNT(gFolderProperties),
                                     gFolderMethods,
                                     COUNT(gFolderMethods),
                                     {},
                                     nullptr,
                                     {},
                                     nullptr,
                                     0,
                                     0,
                                     {}};

// Global methods.
QZString TakeLog() {
    // The string is built before the log is emptied. Entries already written to the log file stay
    // there.
    QZString log = BuildString(gLog);
    gLog.clear();
    return log;
}
// Only entries logged after this call reach the file; an empty path ends the writing.
void KeepLogIn(QZString path) { gLogFile = Text(path); }
QZString Hello(QZString name) { return BuildString("hello " + Text(name)); }
uint8_t Resolvable(QZString name) { return gResolver && gResolver(Text(name).c_str()) ? 1 : 0; }
// A host without the entry counts as version 0.0, which ForHost takes for an old one, while the
// check for negative versions in HOSKPluginMain does not apply to it.
double HostVersion() {
    auto version = Entry<HOSKGetQZVersionProc>("HOSKGetQZVersion");
    return version ? version() : 0.0;
}
uint8_t StartMovies() { return Entry<HOSKenterMoviesProc>("HOSKenterMovies")() != 0; }
int32_t SystemEncoding() { return Entry<HOSKGetFontEncodingProc>("HOSKGetFontEncoding")("System"); }
// Declared as returning a Counter although any class name can be passed, so a test can ask for
// other classes as well.
QZObject NewObject(QZString className) { return NewInstance(Text(className).c_str()); }

// A picture of a 32-bit graphics world whose pixels are (x, y, x + y); the host takes the world.
QZObject WorldPicture(int32_t width, int32_t height) {
    Rect bounds;
    MacSetRect(&bounds, 0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height));
    GWorldPtr world = nullptr;
    if (QTNewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr || !world)
        return nullptr;
    PixMapHandle pixels = GetGWorldPixMap(world);
    // The base address is fetched under the lock, as pixels may be addressed only while they are
    // locked.
    LockPixels(pixels);
    auto *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixels));
    // Rows may be longer than 4 * width, so each row is found through this value.
    int32_t rowBytes = GetPixRowBytes(pixels);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t *pixel = base + y * rowBytes + 4 * x;  // A, R, G, B
            pixel[0] = 0xFF, pixel[1] = static_cast<uint8_t>(x), pixel[2] = static_cast<uint8_t>(y),
            pixel[3] = static_cast<uint8_t>(x + y);
        }
    UnlockPixels(pixels);
    // The picture is built after the pixels are written and unlocked, and from here on the world
    // belongs to the host.
    QZObject picture = Entry<HOSKBuildPictureFromGWorldProc>("HOSKBuildPictureFromGWorld")(world, 1);
    // The picture shows the pixels of the moment it was built.
    LockPixels(pixels);
    std::memset(base, 0, static_cast<size_t>(rowBytes) * height);
    UnlockPixels(pixels);
    return picture;
}

// Renders into one world the way an effect sequence does: the previous picture is let go before
// the next one is built from the same world. Pixels: (x, y, frame).
GWorldPtr gRenderWorld = nullptr;
QZObject RebuiltWorldPicture(int32_t width, int32_t height) {
    Rect bounds;
    MacSetRect(&bounds, 0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height));
    // Kept in the global so that RenderWorldAlive can ask about the same world in later calls.
    if (QTNewGWorld(&gRenderWorld, 32, &bounds, nullptr, nullptr, 0) != noErr)
        return nullptr;
    auto build = Entry<HOSKBuildPictureFromGWorldProc>("HOSKBuildPictureFromGWorld");
    PixMapHandle pixels = GetGWorldPixMap(gRenderWorld);
    QZObject picture = nullptr;
    // The first picture exists only to be dropped; the second is returned, so the third colour
    // byte of every pixel is 2.
    for (uint8_t frame = 1; frame <= 2; ++frame) {
        LockPixels(pixels);
        // Fetched anew for each frame, since an address obtained under an earlier lock need not
        // hold under this one.
        auto *base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pixels));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint8_t *pixel = base + y * GetPixRowBytes(pixels) + 4 * x;  // A, R, G, B
                pixel[0] = 0xFF, pixel[1] = static_cast<uint8_t>(x), pixel[2] = static_cast<uint8_t>(y),
                pixel[3] = frame;
            }
        UnlockPixels(pixels);
        // From the second frame on this drops the only picture of the world, and the build in the
        // next line still needs that world.
        UnlockObject(picture);
        picture = build(gRenderWorld, 1);
    }
    return picture;
}
// The declared default of 1e300 does not fit an Integer, so calling this without an argument shows
// how the host treats such a default.
int32_t Identity(int32_t x) { return x; }
// The pointer is not cleared when the host disposes the world, so the answer depends on
// GetGWorldPixMap giving null for a world that has gone.
uint8_t RenderWorldAlive() { return gRenderWorld && GetGWorldPixMap(gRenderWorld) ? 1 : 0; }

// The string's bytes are a packed DIB.
QZObject DIBPicture(QZString dib) {
    // A null string stands for an empty one and holds no DIB, so the result is nil.
    if (!dib)
        return nullptr;
    return Entry<HOSKBuildPictureFromDIBProc>("HOSKBuildPictureFromDIB")(dib->buffer + 1, 1);
}

// The target Movie shows the source's movie, as a plug-in takes a host movie for a source.
void ShowMovieOf(QZObject target, QZObject source) {
    // Both steps are host entry points that take any Movie, so the target may be a Clip or a movie
    // the host opened.
    Entry<HOSKSetMovieMovieProc>("HOSKSetMovieMovie")(target, Entry<getMovieMovieProc>("getMovieMovie")(source));
}

int32_t QuickTimeVersion() {
    int32_t response = 0;
    // A failed query gives -1, so it cannot be confused with a version.
    return Gestalt(gestaltQuickTime, &response) == noErr ? response : -1;
}

// Global methods have no object, so their handlers start directly with the declared parameters.
MethodDescription gGlobals[] = {
    {HANDLER(TakeLog), 0, "TakeLog() As String", 0},
    {HANDLER(Hello), 0, "Hello(name As String = \"world\") As String", 0},
    {HANDLER(Resolvable), 0, "Resolvable(name As String) As Boolean", 0},
    {HANDLER(HostVersion), 0, "HostVersion() As Double", 0},
    {HANDLER(StartMovies), 0, "StartMovies() As Boolean", 0},
    {HANDLER(SystemEncoding), 0, "SystemEncoding() As Integer", 0},
    {HANDLER(NewObject), 0, "NewObject(className As String) As Counter", 0},
    {HANDLER(WorldPicture), 0, "WorldPicture(width As Integer, height As Integer) As Picture", 0},
    {HANDLER(DIBPicture), 0, "DIBPicture(dib As String) As Picture", 0},
    {HANDLER(RebuiltWorldPicture), 0, "RebuiltWorldPicture(width As Integer, height As Integer) As Picture", 0},
    {HANDLER(RenderWorldAlive), 0, "RenderWorldAlive() As Boolean", 0},
    {HANDLER(Identity), 0, "Identity(x As Integer = 1e300) As Integer", 0},
    {HANDLER(ShowMovieOf), 0, "ShowMovieOf(target As Movie, source As Movie)", 0},
    {HANDLER(KeepLogIn), 0, "KeepLogIn(path As String)", 0},
    {HANDLER(QuickTimeVersion), 0, "QuickTimeVersion() As Integer", 0},
};

// Older hosts read 12-byte method records; the converted tables live as long as the plug-in.
OldMethodDescription gOldTables[32];
// The first free slot. Slots are handed out in order and never returned, because the host may keep
// pointers to them.
size_t gOldUsed = 0;

// For a host before 5.9 the table is rewritten into the next free slots. Counter's 18 methods,
// Special's 2, Clip's 3 and the extension's 1 use 24 of the 32; a table that no longer fits is
// passed on unconverted, so the pool must grow with the tables.
MethodDescription *ForHost(MethodDescription *methods, int32_t count) {
    double version = HostVersion();
    if (!(version < 5.9) || gOldUsed + static_cast<size_t>(count) > sizeof gOldTables / sizeof gOldTables[0])
        return methods;
    OldMethodDescription *old = gOldTables + gOldUsed;
    gOldUsed += static_cast<size_t>(count);
    for (int32_t i = 0; i < count; ++i) {
        old[i].handler = methods[i].handler;
        old[i].declaration = methods[i].declaration;
    }
    // The description's field has the newer type, so the cast only satisfies the compiler; the old
    // host reads the shorter records.
    return reinterpret_cast<MethodDescription *>(old);
}

// Replaces the method table inside the description before the host sees it. Each description must
// come here only once, because on an old host a second pass would read converted records as new
// ones.
void Register(const char *entry, ClassDescription &description) {
    description.methods = ForHost(description.methods, description.methodCount);
    if (auto proc = Entry<PluginRegisterClassProc>(entry))
        proc(&description);
}

}  // namespace

// The resolver has to be stored first, as every lookup depends on it. Counter is registered before
// Special, which names it as its superclass.
extern "C" __attribute__((visibility("default"))) void HOSKPluginMain(QZResolver resolver) {
    gResolver = resolver;
    if (auto announce = Entry<RegisterPluginVersionProc>("RegisterPluginVersion"))
        announce(QZ_INTERFACE_VERSION);
    Register("PluginRegisterClass", gCounter);
    // Counter is already registered at this point, so the object can be made. The exception then
    // leaves through the entry point, and the host has to catch it and clean up.
    if (HostVersion() < 0) {
        // Gives up part way, leaving an object behind for the host to destroy.
        NewInstance("Counter");
        throw std::runtime_error("no host below version 0");
    }
    Register("PluginRegisterClass", gSpecial);
    Register("PluginRegisterClass", gClip);
    Register("PluginRegisterClass", gPhoenix);
    Register("PluginRegisterClassExtension", gFolderExtension);
    // The records are handed over one at a time by address, and the array is static, so the
    // pointers remain valid after this function returns.
    if (auto proc = Entry<PluginRegisterMethodProc>("PluginRegisterMethod"))
        for (MethodDescription &method : gGlobals)
            proc(&method);
}
