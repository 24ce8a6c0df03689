#pragma once
// Reads image-target data sets (NAME.json with its images beside it, docs/dataset-format.md)
// as the tracker's target specs.

#include <filesystem>
#include <string>
#include <vector>

#include "vision/image_tracker.h"

namespace zk::vision::synth {

// The garment's data sets, the ones the application ships.
std::vector<std::string> shippedDataSets();

// The targets of the named data sets in `folder`; false with *error naming the file and the
// reason when one cannot be read.
bool readDataSets(const std::filesystem::path& folder, const std::vector<std::string>& names,
                  std::vector<TargetSpec>* targets, std::string* error);

}  // namespace zk::vision::synth
