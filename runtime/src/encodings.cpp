/*
 * Converts host strings between the encodings of one small table, which ties host values to iconv
 * names. ConvertString looks up both names through EncodingName, so a value absent from the table
 * ends the conversion before iconv is opened. The result is a new string, and the input is left as
 * it was.
 */
#include "encodings.h"

#include <iconv.h>
#include <cerrno>
#include <string>

#include "hoststrings.h"

namespace qzruntime {

namespace {

const struct {
    int32_t value;
    const char *name;
} kEncodings[] = {
    {kEncodingUTF8, "UTF-8"}, {0x0000, "MACINTOSH"},                       // Mac Roman
    {0x0100, "UTF-16BE"},                                                  // Unicode
    {0x0201, "ISO-8859-1"},   {0x0202, "ISO-8859-2"}, {0x0500, "CP1252"},  // Windows Latin 1
    {0x0501, "CP1250"},                                                    // Windows Latin 2
    {0x0600, "ASCII"},
};

}  // namespace

const char *EncodingName(int32_t encoding) {
    for (const auto &entry : kEncodings)
        if (entry.value == encoding)
            return entry.name;
    return nullptr;
}

QZString ConvertString(QZString string, int32_t encoding) {
    // A null string counts as UTF-8 text.
    int32_t source = string ? string->encoding : kEncodingUTF8;
    const char *to = EncodingName(encoding);
    const char *from = EncodingName(source);
    if (!to || !from)
        return nullptr;
    if (source == encoding)
        return NewString(StringText(string), StringLength(string), encoding);

    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1))
        return nullptr;
    std::string input = StringBytes(string);
    // Room for four output bytes per input byte plus 16, so 3 bytes start with 28.
    std::string output(input.size() * 4 + 16, '\0');
    char *in = input.data();
    size_t inLeft = input.size();
    char *out = output.data();
    size_t outLeft = output.size();
    bool ok = true;
    while (inLeft > 0) {
        if (iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            continue;
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        // The output is full: iconv has advanced both pointers past what it converted, so the loop
        // can go on from there. The resize may move the buffer, hence `out` is set again from the
        // count of bytes used.
        size_t used = output.size() - outLeft;
        output.resize(output.size() * 2);
        out = output.data() + used;
        outLeft = output.size() - used;
    }
    iconv_close(converter);
    if (!ok)
        return nullptr;
    return NewString(output.data(), static_cast<int32_t>(output.size() - outLeft), encoding);
}

}  // namespace qzruntime
