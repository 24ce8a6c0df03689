/*
 * Keeps one GL texture with the image's rows flipped and blits a rectangle of it into a
 * framebuffer. oneToOne decides whether the visible part maps texel for texel and yields the
 * rectangle that copy takes. copy first has upload send the pixels, which it does only when the
 * image or its revision changed, then sets the read and draw bindings and blits.
 */
#include "platform/render/background_copy.h"

#include <algorithm>
#include <cmath>

namespace zk::render {

BackgroundCopy::~BackgroundCopy() {
    if (framebuffer_) gl_.DeleteFramebuffers(1, &framebuffer_);
    if (texture_) gl_.DeleteTextures(1, &texture_);
}

// For a 640x480 image, uv (0.25, 0, 0.75, 1) gives the corners (160, 0) and (480, 480), so only a
// 320x480 viewport matches. On false, texels is left untouched.
bool BackgroundCopy::oneToOne(const Texture& image, glm::vec4 uv, glm::ivec2 viewportSize, glm::ivec4* texels) {
    if (image.empty() || viewportSize.x <= 0 || viewportSize.y <= 0) return false;
    const glm::vec2 size(static_cast<float>(image.width), static_cast<float>(image.height));
    const glm::vec2 first = glm::vec2(uv.x, uv.y) * size, last = glm::vec2(uv.z, uv.w) * size;
    const glm::vec2 firstWhole = glm::round(first), lastWhole = glm::round(last);
    // A pixel centre must fall on a texel centre, or the filter would mix two texels.
    constexpr float kSlack = 1e-3f;
    if (glm::any(glm::greaterThan(glm::abs(first - firstWhole), glm::vec2(kSlack))) ||
        glm::any(glm::greaterThan(glm::abs(last - lastWhole), glm::vec2(kSlack))))
        return false;
    const glm::ivec2 a(firstWhole), b(lastWhole);
    if (b - a != viewportSize || a.x < 0 || a.y < 0 || b.x > image.width || b.y > image.height) return false;
    *texels = {a.x, a.y, b.x, b.y};
    return true;
}

bool BackgroundCopy::upload(const std::shared_ptr<const Texture>& image) {
    const Texture& t = *image;
    if (t.pixels.size() != static_cast<std::size_t>(t.width) * t.height * t.channels()) return false;
    // The weak pointer keeps no image alive, yet it cannot match a new image placed at a freed
    // one's address, as a raw pointer could.
    if (texture_ != 0 && owner_.lock() == image && revision_ == t.revision) return true;
    owner_ = image;
    revision_ = t.revision;
    const std::size_t row = static_cast<std::size_t>(t.width) * t.channels();
    rows_.resize(t.pixels.size());
    for (int y = 0; y < t.height; ++y)
        std::copy_n(t.pixels.begin() + static_cast<std::ptrdiff_t>((t.height - 1 - y) * row), row,
                    rows_.begin() + static_cast<std::ptrdiff_t>(y * row));
    const GLenum format = t.format == Texture::Format::RGB8 ? GL_RGB : GL_RGBA;
    if (texture_ == 0) {
        gl_.GenTextures(1, &texture_);
        gl_.GenFramebuffers(1, &framebuffer_);
    }
    gl_.ActiveTexture(GL_TEXTURE0);
    gl_.BindTexture(GL_TEXTURE_2D, texture_);
    // Rows have no padding: an RGB row 5 texels wide is 15 bytes, where GL's default alignment of
    // 4 would step 16.
    gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // At the same size the storage and its framebuffer attachment stay, and only the pixels are
    // replaced. The storage is RGBA8 for both formats, so a change of format alone needs no new
    // one.
    if (width_ == t.width && height_ == t.height) {
        ++updates_;
        gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, format, GL_UNSIGNED_BYTE, rows_.data());
        return true;
    }
    width_ = t.width;
    height_ = t.height;
    ++allocations_;
    gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, format, GL_UNSIGNED_BYTE, rows_.data());
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl_.FramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
    return true;
}

bool BackgroundCopy::copy(const std::shared_ptr<const Texture>& image, const glm::ivec4& texels, const glm::ivec4& viewport,
                          GLuint framebuffer) {
    if (!image || !upload(image)) return false;
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    if (gl_.CheckFramebufferStatus(GL_READ_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // GL_FRAMEBUFFER sets both the read and the draw binding, so the caller's target is back
        // before it draws the quad.
        gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        return false;
    }
    // With 480 rows, texels y 100 to 300 become GL rows 180 to 380. texels holds two corners,
    // viewport an origin and a size.
    gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    // Rows are stored bottom first: image rows y0..y1 (from the top) are GL rows h-y1..h-y0.
    gl_.BlitFramebuffer(texels.x, height_ - texels.w, texels.z, height_ - texels.y, viewport.x, viewport.y,
                        viewport.x + viewport.z, viewport.y + viewport.w, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    return true;
}

}  // namespace zk::render
