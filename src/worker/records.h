/* Plain records that travel inside worker requests and results: page
 * rectangles, annotation items, stamp pixels, links, outline entries, 3D and
 * form items, signature verdicts, optimisation options, PDF source spans and
 * watermark settings. Every owned pointer comes from the GLib allocator. */
#pragma once

#include <glib.h>
#include <stdint.h>

/* A rectangle in points of the unrotated page, origin top left, y down. */
struct PageRect {
    double x0, y0, x1, y1;
};

/* One match of a search on a page: the box around it and, for a match that
 * runs over several lines, its pieces (one box per line), which lie in the
 * page's array of pieces from first_piece on. A match on one line is its box
 * alone (piece_count 0). */
struct SearchHit {
    PageRect box;
    int32_t first_piece;
    int32_t piece_count;
};

/* ---- annotation records ---- */

enum AnnotKind : int32_t { ANNOT_NONE = 0, ANNOT_INK = 1, ANNOT_MARKUP = 2, ANNOT_BOX = 3 };

enum InkShape : int32_t {
    SHAPE_FREEHAND = 0,
    SHAPE_SQUARE = 1,
    SHAPE_CIRCLE = 2,
    SHAPE_LINE = 3,
    SHAPE_ARROW = 4,
    SHAPE_POLYGON = 5,
    SHAPE_POLYLINE = 6,
};

enum MarkupKind : int32_t {
    MARKUP_HIGHLIGHT = 0,
    MARKUP_UNDERLINE = 1,
    MARKUP_STRIKEOUT = 2,
    MARKUP_SQUIGGLY = 3,
};

enum BoxSubtype : int32_t { BOX_NOTE = 0, BOX_FREETEXT = 1, BOX_IMAGE = 2 };

/* Pixels of an image stamp, shared by boxes, snapshots, clipboard entries and
 * save requests. The count changes atomically: save requests holding a
 * reference are freed on the worker thread. */
struct StampImage {
    int32_t refcount;
    GBytes *encoded;         /* the image file's bytes, embedded on save */
    int32_t width, height;
    int32_t stride;
    guint8 *pixels;          /* premultiplied ARGB32, native byte order */
};

StampImage *stamp_image_new(int32_t width, int32_t height, GBytes *encoded);
StampImage *stamp_image_ref(StampImage *image);
void stamp_image_unref(StampImage *image);

struct InkItem {
    int32_t page;
    int32_t highlighter;
    double r, g, b;
    double width;
    int32_t point_capacity;
    double *points;          /* x, y pairs */
    int32_t point_count;
    InkShape shape;
    float angle;
    int32_t from_document;
    int32_t modified;
    int32_t objnum;
};

struct MarkupItem {
    int32_t page;
    MarkupKind kind;
    double r, g, b;
    double width;
    PageRect *rects;
    int32_t rect_count;
    int32_t from_document;
    int32_t modified;
    int32_t objnum;
};

struct BoxItem {
    int32_t page;
    BoxSubtype subtype;
    double x0, y0, x1, y1;
    double r, g, b;
    char *contents;
    char *rich_contents;
    StampImage *image;       /* holds one reference */
    float angle;
    int32_t from_document;
    int32_t modified;
    int32_t objnum;
};

/* One changed form-field value of a view. */
struct FormValue {
    int32_t page;
    int32_t field_index;
    char *value;
};

void ink_item_clear(InkItem *item);
void markup_item_clear(MarkupItem *item);
void box_item_clear(BoxItem *item);

/* Deep copies into dst (whatever it held is overwritten, not freed): the
 * arrays and strings are duplicated and a stamp image gains a reference. */
void ink_item_copy(InkItem *dst, const InkItem *src);
void markup_item_copy(MarkupItem *dst, const MarkupItem *src);
void box_item_copy(BoxItem *dst, const BoxItem *src);

/* ---- links and outline ---- */

enum LinkActionKind : int32_t {
    LINK_NONE = 0,
    LINK_GOTO = 1,
    LINK_GOTO_REMOTE = 2,
    LINK_LAUNCH = 3,
    LINK_URI = 4,
    LINK_NAMED = 5,
    LINK_EMBEDDED = 6,
    LINK_RESET_FORM = 7,
    LINK_SUBMIT_FORM = 8,
    LINK_UNSUPPORTED = 9,
};

struct LinkInfo {
    double x0, y0, x1, y1;
    int32_t is_external;
    char *uri;
    int32_t target_page;
    double target_y;
    LinkActionKind action_kind;
    char *action_name;
    char *file;
    char *fragment;
    int32_t new_window;
};

void link_info_clear(LinkInfo *link);

struct OutlineItem {
    char *title;
    int32_t is_external;
    char *uri;
    int32_t page;
    double y;
    int32_t open;
    OutlineItem **children;
    int32_t child_count;
};

void outline_item_free(OutlineItem *item);
/* Frees each top-level tree, then the array. */
void outline_items_free(OutlineItem **items, int32_t count);

/* ---- 3D-model items and form fields (filled only by optional modules) ---- */

struct Model3DItem {
    int32_t page;
    double x0, y0, x1, y1;
    int32_t loaded;       /* the 3D module holds the model and draws it */
    int32_t load_pending; /* the 3D module is loading it */
    char *name;
    char *format;
    guint8 *data;
    gsize data_size;
    guint8 *poster;
    gsize poster_size;
    /* What the 3D module read of the model stream (shown by the Properties
     * window); error is the reason it could not be read, or nullptr. */
    guint64 stream_size;
    int32_t u3d_header_read;
    guint32 u3d_version;
    guint64 u3d_declared_size;
    char *error;
    guint32 vertex_count, triangle_count;
    int32_t has_default_view;
    guint32 prc_min_version, prc_authoring_version, prc_file_structures;
    guint32 prc_colors, prc_materials, prc_styles;
};

/* Bits of FormWidget.flags, the field flags of the PDF form. */
constexpr int32_t FORM_FLAG_READ_ONLY = 1 << 0;
constexpr int32_t FORM_FLAG_REQUIRED = 1 << 1;
constexpr int32_t FORM_FLAG_MULTILINE = 1 << 12;
constexpr int32_t FORM_FLAG_PASSWORD = 1 << 13;
constexpr int32_t FORM_FLAG_COMB = 1 << 24;

/* Form-field type codes the page drawing tells apart; every other type
 * shows its value as text. Types 1 and 7 get no required-field marker. */
constexpr int32_t FORM_TYPE_PUSH_BUTTON = 1;
constexpr int32_t FORM_TYPE_CHECK_BOX = 3;
constexpr int32_t FORM_TYPE_RADIO_BUTTON = 4;
constexpr int32_t FORM_TYPE_SIGNATURE = 7;

struct FormWidget {
    int32_t type;
    int32_t flags;
    double x0, y0, x1, y1;
    char *name;
    char *value;
    char **option_values;    /* NULL-terminated */
    char **option_labels;    /* NULL-terminated */
    char *on_state;          /* the on-state name of a check box or radio button */
    int32_t hidden;
    int32_t max_len;         /* most characters of a text field; 0: any number */
    int32_t align;           /* 0 left, 1 centred, 2 right */
};

void model3d_item_clear(Model3DItem *item);
void form_widget_clear(FormWidget *widget);

/* ---- signature verdicts ---- */

enum SigVerdict : int32_t {
    SIG_OK = 0,
    SIG_CERT_PROBLEM = 1,
    SIG_ALTERED = 2,
    SIG_UNVERIFIABLE = 3,
};

enum CertStatus : int32_t {
    CERT_OK = 0,
    CERT_SELF_SIGNED = 1,
    CERT_UNTRUSTED = 2,
    CERT_EXPIRED = 3,
    CERT_MISSING = 4,
    CERT_UNCHECKED = 5,
    CERT_REVOKED = 6,
    CERT_BAD_KEY_USAGE = 7,
};

enum TrustClass : int32_t {
    TRUST_CLASS_NONE = 0,
    TRUST_CLASS_USER = 1,
    TRUST_CLASS_EU_LIST = 2,
};

enum RevocationState : int32_t {
    REVOCATION_UNCHECKED = 0,
    REVOCATION_GOOD = 1,
    REVOCATION_REVOKED_LATER = 2,
    REVOCATION_REVOKED = 3,
};

enum RevocationSource : int32_t {
    REVOCATION_SOURCE_NONE = 0,
    REVOCATION_SOURCE_EMBEDDED = 1,
    REVOCATION_SOURCE_ONLINE = 2,
};

enum DocMdpLevel : int32_t {
    DOCMDP_NONE = 0,
    DOCMDP_NO_CHANGES = 1,
    DOCMDP_FORM_FILL = 2,
    DOCMDP_ANNOTATE = 3,
};

/* Why a signature could not be verified (SIG_UNVERIFIABLE); the first cause
 * found, in this order. */
enum SigUnverifiedReason : int32_t {
    SIG_REASON_NONE = 0,
    SIG_REASON_UNREADABLE = 1,   /* the signature or its data could not be read */
    SIG_REASON_COVERAGE = 2,     /* the byte ranges leave part of the revision out */
    SIG_REASON_ENCAPSULATED = 3, /* a detached signature carrying the signed data */
    SIG_REASON_ALGORITHM = 4,    /* an algorithm or format this system cannot check */
    SIG_REASON_VALUE = 5,        /* the signature value does not match its certificate */
};

constexpr int SIGNATURE_MAX_RESULTS = 64;

/* One validated signature, a fixed-size record copied by value. Texts are
 * NUL-terminated and cut to their capacity at a character boundary. */
struct SignatureResult {
    char field_name[128];
    char signer_cn[256];
    char signer_org[256];
    char signer_country[8];
    int64_t declared_time;
    int32_t incremental_change;
    SigVerdict verdict;
    CertStatus cert_status;
    TrustClass trust_class;
    int32_t digest_ok;
    int32_t page;
    double rect[4];
    int32_t visible;
    int32_t changes_analyzed;
    int32_t disallowed_changes;
    int32_t change_count;
    int32_t annotation_changes;
    int32_t data_appended;
    DocMdpLevel docmdp_level;
    char change_text[160];
    int64_t proof_time;
    int32_t verified_at_proof;
    char tsa_name[96];
    RevocationState revocation_state;
    int64_t revocation_time;
    RevocationSource revocation_source;
    char revocation_authority[96];
    int32_t online_allowed;
    int32_t online_tried;
    SigUnverifiedReason unverified_reason; /* SIG_REASON_NONE unless SIG_UNVERIFIABLE */
};

/* ---- optimisation, PDF source and watermark ---- */

struct OptimizeOptions {
    int32_t garbage;
    int32_t compress;
    int32_t object_streams;
    int32_t clean;
    int32_t images;
    int32_t image_preset;
    int32_t subset_fonts;
    int32_t drop_metadata;
    int32_t drop_thumbnails;
    int32_t drop_structure;
    int32_t drop_attachments;
    int32_t drop_javascript;
};

struct SourceSpan {
    int32_t objnum;
    int32_t start_line;
    int32_t stream_line;
    int32_t end_line;
    int32_t is_stream;
    int32_t read_only;
};

struct SourceEdit {
    int32_t objnum;
    char *text;
};

struct WatermarkSpec {
    char *text;
    char font_code[8];
    double size;
    double r, g, b;
    double opacity;
    double angle;
    int32_t page_mode;
    char *range;
    int32_t multi_line;
};
