/*
 * Creates, counts and reads host strings, whose text starts one byte into a separately allocated
 * buffer. NewString gives the caller one reference, LockString adds one, and the UnlockString that
 * drops the last frees both buffer and record.
 */
#include "hoststrings.h"

#include <cstdlib>
#include <cstring>

namespace qzruntime {

QZString NewString(const char *bytes, int32_t length, int32_t encoding) {
    if (length < 0 || (length > 0 && !bytes))
        return nullptr;
    // For "abc" the buffer takes 5 bytes: the leading zero, three of text and the final NUL. If
    // either allocation fails, both are freed, as free accepts null.
    auto *string = static_cast<QZStringRecord *>(std::calloc(1, sizeof(QZStringRecord)));
    // buffer[0] is ours, the text follows, then a NUL that the length does not count.
    char *buffer = static_cast<char *>(std::malloc(static_cast<size_t>(length) + 2));
    if (!string || !buffer) {
        std::free(string);
        std::free(buffer);
        return nullptr;
    }
    buffer[0] = 0;
    if (length > 0)
        std::memcpy(buffer + 1, bytes, static_cast<size_t>(length));
    buffer[length + 1] = 0;
    string->referenceCount = 1;
    string->buffer = buffer;
    string->encoding = encoding;
    string->length = length;
    return string;
}

void LockString(QZString string) {
    if (string)
        ++string->referenceCount;
}

void UnlockString(QZString string) {
    if (!string || --string->referenceCount > 0)
        return;
    std::free(string->buffer);
    std::free(string);
}

const char *StringText(QZString string) { return string ? string->buffer + 1 : ""; }

int32_t StringLength(QZString string) { return string ? string->length : 0; }

// Copies by the stored length, so NUL bytes inside the text survive.
std::string StringBytes(QZString string) {
    return string ? std::string(string->buffer + 1, static_cast<size_t>(string->length)) : std::string();
}

}  // namespace qzruntime
