// Values and owned references for tests that drive the host through its C API.
#pragma once

#include <string>
#include <utility>

#include "qzhost/qzhost.h"

namespace host_values {

inline qzh_value Int(int32_t v) {
    qzh_value value{};
    value.kind = QZH_INTEGER;
    value.integer = v;
    return value;
}
inline qzh_value Dbl(double v) {
    qzh_value value{};
    value.kind = QZH_DOUBLE;
    value.number = v;
    return value;
}
inline qzh_value Bool(bool v) {
    qzh_value value{};
    value.kind = QZH_BOOLEAN;
    value.integer = v;
    return value;
}
// Borrows the text: keep it alive for the call.
inline qzh_value Str(const std::string &text) {
    qzh_value value{};
    value.kind = QZH_STRING;
    value.bytes = const_cast<char *>(text.data());
    value.length = static_cast<int32_t>(text.size());
    return value;
}
// A null object is passed as nil.
inline qzh_value Obj(qzh_object *object) {
    qzh_value value{};
    value.kind = object ? QZH_OBJECT : QZH_NIL;
    value.object = object;
    return value;
}
inline qzh_value Nil() { return qzh_value{}; }

// A host object reference owned by the test.
class Ref {
public:
    Ref() = default;
    explicit Ref(qzh_object *object) : object_(object) {}
    Ref(Ref &&other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Ref &operator=(Ref &&other) noexcept {
        reset();
        std::swap(object_, other.object_);
        return *this;
    }
    Ref(const Ref &) = delete;
    Ref &operator=(const Ref &) = delete;
    ~Ref() { reset(); }
    void reset() {
        if (object_)
            qzh_release(object_);
        object_ = nullptr;
    }
    qzh_object *get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    qzh_object *object_ = nullptr;
};

// A value that a call or property gave back.
struct Value {
    qzh_value value{};
    int status = -1;
    Value() = default;
    Value(Value &&other) noexcept : value(other.value), status(other.status) { other.value = qzh_value{}; }
    Value(const Value &) = delete;
    Value &operator=(const Value &) = delete;
    ~Value() { qzh_value_clear(&value); }
    int32_t integer() const { return value.integer; }
    double number() const { return value.number; }
    bool boolean() const { return value.kind == QZH_BOOLEAN && value.integer != 0; }
    bool nil() const { return value.kind == QZH_NIL || (value.kind == QZH_OBJECT && value.object == nullptr); }
    std::string text() const { return value.bytes ? std::string(value.bytes, size_t(value.length)) : std::string(); }
    // Takes the object out of the value, as a reference the caller releases.
    qzh_object *take() {
        qzh_object *object = value.kind == QZH_OBJECT ? value.object : nullptr;
        value = qzh_value{};
        return object;
    }
    Ref object() {
        qzh_object *object = value.kind == QZH_OBJECT ? value.object : nullptr;
        value = qzh_value{};
        return Ref(object);
    }
};

}  // namespace host_values
