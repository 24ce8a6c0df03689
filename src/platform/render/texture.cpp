#include "platform/render/texture.h"

#include <png.h>

#include <fstream>
#include <iterator>

namespace zk::render {

glm::u8vec4 Texture::pixel(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * channels();
    if (format == Format::RGB8) return {pixels[i], pixels[i + 1], pixels[i + 2], 255};
    return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

Texture Texture::filled(int width, int height, glm::u8vec4 color) {
    Texture t;
    t.width = width;
    t.height = height;
    t.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < t.pixels.size(); i += 4) {
        t.pixels[i] = color.r;
        t.pixels[i + 1] = color.g;
        t.pixels[i + 2] = color.b;
        t.pixels[i + 3] = color.a;
    }
    return t;
}

std::optional<Texture> Texture::loadPng(std::string_view bytes, std::string* error) {
    // libpng's simplified API keeps its longjmp error handling to itself.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        if (error) *error = std::string("not a readable PNG: ") + image.message;
        return std::nullopt;
    }
    constexpr png_uint_32 kMaxSide = 16384;
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
        if (error) *error = "PNG size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                            " is out of range";
        png_image_free(&image);
        return std::nullopt;
    }
    image.format = PNG_FORMAT_RGBA;
    Texture t;
    t.width = static_cast<int>(image.width);
    t.height = static_cast<int>(image.height);
    t.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, t.pixels.data(), 0, nullptr)) {
        if (error) *error = std::string("PNG data is damaged: ") + image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    return t;
}

std::optional<Texture> Texture::loadPngFile(const std::filesystem::path& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot open " + path.string();
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string why;
    auto t = loadPng(bytes, &why);
    if (!t && error) *error = path.string() + ": " + why;
    return t;
}

std::vector<std::uint8_t> Texture::encodePng(std::string* error) const {
    if (empty() || pixels.size() != static_cast<std::size_t>(width) * height * channels()) {
        if (error) *error = "texture has no pixels or a wrong pixel count";
        return {};
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format == Format::RGB8 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) {
        if (error) *error = std::string("PNG encoding failed: ") + image.message;
        return {};
    }
    std::vector<std::uint8_t> out(size);
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) {
        if (error) *error = std::string("PNG encoding failed: ") + image.message;
        return {};
    }
    out.resize(size);
    return out;
}

bool Texture::savePng(const std::filesystem::path& path, std::string* error) const {
    auto bytes = encodePng(error);
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        if (error) *error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace zk::render
