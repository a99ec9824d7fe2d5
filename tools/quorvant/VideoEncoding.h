#pragma once
// How `quorvant video` decodes and encodes: the container that OUT's
// extension names, the encoder and its settings, and the two ffmpeg argument
// vectors (raw frames out of the decoder, raw frames into the encoder).
#include <string>
#include <vector>

#include "VideoProbe.h"

namespace quorvant {

struct Container {
    std::string extension;      // "mp4"
    std::string muxer;          // ffmpeg's name for it, "matroska" for mkv
    std::string defaultCodec;   // "libx264"
    bool holdsAudio = true;
    std::vector<std::string> audioCodecs; // the only audio it takes; empty: ffmpeg decides
};

// The container for OUT's extension (case does not matter); false when it is
// none of mp4, mkv, mov, webm and gif.
bool ContainerFor(const std::string& path, Container& container);

// The encoder settings for a codec: -c:v, quality, pixel format. error says
// why when --crf (crf >= 0) does not apply to the codec.
bool CodecArguments(const std::string& codec, int crf, int width, int height, std::vector<std::string>& args,
                    std::string& error);

// Why the input's audio cannot be copied into the container; empty when it can.
std::string AudioProblem(const Container& container, const VideoInfo& info);

// ffmpeg reading IN and writing its video stream as raw rgb24 frames on
// standard output, stopping at the first damaged packet.
std::vector<std::string> DecoderArguments(const std::string& ffmpeg, const std::string& input, const VideoInfo& info);

// ffmpeg reading raw bgr24 frames on standard input and writing them with
// IN's audio (when the container holds sound) into file.
std::vector<std::string> EncoderArguments(const std::string& ffmpeg, const std::string& input, const VideoInfo& info,
                                          const Container& container, const std::vector<std::string>& codecArgs,
                                          const std::string& file);

} // namespace quorvant
