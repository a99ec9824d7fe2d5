#include "StudioServer.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>

#include "StudioAssets.h"
#include "StudioJson.h"
#include "StudioSession.h"

namespace quorvant {

namespace {

const char kTokenHeader[] = "X-Quorvant-Token";
const char kTokenPlaceholder[] = "__QUORVANT_TOKEN__";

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
    StudioSession& session;
    std::string token;
    int port = 0;
    httplib::Server server;

    Impl(StudioSession& s, std::string t) : session(s), token(std::move(t)) {}
    void Install();
};

void StudioServer::Impl::Install()
{
    server.set_payload_max_length(kStudioUploadLimit);
    server.set_keep_alive_timeout(2);

    // Every request: the Host must be this server (a page of another site
    // that rebinds its name to 127.0.0.1 names its own host), and the token
    // must come with it, in the query or in a header.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        SecurityHeaders(res);
        if (!HostAllowed(req.get_header_value("Host"), port)) {
            Plain(res, 403, "forbidden: requests must be addressed to 127.0.0.1:" + std::to_string(port));
            return httplib::Server::HandlerResponse::Handled;
        }
        const std::string given =
            req.has_header(kTokenHeader) ? req.get_header_value(kTokenHeader) : req.get_param_value("token");
        if (!SameSecret(given, token)) {
            Plain(res, 403, "forbidden: open the address quorvant studio printed, with its access token");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Errors that httplib answers itself (too large, no such route) get a
    // message the page can show.
    const httplib::Server::HandlerWithResponse explain = [](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        if (res.status == 413)
            res.set_content("{\"error\":\"the upload is too large (the limit is " + std::to_string(kStudioUploadLimit >> 20) +
                                " MB)\"}",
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

    server.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) { Json(res, session.State()); });
    server.Post("/api/set", [this](const httplib::Request& req, httplib::Response& res) {
        Json(res, session.Set(req.get_param_value("name"), req.get_param_value("value")));
    });
    server.Post("/api/photo", [this](const httplib::Request& req, httplib::Response& res) {
        Json(res, session.OpenPhoto(req.body, req.get_header_value("X-File-Name")));
    });
    server.Post("/api/look", [this](const httplib::Request& req, httplib::Response& res) {
        Json(res, session.LoadLook(req.body));
    });
    server.Post("/api/reset", [this](const httplib::Request&, httplib::Response& res) {
        Json(res, session.ResetLook());
    });
    server.Get("/api/look", [this](const httplib::Request&, httplib::Response& res) {
        Download(res, session.SaveLook(), "application/xml", session.DownloadName(".xml"));
    });
    server.Get("/api/picture", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string format = req.has_param("format") ? req.get_param_value("format") : "png";
        const bool jpeg = format == "jpg" || format == "jpeg";
        Download(res, session.SavePicture(format), jpeg ? "image/jpeg" : "image/png",
                 session.DownloadName(jpeg ? ".jpg" : ".png"));
    });
    server.Get("/api/image", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string stage = req.get_param_value("stage");
        const std::string indexText = req.has_param("index") ? req.get_param_value("index") : "0";
        char* end = nullptr;
        const unsigned long index = std::strtoul(indexText.c_str(), &end, 10);
        if (stage.empty() || indexText.empty() || *end || index > 64) {
            Json(res, StudioResult{400, "an image needs a stage name and an index from 0 to 64", ""});
            return;
        }
        const StudioResult r = session.StageImage(stage, static_cast<unsigned>(index));
        if (r.status != 200) {
            Json(res, r);
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(r.body, "image/bmp");
    });
}

StudioServer::StudioServer(StudioSession& session, std::string token)
    : impl_(std::make_unique<Impl>(session, std::move(token)))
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

int StudioServer::Port() const
{
    return impl_->port;
}

bool StudioServer::Run()
{
    return impl_->server.listen_after_bind();
}

void StudioServer::Stop()
{
    impl_->server.stop();
}

bool StudioServer::Running() const
{
    return impl_->server.is_running();
}

} // namespace quorvant
