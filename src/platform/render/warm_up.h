#pragma once
// A frame with one of each kind of draw a Renderer makes, drawn once before the real frames.
// Mesa's llvmpipe compiles the machine code for a draw with LLVM the first time it meets the
// draw's state (shaders, texture formats and sizes, blending, depth test): tens of milliseconds
// for a frame of an AR scene. A renderer made ahead of time on a thread of its own
// (RenderService::prepareInBackground) draws this frame there, so that the first real frame
// finds most of that code built.

#include "platform/render/frame.h"

namespace zk::render {

class Renderer;

// The camera image (RGB, of a size that is no power of two) behind a lit scene of two
// directional lights (a mesh with and without a texture, one seen through, a line), a canvas
// with a plain rectangle, sprites of both kinds of size and text, and one with a model. Small,
// so that it is quick to fill.
FrameDescription warmUpFrame();

// Draws warmUpFrame until its first canvas comes through a layer, and clears the screen again;
// the renderer's textures and meshes of it are let go at the next draws.
void warmUp(Renderer& renderer);

}  // namespace zk::render
