#include "StudioServer.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "PictureFormats.h"
#include "ShippedLooks.h"
#include "StudioAssets.h"
#include "StudioHttp.h"
#include "StudioJson.h"
#include "StudioPages.h"
#include "StudioSession.h"
#include "StudioTransport.h"

namespace quorvant {

namespace {

const char kTokenHeader[] = "X-Quorvant-Token";
const char kTokenPlaceholder[] = "__QUORVANT_TOKEN__";
const char kPageHeader[] = "X-Quorvant-Page";
const char kPagePlaceholder[] = "__QUORVANT_PAGE__";

bool SameSecret(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

void Plain(httplib::Response& res, int status, const std::string& text)
{
    res.status = status;
    res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void Json(httplib::Response& res, const StudioResult& r)
{
    res.status = r.status;
    res.set_header("Cache-Control", "no-store");
    if (r.status == 200)
        res.set_content(r.body, "application/json");
    else
        res.set_content("{\"error\":" + JsonString(r.message) + "}", "application/json");
}

void Download(httplib::Response& res, const StudioResult& r, const char* type, const std::string& name)
{
    if (r.status != 200) {
        Json(res, r);
        return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "\"");
    res.set_content(r.body, type);
}

// Refuses a request before it is routed; the connection closes after the
// answer, since a body the request may carry is left unread.
httplib::Server::HandlerResponse Refuse(httplib::Response& res, int status, const std::string& text)
{
    CurrentConnection::CloseAfterResponse();
    res.set_header("Connection", "close");
    Plain(res, status, text);
    return httplib::Server::HandlerResponse::Handled;
}

bool Changes(const std::string& method) { return method != "GET" && method != "HEAD"; }

// The body a route takes: its largest size in bytes (0: none).
std::size_t BodyLimit(const std::string& method, const std::string& path)
{
    if (method != "POST")
        return 0;
    if (path == "/api/photo")
        return kStudioUploadLimit;
    if (path == "/api/look")
        return kStudioLookLimit;
    return 0;
}

// A body up to the route's limit, whatever its framing (length, chunks,
// compression); false when it is larger (tooLarge) or did not arrive whole.
bool ReadBody(const httplib::ContentReader& reader, std::size_t limit, std::string& body, bool& tooLarge)
{
    tooLarge = false;
    const bool whole = reader([&](const char* data, std::size_t length) {
        if (length > limit - body.size()) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    CurrentConnection::Phase(ConnectionPhase::handling);
    if (!whole || tooLarge)
        CurrentConnection::CloseAfterResponse();
    return whole && !tooLarge;
}

// The file of a shipped look, by its name only (never a path).
bool ShippedLook(const std::string& name, std::string& path, std::string& why)
{
    for (const std::string& known : ShippedLookNames())
        if (known == name) {
            path = ShippedLooksDir() + "/" + name + ".xml";
            return true;
        }
    why = "no look called '" + name + "' comes with quorvant";
    return false;
}

bool ReadWhole(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return in.good() || in.eof();
}

std::string Megabytes(std::size_t bytes)
{
    return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + " MB" : std::to_string(bytes >> 10) + " KB";
}

void SecurityHeaders(httplib::Response& res)
{
    res.set_header("Content-Security-Policy",
                   "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; "
                   "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Referrer-Policy", "no-referrer");
}

} // namespace

std::string MakeAccessToken()
{
    unsigned char bytes[16];
    std::FILE* f = std::fopen("/dev/urandom", "rb");
    if (!f)
        return "";
    const bool ok = std::fread(bytes, 1, sizeof bytes, f) == sizeof bytes;
    std::fclose(f);
    if (!ok)
        return "";
    std::string token;
    static const char kHex[] = "0123456789abcdef";
    for (const unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 15];
    }
    return token;
}

bool HostAllowed(const std::string& host, int port)
{
    const std::size_t colon = host.rfind(':');
    if (colon == std::string::npos || host.substr(colon + 1) != std::to_string(port))
        return false;
    const std::string name = host.substr(0, colon);
    return name == "127.0.0.1" || name == "localhost";
}

struct StudioServer::Impl {
    StudioPages& pages;
    std::string token;
    int port = 0;
    GuardedHttpServer server;

    Impl(StudioPages& p, std::string t) : pages(p), token(std::move(t)), server(HttpLimits{}) {}
    // The session of the page the request comes from; null (and the answer
    // given) when there is none.
    std::shared_ptr<StudioSession> Session(const httplib::Request& req, httplib::Response& res);
    void Install();
    // Handles an upload read with its limit; the session's operation gets the bytes.
    void Upload(const httplib::ContentReader& reader, httplib::Response& res, std::size_t limit,
                const std::function<StudioResult(const std::string&)>& take);
};

void StudioServer::Impl::Install()
{
    server.set_payload_max_length(kStudioUploadLimit);

    // Every request: the Host must be this server (a page of another site
    // that rebinds its name to 127.0.0.1 names its own host), a change must
    // come from the studio's own page when the browser says where it comes
    // from, the token must come with it (in the query or in a header), and a
    // body only where the route takes one, within its size.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        SecurityHeaders(res);
        const std::string host = req.get_header_value("Host");
        if (!HostAllowed(host, port))
            return Refuse(res, 403, "forbidden: requests must be addressed to 127.0.0.1:" + std::to_string(port));
        if (Changes(req.method) && req.has_header("Origin") && req.get_header_value("Origin") != "http://" + host)
            return Refuse(res, 403, "forbidden: changes are taken only from the studio's own page");
        const std::string given =
            req.has_header(kTokenHeader) ? req.get_header_value(kTokenHeader) : req.get_param_value("token");
        if (!SameSecret(given, token))
            return Refuse(res, 403, "forbidden: open the address quorvant studio printed, with its access token");
        const std::size_t limit = BodyLimit(req.method, req.path);
        const bool chunked = req.has_header("Transfer-Encoding");
        const std::string lengthText = req.get_header_value("Content-Length");
        char* end = nullptr;
        const unsigned long long length = std::strtoull(lengthText.c_str(), &end, 10);
        if (!lengthText.empty() && (*end || lengthText[0] == '-'))
            return Refuse(res, 400, "bad request: the Content-Length is not a number");
        const bool hasBody = chunked || length > 0;
        if (hasBody && limit == 0)
            return Refuse(res, 413, "this request takes no body");
        if (length > limit)
            return Refuse(res, 413, "too large: the limit is " + Megabytes(limit));
        if (hasBody && req.get_header_value("Content-Type").rfind("multipart/", 0) == 0)
            return Refuse(res, 415, "send the file's bytes as they are, not as a form");
        if (hasBody) {
            // The bytes on the wire: the body and, for chunks, their framing.
            CurrentConnection::BodyAllowance(limit + limit / 2 + 65536);
            CurrentConnection::Phase(ConnectionPhase::body);
        } else {
            CurrentConnection::Phase(ConnectionPhase::handling);
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Errors that httplib answers itself (too large, no such route) get a
    // message the page can show.
    const httplib::Server::HandlerWithResponse explain = [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 413)
            res.set_content("{\"error\":\"the upload is too large (the limit is " +
                                std::to_string(kStudioUploadLimit >> 20) + " MB)\"}",
                            "application/json");
        else
            res.set_content("{\"error\":\"request refused (HTTP " + std::to_string(res.status) + ")\"}",
                            "application/json");
        return httplib::Server::HandlerResponse::Handled;
    };
    server.set_error_handler(explain);

    server.Get("/", [this](const httplib::Request&, httplib::Response& res) {
        const EmbeddedFile* page = FindEmbeddedFile("index.html");
        if (!page) {
            Plain(res, 500, "the page is missing from this build");
            return;
        }
        std::string html(reinterpret_cast<const char*>(page->bytes), page->size);
        for (std::size_t at; (at = html.find(kTokenPlaceholder)) != std::string::npos;)
            html.replace(at, sizeof kTokenPlaceholder - 1, token);
        // Each page served is a page of its own, with an engine of its own.
        const std::string pageId = pages.NewPageId();
        for (std::size_t at; (at = html.find(kPagePlaceholder)) != std::string::npos;)
            html.replace(at, sizeof kPagePlaceholder - 1, pageId);
        res.set_header("Cache-Control", "no-store");
        res.set_content(html, ContentTypeFor("index.html"));
    });
    server.Get(R"(/([a-z0-9_-]+\.(css|js|svg)))", [](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        const EmbeddedFile* file = FindEmbeddedFile(name);
        if (!file) {
            Plain(res, 404, "not found: " + name);
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(reinterpret_cast<const char*>(file->bytes), file->size, ContentTypeFor(name));
    });

    server.Get("/api/state", [this](const httplib::Request& req, httplib::Response& res) {
        if (const auto session = Session(req, res))
            Json(res, session->State());
    });
    server.Get("/api/stages", [this](const httplib::Request& req, httplib::Response& res) {
        if (const auto session = Session(req, res))
            Json(res, session->Stages());
    });
    server.Post("/api/set", [this](const httplib::Request& req, httplib::Response& res) {
        if (const auto session = Session(req, res))
            Json(res, session->Set(req.get_param_value("name"), req.get_param_value("value")));
    });
    // Uploads: read by the route with its limit (a body without a length,
    // sent in chunks, is bounded the same way); an empty one has no reader.
    server.Post("/api/photo",
                [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                    const std::string name = req.get_header_value("X-File-Name");
                    if (const auto session = Session(req, res))
                        Upload(reader, res, kStudioUploadLimit,
                               [&](const std::string& bytes) { return session->OpenPhoto(bytes, name); });
                });
    server.Post("/api/photo", [this](const httplib::Request& req, httplib::Response& res) {
        if (const auto session = Session(req, res))
            Json(res, session->OpenPhoto("", req.get_header_value("X-File-Name")));
    });
    server.Post("/api/look",
                [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
                    const std::string name = req.get_header_value("X-File-Name");
                    if (const auto session = Session(req, res))
                        Upload(reader, res, kStudioLookLimit,
                               [&](const std::string& bytes) { return session->LoadLook(bytes, name); });
                });
    server.Post("/api/look", [this](const httplib::Request& req, httplib::Response& res) {
        if (const auto session = Session(req, res))
            Json(res, session->LoadLook("", req.get_header_value("X-File-Name")));
    });
    server.Post("/api/reset", [this](const httplib::Request& req, httplib::Response& res) {
        if (const auto session = Session(req, res))
            Json(res, session->ResetLook());
    });
    server.Get("/api/look", [this](const httplib::Request& req, httplib::Response& res) {
        if (const auto session = Session(req, res))
            Download(res, session->SaveLook(), "application/xml", session->DownloadName(".xml"));
    });
    server.Get("/api/picture", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string format = req.has_param("format") ? req.get_param_value("format") : "png";
        const PictureFormatInfo* row = FindPictureFormat(format);
        if (const auto session = Session(req, res))
            Download(res, session->SavePicture(format), row ? row->mediaType : "application/octet-stream",
                     session->DownloadName(std::string(".") + (row ? row->name : "bin")));
    });
    // The formats "Save picture" offers: those the writer knows.
    server.Get("/api/formats", [](const httplib::Request&, httplib::Response& res) {
        std::string list;
        for (const PictureFormatInfo& f : PictureFormats()) {
            list.append(list.empty() ? "{\"name\":" : ",{\"name\":").append(JsonString(f.name));
            list.append(",\"title\":").append(JsonString(f.title)).append("}");
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content("{\"formats\":[" + list + "]}", "application/json");
    });
    // The looks that come with quorvant: their names, a thumbnail of each on
    // the page's photo, and applying one.
    server.Get("/api/looks", [](const httplib::Request&, httplib::Response& res) {
        std::vector<std::string> names = ShippedLookNames();
        res.set_header("Cache-Control", "no-store");
        res.set_content("{\"looks\":" + JsonStrings(names) + "}", "application/json");
    });
    server.Get("/api/looks/thumbnail", [this](const httplib::Request& req, httplib::Response& res) {
        std::string path, why;
        if (!ShippedLook(req.get_param_value("name"), path, why)) {
            Json(res, StudioResult{404, why, ""});
            return;
        }
        const auto session = Session(req, res);
        if (!session)
            return;
        StudioPicture picture;
        const StudioResult r = session->LookThumbnail(path, picture);
        EncodedImage image;
        if (r.status != 200 || !EncodeForPage(picture, ImageTransport::png, {}, image, why)) {
            Json(res, r.status != 200 ? r : StudioResult{500, "cannot send the thumbnail: " + why, ""});
            return;
        }
        res.set_header("Cache-Control", "no-store");
        // The body is moved in, not copied (set_content takes a copy).
        res.body = std::move(image.body);
        res.set_header("Content-Type", image.contentType);
    });
    server.Post("/api/looks/apply", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.get_param_value("name");
        std::string path, why, bytes;
        if (!ShippedLook(name, path, why) || !ReadWhole(path, bytes)) {
            Json(res, StudioResult{404, why.empty() ? "cannot read the look " + name : why, ""});
            return;
        }
        if (const auto session = Session(req, res))
            Json(res, session->LoadLook(bytes, name + ".xml"));
    });

    // A stage's image, in the transport asked for (BMP when none is named),
    // whole or a region of it (x, y, w, h in picture pixels).
    server.Get("/api/image", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string stage = req.get_param_value("stage");
        unsigned long number[5] = {0, 0, 0, 0, 0};
        const char* names[5] = {"index", "x", "y", "w", "h"};
        for (int i = 0; i < 5; ++i) {
            if (!req.has_param(names[i]))
                continue;
            const std::string text = req.get_param_value(names[i]);
            char* end = nullptr;
            number[i] = std::strtoul(text.c_str(), &end, 10);
            if (text.empty() || *end || text[0] == '-' || number[i] > (i == 0 ? 64ul : 1000000ul)) {
                Json(res, StudioResult{400, std::string("bad ") + names[i] + " '" + text + "' for an image", ""});
                return;
            }
        }
        ImageTransport transport = ImageTransport::bmp;
        if (stage.empty() ||
            (req.has_param("format") && !ParseImageTransport(req.get_param_value("format"), transport))) {
            Json(res, StudioResult{400, "an image needs a stage name, and a format of raw, png, webp or bmp", ""});
            return;
        }
        const auto session = Session(req, res);
        if (!session)
            return;
        StudioPicture picture;
        const StudioResult r = session->StageImage(stage, static_cast<unsigned>(number[0]), picture);
        if (r.status != 200) {
            Json(res, r);
            return;
        }
        const ImageRegion region{static_cast<int>(number[1]), static_cast<int>(number[2]), static_cast<int>(number[3]),
                                 static_cast<int>(number[4])};
        // fit=WxH: the most pixels the page shows it at.
        int fitWidth = 0, fitHeight = 0;
        if (req.has_param("fit") &&
            (std::sscanf(req.get_param_value("fit").c_str(), "%dx%d", &fitWidth, &fitHeight) != 2 || fitWidth < 1 ||
             fitHeight < 1 || fitWidth > 100000 || fitHeight > 100000)) {
            Json(res,
                 StudioResult{400, "bad fit '" + req.get_param_value("fit") + "' for an image (WIDTHxHEIGHT)", ""});
            return;
        }
        EncodedImage image;
        std::string why;
        if (!EncodeForPage(picture, transport, region, image, why, fitWidth, fitHeight)) {
            Json(res, StudioResult{400, "cannot send the image: " + why, ""});
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Image-Size", std::to_string(picture.width) + "x" + std::to_string(picture.height));
        res.set_header("X-Image-Region", std::to_string(image.region.x) + "," + std::to_string(image.region.y) + "," +
                                             std::to_string(image.region.w) + "," + std::to_string(image.region.h));
        res.set_header("X-Image-Sent", std::to_string(image.width) + "x" + std::to_string(image.height));
        // The body is moved in, not copied (set_content takes a copy).
        res.body = std::move(image.body);
        res.set_header("Content-Type", image.contentType);
    });
}

void StudioServer::Impl::Upload(const httplib::ContentReader& reader, httplib::Response& res, std::size_t limit,
                                const std::function<StudioResult(const std::string&)>& take)
{
    std::string body;
    bool tooLarge = false;
    if (!ReadBody(reader, limit, body, tooLarge)) {
        res.set_header("Connection", "close");
        Json(res, tooLarge ? StudioResult{413, "the file is too large (the limit is " + Megabytes(limit) + ")", ""}
                           : StudioResult{400, "the file did not arrive whole; try again", ""});
        return;
    }
    Json(res, take(body));
}

std::shared_ptr<StudioSession> StudioServer::Impl::Session(const httplib::Request& req, httplib::Response& res)
{
    std::string why;
    std::shared_ptr<StudioSession> session = pages.For(req.get_header_value(kPageHeader), why);
    if (!session)
        Json(res, StudioResult{503, why, ""});
    return session;
}

StudioServer::StudioServer(StudioPages& pages, std::string token)
    : impl_(std::make_unique<Impl>(pages, std::move(token)))
{
    impl_->Install();
}

StudioServer::~StudioServer() = default;

bool StudioServer::Bind(unsigned port, std::string& why)
{
    // Loopback only: nothing on the network can reach the engine.
    if (port == 0) {
        impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
        if (impl_->port <= 0) {
            why = "cannot listen on 127.0.0.1: no free port";
            return false;
        }
    } else if (!impl_->server.bind_to_port("127.0.0.1", static_cast<int>(port))) {
        why = "cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)";
        return false;
    } else {
        impl_->port = static_cast<int>(port);
    }
    return true;
}

int StudioServer::Port() const { return impl_->port; }

bool StudioServer::Run() { return impl_->server.listen_after_bind(); }

void StudioServer::Stop() { impl_->server.StopAll(); }

bool StudioServer::Running() const { return impl_->server.is_running(); }

} // namespace quorvant
