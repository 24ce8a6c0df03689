#pragma once
// Which camera the application uses: the `camera` setting or `--camera`, `--intrinsics`, and
// whether the real tracker recognises targets in its frames.

#include <optional>
#include <string>

#include "platform/camera.h"

namespace CLI {
class App;
}

namespace zk {

struct CameraChoice {
    std::string input;                            // as openCameraSource takes it
    std::optional<CameraIntrinsics> intrinsics;  // else from the source or 60 degrees horizontal
    bool recognise = true;                        // run the image tracker on its frames
    bool loop = true;                             // a video or frames folder starts again at its end
};

// Gives the application's camera this input (and its tracker the recognizer). False with
// *error when the input cannot be opened or recognition is missing; the camera is then as before.
bool useCamera(const CameraChoice& choice, std::string* error);

// --camera INPUT and --intrinsics fx,fy,cx,cy|FILE on a command.
struct CameraOptions {
    std::string camera;
    std::string intrinsics;
};
void addCameraOptions(CLI::App& command, CameraOptions& options);
// The intrinsics of the options (nullopt when not given); false with *error when they are bad.
bool parseCameraIntrinsics(const CameraOptions& options, std::optional<CameraIntrinsics>* out, std::string* error);

}  // namespace zk
