// Image sequences of every kind (compression sequences, effect decompression sequences) share one
// reference type, so CDSequenceEnd ends any of them: each registers with the function that ends it.
#pragma once

#include "qt/types.h"

namespace qtcore {

using SequenceEnd = OSErr (*)(void *sequence);

// The sequence's token, or 0 when the table is full.
ImageSequence RegisterSequence(void *sequence, SequenceEnd end);
// The sequence behind a live token whose end function is `end` (so a compression call never
// resolves an effect sequence), or null.
void *LookupSequence(ImageSequence token, SequenceEnd end);
// Unregisters a live token and runs its end function; paramErr for a token that is not live.
OSErr EndSequence(ImageSequence token);

}  // namespace qtcore
