/*
 * Asks libavcodec's parser whether decoding can start at a sample, without decoding a picture. The
 * constructor builds the parser and its codec context in a local State and moves it into `state_`
 * only after each step has worked, so a null `state_` is the one sign of a finder that isn't
 * ready, and IsKeyFrame then answers false. One parser, context and buffer serve successive
 * samples, so calls on one finder must not overlap.
 */
#include "icm/key_frames.h"

#include <cstring>
#include <vector>

#include "icm/codec_table.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace qticm {

struct KeyFrameFinder::State {
    AVCodecContext *context = nullptr;
    AVCodecParserContext *parser = nullptr;
    std::vector<uint8_t> buffer;
    ~State() {
        if (parser)
            av_parser_close(parser);
        // Frees the extradata along with the context, and does nothing for a context that is still
        // null.
        avcodec_free_context(&context);
    }
};

KeyFrameFinder::KeyFrameFinder(const VideoFormat &format) {
    const CodecEntry *entry = FindCodec(format.codecType);
    if (entry == nullptr)
        return;
    const AVCodecDescriptor *descriptor = avcodec_descriptor_get(entry->decoder);
    // With an intra-only codec each frame stands alone, so there is nothing to look for and the
    // finder stays not ready.
    if (descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_INTRA_ONLY))
        return;
    auto state = std::make_unique<State>();
    state->parser = av_parser_init(entry->decoder);
    const AVCodec *codec = avcodec_find_decoder(entry->decoder);
    state->context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!state->parser || !state->context)
        return;
    // Each call passes one whole sample, so the parser must not hold data back while it looks for
    // the next frame's start.
    state->parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    if (!format.setup.empty()) {
        // The context takes ownership, so this must come from libavutil's allocator. The zeroed
        // padding is there because libavcodec's readers may run past the end of the data.
        state->context->extradata =
            static_cast<uint8_t *>(av_mallocz(format.setup.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (state->context->extradata == nullptr)
            return;
        std::memcpy(state->context->extradata, format.setup.data(), format.setup.size());
        state->context->extradata_size = int(format.setup.size());
    }
    state_ = std::move(state);
}

KeyFrameFinder::~KeyFrameFinder() = default;

bool KeyFrameFinder::IsKeyFrame(const uint8_t *data, size_t size) {
    // The limit keeps both the size and the padded size within the parser's int.
    if (!state_ || size == 0 || size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE)
        return false;
    // The caller's bytes need not have padding after them, so the parser reads a copy that does.
    state_->buffer.assign(data, data + size);
    state_->buffer.resize(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    uint8_t *out = nullptr;
    int outSize = 0;
    av_parser_parse2(state_->parser, state_->context, &out, &outSize, state_->buffer.data(), int(size), AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, 0);
    // As libavformat reads the parser: a key frame flag, or else an intra picture.
    const AVCodecParserContext *p = state_->parser;
    // A `key_frame` of -1 means the parser could not tell, and only then does the picture type
    // decide; 0 is a firm no, even for an intra picture.
    return p->key_frame == 1 || (p->key_frame == -1 && p->pict_type == AV_PICTURE_TYPE_I);
}

}  // namespace qticm
