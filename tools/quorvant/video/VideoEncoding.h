#pragma once
// How `quorvant video` decodes and encodes: the container that OUT's
// extension (or --format) names, the encoder and its settings, the colour
// conversion and tags, and the ffmpeg argument vectors (raw frames out of the
// decoder, raw frames into the encoder, the GIF's palette).
#include <string>
#include <vector>

#include "VideoProbe.h"

namespace quorvant {

struct Container {
    std::string extension;    // "mp4"
    std::string muxer;        // ffmpeg's name for it, "matroska" for mkv
    std::string defaultCodec; // "libx264"
    bool holdsAudio = true;
    std::vector<std::string> audioCodecs; // the only audio it takes; empty: ffmpeg decides
    bool streams = false;                 // may be written to a pipe (standard output)
};

// The container for OUT's extension (case does not matter); false when it is
// none of mp4, mkv, mov, avi, nut, webm and gif.
bool ContainerFor(const std::string& path, Container& container);
// The container of that name (as --format gives it); false for none.
bool ContainerNamed(const std::string& name, Container& container);

// The part of the input that is read: from start (seconds), for duration
// seconds (-1: to the end), at most frames frames (-1: all).
struct TimeRange {
    double start = 0;
    double duration = -1;
    long long frames = -1;
    bool Whole() const { return start <= 0 && duration < 0 && frames < 0; }
};

// True when the codec can keep more than 8 bits a sample here.
bool CodecHoldsWideSamples(const std::string& codec);

// The encoder settings for a codec: -c:v, quality, pixel format (10 bits when
// wide). error says why when --crf (crf >= 0) does not apply to the codec.
bool CodecArguments(const std::string& codec, int crf, int width, int height, bool wide, std::vector<std::string>& args,
                    std::string& error);

// Why the input's audio cannot be copied into the container; empty when it can.
std::string AudioProblem(const Container& container, const VideoInfo& info);

// Where the decoder reads and the encoder writes.
struct Ends {
    std::string input;      // a file, or "-" for the decoder's standard input
    std::string output;     // a file, or "-" for the encoder's standard output
    bool audioPipe = false; // the input's audio goes from the decoder to the encoder through descriptor 3
};

// ffmpeg reading IN (the range of it) and writing its video stream as raw
// rgb24 frames (rgb48 when wide) on standard output, converted with IN's
// colour matrix and range, stopping at the first damaged packet; with
// ends.audioPipe also IN's audio, copied, as NUT on descriptor 3.
std::vector<std::string> DecoderArguments(const std::string& ffmpeg, const Ends& ends, const VideoInfo& info,
                                          const TimeRange& range, bool wide);

// ffmpeg reading raw bgr24 (bgr48 when wide) frames of width x height on
// standard input and writing them, converted to IN's colour matrix and range
// and tagged with IN's colour, with IN's audio (the same range of it) when
// the container holds sound, into ends.output. A GIF uses the palette file.
struct EncoderSetup {
    int width = 0, height = 0;
    bool wide = false;
    std::vector<std::string> codecArgs;
    std::string palette; // for a GIF: the palette picture
    bool gifFast = false;
    bool wholeFrames = false; // a GIF of every Nth frame: no frame drawn over the one before
};
std::vector<std::string> EncoderArguments(const std::string& ffmpeg, const Ends& ends, const VideoInfo& info,
                                          const Container& container, const TimeRange& range,
                                          const EncoderSetup& setup);

// ffmpeg decoding one frame near `at` seconds (the key frame at or before it,
// which is quick to reach) as DecoderArguments does; from standard input when
// input is "-".
std::vector<std::string> SampleFrameArguments(const std::string& ffmpeg, const std::string& input,
                                              const VideoInfo& info, double at);

// ffmpeg making a GIF palette (a 16 x 16 picture) in file from raw bgr24
// frames of width x height on standard input.
std::vector<std::string> PaletteArguments(const std::string& ffmpeg, int width, int height, const std::string& file);

} // namespace quorvant
