// Built without SDL: the controller is always headless.
#include "controller/window.h"

namespace qtcontroller {

std::unique_ptr<Window> Window::Open(const std::string &, int, int) { return nullptr; }

}  // namespace qtcontroller
