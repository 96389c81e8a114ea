// Arrays of the typed reader: fixed arrays hold their elements in place, growable arrays are
// reached through the type's count, data and resize operations.
#include <string>

#include "engine/assert.h"
#include "engine/log.h"
#include "json/typed_reader_parts.h"

namespace {

// Where the elements of one array read go. Without a destination nothing is stored.
struct ElementSink {
    void* destination = nullptr;
    const TypeInfo* type = nullptr;
    s64 count = 0;

    bool is_fixed() const { return type->array_kind == ArrayKind::FIXED; }

    void* element(s64 index) const {
        char* base = static_cast<char*>(is_fixed() ? destination : type->array_data(destination));
        return base + index * type->element->size;
    }

    // Appends one element holding its type's default.
    void* append() {
        if (!is_fixed()) {
            type->array_resize(destination, count + 1);
            return element(count++);
        }
        void* added = element(count++);
        type->element->reset(added);
        return added;
    }
};

// A fixed array that the text left short, or that a failure cut off, still holds all its
// elements: the missing ones take their default, never the values they held before.
bool finish_fixed(const ElementSink& sink) {
    s64 expected = sink.type->count;
    if (sink.count == expected) return true;
    log_error("Expected array of size %, but found array of size %.\n", expected, sink.count);
    for (s64 i = sink.count; i < expected; ++i) sink.type->element->reset(sink.element(i));
    return false;
}

// Reads the elements up to the closing bracket; `text` is after the "[" and its whitespace and is
// not empty. Gives the rest at the closing bracket.
JsonTextRead read_elements(std::string_view text, ElementSink& sink, const JsonReadOptions& options, s64 depth) {
    s64 read = 0;
    while (text.front() != ']') {
        if (read > 0) {
            if (text.front() != ',') return read_failed(text);
            text = skip_json_whitespace(text.substr(1));
            // A comma must be followed by an element.
            if (text.empty() || text.front() == ']') return read_failed(text);
        }
        void* element = nullptr;
        if (sink.destination) {
            if (sink.is_fixed() && sink.count == sink.type->count) {
                log_error("Expected array of size %, but found array of with at least % elements\n", sink.type->count,
                          sink.type->count + 1);
                return read_failed(text);
            }
            element = sink.append();
        }
        JsonTextRead value =
            parse_value_at_depth(text, element, sink.destination ? sink.type->element : nullptr, "", options, depth);
        if (!value.ok) return value;
        ++read;
        text = skip_json_whitespace(value.rest);
        if (text.empty()) return read_failed(text);
    }
    return {text, true};
}

}  // namespace

JsonTextRead parse_array(std::string_view text, void* destination, const TypeInfo* type, const JsonReadOptions& options,
                         s64 depth) {
    ASSERT(!text.empty() && text.front() == '[', "Invalid array start %", text);
    text = skip_json_whitespace(text.substr(1));
    if (text.empty()) return read_failed(text);
    ElementSink sink;
    if (destination) {
        ASSERT(type->element && type->element->size > 0, "Unknown element size");
        sink = {destination, type, 0};
        // The elements read replace the ones the array held.
        if (!sink.is_fixed()) type->array_resize(destination, 0);
    }
    JsonTextRead elements = read_elements(text, sink, options, depth);
    bool ok = elements.ok;
    if (destination && sink.is_fixed()) ok = finish_fixed(sink) && ok;
    if (!ok) return read_failed(elements.rest);
    return {elements.rest.substr(1), true};
}
