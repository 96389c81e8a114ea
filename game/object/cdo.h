// Class default objects: the one template value of each object kind, built from the kind's
// built-in defaults and the members that its file "data/CDO/<Kind>.cdo" under the game root sets.
// A missing or unreadable file is written from the defaults, so a fresh installation's first start
// produces the full set of files, each holding the defaults, and a later start reads them back.
//
// Loading runs on the main thread during start-up, before the chunk-group threads exist.
// Include this only where templates are loaded (the families' registries and tests): the templates
// below bring the runtime type information.
#pragma once

#include <string>

#include "engine/record/type_info_of.h"

struct MemberInfo;

// The kind's file, relative to the game root: "data/CDO/" + the record's name + ".cdo".
std::string cdo_file_name(const TypeInfo& type);

// True when a file can never set the member (the JSON member filter).
bool cdo_json_ignore(const MemberInfo& member);

// Copies onto `destination` every member that a file may set, from `source`, both of `type`; a
// filtered member keeps the destination's value at every level. Nothing when any is absent.
void cdo_copy_json_fields(void* destination, const void* source, const TypeInfo* type);

// Writes the value as the kind's file, creating "data/CDO" and its parents when they are missing.
// False when the file could not be written; nothing is logged for that.
bool save_cdo_value(const void* value, const TypeInfo& type);

// Turns `value`, which holds the kind's defaults, into its template: the members read from the
// file are copied over it; a missing or invalid file is reported and written from `value`.
// `scratch` must hold the same defaults: the file is read into it.
void load_cdo_value(void* value, void* scratch, const TypeInfo& type);

template <class T>
using CdoAdjust = void (*)(T& value);

// The kind's template value. `adjust` changes the built-in defaults before anything else: a file
// is read on top of the adjusted defaults and a missing or invalid one is written from them.
template <class T>
T load_cdo(CdoAdjust<T> adjust = nullptr) {
    T value{};
    T scratch{};
    if (adjust != nullptr) {
        adjust(value);
        adjust(scratch);
    }
    load_cdo_value(&value, &scratch, type_info_of<T>());
    return value;
}

template <class T>
bool save_cdo(const T& value) {
    return save_cdo_value(&value, type_info_of<T>());
}

template <class T>
std::string cdo_file_name() {
    return cdo_file_name(type_info_of<T>());
}
