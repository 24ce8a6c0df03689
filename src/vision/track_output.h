#pragma once
// The JSON Lines form of tracking results: one line per frame
//   {"frame": N, "t": seconds, "ms": cost}
// followed by one line per reported target
//   {"frame": N, "target": NAME, "status": "TRACKED", "corners": [[x,y],[x,y],[x,y],[x,y]],
//    "position": [x,y,z], "rotation": [x,y,z,w]}
// status is DETECTED, TRACKED or EXTENDED_TRACKED; position and rotation (a unit quaternion)
// are the camera-from-target pose in OpenCV camera axes, metres.

#include <array>
#include <ostream>
#include <string>

#include "vision/image_tracker.h"

namespace zk::vision {

void writeTrackLines(std::ostream& out, long frameIndex, double timestamp, const FrameResult& result);

// The unit quaternion (x, y, z, w) of a rotation matrix.
std::array<double, 4> quaternionOf(const cv::Matx33d& rotation);

// A string as a JSON string literal (quotes and escapes).
std::string jsonString(const std::string& text);

}  // namespace zk::vision
