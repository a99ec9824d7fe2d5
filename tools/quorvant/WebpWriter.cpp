// WebP output through libwebp: lossy at the quality asked for, lossless at
// 100; alpha kept; the sRGB ICC profile added as an ICCP chunk.
#include <webp/encode.h>
#include <webp/mux.h>

#include <cstring>

#include "ColourProfile.h"
#include "Encoders.h"

namespace quorvant {

bool EncodeWebp(const Picture& picture, int quality, std::vector<unsigned char>& bytes, std::string& why)
{
    bytes.clear();
    if (picture.width > WEBP_MAX_DIMENSION || picture.height > WEBP_MAX_DIMENSION) {
        why = "is too large for WebP (at most " + std::to_string(WEBP_MAX_DIMENSION) + " pixels a side)";
        return false;
    }
    // Blue, green, red (and alpha) bytes: grey is spread over three channels.
    const bool alpha = picture.HasAlpha();
    const int channels = alpha ? 4 : 3;
    std::vector<unsigned char> pixels(static_cast<std::size_t>(channels) * picture.width * picture.height);
    for (std::size_t i = 0, n = static_cast<std::size_t>(picture.width) * picture.height; i < n; ++i) {
        unsigned char* out = &pixels[channels * i];
        if (picture.channels == 1)
            out[0] = out[1] = out[2] = picture.colour[i];
        else
            std::memcpy(out, &picture.colour[3 * i], 3);
        if (alpha)
            out[3] = picture.alpha[i];
    }
    const int stride = channels * picture.width;
    uint8_t* encoded = nullptr;
    std::size_t size = 0;
    const float q = static_cast<float>(quality);
    if (quality >= 100)
        size = alpha ? WebPEncodeLosslessBGRA(pixels.data(), picture.width, picture.height, stride, &encoded)
                     : WebPEncodeLosslessBGR(pixels.data(), picture.width, picture.height, stride, &encoded);
    else
        size = alpha ? WebPEncodeBGRA(pixels.data(), picture.width, picture.height, stride, q, &encoded)
                     : WebPEncodeBGR(pixels.data(), picture.width, picture.height, stride, q, &encoded);
    if (size == 0 || !encoded) {
        WebPFree(encoded);
        why = "could not be encoded as WebP";
        return false;
    }
    // The profile goes in through the container's muxer.
    const std::vector<unsigned char>& srgb = SrgbProfile();
    WebPMux* mux = srgb.empty() ? nullptr : WebPMuxNew();
    WebPData assembled = {nullptr, 0};
    bool tagged = false;
    if (mux) {
        const WebPData image = {encoded, size};
        const WebPData icc = {srgb.data(), srgb.size()};
        tagged = WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK && WebPMuxSetChunk(mux, "ICCP", &icc, 0) == WEBP_MUX_OK &&
                 WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
        WebPMuxDelete(mux);
    }
    if (tagged)
        bytes.assign(assembled.bytes, assembled.bytes + assembled.size);
    else
        bytes.assign(encoded, encoded + size);
    WebPDataClear(&assembled);
    WebPFree(encoded);
    return true;
}

} // namespace quorvant
