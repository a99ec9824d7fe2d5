/* The GEGL operation quorvant:abstract: the whole picture abstracted with a
 * look (a shipped look's name or a look file's path) and the main controls,
 * each with the range the engine declares. The engine sees the picture as
 * 8-bit R'G'B'A samples, or 16-bit ones for deeper pictures, so that it
 * gets the pixels the quorvant command gets from the same file. Each node
 * owns an engine. */
#include <gegl.h>
#include <gegl-plugin.h>

#include "QuorvantPlugin.h"

#ifdef GEGL_PROPERTIES

property_string(look, "Look", "")
    description("a shipped look's name (comic, edges, watercolour ...) or a look file's path; empty: the default look")

/* A control left at its default keeps the look's value. */
#define QVP_PROPERTY_QVP_FLOAT(id, parameter, min, max, def, text)                                                     \
    property_double(id, parameter, def) value_range(min, max) description(text)
#define QVP_PROPERTY_QVP_UINT(id, parameter, min, max, def, text)                                                      \
    property_int(id, parameter, def) value_range(min, max) description(text)
#define QVP_PROPERTY_QVP_ITERATIONS(id, parameter, min, max, def, text)                                                \
    property_int(id, "Iterations", def) value_range(min, max) description(text)
#define QVP_PROPERTY_QVP_BOOL(id, parameter, min, max, def, text) property_boolean(id, parameter, def) description(text)
#define QVP_CONTROL(id, parameter, kind, min, max, def, text) QVP_PROPERTY_##kind(id, parameter, min, max, def, text)
#include "Controls.def"
#undef QVP_CONTROL
#undef QVP_PROPERTY_QVP_FLOAT
#undef QVP_PROPERTY_QVP_UINT
#undef QVP_PROPERTY_QVP_ITERATIONS
#undef QVP_PROPERTY_QVP_BOOL

#else

#define GEGL_OP_FILTER
#define GEGL_OP_NAME quorvant_abstract
// GEGL includes this file again by the name below, which must stay one word.
// clang-format off
#define GEGL_OP_C_SOURCE quorvant-abstract.c
// clang-format on

#include <gegl-op.h>

/* The engine of a node, made with its first picture. */
typedef struct {
    QvpAbstraction* abstraction;
    GMutex lock;
} Engine;

static const Babl* picture_format(GeglOperation* operation)
{
    const Babl* source = gegl_operation_get_source_format(operation, "input");
    const Babl* space = source ? babl_format_get_space(source) : NULL;
    if (source && babl_format_get_type(source, 0) == babl_type("u8"))
        return babl_format_with_space("R'G'B'A u8", space);
    return babl_format_with_space("R'G'B'A u16", space);
}

static void prepare(GeglOperation* operation)
{
    const Babl* format = picture_format(operation);
    gegl_operation_set_format(operation, "input", format);
    gegl_operation_set_format(operation, "output", format);
}

/* Every output pixel depends on the whole picture (the smoothing, the
   lightness bands, the warp), so the whole input is asked for and the whole
   result is kept. */
static GeglRectangle get_bounding_box(GeglOperation* operation)
{
    const GeglRectangle* in = gegl_operation_source_get_bounding_box(operation, "input");
    GeglRectangle none = {0, 0, 0, 0};
    return in ? *in : none;
}

static GeglRectangle get_required_for_output(GeglOperation* operation, const gchar* pad, const GeglRectangle* roi)
{
    (void)pad;
    (void)roi;
    return get_bounding_box(operation);
}

static GeglRectangle get_cached_region(GeglOperation* operation, const GeglRectangle* roi)
{
    (void)roi;
    return get_bounding_box(operation);
}

static gboolean process(GeglOperation* operation, GeglBuffer* input, GeglBuffer* output, const GeglRectangle* result,
                        gint level)
{
    GeglProperties* o = GEGL_PROPERTIES(operation);
    const GeglRectangle* whole = gegl_operation_source_get_bounding_box(operation, "input");
    const Babl* format = gegl_operation_get_format(operation, "output");
    const int wide = babl_format_get_bytes_per_pixel(format) == 8;
    char why[512] = "";
    Engine* engine = o->user_data;
    const double values[] = {
#define QVP_CONTROL(id, parameter, kind, min, max, def, text) (double)o->id,
#include "Controls.def"
#undef QVP_CONTROL
    };
    guchar* pixels;
    int stride, ok;
    (void)result;
    (void)level;
    if (!whole || whole->width < 1 || whole->height < 1)
        return TRUE;
    if (!engine) {
        engine = g_new0(Engine, 1);
        g_mutex_init(&engine->lock);
        engine->abstraction = qvp_new();
        o->user_data = engine;
    }
    stride = whole->width * babl_format_get_bytes_per_pixel(format);
    g_mutex_lock(&engine->lock);
    pixels = g_try_malloc((gsize)stride * (gsize)whole->height);
    ok = pixels && engine->abstraction;
    if (!pixels)
        g_snprintf(why, sizeof why, "no memory for a picture of %d x %d pixels", whole->width, whole->height);
    else if (!engine->abstraction)
        g_snprintf(why, sizeof why, "the engine could not be built");
    if (ok) {
        gegl_buffer_get(input, whole, 1.0, format, pixels, stride, GEGL_ABYSS_NONE);
        ok = qvp_configure(engine->abstraction, o->look, values, why, sizeof why) &&
             qvp_process(engine->abstraction, pixels, pixels, whole->width, whole->height, stride, wide, why,
                         sizeof why);
    }
    if (ok) {
        gegl_buffer_set(output, whole, 0, format, pixels, stride);
    } else {
        /* The picture stays as it was, and the reason is said. */
        g_warning("quorvant:abstract: %s; the picture passes through unchanged", why);
        gegl_buffer_copy(input, whole, GEGL_ABYSS_NONE, output, whole);
    }
    g_free(pixels);
    g_mutex_unlock(&engine->lock);
    return TRUE;
}

static void finalize(GObject* object)
{
    GeglProperties* o = GEGL_PROPERTIES(object);
    Engine* engine = o->user_data;
    if (engine) {
        qvp_free(engine->abstraction);
        g_mutex_clear(&engine->lock);
        g_free(engine);
        o->user_data = NULL;
    }
    G_OBJECT_CLASS(gegl_op_parent_class)->finalize(object);
}

static void gegl_op_class_init(GeglOpClass* klass)
{
    GObjectClass* object_class = G_OBJECT_CLASS(klass);
    GeglOperationClass* operation_class = GEGL_OPERATION_CLASS(klass);
    GeglOperationFilterClass* filter_class = GEGL_OPERATION_FILTER_CLASS(klass);

    object_class->finalize = finalize;
    operation_class->prepare = prepare;
    operation_class->get_bounding_box = get_bounding_box;
    operation_class->get_required_for_output = get_required_for_output;
    operation_class->get_cached_region = get_cached_region;
    operation_class->threaded = FALSE;
    filter_class->process = process;

    gegl_operation_class_set_keys(
        operation_class, "name", "quorvant:abstract", "title", "Quorvant", "categories", "artistic", "description",
        "Stylised, cartoon-like pictures: smoothing, soft lightness bands and edge lines", NULL);
}

#endif
