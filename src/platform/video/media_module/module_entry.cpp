/*
 * Offers the module's version and its decoder and encoder factories through one C-linkage
 * function, findable by its plain name.
 */
#include "platform/video/media_module/ffmpeg_backends.h"

namespace zk::media {

const media_module::Entry* ffmpegModuleEntry() {
    static const media_module::Entry entry{media_module::kVersion, &openFfmpegDecoder, &createFfmpegEncoder};
    return &entry;
}

}  // namespace zk::media

extern "C" const zk::media_module::Entry* zarvik_media_module() { return zk::media::ffmpegModuleEntry(); }
