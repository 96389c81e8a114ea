#include "json/json_value.h"

#include <boost/container_hash/hash.hpp>

#include "engine/record/type_info.h"

std::size_t JsonKeyHash::operator()(std::string_view key) const noexcept {
    return boost::hash_range(key.begin(), key.end());
}

JSON_Value json_value_make() {
    return {};
}

JSON_Value json_value_make(bool value) {
    JSON_Value v;
    v.type = JSON_Type::BOOLEAN;
    v.boolean = value;
    return v;
}

JSON_Value json_value_make(s32 value) {
    return json_value_make(static_cast<f64>(value));
}

JSON_Value json_value_make(s64 value) {
    return json_value_make(static_cast<f64>(value));
}

JSON_Value json_value_make(f64 value) {
    JSON_Value v;
    v.type = JSON_Type::NUMBER;
    v.number = value;
    return v;
}

JSON_Value json_value_make(std::string value) {
    JSON_Value v;
    v.type = JSON_Type::STRING;
    v.str = std::move(value);
    return v;
}

JSON_Value json_value_make(const char* value) {
    return json_value_make(std::string(value));
}

JSON_Value json_value_make(std::vector<JSON_Value> elements) {
    JSON_Value v;
    v.type = JSON_Type::ARRAY;
    v.array = std::move(elements);
    return v;
}

JSON_Value json_value_make(std::shared_ptr<JSON_Object> table) {
    JSON_Value v;
    v.type = JSON_Type::OBJECT;
    v.object = table ? std::move(table) : std::make_shared<JSON_Object>();
    return v;
}

const JSON_Value* json_value_find(const JSON_Value& value, std::string_view key) {
    if (value.type != JSON_Type::OBJECT || !value.object) return nullptr;
    auto found = value.object->find(key);
    return found == value.object->end() ? nullptr : &found->second;
}

void custom_type_info(Tag<JSON_Value>, TypeInfo& info) {
    info.kind = TypeKind::STRUCT;
    info.name = "JSON_Value";
}
