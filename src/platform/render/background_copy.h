#pragma once
// The camera image laid under a camera's viewport as a straight copy, when the part shown has
// the viewport's size in texels: its own texture, filled with the rows bottom first as GL
// keeps them, is blitted into the framebuffer, a memory copy where a drawn quad would run the
// fragment pipeline for every pixel. Any other size is drawn as a filtered quad elsewhere.

#include <cstdint>
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "platform/render/gl_api.h"
#include "platform/render/texture.h"

namespace zk::render {

class BackgroundCopy {
public:
    explicit BackgroundCopy(const GlApi& gl) : gl_(gl) {}
    ~BackgroundCopy();
    BackgroundCopy(const BackgroundCopy&) = delete;
    BackgroundCopy& operator=(const BackgroundCopy&) = delete;

    // The texel rectangle (x0, y0 from the image's top, x1, y1) that backgroundUv picks, when it
    // matches the viewport's size texel for texel; none otherwise.
    static bool oneToOne(const Texture& image, glm::vec4 uv, glm::ivec2 viewportSize, glm::ivec4* texels);

    // Copies the texels (from oneToOne) into the viewport of `framebuffer`; the scissor test
    // applies as to any draw. False when it could not (the caller draws the quad instead).
    bool copy(const std::shared_ptr<const Texture>& image, const glm::ivec4& texels, const glm::ivec4& viewport,
              GLuint framebuffer);

    // Images given new storage, and images whose new pixels went into the storage they had.
    std::uint64_t allocations() const { return allocations_; }
    std::uint64_t updates() const { return updates_; }

private:
    bool upload(const std::shared_ptr<const Texture>& image);

    const GlApi& gl_;
    GLuint texture_ = 0, framebuffer_ = 0;
    int width_ = 0, height_ = 0;
    std::weak_ptr<const Texture> owner_;
    std::uint64_t revision_ = 0;
    std::vector<std::uint8_t> rows_;  // the image bottom row first
    std::uint64_t allocations_ = 0, updates_ = 0;
};

}  // namespace zk::render
