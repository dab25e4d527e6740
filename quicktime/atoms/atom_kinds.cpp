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

static const AtomKind atom_kinds[] = {
    {fourcc("moov"), true, nullptr, nullptr},
    {fourcc("trak"), true, nullptr, nullptr},
    {fourcc("edts"), true, nullptr, nullptr},
    {fourcc("mdia"), true, nullptr, nullptr},
    {fourcc("minf"), true, nullptr, nullptr},
    {fourcc("dinf"), true, nullptr, nullptr},
    {fourcc("stbl"), true, nullptr, nullptr},
    {fourcc("gmhd"), true, nullptr, nullptr},
    {fourcc("udta"), true, nullptr, dump_user_data_item},
    {fourcc("tref"), true, nullptr, dump_track_reference},
    {fourcc("ftyp"), false, dump_ftyp, nullptr},
    {fourcc("pnot"), false, dump_pnot, nullptr},
    {fourcc("mvhd"), false, dump_mvhd, nullptr},
    {fourcc("tkhd"), false, dump_tkhd, nullptr},
    {fourcc("elst"), false, dump_elst, nullptr},
    {fourcc("mdhd"), false, dump_mdhd, nullptr},
    {fourcc("hdlr"), false, dump_hdlr, nullptr},
    {fourcc("vmhd"), false, dump_vmhd, nullptr},
    {fourcc("smhd"), false, dump_smhd, nullptr},
    {fourcc("dref"), false, dump_dref, nullptr},
    {fourcc("stsd"), false, dump_stsd, nullptr},
    {fourcc("stts"), false, dump_stts, nullptr},
    {fourcc("ctts"), false, dump_ctts, nullptr},
    {fourcc("stss"), false, dump_stss, nullptr},
    {fourcc("stsc"), false, dump_stsc, nullptr},
    {fourcc("stsz"), false, dump_stsz, nullptr},
    {fourcc("stco"), false, dump_stco, nullptr},
    {fourcc("co64"), false, dump_co64, nullptr},
    {fourcc("load"), false, dump_load, nullptr},
};

const AtomKind *find_atom_kind(uint32_t type) {
    for (const AtomKind &kind : atom_kinds)
        if (kind.type == type)
            return &kind;
    return nullptr;
}

}  // namespace qtatoms
