#include "PictureFormats.h"

namespace quorvant {

const std::vector<PictureFormatInfo>& PictureFormats()
{
    using E = PictureEncoder;
    using G = GreyOutput;
    // name, extensions, title, media type, alpha, 16-bit, metadata, sRGB profile, grey, quality, side limit, encoder
    static const std::vector<PictureFormatInfo> table = {
        {"png", {"png"}, "PNG", "image/png", true, true, true, true, G::asPicture, 0, 0, E::png},
        {"jpg", {"jpg", "jpeg"}, "JPEG", "image/jpeg", false, false, true, true, G::asPicture, 99, 65500, E::jpeg},
        {"tif", {"tif", "tiff"}, "TIFF", "image/tiff", true, true, true, true, G::asPicture, 0, 0, E::tiff},
        {"webp", {"webp"}, "WebP", "image/webp", true, false, true, true, G::asPicture, 90, 16383, E::webp},
        {"gif", {"gif"}, "GIF", "image/gif", true, false, false, false, G::asPicture, 0, 65535, E::gif},
        {"avif", {"avif"}, "AVIF", "image/avif", true, false, true, true, G::asPicture, 90, 0, E::avif},
        {"heic", {"heic", "heif"}, "HEIC", "image/heic", true, false, true, true, G::asPicture, 90, 0, E::heic},
        {"jxl", {"jxl"}, "JPEG XL", "image/jxl", true, false, true, true, G::asPicture, 90, 0, E::jxl},
        {"bmp", {"bmp"}, "BMP", "image/bmp", false, false, false, false, G::asPicture, 0, 0, E::devil},
        {"tga", {"tga"}, "TGA", "image/x-tga", false, false, false, false, G::asPicture, 0, 0, E::devil},
        {"ppm", {"ppm"}, "PPM", "image/x-portable-pixmap", false, false, false, false, G::never, 0, 0, E::ppm},
        {"pgm", {"pgm"}, "PGM", "image/x-portable-graymap", false, false, false, false, G::always, 0, 0, E::pgm},
    };
    return table;
}

const PictureFormatInfo* FindPictureFormat(const std::string& nameOrExtension)
{
    std::string n = nameOrExtension;
    for (char& c : n)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (const PictureFormatInfo& format : PictureFormats())
        for (const char* extension : format.extensions)
            if (n == extension)
                return &format;
    return nullptr;
}

std::string PictureFormatList(const std::string& before)
{
    const std::vector<PictureFormatInfo>& formats = PictureFormats();
    std::string list;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        if (i > 0)
            list += i + 1 < formats.size() ? ", " : " or ";
        list += before + formats[i].name;
    }
    return list;
}

std::string PictureFormatTable()
{
    // Adds a word to a list separated by commas.
    auto add = [](std::string& list, const std::string& word) {
        if (!list.empty())
            list += ',';
        list += word;
    };
    std::string text;
    for (const PictureFormatInfo& f : PictureFormats()) {
        std::string extensions;
        for (const char* extension : f.extensions)
            add(extensions, extension);
        std::string keeps;
        if (f.alpha)
            add(keeps, "alpha");
        if (f.wide)
            add(keeps, "16-bit");
        if (f.metadata)
            add(keeps, "metadata");
        if (f.grey == GreyOutput::always)
            add(keeps, "grey");
        if (f.quality > 0)
            add(keeps, std::string("quality=").append(std::to_string(f.quality)));
        if (keeps.empty())
            keeps.push_back('-');
        text.append(f.name).append("\t").append(extensions).append("\t").append(f.title).append("\t");
        text.append(keeps).append("\n");
    }
    return text;
}

} // namespace quorvant
