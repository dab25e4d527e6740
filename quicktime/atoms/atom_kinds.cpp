// The dispatch table: which atoms are containers and how each known leaf is dumped. Atoms not listed
// are leaves kept byte for byte.
#include "atoms/atom.h"
#include "atoms/data_refs.h"
#include "atoms/edit_list.h"
#include "atoms/file_level.h"
#include "atoms/media_header.h"
#include "atoms/media_info.h"
#include "atoms/movie_header.h"
#include "atoms/sample_desc.h"
#include "atoms/sample_tables.h"
#include "atoms/track_header.h"
#include "atoms/track_refs.h"
#include "atoms/user_data.h"

namespace qtatoms {

// Maps a four-character code to how its atom is treated, through one constant table and a linear
// search. A row with the container flag has no dumper of its own, because its payload is walked as
// further atoms. A leaf row has a dumper that parses the payload and appends text to the caller's
// string. The udta and tref rows also carry a child dumper, which receives the child's type as an
// argument instead of having it looked up here.
static const AtomKind atomKinds[] = {
    {FourCC("moov"), true, nullptr, nullptr},          {FourCC("trak"), true, nullptr, nullptr},
    {FourCC("edts"), true, nullptr, nullptr},          {FourCC("mdia"), true, nullptr, nullptr},
    {FourCC("minf"), true, nullptr, nullptr},          {FourCC("dinf"), true, nullptr, nullptr},
    {FourCC("stbl"), true, nullptr, nullptr},          {FourCC("gmhd"), true, nullptr, nullptr},
    {FourCC("udta"), true, nullptr, DumpUserDataItem}, {FourCC("tref"), true, nullptr, DumpTrackReference},
    {FourCC("ftyp"), false, DumpFtyp, nullptr},        {FourCC("pnot"), false, DumpPnot, nullptr},
    {FourCC("mvhd"), false, DumpMvhd, nullptr},        {FourCC("tkhd"), false, DumpTkhd, nullptr},
    {FourCC("elst"), false, DumpElst, nullptr},        {FourCC("mdhd"), false, DumpMdhd, nullptr},
    {FourCC("hdlr"), false, DumpHdlr, nullptr},        {FourCC("vmhd"), false, DumpVmhd, nullptr},
    {FourCC("smhd"), false, DumpSmhd, nullptr},        {FourCC("dref"), false, DumpDref, nullptr},
    {FourCC("stsd"), false, DumpStsd, nullptr},        {FourCC("stts"), false, DumpStts, nullptr},
    {FourCC("ctts"), false, DumpCtts, nullptr},        {FourCC("stss"), false, DumpStss, nullptr},
    {FourCC("stsc"), false, DumpStsc, nullptr},        {FourCC("stsz"), false, DumpStsz, nullptr},
    {FourCC("stco"), false, DumpStco, nullptr},        {FourCC("co64"), false, DumpCo64, nullptr},
    {FourCC("load"), false, DumpLoad, nullptr},
};

// The pointer refers to the static table, so it stays valid for the whole run and must not be
// freed. The first match wins, so a second row for the same code would have no effect.
const AtomKind *FindAtomKind(uint32_t type) {
    for (const AtomKind &kind : atomKinds)
        if (kind.type == type)
            return &kind;
    // Null is the normal answer for an unlisted type such as 'mdat', so test it before reading any
    // field.
    return nullptr;
}

}  // namespace qtatoms
