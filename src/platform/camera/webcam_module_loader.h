#pragma once
// Opens the webcam module (webcam_module.h) when a webcam is first chosen. A module once loaded
// stays loaded for the life of the process, so its code outlives every capture it made.

#include <filesystem>
#include <memory>
#include <string>

#include "platform/camera/webcam_module.h"

namespace zk {

class WebcamModule {
public:
    // The module where the program's modules are (platform/files/install_layout.h); null with
    // *error saying it is missing or why it cannot be loaded.
    static const WebcamModule* find(std::string* error);
    // The module in this file (a test points it at a missing or broken one).
    static const WebcamModule* load(const std::filesystem::path& file, std::string* error);

    // A device path (/dev/video0) or number; null when it cannot be opened.
    std::unique_ptr<webcam_module::Capture> open(const std::string& device) const;

private:
    explicit WebcamModule(const webcam_module::Entry* entry) : entry_(entry) {}
    const webcam_module::Entry* entry_;
};

}  // namespace zk
