/*
 * Fills the function table by expanding the shared list into one lookup per entry, stopping at the
 * first that comes back null; entries before it stay set.
 */
#include "platform/render/gl_api.h"

namespace zk::render {

bool GlApi::load(ProcLookup lookup, std::string* error) {
#define ZK_GL_LOAD(type, name)                                                   \
    name = reinterpret_cast<type>(lookup("gl" #name));                           \
    if (name == nullptr) {                                                       \
        if (error) *error = "OpenGL function gl" #name " is not available";     \
        return false;                                                            \
    }
    ZK_GL_FUNCTIONS(ZK_GL_LOAD)
#undef ZK_GL_LOAD
    return true;
}

}  // namespace zk::render
