#pragma once
// PNG and JPEG files into 8-bit cv::Mats (BGR or grey) with libpng and libjpeg. The pixels are
// those OpenCV's imread gives (the same libpng and libjpeg conversions, the EXIF orientation of a
// JPEG applied), without OpenCV's image codecs, whose dozens of libraries every process would
// otherwise load at start-up.

#include <filesystem>
#include <string>
#include <string_view>

#include <opencv2/core.hpp>

namespace zk::vision {

enum class ImageColour {
    Bgr,   // CV_8UC3, blue first; alpha is dropped, grey is repeated
    Grey,  // CV_8UC1, colour weighted 0.299 R + 0.587 G + 0.114 B as imread(IMREAD_GRAYSCALE)
};

// The picture in a PNG or JPEG file; empty with *error saying why (a file that cannot be opened,
// is neither, or is damaged or truncated) without naming the file, which the caller does.
cv::Mat readImageFile(const std::filesystem::path& file, ImageColour colour, std::string* error);
// The same from the file's bytes.
cv::Mat decodeImage(std::string_view bytes, ImageColour colour, std::string* error);

}  // namespace zk::vision
