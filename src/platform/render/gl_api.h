/*
 * Keeps the renderer's OpenGL functions in one list, from which both the table's members and the
 * code that loads them are generated, so the two cannot drift apart. The members start as null,
 * and load() asks the given lookup for each name in turn. Nothing may be called through the table
 * until load() has returned true. On some platforms the addresses hold only for the context they
 * were fetched with, so that context should be current while loading.
 */
#pragma once
// The OpenGL 3.3 core entry points the renderer uses, loaded at run time from
// whichever context creator made the context (EGL, OSMesa or SDL2).

#include <GL/glcorearb.h>

#include <string>

namespace zk::render {

// Each entry pairs a pointer type from glcorearb.h with the function's name without its "gl"
// prefix. X(PFNGLCLEARPROC, Clear) becomes the member Clear here and a lookup of "glClear" in
// load(). To use another GL function, add one entry; that also makes it required, as load() fails
// when the lookup has no such name. Every line but the last must end in a backslash, and a //
// comment inside the list would swallow the entries after it, since the lines are joined before
// comments are removed.
#define ZK_GL_FUNCTIONS(X)                                                             \
    X(PFNGLGETSTRINGPROC, GetString)                                                   \
    X(PFNGLGETERRORPROC, GetError)                                                     \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                                               \
    X(PFNGLVIEWPORTPROC, Viewport)                                                     \
    X(PFNGLSCISSORPROC, Scissor)                                                       \
    X(PFNGLENABLEPROC, Enable)                                                         \
    X(PFNGLDISABLEPROC, Disable)                                                       \
    X(PFNGLCLEARCOLORPROC, ClearColor)                                                 \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                 \
    X(PFNGLCLEARPROC, Clear)                                                           \
    X(PFNGLDEPTHMASKPROC, DepthMask)                                                   \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                   \
    X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                   \
    X(PFNGLCULLFACEPROC, CullFace)                                                     \
    X(PFNGLFRONTFACEPROC, FrontFace)                                                   \
    X(PFNGLFLUSHPROC, Flush)                                                           \
    X(PFNGLFINISHPROC, Finish)                                                         \
    X(PFNGLREADPIXELSPROC, ReadPixels)                                                 \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                                               \
    X(PFNGLREADBUFFERPROC, ReadBuffer)                                                 \
    X(PFNGLGENTEXTURESPROC, GenTextures)                                               \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                         \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                                               \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                           \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                 \
    X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                           \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                           \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                                         \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                                                 \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                           \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                                                 \
    X(PFNGLBUFFERDATAPROC, BufferData)                                                 \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                 \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                       \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                       \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                               \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                 \
    X(PFNGLDRAWELEMENTSPROC, DrawElements)                                             \
    X(PFNGLCREATESHADERPROC, CreateShader)                                             \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                                             \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                                           \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                                               \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                     \
    X(PFNGLDELETESHADERPROC, DeleteShader)                                             \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                           \
    X(PFNGLATTACHSHADERPROC, AttachShader)                                             \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                 \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                                               \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                             \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                   \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                           \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                                                 \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                 \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                                                   \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                                                   \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                                                 \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                 \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)                                     \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                     \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                       \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                 \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                       \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer)                       \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                             \
    X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                       \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                         \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)                                     \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)                               \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)                                     \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)

// A table of GL function pointers; one per context, filled by load().
struct GlApi {
// The null initialiser lets an entry that was not loaded be told from a loaded one, instead of
// holding a random address. After a failed load() the entries before the missing one are set,
// while that one is null, so a partly filled table must not be used.
#define ZK_GL_MEMBER(type, name) type name = nullptr;
    // Declares the members in the order of the list, which is also the order load() looks them up
    // in; the name it reports is therefore the first missing one, and others may be missing too.
    // The members are plain pointers, so copying a table copies the addresses and owns nothing of
    // the context.
    ZK_GL_FUNCTIONS(ZK_GL_MEMBER)
#undef ZK_GL_MEMBER

    using ProcLookup = void* (*)(const char* name);
    // Fills every pointer through `lookup`; false with the missing name in `error`.
    bool load(ProcLookup lookup, std::string* error);
};

}  // namespace zk::render
