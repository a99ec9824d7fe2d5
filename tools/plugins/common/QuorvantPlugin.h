/* The plug-ins' abstraction for hosts written in C (the GEGL operation, the
 * GIMP plug-in): one engine per object, RGBA pictures of 8 or 16 bits. */
#ifndef QUORVANT_PLUGIN_H
#define QUORVANT_PLUGIN_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvpAbstraction QvpAbstraction;

/* A new abstraction with its own engine; null when none could be made. */
QvpAbstraction* qvp_new(void);
void qvp_free(QvpAbstraction* abstraction);

/* The look (a shipped look's name, a look file's path, or empty or null for
   the default look) and the controls' values, one for each control of
   Controls.def in its order, in the control's own range (null: all at their
   defaults). 0 with a one-line reason in why for a look that cannot be found. */
int qvp_configure(QvpAbstraction* abstraction, const char* look, const double* values, char* why, int why_size);

/* Abstracts width x height RGBA pixels (8 bits a sample, or 16 when wide is
   not 0; stride in bytes) from in into out, which may be in: colours from the
   engine, alpha copied. 0 with a one-line reason in why. */
int qvp_process(QvpAbstraction* abstraction, const void* in, void* out, int width, int height, int stride, int wide,
                char* why, int why_size);

/* Copies the name of the shipped look at index (in sorted order) into name;
   0 past the last one. */
int qvp_shipped_look(int index, char* name, int name_size);

#ifdef __cplusplus
}
#endif

#endif /* QUORVANT_PLUGIN_H */
