// Built without SDL: no sound.
#include "controller/sound.h"

namespace qtcontroller {

std::unique_ptr<SoundOutput> SoundOutput::Open(std::unique_ptr<SoundSource>) { return nullptr; }

}  // namespace qtcontroller
