/* Classification of the objects changed after a signature, and the permission
 * rules of certified documents.
 *
 * Everything here is pure: the engine side (change_analysis.h) gathers the
 * facts about one changed object into a ChangeFacts record, and
 * mdp_classify_facts turns it into a ChangeEntry with its kind and Italian
 * description. */
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "worker/records.h"

enum ChangeKind : int32_t {
    CHANGE_PADES_EXTENSION = 0,
    CHANGE_SIGNATURE = 1,
    CHANGE_FORM_FILL = 2,
    CHANGE_ANNOTATION = 3,
    CHANGE_METADATA = 4,
    CHANGE_UNUSED = 5,
    CHANGE_NOT_ALLOWED = 6,
};

/* One changed object. */
struct ChangeEntry {
    int32_t object = 0;
    int32_t kind = CHANGE_NOT_ALLOWED;
    std::string text;
};

enum LockAction : int32_t {
    LOCK_NONE = 0,
    LOCK_ALL = 1,
    LOCK_INCLUDE = 2,
    LOCK_EXCLUDE = 3,
};

/* The field-lock dictionary (/Lock) of a signature field. */
struct FieldLock {
    int32_t action = LOCK_NONE;
    std::vector<std::string> fields;
};

/* The roles one object number plays in one revision's inventory. */
struct RoleMarks {
    bool catalog = false;          /* the trailer's Root */
    bool names = false;            /* the catalog's Names dictionary */
    bool acroform = false;         /* the catalog's AcroForm dictionary */
    bool info_or_metadata = false; /* the trailer's Info or the catalog's Metadata */
    bool pages = false;
    bool tree_nodes = false;
    bool page_content = false;
    bool annots_arrays = false;
    bool dss = false;
    bool form = false;
    bool names_ap = false;
    bool other_annots = false;
    bool reachable = false;
    bool outside_form = false; /* reached other than through the form */
    bool extensions = false;   /* reached from the catalog's Extensions */
    bool outside_extensions = false; /* reached other than through the catalog's Extensions */
};

/* What the engine side knows about one changed object. "The object" is the
 * new version when it exists, else the old one. */
struct ChangeFacts {
    int32_t object = 0;
    bool has_old = false; /* present in the signed revision */
    bool has_new = false; /* present in the current document */
    bool is_signature_value = false; /* the judged signature's own value */
    RoleMarks old_roles;
    RoleMarks new_roles;
    std::string type;    /* the object's /Type name, empty when none */
    std::string subtype; /* the object's /Subtype name, empty when none */
    /* mdp_changed_keys of the two versions (a missing version has no keys). */
    std::vector<std::string> changed_keys;
    /* Catalog: the keys changed between the two versions' Names dictionaries. */
    std::vector<std::string> names_changed_keys;
    /* Catalog: the new version has Extensions and a higher Version than the
     * old one (or than the signed revision's header). */
    bool version_raised_with_extensions = false;
    /* Page: the array kind of the two versions' Annots; annotation array: the
     * array kind of the two versions themselves (mdp_array_kind). */
    int32_t page_annots_kind = CHANGE_SIGNATURE;
    int32_t array_kind = CHANGE_SIGNATURE;
    /* AcroForm: the two Fields arrays differ only by document timestamps. */
    bool fields_only_doc_timestamps = false;
    /* Form material: the inherited field type, the fully qualified name, and
     * whether the object's own value is a document timestamp. */
    std::string field_type;
    std::string field_name;
    bool own_value_doc_timestamp = false;
    /* The field being signed, or its widget, whose F and Ff changed only by
     * gaining Locked (128) and ReadOnly (1) as signing sets them. */
    bool signed_field_locked = false;
    /* Form material that holds a signature now but not in the signed revision,
     * whose current version lies within the bytes that signature covers: the
     * revision that signs the field wrote it. */
    bool signed_in_its_revision = false;
    /* Of the keys F and Ff, those that changed only gained Locked (128) and
     * ReadOnly (1); true when neither changed. */
    bool flags_only_gained_lock = false;
    /* Form material whose AP no longer names an appearance dictionary or stream
     * that it named in the signed revision and that is also reached from
     * outside the form. */
    bool shared_appearance_replaced = false;
    const FieldLock *lock = nullptr; /* may be null: no lock */
};

/* An element of two arrays that has no equal in the other array. */
struct UnmatchedElement {
    bool doc_timestamp = false;  /* a field whose own value is a DocTimeStamp */
    bool widget = false;         /* Subtype Widget */
    bool signature_field = false; /* inherited FT Sig */
};

/* The kind of a change to an array of annotations or fields, from its
 * unmatched elements (old against new, then new against old). */
int32_t mdp_array_kind(const std::vector<UnmatchedElement> &unmatched);

/* True when at least one element is unmatched and every unmatched element is
 * a document timestamp. */
bool mdp_only_doc_timestamps(const std::vector<UnmatchedElement> &unmatched);

ChangeEntry mdp_classify_facts(const ChangeFacts &facts);

/* The kind the catalog rule gives for these changed keys; names_only_ap tells
 * whether the keys changed between the two Names dictionaries are all "AP",
 * version_raised whether Version rose along with the catalog's Extensions. */
int32_t mdp_catalog_kind(const std::vector<std::string> &keys, bool names_only_ap,
                         bool version_raised = false);

/* Whether a change of this kind leaves a document signed at this DocMDP level
 * intact. */
bool mdp_change_allowed(int32_t kind, int32_t docmdp_level);

/* True when every string of list is one of names (an empty list: true). */
bool mdp_all_names_in(const std::vector<std::string> &list, const std::vector<std::string> &names);

/* "/A, /B": each key with a leading "/", separated by ", ". */
std::string mdp_join_keys(const std::vector<std::string> &keys);

/* Italian label of a change kind. */
const char *change_kind_name(int32_t kind);
