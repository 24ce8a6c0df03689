#pragma once
// The files of the synthetic sequences: frames written as PNG, and the JPEG compression a camera
// puts on its frames, with libpng and libjpeg (OpenCV's image codecs would load their dozens of
// libraries into every program that uses the generator). Read them with vision/image_file.h.

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

namespace zk::vision::synth {

// An 8-bit BGR or grey image as a PNG file (quick to write, no colour-space chunk); false with
// *error saying why.
bool writePngFile(const std::filesystem::path& file, const cv::Mat& image, std::string* error);

// The BGR image as it comes out of a JPEG at quality 1..100 (libjpeg's defaults: baseline,
// 4:2:0 chroma), as a camera's compressed frames do; empty when it cannot be encoded.
cv::Mat jpegRoundTrip(const cv::Mat& bgr, int quality);

}  // namespace zk::vision::synth
