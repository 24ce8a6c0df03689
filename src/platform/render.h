#pragma once
// The rendering backend: a GL context (offscreen or SDL2 window), the engine-independent
// frame description, the renderer that draws it and the projection helpers that agree with it.

#include "platform/render/frame.h"
#include "platform/render/graphics_context.h"
#include "platform/render/mesh.h"
#include "platform/render/projection.h"
#include "platform/render/renderer.h"
#include "platform/render/texture.h"
#include "platform/render/gltf_loader.h"
