#include "StudioAssets.h"

namespace quorvant {

const EmbeddedFile* FindEmbeddedFile(const std::string& name)
{
    for (const EmbeddedFile* f = kEmbeddedFiles; f->name; ++f)
        if (name == f->name)
            return f;
    return nullptr;
}

const char* ContentTypeFor(const std::string& name)
{
    auto endsWith = [&](const char* ext) {
        const std::string e(ext);
        return name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0;
    };
    if (endsWith(".html"))
        return "text/html; charset=utf-8";
    if (endsWith(".css"))
        return "text/css; charset=utf-8";
    if (endsWith(".js"))
        return "text/javascript; charset=utf-8";
    if (endsWith(".svg"))
        return "image/svg+xml";
    return "application/octet-stream";
}

} // namespace quorvant
