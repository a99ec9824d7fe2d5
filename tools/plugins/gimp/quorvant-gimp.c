/* The GIMP 2.10 plug-in plug-in-quorvant (Filters > Artistic > Quorvant...):
 * the selection, or the whole layer, abstracted with a look (a shipped
 * look's name or a look file's path) as the quorvant command abstracts the
 * same pixels, alpha kept, in 8 bits or, for deeper images, 16. The dialog
 * has a look picker, the main controls and a live preview; the change is
 * one undo step. */
#include <math.h>
#include <string.h>

#include <libgimp/gimp.h>
#include <libgimp/gimpui.h>

#include "QuorvantPlugin.h"

#define PROCEDURE "plug-in-quorvant"
#define BINARY "quorvant"

enum {
#define QVP_CONTROL(id, parameter, kind, min, max, def, text) CONTROL_##id,
#include "Controls.def"
#undef QVP_CONTROL
    CONTROL_COUNT
};

typedef enum { QVP_FLOAT, QVP_UINT, QVP_BOOL, QVP_ITERATIONS } ControlKind;

typedef struct {
    const char* parameter;
    ControlKind kind;
    double min, max, def;
    const char* text;
} Control;

static const Control controls[CONTROL_COUNT] = {
#define QVP_CONTROL(id, parameter, kind, min, max, def, text) {parameter, kind, min, max, def, text},
#include "Controls.def"
#undef QVP_CONTROL
};

/* What a run uses, kept between runs (gimp_set_data). */
typedef struct {
    gchar look[1024];
    gdouble values[CONTROL_COUNT];
} Settings;

static Settings settings;

static void query(void);
static void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals);

const GimpPlugInInfo PLUG_IN_INFO = {NULL, NULL, query, run};

MAIN()

static void query(void)
{
    static const GimpParamDef args[] = {
        {GIMP_PDB_INT32, "run-mode", "The run mode { RUN-INTERACTIVE (0), RUN-NONINTERACTIVE (1) }"},
        {GIMP_PDB_IMAGE, "image", "Input image"},
        {GIMP_PDB_DRAWABLE, "drawable", "Input drawable"},
        {GIMP_PDB_STRING, "look",
         "A shipped look's name (comic, edges, watercolour ...) or a look file's path; empty: the default look"},
    };
    gimp_install_procedure(PROCEDURE, "Stylised, cartoon-like pictures",
                           "Abstracts the selection, or the whole layer, with a look: repeated smoothing, soft "
                           "lightness bands and edge lines, as the quorvant command does. Alpha is kept.",
                           "Quorvant", "Quorvant", "2026", "_Quorvant...", "RGB*, GRAY*", GIMP_PLUGIN,
                           G_N_ELEMENTS(args), 0, args, NULL);
    gimp_plugin_menu_register(PROCEDURE, "<Image>/Filters/Artistic");
}

static void default_settings(Settings* s)
{
    int i;
    memset(s, 0, sizeof *s);
    for (i = 0; i < CONTROL_COUNT; ++i)
        s->values[i] = controls[i].def;
}

/* Abstracts width x height pixels at x, y of the drawable's buffer (read
   in format) into the returned pixels (g_free them); null with why. */
static guchar* abstract_area(QvpAbstraction* abstraction, GeglBuffer* buffer, const Babl* format, int x, int y,
                             int width, int height, char* why, int why_size)
{
    const int wide = babl_format_get_bytes_per_pixel(format) == 8;
    const int stride = width * babl_format_get_bytes_per_pixel(format);
    const GeglRectangle area = {x, y, width, height};
    guchar* pixels = g_try_malloc((gsize)stride * (gsize)height);
    if (!pixels) {
        g_snprintf(why, why_size, "no memory for %d x %d pixels", width, height);
        return NULL;
    }
    gegl_buffer_get(buffer, &area, 1.0, format, pixels, stride, GEGL_ABYSS_NONE);
    if (!qvp_configure(abstraction, settings.look, settings.values, why, why_size) ||
        !qvp_process(abstraction, pixels, pixels, width, height, stride, wide, why, why_size)) {
        g_free(pixels);
        return NULL;
    }
    return pixels;
}

static const Babl* work_format(gint32 image)
{
    const GimpPrecision precision = gimp_image_get_precision(image);
    const gboolean eight = precision == GIMP_PRECISION_U8_GAMMA || precision == GIMP_PRECISION_U8_LINEAR;
    return babl_format(eight ? "R'G'B'A u8" : "R'G'B'A u16");
}

/* The selection (or the whole layer) abstracted and merged back through the
   shadow buffer: GIMP blends it with the selection's mask and records one
   undo step. */
static gboolean apply(gint32 image, gint32 drawable, char* why, int why_size)
{
    gint x, y, width, height;
    GeglBuffer *buffer, *shadow;
    const Babl* format = work_format(image);
    QvpAbstraction* abstraction;
    guchar* pixels;
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height) || width < 1 || height < 1)
        return TRUE; /* nothing selected on this layer */
    abstraction = qvp_new();
    if (!abstraction) {
        g_snprintf(why, why_size, "the engine could not be built");
        return FALSE;
    }
    gimp_progress_init("Quorvant");
    buffer = gimp_drawable_get_buffer(drawable);
    pixels = abstract_area(abstraction, buffer, format, x, y, width, height, why, why_size);
    qvp_free(abstraction);
    if (pixels) {
        const GeglRectangle area = {x, y, width, height};
        shadow = gimp_drawable_get_shadow_buffer(drawable);
        gegl_buffer_set(shadow, &area, 0, format, pixels, GEGL_AUTO_ROWSTRIDE);
        g_object_unref(shadow);
        g_free(pixels);
        gimp_image_undo_group_start(image);
        gimp_drawable_merge_shadow(drawable, TRUE);
        gimp_drawable_update(drawable, x, y, width, height);
        gimp_image_undo_group_end(image);
    }
    g_object_unref(buffer);
    gimp_progress_end();
    return pixels != NULL;
}

/* ---- The dialog ---- */

typedef struct {
    gint32 drawable;
    GtkWidget* preview;
    GtkWidget* look;
    QvpAbstraction* abstraction;
} Dialog;

static void read_look(Dialog* d)
{
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(d->look));
    g_strlcpy(settings.look, text && strcmp(text, "(default look)") != 0 ? text : "", sizeof settings.look);
    g_free(text);
}

static void update_preview(GimpPreview* preview, Dialog* d)
{
    gint x, y, width, height;
    char why[512] = "";
    GeglBuffer* buffer = gimp_drawable_get_buffer(d->drawable);
    const Babl* shown = gimp_drawable_get_format(d->drawable);
    guchar* pixels;
    read_look(d);
    gimp_preview_get_position(preview, &x, &y);
    gimp_preview_get_size(preview, &width, &height);
    /* The preview shows 8-bit pixels of the drawable's own kind. */
    pixels = abstract_area(d->abstraction, buffer, babl_format("R'G'B'A u8"), x, y, width, height, why, sizeof why);
    if (pixels) {
        const Babl* eight =
            babl_format_has_alpha(shown)
                ? (babl_format_get_n_components(shown) > 2 ? babl_format("R'G'B'A u8") : babl_format("Y'A u8"))
                : (babl_format_get_n_components(shown) > 1 ? babl_format("R'G'B' u8") : babl_format("Y' u8"));
        const int bpp = babl_format_get_bytes_per_pixel(eight);
        guchar* converted = g_malloc((gsize)width * height * bpp);
        babl_process(babl_fish(babl_format("R'G'B'A u8"), eight), pixels, converted, (long)width * height);
        gimp_preview_draw_buffer(preview, converted, width * bpp);
        g_free(converted);
        g_free(pixels);
    } else {
        g_message("Quorvant: %s", why);
    }
    g_object_unref(buffer);
}

static void value_changed(GtkAdjustment* adjustment, gpointer index)
{
    settings.values[GPOINTER_TO_INT(index)] = gtk_adjustment_get_value(adjustment);
}

static void toggled(GtkToggleButton* button, gpointer index)
{
    settings.values[GPOINTER_TO_INT(index)] = gtk_toggle_button_get_active(button) ? 1.0 : 0.0;
}

/* Enough decimals to show the default exactly: a spin button rounds its
   value to its decimals, and a default rounded away would no longer keep
   the look's value. */
static guint digits_for(double value, guint least)
{
    guint digits = least;
    while (digits < 6) {
        const double scale = pow(10.0, digits);
        if (fabs(round(value * scale) / scale - value) < 1e-9)
            break;
        ++digits;
    }
    return digits;
}

static gboolean dialog(gint32 drawable)
{
    Dialog d = {drawable, NULL, NULL, NULL};
    GtkWidget *window, *box, *table;
    gboolean ok;
    char name[256];
    int i, row = 0, active = 0, count = 0;

    gimp_ui_init(BINARY, TRUE);
    window = gimp_dialog_new("Quorvant", BINARY, NULL, 0, gimp_standard_help_func, PROCEDURE, "_Cancel",
                             GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, NULL);
    gimp_window_set_transient(GTK_WINDOW(window));
    box = gtk_vbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(window))), box, TRUE, TRUE, 0);

    d.abstraction = qvp_new();
    d.preview = gimp_drawable_preview_new_from_drawable_id(drawable);
    gtk_box_pack_start(GTK_BOX(box), d.preview, TRUE, TRUE, 0);

    table = gtk_table_new(CONTROL_COUNT + 1, 3, FALSE);
    gtk_table_set_col_spacings(GTK_TABLE(table), 6);
    gtk_table_set_row_spacings(GTK_TABLE(table), 2);
    gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);

    /* The look: a shipped one by name, or a look file's path typed in. */
    d.look = gtk_combo_box_text_new_with_entry();
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(d.look), "(default look)");
    for (i = 0; qvp_shipped_look(i, name, sizeof name); ++i) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(d.look), name);
        ++count;
        if (strcmp(name, settings.look) == 0)
            active = count;
    }
    if (settings.look[0] && active == 0)
        gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(d.look))), settings.look);
    else
        gtk_combo_box_set_active(GTK_COMBO_BOX(d.look), active);
    gimp_table_attach_aligned(GTK_TABLE(table), 0, row++, "_Look:", 0.0, 0.5, d.look, 2, FALSE);
    g_signal_connect_swapped(d.look, "changed", G_CALLBACK(gimp_preview_invalidate), d.preview);

    /* The controls; one left at its default keeps the look's value. */
    for (i = 0; i < CONTROL_COUNT; ++i, ++row) {
        const Control* c = &controls[i];
        if (c->kind == QVP_BOOL) {
            GtkWidget* check = gtk_check_button_new_with_label(c->parameter);
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), settings.values[i] >= 0.5);
            gimp_help_set_help_data(check, c->text, NULL);
            gtk_table_attach(GTK_TABLE(table), check, 1, 3, row, row + 1, GTK_FILL, 0, 0, 0);
            g_signal_connect(check, "toggled", G_CALLBACK(toggled), GINT_TO_POINTER(i));
            g_signal_connect_swapped(check, "toggled", G_CALLBACK(gimp_preview_invalidate), d.preview);
        } else {
            const gboolean whole = c->kind != QVP_FLOAT;
            const double span = c->max - c->min;
            const guint digits = whole ? 0 : digits_for(c->def, span <= 0.1 ? 4 : (span <= 1.0 ? 3 : 2));
            GtkObject* adjustment =
                gimp_scale_entry_new(GTK_TABLE(table), 0, row, c->kind == QVP_ITERATIONS ? "Iterations:" : c->parameter,
                                     160, 6, settings.values[i], c->min, c->max, whole ? 1.0 : span / 100.0,
                                     whole ? 1.0 : span / 10.0, digits, TRUE, 0, 0, c->text, NULL);
            g_signal_connect(adjustment, "value-changed", G_CALLBACK(value_changed), GINT_TO_POINTER(i));
            g_signal_connect_swapped(adjustment, "value-changed", G_CALLBACK(gimp_preview_invalidate), d.preview);
        }
    }
    g_signal_connect(d.preview, "invalidated", G_CALLBACK(update_preview), &d);

    gtk_widget_show_all(window);
    ok = gimp_dialog_run(GIMP_DIALOG(window)) == GTK_RESPONSE_OK;
    if (ok)
        read_look(&d);
    gtk_widget_destroy(window);
    qvp_free(d.abstraction);
    return ok;
}

static void run(const gchar* name, gint nparams, const GimpParam* param, gint* nreturn_vals, GimpParam** return_vals)
{
    static GimpParam values[2];
    static char why[1024];
    const GimpRunMode mode = nparams > 0 ? (GimpRunMode)param[0].data.d_int32 : GIMP_RUN_NONINTERACTIVE;
    GimpPDBStatusType status = GIMP_PDB_SUCCESS;
    gint32 image, drawable;
    (void)name;

    *nreturn_vals = 1;
    *return_vals = values;
    values[0].type = GIMP_PDB_STATUS;
    gegl_init(NULL, NULL);
    default_settings(&settings);
    if (nparams < 3) {
        values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
    }
    image = param[1].data.d_image;
    drawable = param[2].data.d_drawable;

    switch (mode) {
    case GIMP_RUN_INTERACTIVE:
        gimp_get_data(PROCEDURE, &settings);
        /* A script that names a look opens the dialog on it. */
        if (nparams == 4 && param[3].data.d_string && param[3].data.d_string[0])
            g_strlcpy(settings.look, param[3].data.d_string, sizeof settings.look);
        if (!dialog(drawable)) {
            values[0].data.d_status = GIMP_PDB_CANCEL;
            return;
        }
        break;
    case GIMP_RUN_NONINTERACTIVE:
        if (nparams != 4) {
            values[0].data.d_status = GIMP_PDB_CALLING_ERROR;
            return;
        }
        g_strlcpy(settings.look, param[3].data.d_string ? param[3].data.d_string : "", sizeof settings.look);
        break;
    case GIMP_RUN_WITH_LAST_VALS: gimp_get_data(PROCEDURE, &settings); break;
    }

    why[0] = '\0';
    if (!apply(image, drawable, why, sizeof why)) {
        status = GIMP_PDB_EXECUTION_ERROR;
        *nreturn_vals = 2;
        values[1].type = GIMP_PDB_STRING;
        values[1].data.d_string = why;
    } else {
        if (mode != GIMP_RUN_NONINTERACTIVE)
            gimp_displays_flush();
        if (mode == GIMP_RUN_INTERACTIVE)
            gimp_set_data(PROCEDURE, &settings, sizeof settings);
    }
    values[0].data.d_status = status;
}
