/*
 * Handles the media header and the handler atom: parse, write and dump for each. The media header
 * shares its opening fields with other headers through HeaderTimes. The handler's name can be
 * stored in two ways, so parsing detects the form and records it for the writer. Dumping a handler
 * also changes the shared context that later dumpers receive.
 */
#include "atoms/media_header.h"

#include <algorithm>

namespace qtatoms {

MediaHeader ParseMdhd(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "mdhd");
    MediaHeader h;
    const HeaderTimes t = ReadHeaderTimes(in, "mdhd", 0);
    h.version = t.version;
    h.flags = t.flags;
    h.creationTime = t.creationTime;
    h.modificationTime = t.modificationTime;
    h.timeScale = t.field;
    h.duration = t.duration;
    h.language = in.U16();
    h.quality = in.U16();
    h.trailing = in.Rest();
    return h;
}

Bytes WriteMdhd(const MediaHeader &h) {
    Bytes out;
    // The braces fill HeaderTimes by position, so the order must follow that struct. A duration of
    // 4294967296 makes the output version 1 even if h.version is 0.
    PutHeaderTimes(out, {h.version, h.flags, h.creationTime, h.modificationTime, h.timeScale, h.duration}, 0);
    PutU16(out, h.language);
    PutU16(out, h.quality);
    PutBytes(out, h.trailing);
    return out;
}

void DumpMdhd(const uint8_t *payload, size_t size, DumpContext &, std::string &out) {
    MediaHeader h = ParseMdhd(payload, size);
    out += " v" + std::to_string(h.version) + " scale=" + std::to_string(h.timeScale) +
           " duration=" + std::to_string(h.duration) + " language=" + std::to_string(h.language) +
           " quality=" + std::to_string(h.quality);
    if (!h.trailing.empty())
        out += " trailing=" + std::to_string(h.trailing.size());
}

Handler ParseHdlr(const uint8_t *payload, size_t size) {
    Reader in(payload, size, "hdlr");
    Handler h;
    h.flags = ReadVersionFlags(in).flags;
    h.componentType = in.U32();
    h.subtype = in.U32();
    h.manufacturer = in.U32();
    h.componentFlags = in.U32();
    h.componentFlagsMask = in.U32();
    // An empty rest must be handled first: the test below reads name[0] and computes left - 1.
    size_t left = in.Remaining();
    if (left == 0) {
        h.nameForm = NameForm::kAbsent;
        return h;
    }
    const uint8_t *name = payload + in.Position();
    // A length byte that accounts for exactly the rest is taken as Pascal, even with zeros in the
    // text. With 6 bytes left, 5 then "Video" is Pascal; "Video" then 0 starts with 86, which does
    // not fit, so it is a C string. A lone 0 counts as an empty Pascal name.
    if (name[0] == left - 1 || (name[0] != 0 && name[0] < left && std::find(name + 1, name + left, 0) == name + left)) {
        // A length byte that fits and no terminator: the QuickTime form, possibly with bytes after it.
        h.name.assign(reinterpret_cast<const char *>(name + 1), name[0]);
        in.Skip(size_t(name[0]) + 1);
    } else {
        const uint8_t *end = std::find(name, name + left, 0);
        h.name.assign(reinterpret_cast<const char *>(name), size_t(end - name));
        h.nameForm = NameForm::kCString;
        // Steps over the terminator too, if there is one. Without it, end - name + 1 is one more
        // than left, so the minimum stops at the payload's end.
        in.Skip(std::min(left, size_t(end - name) + 1));
    }
    h.trailing = in.Rest();
    return h;
}

Bytes WriteHdlr(const Handler &h) {
    Bytes out;
    PutVersionFlags(out, 0, h.flags);
    for (uint32_t value : {h.componentType, h.subtype, h.manufacturer, h.componentFlags, h.componentFlagsMask})
        PutU32(out, value);
    if (h.nameForm == NameForm::kPascal) {
        // The length is a single byte, so a 300-byte name is cut to its first 255 bytes.
        size_t length = std::min<size_t>(h.name.size(), 255);
        PutU8(out, uint8_t(length));
        out.insert(out.end(), h.name.begin(), h.name.begin() + long(length));
    } else if (h.nameForm == NameForm::kCString) {
        out.insert(out.end(), h.name.begin(), h.name.end());
        PutU8(out, 0);
    }
    PutBytes(out, h.trailing);
    return out;
}

void DumpHdlr(const uint8_t *payload, size_t size, DumpContext &context, std::string &out) {
    // Parsing comes first, so a payload that throws leaves the context as it was. A 'dhlr' is
    // passed over because its subtype, such as 'alis', would replace the track's 'vide' or 'soun'.
    Handler h = ParseHdlr(payload, size);
    // The media handler (in mdia; type 0 in ISO files) says how the sample descriptions below read.
    if (h.componentType != FourCC("dhlr"))
        context.handler = h.subtype;
    out += " type='" + FourCCText(h.componentType) + "' subtype='" + FourCCText(h.subtype) + "' manufacturer='" +
           FourCCText(h.manufacturer) + "' name=" + Quoted(h.name);
    if (h.nameForm == NameForm::kCString)
        out += " (c string)";
    if (!h.trailing.empty())
        out += " trailing=" + std::to_string(h.trailing.size());
}

}  // namespace qtatoms
