// JPEG output through libjpeg, at the quality asked for, tagged with the
// sRGB ICC profile.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "ColourProfile.h"
#include "Encoders.h"

namespace quorvant {

namespace {

struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char text[JMSG_LENGTH_MAX] = "";
};

void OnError(j_common_ptr info)
{
    auto* failure = reinterpret_cast<Failure*>(info->err);
    info->err->format_message(info, failure->text);
    std::longjmp(failure->jump, 1);
}

void Quiet(j_common_ptr, int) {}

} // namespace

bool EncodeJpeg(const Picture& picture, int quality, std::vector<unsigned char>& bytes, std::string& why)
{
    bytes.clear();
    jpeg_compress_struct info{};
    Failure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = &OnError;
    failure.manager.emit_message = &Quiet;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        why = std::string("could not be encoded as JPEG: ") + failure.text;
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(picture.width);
    info.image_height = static_cast<JDIMENSION>(picture.height);
    info.input_components = picture.channels;
    info.in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (picture.channels == 3) {
        const std::vector<unsigned char>& srgb = SrgbProfile();
        if (!srgb.empty())
            jpeg_write_icc_profile(&info, srgb.data(), static_cast<unsigned int>(srgb.size()));
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.colour.data() + picture.RowBytes() * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    bytes.assign(buffer, buffer + size);
    std::free(buffer);
    return true;
}

} // namespace quorvant
